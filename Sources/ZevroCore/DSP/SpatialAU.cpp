/*
 * Builds and drives one configured instance of the platform's spatial mixer unit. `make` finds and
 * instantiates the component, sets the bus formats and mixer properties, and carves planar input
 * and stereo output buffers out of two flat float stores. It then registers `spatialInput` so the
 * unit pulls the bed straight from those input buffers, applies the options and allocates render
 * resources. `applyOptions` writes each option and reads it back, so the flags on the instance
 * record what the unit actually took rather than what was asked. The destructor releases render
 * resources of any unit the instance still owns.
 */
#include "ZevroCore/DSP/SpatialAU.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "Platform/AudioUnits/SpatialMixerUnit.h"
#include "Platform/Foundation/SystemLog.h"

namespace zevro {

using namespace zevro::platform;

namespace {

/// A float as the log lines print it: shortest form, "12.0" for whole values.
std::string floatText(float value) {
    // With no precision given, to_chars writes the shortest text that reads back to the same
    // float, and 32 bytes holds any float written that way.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    std::string text(buffer, result.ptr);
    // Adds ".0" only when the text has neither a point nor an exponent: 12 gives "12.0", 0.5 stays
    // "0.5", 1e+20 stays as it is, and inf and nan are left untouched.
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

/// The unit's input callback: points the requested buffers at the bed
/// buffers `render` filled, copying nothing.
AudioUnitStatus spatialInput(void* reference, RenderActionFlags*, const RenderTimeStamp&, std::uint32_t frames, int,
                             SampleBufferList& input) {
    // The reference is the `&s->context` registered in `make`, whose `abl` points at that
    // instance's `inABL`.
    const auto* context = static_cast<const SpatialRenderContext*>(reference);
    // Without a bed view there is nothing to hand over, so the pull reports a nonzero status.
    if (context == nullptr || context->abl == nullptr) return -1;
    // Only as many buffers as both lists hold are pointed; any further requested buffers are left
    // as the unit passed them.
    const std::uint32_t count = std::min(input.bufferCount, context->abl->bufferCount);
    for (std::uint32_t i = 0; i < count; ++i) {
        input.buffers[i].data = context->abl->buffers[i].data;
        // Four bytes per float sample, for the frame count of this pull rather than the size
        // `render` last stored.
        input.buffers[i].byteSize = frames * 4;
    }
    return 0;
}

}  // namespace

std::shared_ptr<SpatialAU> SpatialAU::make(AudioComponentRegistry& registry, double sampleRate,
                                           std::uint32_t inputLayoutTag, std::vector<std::int64_t> bedChannels,
                                           std::int64_t maxFrames, const SpatialOptions& options) {
    // The same bed bounds the renderer checks: 1 to 16 channels.
    if (bedChannels.empty() || bedChannels.size() > 16) return nullptr;
    const auto component =
        registry.find({kSpatialMixerType, kSpatialMixerSubtype, kSpatialMixerManufacturer, 0, 0});
    if (!component) return nullptr;
    auto made = component->instantiate();
    if (!made.unit) return nullptr;

    auto s = std::make_shared<SpatialAU>();
    // The reference is taken before ownership moves into `s->au`; it stays valid because only the
    // owning pointer moves, not the unit.
    AudioUnit& unit = *made.unit;
    s->au = std::move(made.unit);
    s->bedChannels = std::move(bedChannels);
    s->sampleRate = sampleRate;
    s->inputLayoutTag = inputLayoutTag;
    s->maxFrames = maxFrames;
    s->options = options;
    const auto bed = static_cast<std::uint32_t>(s->bedChannels.size());
    const auto frames = static_cast<std::uint32_t>(maxFrames);

    // The input bus carries one channel per bed entry; the output bus is always stereo.
    if (unit.setInputBusFormat(0, {sampleRate, bed}) || unit.setOutputBusFormat(0, {sampleRate, 2})) return nullptr;
    // All five property writes run while the array is built, before any status is checked, so one
    // refusal does not stop the others from being attempted; any nonzero status still fails the
    // whole make.
    const AudioUnitStatus setup[] = {
        setPropertyValue(unit, kAudioUnitPropertyAudioChannelLayout, AudioUnitScope::input,
                 AudioChannelLayoutHeader{inputLayoutTag, 0, 0}),
        setPropertyValue(unit, kSpatialMixerPropertySourceMode, AudioUnitScope::input, kSpatialMixerSourceModeAmbienceBed),
        setPropertyValue(unit, kSpatialMixerPropertySpatializationAlgorithm, AudioUnitScope::input,
                 kSpatialMixerAlgorithmUseOutputType),
        setPropertyValue(unit, kSpatialMixerPropertyOutputType, AudioUnitScope::global,
                 static_cast<std::uint32_t>(options.outputType)),
        setPropertyValue(unit, kAudioUnitPropertyMaximumFramesPerSlice, AudioUnitScope::global, frames),
    };
    if (std::any_of(std::begin(setup), std::end(setup), [](AudioUnitStatus status) { return status != 0; })) {
        return nullptr;
    }

    // One flat store with channel i at offset i × frames: a 6-channel bed with 512 frames takes
    // 3072 floats, and channel 2 starts at 1024.
    s->inStore.assign(static_cast<std::size_t>(bed) * frames, 0.0f);
    s->inABL.bufferCount = bed;
    for (std::uint32_t i = 0; i < bed; ++i) {
        s->inABL.buffers[i] = SampleBuffer{1, frames * 4, s->inStore.data() + static_cast<std::size_t>(i) * frames};
    }
    // These pointers refer into the heap-held instance, which does not move for its lifetime, so
    // the registered callback can keep them.
    s->context.abl = &s->inABL;
    if (setPropertyValue(unit, kAudioUnitPropertySetRenderCallback, AudioUnitScope::input, PullInput{&spatialInput, &s->context}) != 0) {
        return nullptr;
    }
    // The output store holds left then right, each maxFrames long; `render` points `outABL` at
    // these again before every unit call.
    s->outStore.assign(2 * static_cast<std::size_t>(frames), 0.0f);
    s->outABL.bufferCount = 2;
    for (std::uint32_t i = 0; i < 2; ++i) {
        s->outABL.buffers[i] = SampleBuffer{1, frames * 4, s->outStore.data() + static_cast<std::size_t>(i) * frames};
    }

    // Options go in before render resources are allocated; refusals are only recorded, so this
    // step never fails the make.
    s->applyOptions();
    if (unit.allocateRenderResources()) return nullptr;
    // Latency stays NaN unless the unit reports a finite, non-negative value.
    double latency = 0;
    if (getPropertyValue(unit, kAudioUnitPropertyLatency, AudioUnitScope::global, latency) == 0 &&
        std::isfinite(latency) && latency >= 0) {
        s->intrinsicLatencySeconds = latency;
    }
    return s;
}

SpatialAU::~SpatialAU() {
    // Only an instance that got as far as owning a unit releases its render resources.
    if (au) au->deallocateRenderResources();
}

void SpatialAU::applyOptions() {
    AudioUnit& unit = *au;
    const auto global = AudioUnitScope::global;

    // Each option below is written and then read back; the applied and active flags record whether
    // the read-back matches.
    const auto number = static_cast<std::int32_t>(options.preset);
    const AudioUnitStatus presetSet = setPropertyValue(unit, kAudioUnitPropertyPresentPreset, global, AudioUnitPreset{number});
    AudioUnitPreset presetRead;
    const AudioUnitStatus presetGet = getPropertyValue(unit, kAudioUnitPropertyPresentPreset, global, presetRead);
    // Applied only when both calls succeed and the unit reports the very preset number written.
    presetApplied = presetSet == 0 && presetGet == 0 && presetRead.presetNumber == number;
    if (!presetApplied) {
        ++optionsFailures;
        systemLog("[SpatialRenderer] PresentPreset " + std::to_string(number) + ": set=" + std::to_string(presetSet) +
                  " get=" + std::to_string(presetGet) + " read=" + std::to_string(presetRead.presetNumber));
    }

    // -1 means no reverb: the global reverb gain is pushed to -40 dB and accepted if it reads back
    // at or below -39.5 dB, which leaves room for rounding.
    if (options.reverbRoomType == -1) {
        const AudioUnitStatus set = unit.setParameter(kSpatialMixerParameterGlobalReverbGain, global, 0, -40.0f);
        float read = 0;
        const AudioUnitStatus get = unit.getParameter(kSpatialMixerParameterGlobalReverbGain, global, 0, read);
        reverbApplied = set == 0 && get == 0 && read <= -39.5f;
    } else {
        // Other values are clamped into 0…12, so 20 becomes 12 and -5 becomes 0; the reverb gain
        // is then set to 0 dB, undoing the -40 dB used for no reverb.
        const auto room = static_cast<std::uint32_t>(std::clamp<std::int64_t>(options.reverbRoomType, 0, 12));
        const AudioUnitStatus set = setPropertyValue(unit, kAudioUnitPropertyReverbRoomType, global, room);
        std::uint32_t read = 0;
        const AudioUnitStatus get = getPropertyValue(unit, kAudioUnitPropertyReverbRoomType, global, read);
        const AudioUnitStatus gain = unit.setParameter(kSpatialMixerParameterGlobalReverbGain, global, 0, 0.0f);
        reverbApplied = set == 0 && get == 0 && gain == 0 && read == room;
    }
    if (!reverbApplied) {
        ++optionsFailures;
        systemLog("[SpatialRenderer] reverb apply failed (room " + std::to_string(options.reverbRoomType) + ")");
    }

    // Head tracking and personalization neither count a failure nor log; only their active flags
    // tell whether the unit took them.
    headTrackingRequested = options.headTracking;
    const AudioUnitStatus trackingSet =
        setPropertyValue(unit, kSpatialMixerPropertyEnableHeadTracking, global, std::uint32_t{options.headTracking ? 1u : 0u});
    std::uint32_t tracking = 0;
    headTrackingActive = trackingSet == 0 &&
                         getPropertyValue(unit, kSpatialMixerPropertyEnableHeadTracking, global, tracking) == 0 && tracking != 0;

    personalizedRequested = options.personalized;
    const AudioUnitStatus modeSet = setPropertyValue(unit, kSpatialMixerPropertyPersonalizedHRTFMode, global,
                                             static_cast<std::uint32_t>(options.personalized));
    std::uint32_t mode = 0, anyInput = 0;
    // Active when the mode reads back nonzero or, if not, when the unit reports any input using a
    // personalized HRTF; either way the write itself must have succeeded.
    personalizedActive =
        modeSet == 0 && ((getPropertyValue(unit, kSpatialMixerPropertyPersonalizedHRTFMode, global, mode) == 0 && mode != 0) ||
                         (getPropertyValue(unit, kSpatialMixerPropertyAnyInputIsUsingPersonalizedHRTF, global, anyInput) == 0 &&
                          anyInput != 0));

    // Gain is limited to ±12 dB, so 18 becomes 12, and it counts as applied if it reads back
    // within 0.01 dB.
    const float gainDB = std::clamp(options.gainDB, -12.0f, 12.0f);
    const AudioUnitStatus gainSet = unit.setParameter(kSpatialMixerParameterGain, AudioUnitScope::input, 0, gainDB);
    float gainRead = 0;
    const AudioUnitStatus gainGet = unit.getParameter(kSpatialMixerParameterGain, AudioUnitScope::input, 0, gainRead);
    gainApplied = gainSet == 0 && gainGet == 0 && std::abs(gainRead - gainDB) <= 0.01f;
    if (!gainApplied) {
        ++optionsFailures;
        systemLog("[SpatialRenderer] gain apply failed set=" + std::to_string(gainSet) + " get=" +
                  std::to_string(gainGet) + " read=" + floatText(gainRead));
    }
}

}  // namespace zevro
