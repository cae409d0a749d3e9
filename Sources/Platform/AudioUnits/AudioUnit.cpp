/*
 * Implements the base effect unit that concrete units extend through the protected hooks. Buses
 * are fixed at construction; each has an enabled flag and a format that is stored only after
 * checkFormat passes it. allocateRenderResources checks the bus-0 formats and the subclass's
 * prepareToRender, then marks the unit allocated. render refuses to run until then; it pulls input
 * through the given or installed callback and hands it to process. Property calls handle latency,
 * maximum frames and the render callback here and pass the rest to the subclass, while the
 * counters record allocations, resets, renders and live units.
 */
#include "Platform/AudioUnits/AudioUnit.h"

#include <cmath>
#include <mutex>

namespace zevro::platform {
namespace {

PlatformError statusError(AudioUnitStatus status) { return PlatformError::fromStatus(status); }

}  // namespace

// Negative bus counts become zero buses. Without counters a private set is made, so every unit
// still counts itself live; passing one set to several units counts them together.
AudioUnit::AudioUnit(Buses buses, std::shared_ptr<AudioUnitCounters> counters)
    : inputs_(static_cast<std::size_t>(buses.inputs > 0 ? buses.inputs : 0)),
      outputs_(static_cast<std::size_t>(buses.outputs > 0 ? buses.outputs : 0)),
      counters_(counters ? std::move(counters) : std::make_shared<AudioUnitCounters>()) {
    counters_->live.fetch_add(1);
}

// Pairs with the constructor's increment, so live counts units that still exist.
AudioUnit::~AudioUnit() { counters_->live.fetch_sub(1); }

bool AudioUnit::isInputBusEnabled(int bus) const {
    // Out-of-range buses, negative ones included, report disabled instead of failing.
    return bus >= 0 && bus < inputBusCount() && inputs_[static_cast<std::size_t>(bus)].enabled;
}

bool AudioUnit::isOutputBusEnabled(int bus) const {
    return bus >= 0 && bus < outputBusCount() && outputs_[static_cast<std::size_t>(bus)].enabled;
}

void AudioUnit::setInputBusEnabled(int bus, bool enabled) {
    // Out-of-range buses are ignored without any error.
    if (bus >= 0 && bus < inputBusCount()) inputs_[static_cast<std::size_t>(bus)].enabled = enabled;
}

void AudioUnit::setOutputBusEnabled(int bus, bool enabled) {
    if (bus >= 0 && bus < outputBusCount()) outputs_[static_cast<std::size_t>(bus)].enabled = enabled;
}

// The direction and bus are not used here. For example, 48000 Hz with 2 channels passes, while 0
// channels, 65 channels, a NaN rate or a negative rate give FormatNotSupported.
AudioUnitStatus AudioUnit::checkFormat(bool, int, const StreamFormat& format) const {
    const bool rateOk = std::isfinite(format.sampleRate) && format.sampleRate > 0;
    const bool channelsOk = format.channelCount >= 1 && format.channelCount <= SampleBufferList::kCapacity;
    return rateOk && channelsOk ? 0 : kAudioUnitStatusFormatNotSupported;
}

std::optional<PlatformError> AudioUnit::setInputBusFormat(int bus, const StreamFormat& format) {
    // The bus range is checked before the format, so a bad bus is reported as InvalidElement even
    // when the format is also bad.
    if (bus < 0 || bus >= inputBusCount()) return statusError(kAudioUnitStatusInvalidElement);
    if (const AudioUnitStatus status = checkFormat(true, bus, format); status != 0) return statusError(status);
    inputs_[static_cast<std::size_t>(bus)].format = format;
    return std::nullopt;
}

std::optional<PlatformError> AudioUnit::setOutputBusFormat(int bus, const StreamFormat& format) {
    if (bus < 0 || bus >= outputBusCount()) return statusError(kAudioUnitStatusInvalidElement);
    if (const AudioUnitStatus status = checkFormat(false, bus, format); status != 0) return statusError(status);
    outputs_[static_cast<std::size_t>(bus)].format = format;
    return std::nullopt;
}

// No check runs, so a subclass can report a format that checkFormat would refuse.
void AudioUnit::forceOutputBusFormat(int bus, const StreamFormat& format) {
    if (bus >= 0 && bus < outputBusCount()) outputs_[static_cast<std::size_t>(bus)].format = format;
}

std::optional<StreamFormat> AudioUnit::inputBusFormat(int bus) const {
    if (bus < 0 || bus >= inputBusCount()) return std::nullopt;
    return inputs_[static_cast<std::size_t>(bus)].format;
}

std::optional<StreamFormat> AudioUnit::outputBusFormat(int bus) const {
    if (bus < 0 || bus >= outputBusCount()) return std::nullopt;
    return outputs_[static_cast<std::size_t>(bus)].format;
}

AudioUnitStatus AudioUnit::checkRenderFormats() const {
    // Requires both bus lists to be non-empty; allocateRenderResources rules out empty lists
    // before calling it. For example, 2 input and 2 output channels pass, and 1 input with 2
    // outputs fails.
    return inputs_[0].format.channelCount == outputs_[0].format.channelCount ? 0 : kAudioUnitStatusFormatNotSupported;
}

std::optional<PlatformError> AudioUnit::allocateRenderResources() {
    // Counts every attempt, failed ones included, before any check.
    counters_->allocations.fetch_add(1);
    if (inputs_.empty() || outputs_.empty()) return statusError(kAudioUnitStatusFormatNotSupported);
    if (const AudioUnitStatus status = checkRenderFormats(); status != 0) return statusError(status);
    // prepareToRender runs last. allocated_ becomes true only when it succeeds, and the release
    // store lets a render thread that sees true also see what was prepared.
    if (auto error = prepareToRender()) return error;
    allocated_.store(true, std::memory_order_release);
    return std::nullopt;
}

void AudioUnit::deallocateRenderResources() {
    // The exchange raises the deallocation count once per allocated period; repeated calls, or a
    // call on a unit never allocated, change nothing.
    if (allocated_.exchange(false, std::memory_order_acq_rel)) {
        counters_->deallocations.fetch_add(1);
    }
}

AudioUnitStatus AudioUnit::render(RenderActionFlags& flags, const RenderTimeStamp& timeStamp, std::uint32_t frames,
                                  int outputBus, SampleBufferList& output, const PullInput& pull) {
    // The counter and the diagnostics update on every call, including calls that fail below.
    counters_->renders.fetch_add(1, std::memory_order_relaxed);
    lastSampleTime_.store(timeStamp.sampleTime, std::memory_order_relaxed);
    lastFrames_.store(frames, std::memory_order_relaxed);
    if (!allocated_.load(std::memory_order_acquire)) return kAudioUnitStatusUninitialized;
    // Only output bus 0 renders.
    if (outputBus != 0 || outputs_.empty()) return kAudioUnitStatusInvalidElement;
    // For example, with a maximum of 512 frames set, a 1024-frame call fails with
    // TooManyFramesToProcess.
    if (frames > maximumFrames_) return kAudioUnitStatusTooManyFramesToProcess;
    // An explicit pull takes priority over the installed render callback; with neither, the call
    // fails.
    const PullInput& source = pull.function != nullptr ? pull : renderCallback_;
    if (source.function == nullptr) return kAudioUnitStatusCannotDoInCurrentContext;
    // The list lives on the stack, so rendering doesn't allocate. Each input channel gets one
    // single-channel buffer of 4 bytes per frame with no data, and the provider points it at its
    // own planes. For example, 256 frames with 2 channels give two 1024-byte buffers.
    SampleBufferList input;
    input.bufferCount = inputs_[0].format.channelCount;
    for (std::uint32_t i = 0; i < input.bufferCount; ++i) {
        input.buffers[i] = SampleBuffer{1, frames * 4, nullptr};
    }
    // Input always comes from bus 0. A provider's non-zero status is returned unchanged and
    // process is skipped.
    if (const AudioUnitStatus status = source.function(source.context, &flags, timeStamp, frames, 0, input);
        status != 0) {
        return status;
    }
    return process(flags, frames, input, output);
}

AudioUnitStatus AudioUnit::setProperty(AudioUnitPropertyID id, AudioUnitScope scope, std::uint32_t element,
                                       const void* data, std::uint32_t size) {
    switch (id) {
        case kAudioUnitPropertyLatency:
            // Latency can't be set from outside; subclasses change it through changeLatency.
            return kAudioUnitStatusPropertyNotWritable;
        case kAudioUnitPropertyMaximumFramesPerSlice: {
            // The value must be exactly four bytes. The size is checked before the allocated
            // state, so a bad size is reported even on an allocated unit.
            std::uint32_t frames = 0;
            if (const AudioUnitStatus status = readPropertyBytes(data, size, frames); status != 0) return status;
            // Render buffers are sized for it when resources are allocated.
            if (renderResourcesAllocated()) return kAudioUnitStatusInitialized;
            setMaximumFramesToRender(frames);
            return 0;
        }
        case kAudioUnitPropertySetRenderCallback: {
            // Only input scope, element 0, accepts a callback, which is the one bus render pulls.
            if (scope != AudioUnitScope::input || element != 0) return kAudioUnitStatusInvalidElement;
            PullInput callback;
            if (const AudioUnitStatus status = readPropertyBytes(data, size, callback); status != 0) return status;
            // The render thread reads it without a lock.
            if (renderResourcesAllocated()) return kAudioUnitStatusInitialized;
            renderCallback_ = callback;
            return 0;
        }
        default:
            return setUnitProperty(id, scope, element, data, size);
    }
}

AudioUnitStatus AudioUnit::getProperty(AudioUnitPropertyID id, AudioUnitScope scope, std::uint32_t element,
                                       void* data, std::uint32_t& size) const {
    switch (id) {
        case kAudioUnitPropertyLatency:
            return writePropertyBytes(latency(), data, size);
        case kAudioUnitPropertyMaximumFramesPerSlice:
            return writePropertyBytes(maximumFrames_, data, size);
        case kAudioUnitPropertySetRenderCallback:
            // The callback can be set but never read back.
            return kAudioUnitStatusInvalidProperty;
        default:
            return getUnitProperty(id, scope, element, data, size);
    }
}

AudioUnitStatus AudioUnit::setParameter(AudioUnitParameterID id, AudioUnitScope scope, std::uint32_t element,
                                        float value) {
    return setUnitParameter(id, scope, element, value);
}

AudioUnitStatus AudioUnit::getParameter(AudioUnitParameterID id, AudioUnitScope scope, std::uint32_t element,
                                        float& value) const {
    return getUnitParameter(id, scope, element, value);
}

PropertyDictionary AudioUnit::fullState() const {
    PropertyDictionary state;
    // Starts from an empty dictionary for the subclass to fill.
    saveState(state);
    return state;
}

std::optional<PlatformError> AudioUnit::setFullState(const PropertyDictionary& state) { return restoreState(state); }

int AudioUnit::addLatencyObserver(LatencyObserver observer) {
    std::lock_guard guard(observerLock_);
    // Takes the first empty slot, so freed slots are reused. For example, with slots 0 and 1 in
    // use and slot 0 removed, the next add returns 0 again.
    for (int i = 0; i < kObserverSlots; ++i) {
        if (observers_[i].function == nullptr) {
            observers_[i] = observer;
            return i;
        }
    }
    // Returned only when all eight slots hold an observer.
    return -1;
}

void AudioUnit::removeLatencyObserver(int id) {
    // Ids outside the slot range are ignored, including -1 from a failed add.
    if (id < 0 || id >= kObserverSlots) return;
    std::lock_guard guard(observerLock_);
    observers_[id] = LatencyObserver{};
}

void AudioUnit::notifyLatency(bool prior) {
    // Held across the calls so that removal waits for a running notification.
    std::lock_guard guard(observerLock_);
    for (const LatencyObserver& observer : observers_) {
        if (observer.function != nullptr) observer.function(observer.context, prior);
    }
}

void AudioUnit::changeLatency(double seconds, bool notifyPrior, bool notifyAfter) {
    // Either notification can be skipped; changeLatency(0.01, false, true) sends only the after
    // call. The prior call runs while latency() still gives the old value, and the after call runs
    // once it gives the new one.
    if (notifyPrior) notifyLatency(true);
    latency_.store(seconds, std::memory_order_release);
    if (notifyAfter) notifyLatency(false);
}

void AudioUnit::reset() {
    // Counts the reset, then lets the subclass clear its processing state; render resources stay
    // allocated.
    counters_->resets.fetch_add(1);
    resetProcessing();
}

}  // namespace zevro::platform
