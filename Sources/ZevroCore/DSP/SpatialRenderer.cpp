/*
 * Turns a planar multichannel block into a stereo pair through the spatial mixer, with control
 * threads building units and the audio thread rendering through whichever unit the handover gives
 * it. Control calls hold `writers_`, so only one reconfiguration runs at a time. Each builds a new
 * `SpatialAU` with no handover lock held, then publishes it together with the configuration fields
 * under that lock. Retired units are collected from the handover and destroyed on control threads.
 * The readback accessors look at the active unit, else the pending one, and report what that unit
 * confirmed.
 */
#include "ZevroCore/DSP/SpatialRenderer.h"

#include <algorithm>
#include <cstring>

#include "Platform/AudioUnits/SpatialMixerUnit.h"
#include "ZevroCore/DSP/SpatialAU.h"

namespace zevro {

using namespace zevro::platform;

// maxFrames is clamped once here, so every unit made later gets the same chunk size: 10 becomes 64
// and 100000 becomes 16384.
SpatialRenderer::SpatialRenderer(std::int64_t maxFrames, AudioComponentRegistry& registry)
    : maxFrames_(std::clamp(maxFrames, minMaxFrames, maxMaxFrames)), registry_(registry) {}

SpatialRenderer::~SpatialRenderer() = default;

bool SpatialRenderer::configure(double sampleRate, std::uint32_t inputLayoutTag,
                                const std::vector<std::int64_t>& bedChannels, const SpatialOptions& options) {
    // The bed size is checked before the lock is taken, so a bad call fails without waiting.
    if (bedChannels.empty() || bedChannels.size() > maxBedChannels) return false;
    std::lock_guard guard(writers_);
    return configureLocked(sampleRate, inputLayoutTag, bedChannels, options);
}

bool SpatialRenderer::configureLocked(double sampleRate, std::uint32_t inputLayoutTag,
                                      const std::vector<std::int64_t>& bedChannels, const SpatialOptions& options) {
    // Units the handover has retired are moved into `garbage`, which is reserved up front to the
    // handover's retired capacity, and destroyed only after the handover lock is released.
    RealtimeHandover<SpatialAU>::Garbage garbage;
    garbage.reserve(RealtimeHandover<SpatialAU>::retiredCapacity);
    {
        std::lock_guard lock(handover_.lock());
        handover_.collectLocked(garbage);
    }
    garbage.clear();  // disposes the units the audio thread has let go of
    // Any rate that is not positive, including 0 and NaN, means 48 kHz.
    const double rate = sampleRate > 0 ? sampleRate : 48000.0;
    // The unit is built with no handover lock held; if building fails, the published unit and the
    // configuration stay as they were.
    auto unit = SpatialAU::make(registry_, rate, inputLayoutTag, bedChannels, maxFrames_, options);
    if (!unit) return false;
    std::lock_guard lock(handover_.lock());
    // The new unit and the configuration fields change under one lock hold, so `snapshot` and the
    // other readers never see one updated without the other.
    handover_.publishLocked(std::move(unit));
    configuredLayoutTag_ = inputLayoutTag;
    configuredBedChannels_ = static_cast<std::int64_t>(bedChannels.size());
    configuredSampleRate_ = rate;
    lastSpatialOptions_ = options;
    isConfigured_ = true;
    ++configureCount_;
    return true;
}

// Retires every published unit and clears `isConfigured_`; the stored options, layout, bed count
// and rate are kept.
void SpatialRenderer::reset() {
    std::lock_guard guard(writers_);
    // `garbage` is declared before the lock guard, so the collected units are destroyed after the
    // lock is released.
    RealtimeHandover<SpatialAU>::Garbage garbage;
    garbage.reserve(RealtimeHandover<SpatialAU>::retiredCapacity);
    std::lock_guard lock(handover_.lock());
    handover_.retireAllLocked();
    isConfigured_ = false;
    // The unit a render call may still hold stays until it is let go of.
    handover_.collectLocked(garbage);
}

// Rebuilds from the stored rate, layout and options and from the newest unit's own bed mapping,
// because `configuredBedChannels_` keeps only the count.
bool SpatialRenderer::reprepareProcessingHistory() {
    std::lock_guard guard(writers_);
    std::shared_ptr<SpatialAU> unit;
    double rate = 0;
    std::uint32_t tag = 0;
    SpatialOptions options;
    bool configured = false;
    {
        std::lock_guard lock(handover_.lock());
        unit = handover_.newestLocked();
        rate = configuredSampleRate_;
        tag = configuredLayoutTag_;
        options = lastSpatialOptions_;
        configured = isConfigured_;
    }
    // With no unit, the result says whether nothing needed rebuilding: true when not configured,
    // false when configured yet holding no unit.
    if (!unit) return !configured;
    // A fresh unit starts with empty processing history.
    return configureLocked(rate, tag, unit->bedChannels, options);
}

// Zeros from `from` to the end of the block and counts one failure per call, whatever the frame
// count; chunks already written before `from` stay.
void SpatialRenderer::failFrom(float* outL, float* outR, int from, int frames) noexcept {
    renderFailures_.fetch_add(1, std::memory_order_relaxed);
    const auto count = static_cast<std::size_t>(frames - from) * sizeof(float);
    std::memset(outL + from, 0, count);
    std::memset(outR + from, 0, count);
}

bool SpatialRenderer::render(const float* const* planar, int channels, int frames, float* outL, float* outR,
                             UnitRender renderForTest) noexcept {
    // A frame count of zero or less does nothing and counts as success.
    if (frames < 1) return true;
    // The callback's argument is ignored; a null result means there is no unit to render with, so
    // the whole block is silence and one failure.
    SpatialAU* unit = handover_.acquire([](bool) {});
    if (unit == nullptr) {
        failFrom(outL, outR, 0, frames);
        return false;
    }
    const std::size_t bed = unit->bedChannels.size();
    const auto capacity = static_cast<std::size_t>(unit->maxFrames);
    // Blocks longer than the unit's maxFrames are split: 1000 frames at 256 go as 256, 256, 256
    // and 232, each chunk landing at offset `done`.
    for (int done = 0; done < frames;) {
        const int chunk = static_cast<int>(std::min<std::int64_t>(frames - done, unit->maxFrames));
        const auto n = static_cast<std::size_t>(chunk);
        const auto bytes = static_cast<std::uint32_t>(n * sizeof(float));
        // Each bed entry names a source channel; a null `planar` or a channel outside 0…channels-1
        // feeds silence instead of being read.
        for (std::size_t i = 0; i < bed; ++i) {
            float* store = unit->inStore.data() + i * capacity;
            const std::int64_t channel = unit->bedChannels[i];
            const float* source = planar != nullptr && channel >= 0 && channel < channels
                                      ? planar[static_cast<std::size_t>(channel)]
                                      : nullptr;
            if (source != nullptr) {
                std::memcpy(store, source + done, n * sizeof(float));
            } else {
                std::memset(store, 0, n * sizeof(float));
            }
            // The buffer is rebuilt each chunk so its byte size matches this chunk; `spatialInput`
            // hands these pointers to the unit when it pulls.
            unit->inABL.buffers[i] = SampleBuffer{1, bytes, store};
        }
        // Time stamps continue from the previous call on this unit, so chunks stay contiguous and
        // a fresh unit starts at sample 0.
        const RenderTimeStamp timeStamp{unit->sampleTime, RenderTimeStamp::kSampleTimeValid};
        unit->sampleTime += static_cast<double>(chunk);
        float* const suppliedL = unit->outStore.data();
        float* const suppliedR = unit->outStore.data() + capacity;
        // Output buffers are zeroed and pointed at the stores again each chunk, because the unit
        // may point `outABL` elsewhere; such a swap is counted below and read from where it
        // points.
        std::memset(suppliedL, 0, n * sizeof(float));
        std::memset(suppliedR, 0, n * sizeof(float));
        unit->outABL.bufferCount = 2;
        unit->outABL.buffers[0] = SampleBuffer{1, bytes, suppliedL};
        unit->outABL.buffers[1] = SampleBuffer{1, bytes, suppliedR};

        RenderActionFlags flags = 0;
        const AudioUnitStatus status =
            renderForTest.function != nullptr
                ? renderForTest.function(renderForTest.context, *unit->au, flags, timeStamp, 0,
                                         static_cast<std::uint32_t>(chunk), unit->outABL)
                : unit->au->render(flags, timeStamp, static_cast<std::uint32_t>(chunk), 0, unit->outABL, PullInput{});
        // A failing chunk silences itself and everything after it; earlier chunks keep their
        // output.
        if (status != 0) {
            failFrom(outL, outR, done, frames);
            return false;
        }
        // When the unit flags silence its buffers are not read: zeros are written and the block is
        // counted.
        if ((flags & kRenderActionOutputIsSilence) != 0) {
            silenceBlocks_.fetch_add(1, std::memory_order_relaxed);
            std::memset(outL + done, 0, n * sizeof(float));
            std::memset(outR + done, 0, n * sizeof(float));
        } else {
            const SampleBuffer& l = unit->outABL.buffers[0];
            const SampleBuffer& r = unit->outABL.buffers[1];
            // A reply with fewer than two buffers, a null pointer or fewer bytes than the chunk
            // needs is treated as a failure rather than read.
            if (unit->outABL.bufferCount < 2 || l.data == nullptr || r.data == nullptr || l.byteSize < bytes ||
                r.byteSize < bytes) {
                failFrom(outL, outR, done, frames);
                return false;
            }
            if (l.data != suppliedL || r.data != suppliedR) {
                outputPointerReplacements_.fetch_add(1, std::memory_order_relaxed);
            }
            std::memcpy(outL + done, l.data, n * sizeof(float));
            std::memcpy(outR + done, r.data, n * sizeof(float));
        }
        done += chunk;
    }
    return true;
}

std::shared_ptr<SpatialAU> SpatialRenderer::currentUnit() const {
    std::lock_guard lock(handover_.lock());
    // Falls back to the pending unit when none is active.
    return handover_.activeLocked() ? handover_.activeLocked() : handover_.pendingLocked();
}

SpatialRenderer::Snapshot SpatialRenderer::snapshot() const {
    std::lock_guard lock(handover_.lock());
    return Snapshot{isConfigured_, configuredLayoutTag_, configuredBedChannels_, configuredSampleRate_,
                    renderFailures()};
}

SpatialStatus SpatialRenderer::spatialStatus() const {
    const auto unit = currentUnit();
    // Without any unit every flag reads false.
    if (!unit) return {};
    return SpatialStatus{unit->headTrackingActive, unit->personalizedActive, unit->presetApplied};
}

std::optional<SpatialRenderer::OptionsReadback> SpatialRenderer::optionsReadback() const {
    const auto unit = currentUnit();
    if (!unit) return std::nullopt;
    return OptionsReadback{unit->reverbApplied, unit->gainApplied, unit->optionsFailures};
}

std::optional<SpatialRenderer::DebugReadback> SpatialRenderer::debugReadback() const {
    const auto unit = currentUnit();
    if (!unit) return std::nullopt;
    // Reads the unit's live properties and parameters on the calling thread, not the values
    // recorded when the options were applied.
    const AudioUnit& au = *unit->au;
    // A failed property or parameter read leaves 0 for that field.
    const auto read = [&au](AudioUnitPropertyID id) {
        std::uint32_t value = 0;
        getPropertyValue(au, id, AudioUnitScope::global, value);
        return value;
    };
    const auto parameter = [&au](AudioUnitParameterID id, AudioUnitScope scope) {
        float value = 0;
        return au.getParameter(id, scope, 0, value) == 0 ? value : 0.0f;
    };
    DebugReadback d;
    AudioUnitPreset preset;
    getPropertyValue(au, kAudioUnitPropertyPresentPreset, AudioUnitScope::global, preset);
    d.presetNumber = preset.presetNumber;
    d.reverbRoomType = read(kAudioUnitPropertyReverbRoomType);
    d.globalReverbGainDB = parameter(kSpatialMixerParameterGlobalReverbGain, AudioUnitScope::global);
    d.headTracking = read(kSpatialMixerPropertyEnableHeadTracking) != 0;
    d.personalizedHRTFMode = read(kSpatialMixerPropertyPersonalizedHRTFMode);
    d.anyInputIsUsingPersonalizedHRTF = read(kSpatialMixerPropertyAnyInputIsUsingPersonalizedHRTF) != 0;
    d.inputGainDB = parameter(kSpatialMixerParameterGain, AudioUnitScope::input);
    return d;
}

// Uses the newest unit, which may be published but not yet rendered with; the result is nullopt
// before configuration and after reset.
std::optional<SpatialRenderer::Timing> SpatialRenderer::preparedTiming() const {
    std::lock_guard lock(handover_.lock());
    const auto& unit = handover_.newestLocked();
    if (!isConfigured_ || !unit) return std::nullopt;
    return Timing{unit->sampleRate, unit->intrinsicLatencySeconds};
}

SpatialOptions SpatialRenderer::configuredOptions() const {
    std::lock_guard lock(handover_.lock());
    return lastSpatialOptions_;
}

// Looks at the newest unit's bed mapping, not the stored count, and gives -1 when there is no
// unit.
std::int64_t SpatialRenderer::highestBedSourceChannel() const {
    std::lock_guard lock(handover_.lock());
    const auto& unit = handover_.newestLocked();
    if (!unit || unit->bedChannels.empty()) return -1;
    return *std::max_element(unit->bedChannels.begin(), unit->bedChannels.end());
}

bool SpatialRenderer::isConfigured() const {
    std::lock_guard lock(handover_.lock());
    return isConfigured_;
}

std::uint64_t SpatialRenderer::configureCount() const {
    std::lock_guard lock(handover_.lock());
    return configureCount_;
}

}  // namespace zevro
