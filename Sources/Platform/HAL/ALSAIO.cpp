/*
 * Manages per-device I/O. Each device id has a Device record holding its client list, input and
 * output streams, the cycle built over them and the thread that runs it. When a client starts on a
 * stopped device, start opens the streams with the requested format and launches a real-time
 * thread; stop closes the device once no client is started. apply reopens a running device with a
 * new format and falls back to the previously granted rate and buffer size. I/O threads only
 * signal notices_; a separate notice thread finds xrun-count and gone changes under the mutex and
 * reports them through events_ after releasing it.
 */
#include "Platform/HAL/ALSAIO.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "Platform/Foundation/SystemLog.h"
#include "Platform/RealTime/AllocationGuard.h"
#include "Platform/RealTime/DenormalGuard.h"

namespace zevro::platform::hal {
namespace {

// Each stream's buffer holds two periods.
constexpr std::uint32_t kPeriods = 2;
// SCHED_FIFO priority requested for every I/O thread.
constexpr int kIOThreadPriority = 70;

/// SCHED_FIFO when the system permits it; otherwise the thread keeps normal
/// priority and the program says so once.
void raisePriority(std::thread& thread) {
    sched_param parameters{};
    parameters.sched_priority = kIOThreadPriority;
    const int error = pthread_setschedparam(thread.native_handle(), SCHED_FIFO, &parameters);
    // Shared by all threads, so a refusal is logged once per process however many devices start.
    static std::atomic<bool> logged{false};
    if (error != 0 && !logged.exchange(true)) {
        systemLog(std::string("ALSA I/O threads run at normal priority: real-time scheduling refused (") +
                  std::strerror(error) + ")");
    }
}

}  // namespace

// Held by shared_ptr in devices_; the I/O thread uses a raw pointer to it.
struct ALSAIO::Device {
    explicit Device(ObjectID deviceID) : id(deviceID) {}

    const ObjectID id;
    ALSAClients clients;
    ALSAStream input;
    ALSAStream output;
    std::unique_ptr<ALSACycle> cycle;
    Granted granted;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::atomic<bool> released{false};  // the thread runs once its priority is set
    // Set by startThread; cleared by stopThread or by the thread itself when its device is gone.
    std::atomic<bool> running{false};
    std::atomic<bool> gone{false};
    // Counted under the owner's mutex.
    std::uint64_t earlierXruns = 0;  // of cycles replaced by a reopening
    // The last count passed to events_.overloaded.
    std::uint64_t reportedXruns = 0;
    // Keeps a gone event from being sent twice, or at all after removed().
    bool goneReported = false;

    std::uint64_t xruns() const { return earlierXruns + (cycle ? cycle->xruns() : 0); }
    bool anyStarted() {
        std::lock_guard guard(clients.mutex);
        return std::any_of(clients.list.begin(), clients.list.end(), [](const ALSAClient& c) { return c.started; });
    }
    // Callers stop the thread before calling this, since the thread runs the cycle and streams it
    // resets.
    void close() {
        if (cycle) earlierXruns += cycle->xruns();
        cycle.reset();
        input.close();
        output.close();
        granted = {};
    }
};

ALSAIO::ALSAIO(Events events) : events_(std::move(events)) {
    // The notice thread lives until the destructor ends it.
    noticeThread_ = std::thread([this] { noticeLoop(); });
}

ALSAIO::~ALSAIO() {
    {
        std::lock_guard guard(mutex_);
        for (const auto& [id, device] : devices_) {
            stopThread(*device);
            device->close();
        }
    }
    // Set only after every I/O thread is joined, so no later signal from them reaches a loop that
    // has returned.
    ending_ = true;
    notices_.signal();
    noticeThread_.join();
}

// Caller holds mutex_. Returns null for an unknown client or for a client whose device has no
// record.
std::shared_ptr<ALSAIO::Device> ALSAIO::deviceOfClient(IOProcID id) const {
    const auto client = clients_.find(id);
    if (client == clients_.end()) return nullptr;
    const auto found = devices_.find(client->second);
    return found == devices_.end() ? nullptr : found->second;
}

Status ALSAIO::create(ObjectID deviceID, IOClient client, IOProcID& id) {
    id = 0;
    if (client.proc == nullptr) return status::kParameterError;
    std::lock_guard guard(mutex_);
    // The record is created with the first client, before anything is opened.
    auto& device = devices_[deviceID];
    if (!device) device = std::make_shared<Device>(deviceID);
    // A gone device takes no new clients until revived() clears the flag.
    if (device->gone) return status::kBadObject;
    // Client ids count up and are never reused.
    id = nextClient_++;
    clients_[id] = deviceID;
    // The lock order is mutex_ first, then the device's clients mutex; start, stop and destroy
    // follow the same order.
    std::lock_guard clients(device->clients.mutex);
    device->clients.list.push_back(ALSAClient{id, std::move(client), false});
    return status::kNoError;
}

Status ALSAIO::destroy(IOProcID id) {
    // Stopping first unmarks the client and, if it was the last started one, joins the thread and
    // closes the device.
    const Status stopped = stop(id);
    if (stopped != status::kNoError) return stopped;
    // Declared before the lock guard, so the removed client is destroyed only after mutex_ has
    // been released.
    ALSAClient removed;
    std::lock_guard guard(mutex_);
    const auto device = deviceOfClient(id);
    if (!device) return status::kBadObject;
    {
        std::lock_guard clients(device->clients.mutex);
        auto& list = device->clients.list;
        const auto found = std::find_if(list.begin(), list.end(), [id](const ALSAClient& c) { return c.id == id; });
        if (found != list.end()) {
            removed = std::move(*found);
            list.erase(found);
        }
    }
    clients_.erase(id);
    return status::kNoError;
}

// Output is opened first because it sets the cycle's timing. Input is then asked for the period
// and rate the output was granted.
Status ALSAIO::open(Device& device, const DeviceFormat& format, Granted& granted) {
    device.close();
    if (format.outputChannels > 0) {
        const int error = device.output.open(
            {format.pcm, ALSAStream::Direction::output, format.outputChannels, format.rate, format.bufferFrames, kPeriods});
        if (error < 0) return error;
    }
    if (format.inputChannels > 0) {
        const bool paced = device.output.isOpen();
        // Example: asking for 256 frames at 44100 Hz when output grants 512 at 48000 Hz makes
        // input ask for 512 at 48000. Input must grant exactly that, or both streams close and
        // -EINVAL is returned.
        const std::uint32_t period = paced ? device.output.setup().periodFrames : format.bufferFrames;
        const double rate = paced ? device.output.setup().rate : format.rate;
        const int error =
            device.input.open({format.pcm, ALSAStream::Direction::input, format.inputChannels, rate, period, kPeriods});
        // Both directions run in one cycle, so they must agree on its shape.
        const bool agrees = error >= 0 && (!paced || (device.input.setup().periodFrames == period &&
                                                      device.input.setup().rate == rate));
        if (!agrees) {
            device.close();
            return error < 0 ? error : -EINVAL;
        }
    }
    // A format with no channels in either direction opens nothing.
    if (!device.input.isOpen() && !device.output.isOpen()) return status::kBadObject;
    device.cycle = std::make_unique<ALSACycle>(device.id, device.input, device.output);
    // Read back from the cycle, which took them from the output stream when it is open.
    granted.rate = device.cycle->sampleRate();
    granted.bufferFrames = device.cycle->frames();
    granted.inputLatency = device.input.latencyFrames();
    granted.outputLatency = device.output.latencyFrames();
    device.granted = granted;
    return status::kNoError;
}

void ALSAIO::startThread(const std::shared_ptr<Device>& device) {
    device->stop = false;
    device->released = false;
    device->running = true;
    device->thread = std::thread([this, target = device.get()] {
        while (!target->released.load()) std::this_thread::yield();
        RealtimeScope realtime;
        DenormalGuard denormals;
        while (!target->stop.load()) {
            const auto result = target->cycle->run(target->clients);
            // A recovered xrun raised the count; the notice thread reports it.
            if (result == ALSACycle::Result::recovered) notices_.signal();
            if (result == ALSACycle::Result::gone) {
                // The thread ends itself and stays joinable until stopThread or revived joins it.
                target->gone = true;
                target->running = false;
                notices_.signal();
                return;
            }
        }
    });
    raisePriority(device->thread);
    device->released = true;
}

void ALSAIO::stopThread(Device& device) {
    device.stop = true;
    // The loop checks stop only between cycles, so the join waits out the cycle in progress.
    if (device.thread.joinable()) device.thread.join();
    device.running = false;
}

Status ALSAIO::start(IOProcID id, const DeviceFormat& format) {
    std::lock_guard guard(mutex_);
    const auto device = deviceOfClient(id);
    if (!device || device->gone) return status::kBadObject;
    // Only the first start on a stopped device opens it. Later starts mark the client started and
    // ignore the format passed.
    if (!device->running) {
        Granted granted;
        if (const Status opened = open(*device, format, granted); opened != status::kNoError) return opened;
        // The streams are started before the thread; on failure the device is left closed.
        if (device->cycle->start() != ALSACycle::Result::done) {
            device->close();
            return -EIO;
        }
        startThread(device);
    }
    std::lock_guard clients(device->clients.mutex);
    for (ALSAClient& client : device->clients.list) {
        if (client.id == id) client.started = true;
    }
    return status::kNoError;
}

Status ALSAIO::stop(IOProcID id) {
    std::lock_guard guard(mutex_);
    const auto device = deviceOfClient(id);
    if (!device) return status::kBadObject;
    {
        // Taking the clients' mutex waits out a cycle that is calling them.
        std::lock_guard clients(device->clients.mutex);
        for (ALSAClient& client : device->clients.list) {
            if (client.id == id) client.started = false;
        }
    }
    // Checked after the clients mutex is released, since anyStarted takes it again.
    if (!device->anyStarted()) {
        // Nobody listens: the device is left for other programs.
        stopThread(*device);
        device->close();
    }
    return status::kNoError;
}

bool ALSAIO::isRunning(ObjectID deviceID) const {
    std::lock_guard guard(mutex_);
    const auto found = devices_.find(deviceID);
    return found != devices_.end() && found->second->running && !found->second->gone;
}

std::optional<ALSAIO::Granted> ALSAIO::granted(ObjectID deviceID) const {
    std::lock_guard guard(mutex_);
    const auto found = devices_.find(deviceID);
    if (found == devices_.end() || !found->second->running) return std::nullopt;
    return found->second->granted;
}

Status ALSAIO::apply(ObjectID deviceID, const DeviceFormat& format, Granted& granted) {
    std::lock_guard guard(mutex_);
    auto& slot = devices_[deviceID];
    if (!slot) slot = std::make_shared<Device>(deviceID);
    const auto device = slot;
    if (device->gone) return status::kBadObject;
    // A stopped device is opened only to learn what it would grant, then closed again so it is not
    // held.
    if (!device->running) {
        const Status opened = open(*device, format, granted);
        device->close();
        return opened;
    }
    // Same PCM and channel counts as the new format, with the rate and buffer size granted before.
    const DeviceFormat previous = [&] {
        DeviceFormat old = format;
        old.rate = device->granted.rate;
        old.bufferFrames = device->granted.bufferFrames;
        return old;
    }();
    stopThread(*device);
    Status result = open(*device, format, granted);
    if (result != status::kNoError) {
        Granted restored;
        // If the old format no longer opens either, the device is marked gone for the notice
        // thread to report, and the new format's error is returned.
        if (open(*device, previous, restored) != status::kNoError) {
            device->gone = true;
            notices_.signal();
            return result;
        }
    }
    // Reached after a successful open, or after a successful restore; in the restore case the
    // device runs at its previous format and the error is still returned.
    if (device->cycle->start() != ALSACycle::Result::done) {
        device->close();
        device->gone = true;
        notices_.signal();
        return -EIO;
    }
    startThread(device);
    return result;
}

// Marked as already reported, so no gone event follows a removal the caller made itself.
void ALSAIO::removed(ObjectID deviceID) {
    std::lock_guard guard(mutex_);
    const auto found = devices_.find(deviceID);
    if (found == devices_.end()) return;
    found->second->gone = true;
    found->second->goneReported = true;
    stopThread(*found->second);
    found->second->close();
}

// Acts only on a gone device: it joins a thread that ended itself, closes the streams and clears
// both flags so create and start accept the device again.
void ALSAIO::revived(ObjectID deviceID) {
    std::lock_guard guard(mutex_);
    const auto found = devices_.find(deviceID);
    if (found == devices_.end() || !found->second->gone) return;
    stopThread(*found->second);
    found->second->close();
    found->second->gone = false;
    found->second->goneReported = false;
}

std::uint64_t ALSAIO::xruns(ObjectID deviceID) const {
    std::lock_guard guard(mutex_);
    const auto found = devices_.find(deviceID);
    return found == devices_.end() ? 0 : found->second->xruns();
}

void ALSAIO::forceXrun(ObjectID deviceID) {
    std::lock_guard guard(mutex_);
    const auto found = devices_.find(deviceID);
    if (found == devices_.end()) return;
    // The input is preferred when open; the stream's next transfer then reports an xrun.
    ALSAStream& stream = found->second->input.isOpen() ? found->second->input : found->second->output;
    stream.forceXrun();
}

void ALSAIO::noticeLoop() {
    for (;;) {
        notices_.wait();
        if (ending_) return;
        // Changes are collected under the lock and reported after it is released, so a callback
        // that calls back into this object does not block on mutex_.
        std::vector<std::pair<ObjectID, std::uint64_t>> overloads;
        std::vector<ObjectID> gone;
        {
            std::lock_guard guard(mutex_);
            for (const auto& [id, device] : devices_) {
                // Several xruns between wake-ups produce one event carrying the cumulative count.
                if (const auto count = device->xruns(); count != device->reportedXruns) {
                    device->reportedXruns = count;
                    overloads.emplace_back(id, count);
                }
                if (device->gone && !device->goneReported) {
                    device->goneReported = true;
                    gone.push_back(id);
                }
            }
        }
        for (const auto& [id, count] : overloads) {
            if (events_.overloaded) events_.overloaded(id, count);
        }
        for (const ObjectID id : gone) {
            if (events_.gone) events_.gone(id);
        }
    }
}

}  // namespace zevro::platform::hal
