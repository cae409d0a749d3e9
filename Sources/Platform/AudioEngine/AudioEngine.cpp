/*
 * Drives audio hardware through the hal backend: attached players are summed by a mixer into the
 * bound output device, and the bound input device feeds the input node's tap. create binds the
 * default devices and listens for device-list changes. connect records the mixer-to-output format,
 * and start builds mix buffers and starts an I/O proc for each side in use; the output proc then
 * renders every hardware cycle. control_ guards the sides, running state and faults, and graph_
 * guards players, the mixer connection and mix buffers and is held by the render callback; where
 * both are taken, control_ comes first. Hardware changes may stop the engine and rebind before
 * configuration observers are told.
 */
#include "Platform/AudioEngine/AudioEngine.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "Platform/AudioEngine/PCMBuffer.h"
#include "Platform/Foundation/PlatformException.h"
#include "Platform/HAL/AudioHardware.h"

namespace zevro::platform {
namespace {

// Status start reports when neither the output nor the input side is in use.
constexpr hal::Status kFailedInitialization = -10875;
constexpr std::size_t kCompletionCapacity = 1024;
/// Real time a stop gives the players' stop fades (5 ms of audio) to play.
constexpr auto kStopFadeWait = std::chrono::milliseconds(50);

hal::PropertyAddress global(std::uint32_t selector) { return {selector, hal::scope::kGlobal, hal::kElementMain}; }

std::uint32_t scopeOf(AudioIONode::Direction direction) {
    return direction == AudioIONode::Direction::output ? hal::scope::kOutput : hal::scope::kInput;
}

}  // namespace

/// What the hardware calls the engine back with. The settle part only
/// touches the completion thread's state, which outlives the engine.
struct AudioEngine::IOContext {
    // The I/O procs dereference this raw pointer, so the destructor releases every proc before the
    // engine goes.
    AudioEngine* engine = nullptr;
    std::shared_ptr<CompletionQueue::State> completions;
};

/// One side of the engine: the device its node is bound to, the I/O
/// registration on it and the listeners that watch it.
struct AudioEngine::Direction {
    explicit Direction(AudioIONode::Direction side) : which(side) {}
    const AudioIONode::Direction which;
    // While this is kObjectUnknown, the side is never started and hardwareChanged skips it.
    hal::ObjectID device = hal::kObjectUnknown;
    // Set false only by a rebind under the rebindFails fault. boundDevice then answers none,
    // hardwareFormat is empty and the side is never started.
    bool readable = true;
    // 0 while no proc exists; a created proc survives stop and start and is destroyed only in
    // releaseIOLocked.
    hal::IOProcID proc = 0;
    bool started = false;
    std::vector<hal::ListenerID> listeners;
    // The format last read from the device; a notification that leaves it unchanged is ignored.
    AudioFormat watched;
};

std::shared_ptr<AudioEngine> AudioEngine::create() {
    // The engine must be owned by a shared_ptr before bindToDefaults runs. Otherwise
    // weak_from_this is empty and the listeners could never reach the engine.
    std::shared_ptr<AudioEngine> engine(new AudioEngine());
    engine->bindToDefaults();
    return engine;
}

AudioEngine::AudioEngine()
    : backend_(hal::AudioHardware::backend()),
      completions_(std::make_unique<CompletionQueue>(kCompletionCapacity)),
      input_(new AudioIONode(*this, AudioIONode::Direction::input)),
      output_(new AudioIONode(*this, AudioIONode::Direction::output)),
      mixer_(new AudioMixerNode(*this)),
      inputSide_(std::make_unique<Direction>(AudioIONode::Direction::input)),
      outputSide_(std::make_unique<Direction>(AudioIONode::Direction::output)) {}

AudioEngine::~AudioEngine() {
    {
        // I/O procs are stopped and destroyed first, so no callback reaches the engine while it is
        // torn down; listeners are removed next.
        std::lock_guard guard(control_);
        stopLocked();
        releaseIOLocked(*outputSide_);
        releaseIOLocked(*inputSide_);
        unwatch(*outputSide_);
        unwatch(*inputSide_);
        if (deviceListListener_ != 0) backend_->removePropertyListener(deviceListListener_);
    }
    std::vector<std::shared_ptr<AudioPlayerNode>> players;
    {
        std::lock_guard guard(graph_);
        // Players are taken out under graph_ and unhooked after graph_ is released.
        players.swap(players_);
    }
    for (const auto& player : players) player->attachTo(nullptr);
    completions_.reset();
}

void AudioEngine::bindToDefaults() {
    auto readDefault = [&](std::uint32_t selector) {
        hal::ObjectID device = hal::kObjectUnknown;
        std::uint32_t size = sizeof device;
        // A failed read answers kObjectUnknown, which bind rejects.
        if (backend_->getPropertyData(hal::kSystemObject, global(selector), size, &device) != 0) return hal::kObjectUnknown;
        return device;
    };
    // A zero id skips binding. Bind failures are ignored here, leaving that side unbound.
    if (const auto device = readDefault(hal::selector::kDefaultOutputDevice)) bind(AudioIONode::Direction::output, device);
    if (const auto device = readDefault(hal::selector::kDefaultInputDevice)) bind(AudioIONode::Direction::input, device);
    std::weak_ptr<AudioEngine> weak = weak_from_this();
    // The listener holds only a weak pointer, so a callback after the engine is gone does nothing.
    // Its id goes into deviceListListener_ for the destructor.
    backend_->addPropertyListener(hal::kSystemObject, global(hal::selector::kDevices),
                                  [weak](hal::ObjectID object, const std::vector<hal::PropertyAddress>& addresses) {
                                      if (auto engine = weak.lock()) engine->hardwareChanged(object, addresses);
                                  },
                                  deviceListListener_);
}

AudioEngine::Direction& AudioEngine::side(AudioIONode::Direction direction) {
    return direction == AudioIONode::Direction::output ? *outputSide_ : *inputSide_;
}

const AudioEngine::Direction& AudioEngine::side(AudioIONode::Direction direction) const {
    return direction == AudioIONode::Direction::output ? *outputSide_ : *inputSide_;
}

hal::Status AudioEngine::bind(AudioIONode::Direction direction, hal::ObjectID device) {
    std::lock_guard guard(control_);
    const auto& injected =
        direction == AudioIONode::Direction::output ? faults_.outputBindStatus : faults_.inputBindStatus;
    // An injected status wins over every real check, even while running.
    if (injected) return *injected;
    if (running_) return AudioIOUnit::kCannotDoInCurrentContext;
    if (device == hal::kObjectUnknown) return AudioIOUnit::kInvalidPropertyValue;
    std::uint32_t size = 0;
    // Asking the stream-configuration size checks that the device answers for this direction; a
    // failing status is returned unchanged.
    const hal::Status status = backend_->getPropertyDataSize(
        device, {hal::selector::kStreamConfiguration, scopeOf(direction), hal::kElementMain}, size);
    if (status != hal::status::kNoError) return status;
    Direction& d = side(direction);
    // Rebinding the same readable device keeps its proc and listeners.
    if (d.device == device && d.readable) return hal::status::kNoError;
    releaseIOLocked(d);
    unwatch(d);
    d.device = device;
    d.readable = true;
    watch(d);
    // hardwareFormat locks control_ again while bind holds it, so this relies on control_ allowing
    // recursive locking, as start calling prepare does.
    d.watched = hardwareFormat(direction);
    return hal::status::kNoError;
}

std::optional<hal::ObjectID> AudioEngine::boundDevice(AudioIONode::Direction direction) const {
    std::lock_guard guard(control_);
    const Direction& d = side(direction);
    if (faults_.currentDeviceUnreadable || !d.readable) return std::nullopt;
    return d.device;
}

AudioFormat AudioEngine::deviceFormat(hal::ObjectID device, std::uint32_t scope) const {
    if (device == hal::kObjectUnknown) return {};
    std::uint8_t layout[4 + 4 * hal::IOBufferList::kCapacity] = {};
    std::uint32_t size = sizeof layout;
    if (backend_->getPropertyData(device, {hal::selector::kStreamConfiguration, scope, hal::kElementMain}, size,
                                  layout) != 0) {
        return {};
    }
    double rate = 0;
    std::uint32_t rateSize = sizeof rate;
    if (backend_->getPropertyData(device, global(hal::selector::kNominalSampleRate), rateSize, &rate) != 0) return {};
    // Any failed read gives an empty format. A negative channel total is clamped to 0, and a rate
    // and count that standard rejects also give an empty format.
    const auto channels = hal::buffer_list::totalChannels(layout, size);
    return AudioFormat::standard(rate, static_cast<std::uint32_t>(std::max<std::int64_t>(channels, 0)))
        .value_or(AudioFormat{});
}

AudioFormat AudioEngine::hardwareFormat(AudioIONode::Direction direction) const {
    hal::ObjectID device = hal::kObjectUnknown;
    {
        std::lock_guard guard(control_);
        const Direction& d = side(direction);
        // The device id is copied under control_; the backend is queried afterwards.
        if (!d.readable) return {};
        device = d.device;
    }
    return deviceFormat(device, scopeOf(direction));
}

std::optional<AudioFormat> AudioEngine::mixerConnection() const {
    std::lock_guard guard(graph_);
    return mixerToOutput_;
}

std::optional<AudioTime> AudioEngine::outputRenderTime() const noexcept {
    // None until an output cycle has rendered since the last start or stop.
    if (!outputRendered_.load()) return std::nullopt;
    return AudioTime{lastOutputTime_.load(), true, outputRate_.load()};
}

void AudioEngine::attach(const std::shared_ptr<AudioPlayerNode>& player) {
    if (!player) return;
    {
        std::lock_guard guard(graph_);
        // Attaching twice does nothing; attachTo runs after graph_ is released.
        if (std::find(players_.begin(), players_.end(), player) != players_.end()) return;
        players_.push_back(player);
    }
    player->attachTo(this);
}

void AudioEngine::detach(AudioPlayerNode& player) {
    std::shared_ptr<AudioPlayerNode> removed;
    {
        // Found by address. removed keeps the player alive while it is stopped and unhooked
        // outside graph_.
        std::lock_guard guard(graph_);
        const auto found = std::find_if(players_.begin(), players_.end(),
                                        [&](const auto& candidate) { return candidate.get() == &player; });
        if (found == players_.end()) return;
        removed = *found;
        players_.erase(found);
    }
    removed->stop();
    removed->attachTo(nullptr);
}

bool AudioEngine::isAttached(const AudioPlayerNode& player) const {
    std::lock_guard guard(graph_);
    return std::any_of(players_.begin(), players_.end(),
                       [&](const auto& candidate) { return candidate.get() == &player; });
}

void AudioEngine::connect(AudioNode& source, AudioNode& destination, const AudioFormat& format) {
    // Only two shapes are accepted: an attached player to the mixer, and the mixer to the output.
    if (format.isEmpty()) throw PlatformException("AudioEngineException", "connection format has no channels");
    if (&destination == mixer_.get()) {
        auto* player = dynamic_cast<AudioPlayerNode*>(&source);
        if (!player || !isAttached(*player)) {
            throw PlatformException("AudioEngineException", "only attached players connect to the mixer");
        }
        player->connect(format);
        return;
    }
    if (&source == mixer_.get() && &destination == output_.get()) {
        // control_ is taken before graph_, the same order prepare uses. Clearing prepared_ marks
        // the mix buffers as built for an older connection.
        std::lock_guard guard(control_);
        {
            std::lock_guard graph(graph_);
            mixerToOutput_ = format;
        }
        prepared_ = false;
        return;
    }
    throw PlatformException("AudioEngineException", "unsupported connection");
}

void AudioEngine::disconnectNodeOutput(AudioNode& node) {
    if (auto* player = dynamic_cast<AudioPlayerNode*>(&node)) {
        player->disconnect();
    } else if (&node == mixer_.get()) {
        std::lock_guard guard(graph_);
        mixerToOutput_.reset();
    }
}

void AudioEngine::prepare() {
    std::lock_guard guard(control_);
    // Planes cover the wider of the hardware output and the mixer connection. With 2 hardware
    // channels and a mono connection, that gives 2 planes of kMixChunk floats in one contiguous
    // block.
    const std::uint32_t channels =
        std::max(hardwareFormat(AudioIONode::Direction::output).channelCount(),
                 mixerConnection().value_or(AudioFormat{}).channelCount());
    std::vector<float> mix(static_cast<std::size_t>(channels) * kMixChunk, 0.0f);
    std::vector<float*> planes(channels);
    // Each plane points into mix's storage, which the swap below moves intact into mix_, so the
    // pointers stay valid.
    for (std::uint32_t c = 0; c < channels; ++c) planes[c] = mix.data() + static_cast<std::size_t>(c) * kMixChunk;
    {
        // Swapping under graph_ means the render callback sees either the old buffers or the new
        // ones. The old ones are freed as the locals leave scope, after graph_ is released.
        std::lock_guard graph(graph_);
        mix_.swap(mix);
        mixPlanes_.swap(planes);
    }
    prepared_ = true;
}

bool AudioEngine::inUse(AudioIONode::Direction direction) const {
    const Direction& d = side(direction);
    if (d.device == hal::kObjectUnknown || !d.readable) return false;
    if (direction == AudioIONode::Direction::output) return mixerConnection().has_value();
    return input_->hasTap();
}

hal::Status AudioEngine::startSide(Direction& d) {
    if (d.proc == 0) {
        // Created once per side and reused across starts. The context shares the completion state,
        // so settle works even after the engine is gone.
        auto context = std::make_shared<IOContext>();
        context->engine = this;
        context->completions = completions_->state();
        const hal::IOProc proc = d.which == AudioIONode::Direction::output ? &AudioEngine::outputProc
                                                                            : &AudioEngine::inputProc;
        const hal::Status status = backend_->createIOProc(d.device, hal::IOClient{proc, &AudioEngine::settle, context},
                                                          d.proc);
        if (status != hal::status::kNoError) {
            d.proc = 0;
            return status;
        }
    }
    const hal::Status status = backend_->startIOProc(d.proc);
    // stopLocked and releaseIOLocked stop a proc only when this is true.
    d.started = status == hal::status::kNoError;
    return status;
}

std::optional<PlatformError> AudioEngine::start() {
    std::lock_guard guard(control_);
    // Starting a running engine succeeds without doing anything.
    if (running_) return std::nullopt;
    if (faults_.startError) return faults_.startError;
    prepare();
    const bool useOutput = inUse(AudioIONode::Direction::output);
    const bool useInput = inUse(AudioIONode::Direction::input);
    if (!useOutput && !useInput) return PlatformError::fromStatus(kFailedInitialization);
    // Cleared so outputRenderTime answers none until this run's first cycle. The rate it reports
    // is read once, here.
    outputRendered_ = false;
    outputRate_ = hardwareFormat(AudioIONode::Direction::output).sampleRate();
    // Output starts before input, and sides not in use are skipped. A failure stops any side
    // already started.
    for (Direction* d : {useOutput ? outputSide_.get() : nullptr, useInput ? inputSide_.get() : nullptr}) {
        if (!d) continue;
        if (const hal::Status status = startSide(*d); status != hal::status::kNoError) {
            stopLocked();
            return PlatformError::fromStatus(status);
        }
    }
    running_ = true;
    return std::nullopt;
}

// Procs are stopped but kept, so the next start reuses them.
void AudioEngine::stopLocked() {
    for (Direction* d : {outputSide_.get(), inputSide_.get()}) {
        if (d->started) backend_->stopIOProc(d->proc);
        d->started = false;
    }
    running_ = false;
    outputRendered_ = false;
}

void AudioEngine::stop() {
    // The fade wait runs before control_ is taken, so other control calls are not held up for up
    // to 50 ms.
    waitForStopFades();
    std::lock_guard guard(control_);
    stopLocked();
}

void AudioEngine::waitForStopFades() {
    using SteadyClock = std::chrono::steady_clock;
    if (!isRunning()) return;
    const auto deadline = SteadyClock::now() + kStopFadeWait;
    for (;;) {
        std::vector<std::shared_ptr<AudioPlayerNode>> players;
        {
            std::lock_guard guard(graph_);
            // Players are copied under graph_ and asked outside it, so the render callback is not
            // kept waiting. Polling every 1 ms ends when no fade is pending or the deadline
            // passes.
            players = players_;
        }
        const bool pending = std::any_of(players.begin(), players.end(),
                                         [](const auto& player) { return player->hasPendingFade(); });
        if (!pending || SteadyClock::now() >= deadline) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void AudioEngine::releaseIOLocked(Direction& d) {
    // Afterwards the side has no proc, and the next start creates a new one.
    if (d.started) backend_->stopIOProc(d.proc);
    if (d.proc != 0) backend_->destroyIOProc(d.proc);
    d.proc = 0;
    d.started = false;
}

void AudioEngine::reset() {
    std::vector<std::shared_ptr<AudioPlayerNode>> players;
    {
        std::lock_guard guard(graph_);
        players = players_;
    }
    // Each player is reset from a copy of the list, outside graph_.
    for (const auto& player : players) player->reset();
}

bool AudioEngine::isRunning() const {
    std::lock_guard guard(control_);
    if (!running_) return false;
    for (const Direction* d : {outputSide_.get(), inputSide_.get()}) {
        if (!d->started) continue;
        std::uint32_t value = 0;
        std::uint32_t size = sizeof value;
        // Every started side's device must report running. A failed read or a 0 answers false even
        // while running_ is set.
        if (backend_->getPropertyData(d->device, global(hal::selector::kDeviceIsRunning), size, &value) != 0 ||
            value == 0) {
            return false;
        }
    }
    return true;
}

void AudioEngine::outputProc(void* context, const hal::IOCycle& cycle) {
    // The backend calls these trampolines with the IOContext handed over in startSide.
    static_cast<IOContext*>(context)->engine->renderOutput(cycle);
}

void AudioEngine::inputProc(void* context, const hal::IOCycle& cycle) {
    static_cast<IOContext*>(context)->engine->input_->deliverTap(cycle);
}

// Touches only the completion state, never the engine.
void AudioEngine::settle(void* context) { CompletionQueue::waitIdle(*static_cast<IOContext*>(context)->completions); }

void AudioEngine::renderOutput(const hal::IOCycle& cycle) noexcept {
    // Holding graph_ here means control code that holds graph_ delays the hardware cycle.
    std::lock_guard guard(graph_);
    if (mixerToOutput_) {
        const auto channels = static_cast<std::uint32_t>(mixPlanes_.size());
        // The cycle is rendered in chunks of at most kMixChunk frames; a cycle of 2.5 chunks takes
        // two full chunks and one half chunk.
        for (std::uint32_t done = 0; done < cycle.frames; done += kMixChunk) {
            const std::uint32_t frames = std::min(kMixChunk, cycle.frames - done);
            // Players add into mix_, so it is cleared before every chunk.
            std::fill(mix_.begin(), mix_.end(), 0.0f);
            for (const auto& player : players_) player->renderAdd(mixPlanes_.data(), channels, frames);
            std::uint32_t first = 0;
            // Streams are interleaved and each takes the next stream.channels planes. With 3
            // planes and two stereo streams, stream 0 gets planes 0 and 1 and stream 1 gets plane
            // 2 on its first channel; its second channel is not written.
            for (std::uint32_t b = 0; b < cycle.output->count; ++b) {
                const hal::IOBuffer& stream = cycle.output->buffers[b];
                for (std::uint32_t k = 0; k < stream.channels && first + k < channels; ++k) {
                    const float* source = mixPlanes_[first + k];
                    for (std::uint32_t f = 0; f < frames; ++f) {
                        stream.data[static_cast<std::size_t>(done + f) * stream.channels + k] = source[f];
                    }
                }
                first += stream.channels;
            }
        }
    }
    // The times advance every cycle, even with no mixer connection.
    lastOutputTime_ = cycle.sampleTime;
    nextOutputTime_ = cycle.sampleTime + cycle.frames;
    outputRendered_ = true;
}

void AudioEngine::watch(Direction& d) {
    // Unbound sides get no listeners.
    if (d.device == hal::kObjectUnknown) return;
    std::weak_ptr<AudioEngine> weak = weak_from_this();
    auto listener = [weak](hal::ObjectID object, const std::vector<hal::PropertyAddress>& addresses) {
        if (auto engine = weak.lock()) engine->hardwareChanged(object, addresses);
    };
    for (const hal::PropertyAddress address :
         {global(hal::selector::kNominalSampleRate), global(hal::selector::kBufferFrameSize),
          hal::PropertyAddress{hal::selector::kStreamConfiguration, scopeOf(d.which), hal::kElementMain}}) {
        hal::ListenerID id = 0;
        // Only listeners the backend accepted are recorded, so unwatch removes exactly those.
        if (backend_->addPropertyListener(d.device, address, listener, id) == hal::status::kNoError) {
            d.listeners.push_back(id);
        }
    }
}

void AudioEngine::unwatch(Direction& d) {
    for (const auto id : d.listeners) backend_->removePropertyListener(id);
    d.listeners.clear();
}

void AudioEngine::hardwareChanged(hal::ObjectID object, const std::vector<hal::PropertyAddress>& addresses) {
    bool changed = false;
    {
        std::lock_guard guard(control_);
        for (Direction* d : {outputSide_.get(), inputSide_.get()}) {
            if (d->device == hal::kObjectUnknown || !d->readable) continue;
            const std::uint32_t scope = scopeOf(d->which);
            // On a device-list change, each bound side checks whether its device still answers the
            // stream-configuration query.
            if (object == hal::kSystemObject) {
                std::uint32_t size = 0;
                const hal::PropertyAddress layout{hal::selector::kStreamConfiguration, scope, hal::kElementMain};
                if (backend_->getPropertyDataSize(d->device, layout, size) == hal::status::kNoError) continue;
                // The device is gone: stop, and fall back to the default device.
                if (running_) stopLocked();
                releaseIOLocked(*d);
                unwatch(*d);
                const bool output = d->which == AudioIONode::Direction::output;
                hal::ObjectID fallback = hal::kObjectUnknown;
                std::uint32_t fallbackSize = sizeof fallback;
                backend_->getPropertyData(
                    hal::kSystemObject,
                    global(output ? hal::selector::kDefaultOutputDevice : hal::selector::kDefaultInputDevice),
                    fallbackSize, &fallback);
                // A default that does not answer the query, including one that could not be read,
                // leaves the side unbound.
                if (backend_->getPropertyDataSize(fallback, layout, size) != hal::status::kNoError) {
                    fallback = hal::kObjectUnknown;
                }
                d->device = fallback;
                // The rebindFails fault marks only the output side unreadable.
                d->readable = !(output && faults_.rebindFails);
                watch(*d);
                d->watched = deviceFormat(d->device, scope);
                changed = true;
                continue;
            }
            if (object != d->device) continue;
            for (const auto& address : addresses) {
                // A buffer-size change only notifies observers.
                if (address.selector == hal::selector::kBufferFrameSize) {
                    changed = true;
                    continue;
                }
                const AudioFormat now = deviceFormat(d->device, scope);
                // Other changes count only when the recomputed format differs from the last one
                // seen; then a started engine is stopped.
                if (now == d->watched) continue;
                d->watched = now;
                if (running_ && d->started) stopLocked();
                changed = true;
            }
        }
    }
    // Observers run after control_ is released, so they may call back into the engine.
    if (changed) notifyObservers();
}

AudioEngine::ObserverID AudioEngine::addConfigurationObserver(std::function<void()> observer) {
    std::lock_guard guard(observersMutex_);
    const ObserverID id = nextObserver_++;
    // Ids only grow, so a removed id is never handed out again. Holding each observer by
    // shared_ptr lets notifyObservers call it outside the mutex.
    observers_[id] = std::make_shared<std::function<void()>>(std::move(observer));
    return id;
}

void AudioEngine::removeConfigurationObserver(ObserverID id) {
    std::lock_guard guard(observersMutex_);
    observers_.erase(id);
}

void AudioEngine::notifyObservers() {
    std::vector<std::shared_ptr<std::function<void()>>> observers;
    {
        std::lock_guard guard(observersMutex_);
        for (const auto& [id, observer] : observers_) observers.push_back(observer);
    }
    // An observer removed while this loop runs may still be called once from the copy.
    for (const auto& observer : observers) {
        if (*observer) (*observer)();
    }
}

void AudioEngine::setFaults(const AudioEngineFaults& faults) {
    std::lock_guard guard(control_);
    // The new faults apply from the next bind, start, boundDevice or hardware change.
    faults_ = faults;
}

AudioEngineFaults AudioEngine::faults() const {
    std::lock_guard guard(control_);
    return faults_;
}

void AudioEngine::waitForCompletions() { completions_->waitIdle(); }

}  // namespace zevro::platform
