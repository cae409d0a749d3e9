/*
 * Runs the I/O cycles of simulated devices: per-device buffers are laid out once per format,
 * clients move through create, start, stop and destroy, and each cycle fills input from signals,
 * mixes every running client's output and optionally records it. In real-time mode each device
 * that has clients gets a thread that waits one buffer's duration per cycle. In manual mode
 * advance() moves a shared virtual clock and runs due cycles across devices in order of their end
 * times. A registry mutex guards the mode, the manual time and the client-to-device map, and each
 * Device has its own mutex. Where both are taken, the device lock comes first. Each change that
 * can start or stop calling wakes the device and calls updateThread, so the thread follows.
 */
#include "Platform/HAL/SimulatedIO.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <numeric>
#include <thread>
#include <utility>

#include "Platform/RealTime/AllocationGuard.h"
#include "Platform/RealTime/DenormalGuard.h"

namespace zevro::platform::hal {
namespace {

/// Cycle ends within this many seconds of the target still count as due.
constexpr double kTimeTolerance = 1e-9;

}  // namespace

// One device's I/O state. Every field is read and written under `mutex`, including by the cycle
// thread.
struct SimulatedIO::Device {
    struct Client {
        IOProcID id = 0;
        IOClient client;
        bool started = false;
        // A client on a silent start counts as started but not running, so the device neither
        // reports running nor calls it.
        bool silent = false;  // started, but the device did not come up
    };

    explicit Device(ObjectID deviceID) : id(deviceID) {}

    const ObjectID id;
    std::mutex mutex;  // held around every cycle and every change
    std::condition_variable wake;
    DeviceFormat format;
    IOFaults faults;
    int starts = 0;
    // Clock offset in parts per million. At 48000 Hz and ppm 100 the device runs at 48004.8 frames
    // per second.
    double ppm = 0;
    std::vector<Client> clients;
    bool removed = false;
    // Frames since the first cycle, advanced by bufferFrames after each cycle. It is handed to the
    // clients and to the input signals.
    std::int64_t sampleTime = 0;
    std::int64_t cycleCount = 0;
    // Manual clock: cycle ends are counted in frames from an origin, so long
    // runs do not drift by rounding.
    bool manualScheduled = false;
    // Seconds at which manualFrames was zero. manualRate is the rate those frames were counted at.
    double manualOrigin = 0;
    double manualRate = 0;
    std::int64_t manualFrames = 0;

    std::vector<float> input;
    std::vector<float> output;
    // Scratch output that each client writes into before it is summed into `output`, so clients
    // mix and none sees another's samples.
    std::vector<float> clientOutput;
    IOBufferList inputList;
    IOBufferList outputList;
    IOBufferList clientOutputList;
    std::vector<InputSignal> signals;

    // One vector per output channel, recordCapacity frames long; `recorded` counts how many frames
    // are filled.
    std::vector<std::vector<float>> recording;
    std::size_t recordCapacity = 0;
    std::size_t recorded = 0;

    std::thread thread;
    // Set under `mutex` to make the cycle thread leave its loop.
    bool stopThread = false;

    // The pointer points into `clients` and is invalid once that vector changes.
    Client* client(IOProcID clientID) {
        const auto found =
            std::find_if(clients.begin(), clients.end(), [clientID](const Client& c) { return c.id == clientID; });
        return found == clients.end() ? nullptr : &*found;
    }

    // A removed device never runs, whatever its clients' flags.
    bool running() const {
        if (removed) return false;
        return std::any_of(clients.begin(), clients.end(), [](const Client& c) { return c.started && !c.silent; });
    }
    // A dead device can report running and still never call. A zero buffer size or zero rate also
    // stops the cycles.
    bool calling() const { return running() && !faults.dead && format.bufferFrames > 0 && format.sampleRate > 0; }
    double effectiveRate() const { return format.sampleRate * (1.0 + ppm * 1e-6); }
    // 512 frames at 48000 Hz give about 0.010667 s per cycle.
    double cycleSeconds() const { return static_cast<double>(format.bufferFrames) / effectiveRate(); }
    // Origin 2.0 s, rate 48000, 96000 frames gives 4.0 s. Counting frames avoids adding rounded
    // cycle lengths.
    double manualEnd(std::int64_t frames) const { return manualOrigin + static_cast<double>(frames) / manualRate; }
    double manualNextEnd() const { return manualEnd(manualFrames + format.bufferFrames); }
    /// Keeps the schedule's origin in step with the device's rate.
    void scheduleManual(double now) {
        // The first schedule starts at the current manual time.
        if (!manualScheduled) {
            manualScheduled = true;
            manualOrigin = now;
            manualFrames = 0;
            manualRate = effectiveRate();
        } else if (manualRate != effectiveRate()) {
            manualOrigin = manualEnd(manualFrames);
            manualFrames = 0;
            manualRate = effectiveRate();
        }
    }

    static std::uint32_t total(const std::vector<std::uint32_t>& streams) {
        return std::accumulate(streams.begin(), streams.end(), std::uint32_t{0});
    }

    static void layout(const std::vector<std::uint32_t>& streams, std::uint32_t frames, std::vector<float>& storage,
                       IOBufferList& list) {
        // Each stream is interleaved. A 2-channel stream at 256 frames takes 512 floats, and
        // streams follow one another in storage.
        storage.assign(static_cast<std::size_t>(total(streams)) * frames, 0.0f);
        list.count = 0;
        std::size_t offset = 0;
        for (const auto channels : streams) {
            // Streams beyond kCapacity get no buffer, but storage is still sized for all channels.
            if (list.count == IOBufferList::kCapacity) break;
            list.buffers[list.count++] = IOBuffer{channels, storage.data() + offset};
            offset += static_cast<std::size_t>(channels) * frames;
        }
    }

    /// Buffers are sized once per format, so cycles never allocate.
    void applyFormatLocked(const DeviceFormat& next) {
        // Unchanged formats skip the layout. The count check makes the first call lay out even
        // when `next` equals the default format, and a format with no streams is laid out again
        // each time.
        if (next == format && inputList.count + outputList.count > 0) return;
        format = next;
        layout(format.inputStreams, format.bufferFrames, input, inputList);
        layout(format.outputStreams, format.bufferFrames, output, outputList);
        layout(format.outputStreams, format.bufferFrames, clientOutput, clientOutputList);
        // Only when recording is armed: new channels get a full-length zero vector, while existing
        // channels keep their length and samples.
        if (recordCapacity > 0) recording.resize(total(format.outputStreams), std::vector<float>(recordCapacity, 0.0f));
    }

    void generateInput() {
        const std::uint32_t frames = format.bufferFrames;
        std::uint32_t first = 0;
        // Channels are numbered across buffers: buffers of 2 and 2 channels give channels 0 to 3.
        // A channel without a signal gets silence.
        for (std::uint32_t b = 0; b < inputList.count; ++b) {
            const IOBuffer& buffer = inputList.buffers[b];
            for (std::uint32_t f = 0; f < frames; ++f) {
                for (std::uint32_t k = 0; k < buffer.channels; ++k) {
                    const std::uint32_t channel = first + k;
                    buffer.data[static_cast<std::size_t>(f) * buffer.channels + k] =
                        channel < signals.size() ? signals[channel].sample(channel, sampleTime + f, format.sampleRate)
                                                 : 0.0f;
                }
            }
            first += buffer.channels;
        }
    }

    void record() {
        // With capacity 1000 and 512-frame cycles, the recorder takes 512 frames, then 488, then
        // nothing.
        if (recorded >= recordCapacity) return;
        const std::size_t frames = std::min<std::size_t>(format.bufferFrames, recordCapacity - recorded);
        std::uint32_t first = 0;
        for (std::uint32_t b = 0; b < outputList.count; ++b) {
            const IOBuffer& buffer = outputList.buffers[b];
            // Output channels beyond the recording's channel count are skipped.
            for (std::uint32_t k = 0; k < buffer.channels && first + k < recording.size(); ++k) {
                for (std::size_t f = 0; f < frames; ++f) {
                    recording[first + k][recorded + f] = buffer.data[f * buffer.channels + k];
                }
            }
            first += buffer.channels;
        }
        recorded += frames;
    }

    /// One cycle with `mutex` held; false when the device does not call.
    bool runCycleLocked() {
        // A device that does not call returns before touching buffers, time or the cycle count.
        if (!calling()) return false;
        generateInput();
        std::fill(output.begin(), output.end(), 0.0f);
        IOCycle cycle;
        cycle.device = id;
        cycle.sampleTime = static_cast<double>(sampleTime);
        cycle.sampleRate = format.sampleRate;
        cycle.frames = format.bufferFrames;
        cycle.input = &inputList;
        // Clients write into the scratch buffers; the mixed result stays in `output`.
        cycle.output = &clientOutputList;
        for (const Client& client : clients) {
            if (!client.started || client.silent) continue;
            std::fill(clientOutput.begin(), clientOutput.end(), 0.0f);
            {
                // Only the client's proc runs inside these guards; the mix afterwards does not.
                RealtimeScope realtime;
                DenormalGuard denormals;
                client.client.proc(client.client.context.get(), cycle);
            }
            for (std::size_t i = 0; i < output.size(); ++i) output[i] += clientOutput[i];
        }
        // The recording takes the mixed output of this cycle, before sampleTime moves on.
        record();
        sampleTime += format.bufferFrames;
        ++cycleCount;
        return true;
    }
};

SimulatedIO::SimulatedIO() = default;

// Switching to manual makes updateThread want no thread, so each device thread is stopped and
// joined before the members go.
SimulatedIO::~SimulatedIO() {
    std::vector<std::shared_ptr<Device>> devices;
    {
        std::lock_guard guard(mutex_);
        mode_ = ClockMode::manual;
        for (const auto& [id, device] : devices_) devices.push_back(device);
    }
    for (const auto& device : devices) updateThread(device);
}

// Creates the device on first use, so faults, signals and offsets can be set before any client
// exists.
std::shared_ptr<SimulatedIO::Device> SimulatedIO::device(ObjectID id) {
    std::lock_guard guard(mutex_);
    auto& slot = devices_[id];
    if (!slot) slot = std::make_shared<Device>(id);
    return slot;
}

std::shared_ptr<SimulatedIO::Device> SimulatedIO::existingDevice(ObjectID id) const {
    std::lock_guard guard(mutex_);
    const auto found = devices_.find(id);
    return found == devices_.end() ? nullptr : found->second;
}

std::shared_ptr<SimulatedIO::Device> SimulatedIO::deviceOfClient(IOProcID id) const {
    std::lock_guard guard(mutex_);
    const auto client = clients_.find(id);
    if (client == clients_.end()) return nullptr;
    const auto found = devices_.find(client->second);
    return found == devices_.end() ? nullptr : found->second;
}

Status SimulatedIO::create(ObjectID deviceID, const DeviceFormat& format, IOClient client, IOProcID& id) {
    // The id is 0 on every failure.
    id = 0;
    if (client.proc == nullptr) return status::kParameterError;
    const auto target = device(deviceID);
    {
        std::lock_guard guard(target->mutex);
        // The creation fault is checked before removal, so an injected status wins even on a
        // removed device.
        if (target->faults.createStatus) return *target->faults.createStatus;
        if (target->removed) return status::kBadObject;
        target->applyFormatLocked(format);
        std::lock_guard registry(mutex_);
        id = nextClient_++;
        clients_[id] = deviceID;
        target->clients.push_back(Device::Client{id, std::move(client)});
    }
    // Called after the device lock is released, because updateThread takes that lock itself and
    // may join the thread.
    updateThread(target);
    return status::kNoError;
}

Status SimulatedIO::destroy(IOProcID id) {
    const auto target = deviceOfClient(id);
    if (!target) return status::kBadObject;
    // The client is moved out and destroyed when this function returns, after both locks are
    // released.
    Device::Client removedClient;
    {
        std::lock_guard guard(target->mutex);
        const auto found = std::find_if(target->clients.begin(), target->clients.end(),
                                        [id](const Device::Client& c) { return c.id == id; });
        if (found != target->clients.end()) {
            removedClient = std::move(*found);
            target->clients.erase(found);
        }
        std::lock_guard registry(mutex_);
        clients_.erase(id);
        target->wake.notify_all();
    }
    updateThread(target);
    return status::kNoError;
}

Status SimulatedIO::start(IOProcID id) {
    const auto target = deviceOfClient(id);
    if (!target) return status::kBadObject;
    {
        std::lock_guard guard(target->mutex);
        // Removal and the start fault are checked before the client lookup, so they win over an
        // unknown id.
        if (target->removed) return status::kBadObject;
        if (target->faults.startStatus) return *target->faults.startStatus;
        Device::Client* found = target->client(id);
        if (!found) return status::kBadObject;
        // A second start of a started client changes nothing. With silentStarts 2, the first two
        // starts on the device are silent and the third runs.
        if (!found->started) {
            ++target->starts;
            found->started = true;
            found->silent = target->starts <= target->faults.silentStarts;
        }
        target->wake.notify_all();
    }
    updateThread(target);
    return status::kNoError;
}

Status SimulatedIO::stop(IOProcID id) {
    const auto target = deviceOfClient(id);
    if (!target) return status::kBadObject;
    {
        std::lock_guard guard(target->mutex);
        Device::Client* found = target->client(id);
        if (!found) return status::kBadObject;
        // Clearing `silent` means a later start is counted again against silentStarts.
        found->started = false;
        found->silent = false;
        target->wake.notify_all();
    }
    updateThread(target);
    return status::kNoError;
}

bool SimulatedIO::isRunning(ObjectID deviceID) const {
    const auto target = existingDevice(deviceID);
    if (!target) return false;
    std::lock_guard guard(target->mutex);
    return target->running();
}

// Only existing devices are updated. The wake lets a waiting thread re-check `calling()` under the
// new format.
void SimulatedIO::formatChanged(ObjectID deviceID, const DeviceFormat& format) {
    const auto target = existingDevice(deviceID);
    if (!target) return;
    std::lock_guard guard(target->mutex);
    target->applyFormatLocked(format);
    target->wake.notify_all();
}

// Removal is permanent; the device stays in the map but never calls again, and its thread is
// ended.
void SimulatedIO::removed(ObjectID deviceID) {
    const auto target = existingDevice(deviceID);
    if (!target) return;
    {
        std::lock_guard guard(target->mutex);
        target->removed = true;
        target->wake.notify_all();
    }
    updateThread(target);
}

void SimulatedIO::setClockMode(ClockMode mode) {
    std::vector<std::shared_ptr<Device>> devices;
    {
        std::lock_guard guard(mutex_);
        mode_ = mode;
        for (const auto& [id, device] : devices_) devices.push_back(device);
    }
    for (const auto& device : devices) updateThread(device);
}

ClockMode SimulatedIO::clockMode() const {
    std::lock_guard guard(mutex_);
    return mode_;
}

void SimulatedIO::updateThread(const std::shared_ptr<Device>& target) {
    bool wanted = false;
    {
        std::lock_guard registry(mutex_);
        // The mode is read under the registry lock alone, before the device lock is taken.
        wanted = mode_ == ClockMode::realTime;
    }
    std::thread finished;
    {
        std::lock_guard guard(target->mutex);
        wanted = wanted && !target->removed && !target->clients.empty();
        if (wanted && !target->thread.joinable()) {
            target->stopThread = false;
            // The thread keeps a raw Device pointer; updateThread joins it when it is no longer
            // wanted, and the destructor makes sure of that.
            target->thread = std::thread([device = target.get()] {
                using SteadyClock = std::chrono::steady_clock;
                std::unique_lock lock(device->mutex);
                auto next = SteadyClock::now();
                bool wasCalling = false;
                while (!device->stopThread) {
                    if (!device->calling()) {
                        wasCalling = false;
                        device->wake.wait(lock);
                        continue;
                    }
                    // When calling resumes, timing restarts from now, so idle time is not caught
                    // up in a burst of cycles.
                    if (!wasCalling) next = SteadyClock::now();
                    wasCalling = true;
                    // Deadlines add up from the last one, so sleep jitter does not drift.
                    // cycleSeconds is read each time, so a rate or size change applies from the
                    // next cycle.
                    next += std::chrono::duration_cast<SteadyClock::duration>(
                        std::chrono::duration<double>(device->cycleSeconds()));
                    // The predicate is only stopThread, so other notifications do not cut a cycle
                    // short. A client stopped meanwhile makes the next cycle return false.
                    device->wake.wait_until(lock, next, [&] { return device->stopThread; });
                    if (device->stopThread) break;
                    if (SteadyClock::now() >= next) device->runCycleLocked();
                }
            });
        } else if (!wanted && target->thread.joinable()) {
            // The stop is asked for under the device lock, but the join happens outside it,
            // because the thread needs that lock to leave.
            target->stopThread = true;
            target->wake.notify_all();
            finished = std::move(target->thread);
        }
    }
    if (finished.joinable()) finished.join();
}

// Settle callbacks are collected with copies of their contexts and run after the lock is released.
// A callback can then call back into this device without deadlocking on its non-recursive mutex,
// and a context stays alive even if its client is destroyed meanwhile.
void SimulatedIO::runCycleAndSettle(Device& target) {
    std::vector<std::pair<IOSettle, std::shared_ptr<void>>> settles;
    {
        std::lock_guard guard(target.mutex);
        if (!target.runCycleLocked()) return;
        for (const auto& client : target.clients) {
            if (client.started && !client.silent && client.client.settle) {
                settles.emplace_back(client.client.settle, client.client.context);
            }
        }
    }
    for (const auto& [settle, context] : settles) settle(context.get());
}

void SimulatedIO::advance(double seconds) {
    // Zero, negative and NaN durations do nothing, and so does any call outside manual mode.
    if (!(seconds > 0)) return;
    std::vector<std::shared_ptr<Device>> devices;
    double target = 0;
    {
        std::lock_guard guard(mutex_);
        if (mode_ != ClockMode::manual) return;
        target = manualNow_ + seconds;
        for (const auto& [id, device] : devices_) devices.push_back(device);
    }
    // Each pass runs the single earliest due cycle across all devices; on a tie the first device
    // in map order wins. A at 10 ms per cycle and B at 10.7 ms with advance(0.025) run A at 0.010,
    // B at 0.0107, A at 0.020, B at 0.0214, and then stop.
    for (;;) {
        Device* due = nullptr;
        double dueAt = std::numeric_limits<double>::infinity();
        double now = 0;
        {
            std::lock_guard guard(mutex_);
            now = manualNow_;
        }
        for (const auto& device : devices) {
            std::lock_guard guard(device->mutex);
            if (!device->calling()) {
                // A device that stops calling drops its schedule, so on resuming its origin is the
                // manual time of that moment.
                device->manualScheduled = false;
                continue;
            }
            device->scheduleManual(now);
            const double end = device->manualNextEnd();
            if (end <= target + kTimeTolerance && end < dueAt) {
                dueAt = end;
                due = device.get();
            }
        }
        if (!due) break;
        {
            std::lock_guard guard(mutex_);
            // The max keeps manual time from going backwards.
            manualNow_ = std::max(manualNow_, dueAt);
        }
        std::int64_t frames = 0;
        {
            std::lock_guard guard(due->mutex);
            // The size is read before the cycle, so the frames counted are those of the cycle that
            // ran, even if a settle changes the format.
            frames = due->format.bufferFrames;
        }
        runCycleAndSettle(*due);
        std::lock_guard guard(due->mutex);
        due->manualFrames += frames;
    }
    std::lock_guard guard(mutex_);
    // Time ends exactly at the target, whatever the last cycle's end was.
    manualNow_ = target;
}

// Runs regardless of clock mode and leaves the manual schedule alone; a device that does not call
// ignores each request.
void SimulatedIO::runCycles(ObjectID deviceID, int cycles) {
    const auto target = existingDevice(deviceID);
    if (!target) return;
    for (int i = 0; i < cycles; ++i) runCycleAndSettle(*target);
}

void SimulatedIO::setClockOffsetPPM(ObjectID deviceID, double ppm) {
    const auto target = device(deviceID);
    std::lock_guard guard(target->mutex);
    // The new rate applies from the next cycle length or the next manual schedule.
    target->ppm = ppm;
}

void SimulatedIO::setFaults(ObjectID deviceID, IOFaults faults) {
    const auto target = device(deviceID);
    std::lock_guard guard(target->mutex);
    target->faults = faults;
    // Resetting `starts` makes silentStarts count from the next start. Clients that are already
    // started keep their silent flag.
    target->starts = 0;
    target->wake.notify_all();
}

void SimulatedIO::setInputSignal(ObjectID deviceID, std::uint32_t channel, InputSignal signal) {
    const auto target = device(deviceID);
    std::lock_guard guard(target->mutex);
    // The list grows to reach the channel; channels in between get a default-made InputSignal.
    if (target->signals.size() <= channel) target->signals.resize(channel + 1);
    target->signals[channel] = std::move(signal);
}

void SimulatedIO::recordOutput(ObjectID deviceID, std::size_t frames) {
    const auto target = device(deviceID);
    std::lock_guard guard(target->mutex);
    target->recordCapacity = frames;
    target->recorded = 0;
    // The recording is sized from the current output channel count; a later format change resizes
    // it in applyFormatLocked.
    target->recording.assign(Device::total(target->format.outputStreams), std::vector<float>(frames, 0.0f));
}

std::vector<std::vector<float>> SimulatedIO::recordedOutput(ObjectID deviceID) const {
    const auto target = existingDevice(deviceID);
    if (!target) return {};
    std::lock_guard guard(target->mutex);
    std::vector<std::vector<float>> result;
    for (const auto& channel : target->recording) {
        // Only the frames recorded so far are returned for each channel.
        result.emplace_back(channel.begin(), channel.begin() + static_cast<std::ptrdiff_t>(target->recorded));
    }
    return result;
}

std::int64_t SimulatedIO::cycles(ObjectID deviceID) const {
    const auto target = existingDevice(deviceID);
    if (!target) return 0;
    std::lock_guard guard(target->mutex);
    return target->cycleCount;
}

}  // namespace zevro::platform::hal
