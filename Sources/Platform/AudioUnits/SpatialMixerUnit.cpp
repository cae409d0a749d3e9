/*
 * Renders a multichannel bed to two channels. Each input sample is scaled by the input gain and
 * written into a per-channel history ring. It is then read back at a per-ear delay, smoothed by a
 * per-ear one-pole filter and weighted by a per-ear gain, while a mono sum of the non-LFE channels
 * feeds the room reverb. Control threads change preset, output type, room and gains through
 * atomics; the render thread compares these with what it last used and rebuilds voices or room
 * only on change. prepareToRender relies on checkRenderFormats having matched the layout to the
 * input channel count.
 */
#include "Platform/AudioUnits/SpatialMixerUnit.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

namespace zevro::platform {
namespace {

constexpr double kHeadRadius = 0.0875;  // metres
constexpr double kSpeedOfSound = 343.0;
// The model peaks for a fully lateral source at 0.0875 / 343 × (π/2 + 1) ≈ 0.656 ms, about 31
// samples at 48 kHz.
constexpr double kLongestInterauralDelay = 0.0007;  // seconds, a little above the model's 0.66 ms
constexpr float kSilenceFloor = 1e-7f;

struct LatencyRow {
    double rate;
    std::uint32_t music;
    std::uint32_t movie;
};
// Intrinsic latency in frames per reference rate; latencyFrames picks the nearest row and scales
// from it.
constexpr LatencyRow kLatencyRows[] = {{44100, 52, 8}, {48000, 53, 5}, {96000, 104, 8}};

/// Coefficient of a one-pole low-pass at `cutoff`; 0 (open) near Nyquist.
float onePole(double cutoff, double rate) {
    // At or above 0.45 × rate the filter stays open. For example, 20 kHz is open at 44.1 kHz
    // (limit 19845 Hz) but gives exp(−2π·20000/48000) ≈ 0.073 at 48 kHz.
    if (cutoff >= 0.45 * rate) return 0.0f;
    return static_cast<float>(std::exp(-2.0 * std::numbers::pi * cutoff / rate));
}

float dbToLinear(float dB) { return std::pow(10.0f, dB / 20.0f); }

}  // namespace

SpatialMixerUnit::SpatialMixerUnit(std::shared_ptr<AudioUnitCounters> counters)
    : AudioUnit(Buses{1, 1}, std::move(counters)) {}

std::uint32_t SpatialMixerUnit::latencyFrames(std::int32_t preset, double sampleRate) {
    // Zero, negative, NaN and infinite rates all report no latency.
    if (!(sampleRate > 0) || !std::isfinite(sampleRate)) return 0;
    const LatencyRow* nearest = &kLatencyRows[0];
    for (const LatencyRow& row : kLatencyRows) {
        // The strict comparison keeps the earlier row on a tie, so a rate exactly midway between
        // two rows uses the lower one.
        if (std::abs(row.rate - sampleRate) < std::abs(nearest->rate - sampleRate)) nearest = &row;
    }
    const std::uint32_t frames = preset == kSpatialMixerPresetMovie ? nearest->movie : nearest->music;
    if (nearest->rate == sampleRate) return frames;
    // Example: music at 88.2 kHz takes the 96 kHz row, and 104 × 88200 / 96000 ≈ 95.55 rounds to
    // 96.
    return static_cast<std::uint32_t>(std::lround(frames * sampleRate / nearest->rate));
}

AudioUnitStatus SpatialMixerUnit::checkFormat(bool input, int bus, const StreamFormat& format) const {
    if (const AudioUnitStatus status = AudioUnit::checkFormat(input, bus, format); status != 0) return status;
    // A zero-channel input passes here but fails checkRenderFormats, since layoutTag_ only ever
    // holds a tag with a non-empty table.
    if (input) return format.channelCount <= maxInputChannels ? 0 : kAudioUnitStatusFormatNotSupported;
    return format.channelCount == 2 ? 0 : kAudioUnitStatusFormatNotSupported;
}

AudioUnitStatus SpatialMixerUnit::checkRenderFormats() const {
    const StreamFormat in = *inputBusFormat(0);
    const StreamFormat out = *outputBusFormat(0);
    // The layout must describe exactly the input channel count, and both buses must share one
    // rate, because delays and filters are computed from the input rate alone.
    const bool layoutFits = spatialLayoutPositions(layoutTag_).size() == in.channelCount;
    return layoutFits && out.channelCount == 2 && in.sampleRate == out.sampleRate ? 0
                                                                                : kAudioUnitStatusFormatNotSupported;
}

std::optional<PlatformError> SpatialMixerUnit::prepareToRender() {
    const StreamFormat in = *inputBusFormat(0);
    channels_ = in.channelCount;
    rate_ = in.sampleRate;
    const auto positions = spatialLayoutPositions(layoutTag_);
    // Copies exactly channels_ entries, which fits because the layout size equals the channel
    // count and checkFormat caps that at maxInputChannels.
    std::copy(positions.begin(), positions.end(), positions_.begin());
    const std::uint32_t longest =
        std::max(latencyFrames(kSpatialMixerPresetMusic, rate_), latencyFrames(kSpatialMixerPresetMovie, rate_)) +
        static_cast<std::uint32_t>(std::ceil(kLongestInterauralDelay * rate_)) + 1;
    // The ring must be longer than the largest per-ear delay (base latency plus interaural delay),
    // so a masked read never lands on the sample just written. At 48 kHz that is 53 + 34 + 1 = 88,
    // and bit_ceil(89) = 128; a power of two lets indices wrap with a mask.
    ringSize_ = std::bit_ceil(longest + 1);
    history_.assign(static_cast<std::size_t>(channels_) * ringSize_, 0.0f);
    writeIndex_ = 0;
    reverb_.prepare(rate_);
    reverbRoomInUse_ = reverbRoom_.load();
    reverb_.setRoom(static_cast<int>(reverbRoomInUse_));
    voicesPreset_ = -1;  // recomputed by the first render
    // Two planar halves used when the host passes null output pointers, each holding the maximum
    // frames per render.
    ownOutput_.assign(2 * static_cast<std::size_t>(maximumFramesToRender()), 0.0f);
    silent_ = true;
    quietFrames_ = 0;
    reportLatency(true);
    return std::nullopt;
}

void SpatialMixerUnit::reportLatency(bool notify) {
    const double seconds = rate_ > 0 ? latencyFrames(preset_.load(), rate_) / rate_ : 0.0;
    // Only a changed value is pushed, so setting the same preset again sends no notification.
    if (seconds != latency()) changeLatency(seconds, notify, notify);
}

void SpatialMixerUnit::updateVoices(std::int32_t preset, std::uint32_t outputType) noexcept {
    const std::uint32_t base = latencyFrames(preset, rate_);
    // The movie preset separates the ears a little more.
    const double farDB = preset == kSpatialMixerPresetMovie ? 12.0 : 9.0;
    for (std::uint32_t i = 0; i < channels_; ++i) {
        const SpatialChannelPosition& p = positions_[i];
        Voice v;
        // Every voice starts with the preset's base latency and unit gain on both ears. LFE voices
        // keep exactly this, with open filters, and stay out of the reverb.
        v.delayL = v.delayR = base;
        v.gainL = v.gainR = 1.0f;
        v.sendsToReverb = !p.isLFE;
        if (!p.isLFE) {
            const double az = p.azimuthDeg * std::numbers::pi / 180.0;
            const double el = p.elevationDeg * std::numbers::pi / 180.0;
            const double right = std::sin(az) * std::cos(el);  // +1 fully right
            const double front = std::cos(az) * std::cos(el);
            if (outputType == kSpatialMixerOutputHeadphones) {
                // lateral is |sin az · cos el|, so a source dead ahead or straight overhead gets
                // no interaural difference.
                const double lateral = std::min(std::abs(right), 1.0);
                // Example: the 110° surround has lateral ≈ 0.94 and asin 0.94 + 0.94 ≈ 2.16,
                // giving about 26 samples at 48 kHz.
                const auto itd = static_cast<std::uint32_t>(
                    std::lround(kHeadRadius / kSpeedOfSound * (std::asin(lateral) + lateral) * rate_));
                // With music's 9 dB, that same source reaches the far ear at about 0.38.
                const float far = static_cast<float>(std::pow(10.0, -farDB * lateral / 20.0));
                // Sounds from behind lose their top; the head shadows the far ear.
                const double rearCutoff = front < 0 ? 20000.0 + front * 12000.0 : 20000.0;
                // The far-ear cutoff falls toward 1500 Hz as the source turns lateral and never
                // exceeds the rear cutoff. For the 110° source the rear cutoff is 20000 − 0.342 ×
                // 12000 ≈ 15896 Hz and the shadow cutoff about 2610 Hz.
                const double shadowCutoff = std::min(rearCutoff, 1500.0 + 18500.0 * (1.0 - lateral));
                const float nearShadow = onePole(rearCutoff, rate_);
                const float farShadow = onePole(shadowCutoff, rate_);
                // A centred source (right == 0) takes the else branch, but with lateral 0 both
                // ears end up identical.
                if (right > 0) {
                    v.gainL = far, v.delayL = base + itd, v.shadowL = farShadow, v.shadowR = nearShadow;
                } else {
                    v.gainR = far, v.delayR = base + itd, v.shadowR = farShadow, v.shadowL = nearShadow;
                }
            } else {
                // Constant-power pan: right −1…1 maps to an angle 0…π/2. L at −30° has right −0.5
                // and angle π/8, giving gains 0.92 and 0.38. Speaker voices keep shadow 0, so
                // their filters stay open.
                const double angle = (std::clamp(right, -1.0, 1.0) + 1.0) * std::numbers::pi / 4.0;
                v.gainL = static_cast<float>(std::cos(angle));
                v.gainR = static_cast<float>(std::sin(angle));
            }
        }
        voices_[i] = v;
    }
    // Remembered so process rebuilds voices only when preset or output type changes; the −1 set in
    // prepareToRender forces the first rebuild.
    voicesPreset_ = preset;
    voicesOutput_ = outputType;
}

void SpatialMixerUnit::clearHistory() noexcept {
    std::fill(history_.begin(), history_.end(), 0.0f);
    // Filter states hold part of the tail, so clearing them with the rings lets the next sound
    // start from rest.
    for (Voice& v : voices_) v.stateL = v.stateR = 0.0f;
    reverb_.reset();
}

void SpatialMixerUnit::resetProcessing() {
    clearHistory();
    silent_ = true;
    quietFrames_ = 0;
}

AudioUnitStatus SpatialMixerUnit::process(RenderActionFlags& flags, std::uint32_t frames,
                                          const SampleBufferList& input, SampleBufferList& output) {
    if (output.bufferCount < 2) return kAudioUnitStatusFormatNotSupported;
    const std::size_t capacity = ownOutput_.size() / 2;
    float* outL = static_cast<float*>(output.buffers[0].data);
    float* outR = static_cast<float*>(output.buffers[1].data);
    if (outL == nullptr || outR == nullptr) {
        // Null output pointers make the unit render into ownOutput_, which holds only the frames
        // sized at prepare.
        if (frames > capacity) return kAudioUnitStatusTooManyFramesToProcess;
        outL = ownOutput_.data();
        outR = ownOutput_.data() + capacity;
    }
    // Each output buffer is rewritten to one channel of frames floats, 4 bytes each, pointing at
    // wherever the samples went.
    output.buffers[0] = SampleBuffer{1, frames * 4, outL};
    output.buffers[1] = SampleBuffer{1, frames * 4, outR};

    // Pulled channels; a missing or short buffer is silence.
    std::array<const float*, maxInputChannels> in{};
    bool quiet = true;
    for (std::uint32_t i = 0; i < channels_ && i < input.bufferCount; ++i) {
        const SampleBuffer& b = input.buffers[i];
        if (b.data == nullptr || b.byteSize < frames * 4) continue;
        in[i] = static_cast<const float*>(b.data);
        // Scanning stops at the first nonzero sample of any channel; absent or short buffers count
        // as silent input.
        for (std::uint32_t n = 0; n < frames && quiet; ++n) quiet = in[i][n] == 0.0f;
    }
    // quietFrames_ counts consecutive quiet frames across calls and drops to zero on any sound.
    quietFrames_ = quiet ? quietFrames_ + frames : 0;
    if (!quiet) silent_ = false;
    // silent_ stays set until sound arrives, so after the tail is cleared a quiet call only scans
    // input and writes zeros.
    if (silent_) {
        std::memset(outL, 0, frames * sizeof(float));
        std::memset(outR, 0, frames * sizeof(float));
        flags |= kRenderActionOutputIsSilence;
        return 0;
    }

    const std::int32_t preset = preset_.load(std::memory_order_relaxed);
    const std::uint32_t outputType = outputType_.load(std::memory_order_relaxed);
    // Rebuilding here allocates nothing because voices_ is a fixed array.
    if (preset != voicesPreset_ || outputType != voicesOutput_) updateVoices(preset, outputType);
    if (const std::uint32_t room = reverbRoom_.load(std::memory_order_relaxed); room != reverbRoomInUse_) {
        // setRoom also resets the reverb, so switching rooms cuts off the current tail.
        reverb_.setRoom(static_cast<int>(room));
        reverbRoomInUse_ = room;
    }
    const float gain = dbToLinear(gainDB_.load(std::memory_order_relaxed));
    // The send is divided by √channels; for example, six channels at 0 dB give about 0.41.
    const float send = dbToLinear(reverbGainDB_.load(std::memory_order_relaxed)) /
                       std::sqrt(static_cast<float>(std::max<std::uint32_t>(channels_, 1)));
    const std::uint32_t mask = ringSize_ - 1;
    float peak = 0.0f;
    for (std::uint32_t n = 0; n < frames; ++n) {
        float left = 0.0f, right = 0.0f, mono = 0.0f;
        for (std::uint32_t i = 0; i < channels_; ++i) {
            float x = in[i] != nullptr ? in[i][n] * gain : 0.0f;
            if (!std::isfinite(x)) x = 0.0f;  // would ring in the reverb for good
            float* ring = history_.data() + static_cast<std::size_t>(i) * ringSize_;
            ring[writeIndex_] = x;
            Voice& v = voices_[i];
            // Unsigned subtraction wraps and the mask folds it into the ring: writeIndex 3, delay
            // 5 and mask 127 read slot 126.
            const float yl = ring[(writeIndex_ - v.delayL) & mask];
            const float yr = ring[(writeIndex_ - v.delayR) & mask];
            // With coefficient 0 the state simply follows the delayed sample.
            v.stateL = (1.0f - v.shadowL) * yl + v.shadowL * v.stateL;
            v.stateR = (1.0f - v.shadowR) * yr + v.shadowR * v.stateR;
            left += v.gainL * v.stateL;
            right += v.gainR * v.stateR;
            // The reverb takes the gained dry input, not the delayed or filtered ear signals.
            if (v.sendsToReverb) mono += x;
        }
        float wetL = 0.0f, wetR = 0.0f;
        reverb_.process(mono * send, wetL, wetR);
        outL[n] = left + wetL;
        outR[n] = right + wetR;
        peak = std::max({peak, std::abs(outL[n]), std::abs(outR[n])});
        writeIndex_ = (writeIndex_ + 1) & mask;
    }
    // Once the input has been quiet for longer than any delay and the tail
    // has died away, the state is cleared and later quiet calls are flagged.
    if (quiet && quietFrames_ >= ringSize_ && peak < kSilenceFloor) {
        // quietFrames_ ≥ ringSize_ guarantees every ring holds only zeros, since each ring is
        // longer than any delay.
        clearHistory();
        silent_ = true;
    }
    return 0;
}

AudioUnitStatus SpatialMixerUnit::setUnitProperty(AudioUnitPropertyID id, AudioUnitScope scope, std::uint32_t element,
                                                  const void* data, std::uint32_t size) {
    const bool onInput = scope == AudioUnitScope::input && element == 0;
    std::uint32_t value = 0;
    switch (id) {
        case kAudioUnitPropertyAudioChannelLayout: {
            if (!onInput) return kAudioUnitStatusInvalidScope;
            AudioChannelLayoutHeader layout;
            if (const AudioUnitStatus status = readPropertyBytes(data, size, layout); status != 0) return status;
            // Unknown tags are rejected before the initialized check, so a bad tag reports an
            // invalid value even while resources exist.
            if (spatialLayoutPositions(layout.tag).empty()) return kAudioUnitStatusInvalidPropertyValue;
            // The layout fixes the channel count and ring sizes, so it changes only before render
            // resources are allocated.
            if (renderResourcesAllocated()) return kAudioUnitStatusInitialized;
            layoutTag_ = layout.tag;
            return 0;
        }
        case kAudioUnitPropertyPresentPreset: {
            if (scope != AudioUnitScope::global) return kAudioUnitStatusInvalidScope;
            AudioUnitPreset preset;
            if (const AudioUnitStatus status = readPropertyBytes(data, size, preset); status != 0) return status;
            if (preset.presetNumber != kSpatialMixerPresetMusic && preset.presetNumber != kSpatialMixerPresetMovie) {
                return kAudioUnitStatusInvalidPropertyValue;
            }
            preset_.store(preset.presetNumber);
            // Latency depends on the preset, so a live change is reported at once with
            // notification.
            if (renderResourcesAllocated()) reportLatency(true);
            return 0;
        }
        default:
            break;
    }
    if (const AudioUnitStatus status = readPropertyBytes(data, size, value); status != 0) {
        // The read-only flag answers not-writable even when the payload is malformed.
        return id == kSpatialMixerPropertyAnyInputIsUsingPersonalizedHRTF ? kAudioUnitStatusPropertyNotWritable : status;
    }
    switch (id) {
        case kSpatialMixerPropertySourceMode:
            if (!onInput) return kAudioUnitStatusInvalidScope;
            // Only the single supported value is accepted; nothing is stored, because the getter
            // reports the constant.
            return value == kSpatialMixerSourceModeAmbienceBed ? 0 : kAudioUnitStatusInvalidPropertyValue;
        case kSpatialMixerPropertySpatializationAlgorithm:
            if (!onInput) return kAudioUnitStatusInvalidScope;
            return value == kSpatialMixerAlgorithmUseOutputType ? 0 : kAudioUnitStatusInvalidPropertyValue;
        case kSpatialMixerPropertyOutputType:
            if (value < kSpatialMixerOutputHeadphones || value > kSpatialMixerOutputExternalSpeakers) {
                return kAudioUnitStatusInvalidPropertyValue;
            }
            outputType_.store(value);
            return 0;
        case kAudioUnitPropertyReverbRoomType:
            // Room numbers 0…12 are accepted; unlike setRoom, which clamps, out-of-range values
            // are refused here.
            if (value >= static_cast<std::uint32_t>(SpatialMixerReverb::roomCount)) return kAudioUnitStatusInvalidPropertyValue;
            reverbRoom_.store(value);
            return 0;
        case kSpatialMixerPropertyEnableHeadTracking:
            return 0;  // accepted; there is no tracker, so it reads back off
        case kSpatialMixerPropertyPersonalizedHRTFMode:
            return value <= 2 ? 0 : kAudioUnitStatusInvalidPropertyValue;  // reads back off
        case kSpatialMixerPropertyAnyInputIsUsingPersonalizedHRTF:
            return kAudioUnitStatusPropertyNotWritable;
        default:
            return kAudioUnitStatusInvalidProperty;
    }
}

AudioUnitStatus SpatialMixerUnit::getUnitProperty(AudioUnitPropertyID id, AudioUnitScope scope, std::uint32_t element,
                                                  void* data, std::uint32_t& size) const {
    const bool onInput = scope == AudioUnitScope::input && element == 0;
    switch (id) {
        case kAudioUnitPropertyAudioChannelLayout:
            if (!onInput) return kAudioUnitStatusInvalidScope;
            // Only the tag is reported; the header's other two fields are zero.
            return writePropertyBytes(AudioChannelLayoutHeader{layoutTag_, 0, 0}, data, size);
        case kAudioUnitPropertyPresentPreset:
            return writePropertyBytes(AudioUnitPreset{preset_.load()}, data, size);
        case kSpatialMixerPropertySourceMode:
            if (!onInput) return kAudioUnitStatusInvalidScope;
            return writePropertyBytes(kSpatialMixerSourceModeAmbienceBed, data, size);
        case kSpatialMixerPropertySpatializationAlgorithm:
            if (!onInput) return kAudioUnitStatusInvalidScope;
            return writePropertyBytes(kSpatialMixerAlgorithmUseOutputType, data, size);
        case kSpatialMixerPropertyOutputType:
            return writePropertyBytes(outputType_.load(), data, size);
        case kAudioUnitPropertyReverbRoomType:
            return writePropertyBytes(reverbRoom_.load(), data, size);
        case kSpatialMixerPropertyEnableHeadTracking:
        case kSpatialMixerPropertyPersonalizedHRTFMode:
        case kSpatialMixerPropertyAnyInputIsUsingPersonalizedHRTF:
            return writePropertyBytes(std::uint32_t{0}, data, size);
        default:
            return kAudioUnitStatusInvalidProperty;
    }
}

AudioUnitStatus SpatialMixerUnit::setUnitParameter(AudioUnitParameterID id, AudioUnitScope scope, std::uint32_t element,
                                                   float value) {
    // Non-finite values are refused before any scope check; finite ones are clamped, so a 20 dB
    // gain stores 12.
    if (!std::isfinite(value)) return kAudioUnitStatusInvalidParameter;
    if (id == kSpatialMixerParameterGain && scope == AudioUnitScope::input && element == 0) {
        gainDB_.store(std::clamp(value, minGainDB, maxGainDB));
        return 0;
    }
    if (id == kSpatialMixerParameterGlobalReverbGain && scope == AudioUnitScope::global) {
        reverbGainDB_.store(std::clamp(value, minReverbGainDB, maxReverbGainDB));
        return 0;
    }
    return kAudioUnitStatusInvalidParameter;
}

AudioUnitStatus SpatialMixerUnit::getUnitParameter(AudioUnitParameterID id, AudioUnitScope scope, std::uint32_t element,
                                                   float& value) const {
    if (id == kSpatialMixerParameterGain && scope == AudioUnitScope::input && element == 0) {
        value = gainDB_.load();
        return 0;
    }
    if (id == kSpatialMixerParameterGlobalReverbGain && scope == AudioUnitScope::global) {
        value = reverbGainDB_.load();
        return 0;
    }
    return kAudioUnitStatusInvalidParameter;
}

std::shared_ptr<const AudioComponent> registerSpatialMixer(AudioComponentRegistry& registry,
                                                           std::shared_ptr<AudioUnitCounters> counters) {
    AudioComponentRegistration registration;
    registration.description = ComponentDescription{kSpatialMixerType, kSpatialMixerSubtype, kSpatialMixerManufacturer, 0, 0};
    registration.name = "Spatial Mixer";
    // A fresh counter set is made when none is given, so the factory always has one, and every
    // unit it creates shares it.
    if (!counters) counters = std::make_shared<AudioUnitCounters>();
    registration.factory = [counters] {
        counters->instantiations.fetch_add(1);
        return std::make_shared<SpatialMixerUnit>(counters);
    };
    return registry.add(std::move(registration));
}

}  // namespace zevro::platform
