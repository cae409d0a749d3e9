/*
 * Implements a test effect unit that passes its input through, optionally scaled by a gain, and
 * delays it by its reported latency through a ring buffer sized when rendering is prepared. It can
 * also fail on purpose at a chosen step, or corrupt its output with a NaN, a null data pointer or
 * a short buffer. Latency can be changed at once on the caller's thread, or queued through atomics
 * and applied at the start of the next `process`. `ProbeComponent` registers a factory for these
 * units for as long as it lives, and every unit it creates shares one counters object.
 */
#include "Platform/AudioUnits/ProbeAudioUnit.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace zevro::platform {
namespace {

PlatformError probeError(AudioUnitStatus status) { return PlatformError::fromStatus(status); }

// `priorAndAfter` sets both flags, `priorOnly` sets only `prior`, and `afterOnly` sets only
// `after`.
void noticeFlags(LatencyNotice notice, bool& prior, bool& after) {
    prior = notice != LatencyNotice::afterOnly;
    after = notice != LatencyNotice::priorOnly;
}

}  // namespace

ProbeAudioUnit::ProbeAudioUnit(const ProbeUnitSpec& spec, std::shared_ptr<AudioUnitCounters> counters)
    : AudioUnit(Buses{spec.inputBuses, spec.outputBuses}, std::move(counters)),
      spec_(spec),
      gainBits_(std::bit_cast<std::uint32_t>(1.0f)) {
    // The initial latency is set without any notification.
    changeLatency(spec.latencySeconds, false, false);
}

// The gain is kept as the float's bit pattern in one mask word, so the render thread and other
// threads read and write it whole.
float ProbeAudioUnit::gain() const { return std::bit_cast<float>(static_cast<std::uint32_t>(gainBits_.load())); }

void ProbeAudioUnit::setGain(float gain) { gainBits_.store(std::bit_cast<std::uint32_t>(gain)); }

void ProbeAudioUnit::commandLatency(double seconds, LatencyNotice notice) {
    bool prior = false;
    bool after = false;
    noticeFlags(notice, prior, after);
    changeLatency(seconds, prior, after);
}

void ProbeAudioUnit::commandLatencyOnRender(double seconds, LatencyNotice notice) {
    // Both values are stored before the flag is published with release. Once the render thread's
    // acquire exchange sees the flag, it also sees them. If several changes are queued between
    // renders, only the last one takes effect.
    queuedLatency_.store(seconds);
    queuedNotice_.store(static_cast<int>(notice));
    latencyChangeQueued_.store(true, std::memory_order_release);
}

AudioUnitStatus ProbeAudioUnit::checkFormat(bool input, int bus, const StreamFormat& format) const {
    if (spec_.failure == ProbeFailure::busFormat) return kAudioUnitStatusFormatNotSupported;
    return AudioUnit::checkFormat(input, bus, format);
}

std::optional<PlatformError> ProbeAudioUnit::prepareToRender() {
    if (spec_.failure == ProbeFailure::allocate) return probeError(kAudioUnitStatusFailedInitialization);
    // Doubles the rate on output bus 0, for example from 44100 to 88200, so the delay below is
    // computed at the doubled rate.
    if (spec_.failure == ProbeFailure::verifyFormat) {
        // Negotiates a rate of its own, as some plug-ins do.
        StreamFormat format = *outputBusFormat(0);
        format.sampleRate *= 2;
        forceOutputBusFormat(0, format);
    }
    const StreamFormat format = *outputBusFormat(0);
    // For example, 0.01 s at 48000 Hz gives 480 frames, so the ring holds 480 × channelCount
    // floats.
    const double frames = std::round(spec_.latencySeconds * format.sampleRate);
    // Zero, negative, NaN and values of 1e7 frames or more all turn the delay off.
    delayFrames_ = frames > 0 && frames < 1e7 ? static_cast<std::uint32_t>(frames) : 0;
    delayChannels_ = format.channelCount;
    delayPosition_ = 0;
    // The ring is planar: channel c owns the slots from c × delayFrames_ up to (c+1) ×
    // delayFrames_.
    delayRing_.assign(static_cast<std::size_t>(delayFrames_) * delayChannels_, 0.0f);
    return std::nullopt;
}

void ProbeAudioUnit::resetProcessing() {
    // Clearing the ring keeps audio from before the reset from coming out afterwards.
    std::fill(delayRing_.begin(), delayRing_.end(), 0.0f);
    delayPosition_ = 0;
}

// Swaps each sample with its ring slot, so the output is the input from delayFrames_ frames
// earlier. Channels beyond the smaller of the buffer count and the prepared channel count are left
// undelayed.
void ProbeAudioUnit::delayInPlace(SampleBufferList& output, std::uint32_t frames) noexcept {
    if (delayFrames_ == 0) return;
    const std::uint32_t channels = std::min(output.bufferCount, delayChannels_);
    std::uint32_t position = delayPosition_;
    for (std::uint32_t c = 0; c < channels; ++c) {
        auto* samples = static_cast<float*>(output.buffers[c].data);
        float* ring = delayRing_.data() + static_cast<std::size_t>(c) * delayFrames_;
        // Each channel starts from the same shared position, which keeps all channels in step. The
        // position reached by the last channel becomes the start for the next render.
        position = delayPosition_;
        for (std::uint32_t f = 0; f < frames; ++f) {
            const float x = samples[f];
            samples[f] = ring[position];
            ring[position] = x;
            if (++position == delayFrames_) position = 0;
        }
    }
    delayPosition_ = position;
}

AudioUnitStatus ProbeAudioUnit::process(RenderActionFlags&, std::uint32_t frames, const SampleBufferList& input,
                                        SampleBufferList& output) {
    // The exchange clears the flag, so a queued change is applied exactly once.
    if (latencyChangeQueued_.exchange(false, std::memory_order_acq_rel)) {
        commandLatency(queuedLatency_.load(), static_cast<LatencyNotice>(queuedNotice_.load()));
    }
    // A non-zero render status returns before any output is written.
    if (spec_.renderStatus != 0) return spec_.renderStatus;
    const float factor = spec_.output == ProbeOutput::gain ? gain() : 1.0f;
    const std::uint32_t count = std::min(input.bufferCount, output.bufferCount);
    for (std::uint32_t c = 0; c < count; ++c) {
        const auto* in = static_cast<const float*>(input.buffers[c].data);
        SampleBuffer& out = output.buffers[c];
        // An output buffer with no data pointer is pointed at the input and processed in place.
        // The byte size assumes 4-byte float samples.
        if (out.data == nullptr) out.data = const_cast<float*>(in);
        out.byteSize = frames * 4;
        auto* samples = static_cast<float*>(out.data);
        for (std::uint32_t f = 0; f < frames; ++f) samples[f] = in[f] * factor;
    }
    // The delay runs after the gain, on the already scaled samples.
    delayInPlace(output, frames);
    switch (spec_.output) {
        case ProbeOutput::notANumber:
            // Only frame 0 of `faultyChannel` is overwritten, and only when that channel is one of
            // those processed.
            if (spec_.faultyChannel < count && frames > 0) {
                static_cast<float*>(output.buffers[spec_.faultyChannel].data)[0] =
                    std::numeric_limits<float>::quiet_NaN();
            }
            break;
        case ProbeOutput::missingData:
            if (count > 0) output.buffers[0].data = nullptr;
            break;
        case ProbeOutput::shortData:
            // For example, 256 frames are reported as 1020 bytes, which is 255 samples.
            if (count > 0 && frames > 0) output.buffers[0].byteSize = (frames - 1) * 4;
            break;
        default:
            break;
    }
    return 0;
}

void ProbeAudioUnit::saveState(PropertyDictionary& state) const { state["gain"] = static_cast<double>(gain()); }

std::optional<PlatformError> ProbeAudioUnit::restoreState(const PropertyDictionary& state) {
    // This failure is returned before the state is looked at, so the gain is left unchanged.
    if (spec_.failure == ProbeFailure::restoreState) return probeError(-50);
    if (auto it = state.find("gain"); it != state.end()) {
        // A missing "gain" key, or one that is not a real, leaves the gain as it is.
        if (const auto* value = std::get_if<double>(&it->second.value)) setGain(static_cast<float>(*value));
    }
    return std::nullopt;
}

ProbeComponent::ProbeComponent(ProbeUnitSpec spec, AudioComponentRegistry& registry)
    : spec_(std::move(spec)), registry_(registry), counters_(std::make_shared<AudioUnitCounters>()) {
    AudioComponentRegistration registration;
    registration.description =
        ComponentDescription{spec_.type, spec_.subtype, spec_.manufacturer, spec_.componentFlags, 0};
    registration.name = spec_.name;
    // Each unit gets its own copy of the spec, taken when the component was built, and a reference
    // to the shared counters. Every call to the factory is counted.
    registration.factory = [spec = spec_, counters = counters_] {
        counters->instantiations.fetch_add(1);
        return std::make_shared<ProbeAudioUnit>(spec, counters);
    };
    if (spec_.failure == ProbeFailure::instantiate) registration.instantiationError = probeError(-1);
    registration.asyncCompletionDelay = spec_.asyncCompletionDelay;
    registration.staysInProcess = spec_.staysInProcess;
    component_ = registry_.add(std::move(registration));
}

// Removes the component from the same registry it was added to.
ProbeComponent::~ProbeComponent() { registry_.remove(component_); }

}  // namespace zevro::platform
