#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/AudioUnits/AudioComponentRegistry.h"
#include "Platform/AudioUnits/AudioUnit.h"
#include "Platform/AudioUnits/SpatialMixerLayouts.h"
#include "Platform/AudioUnits/SpatialMixerReverb.h"
#include "Platform/Foundation/FourCharCode.h"

namespace zevro::platform {

/// The spatial mixer's component codes.
inline constexpr std::uint32_t kSpatialMixerType = fourCC("aumx");
inline constexpr std::uint32_t kSpatialMixerSubtype = fourCC("3dem");
inline constexpr std::uint32_t kSpatialMixerManufacturer = fourCC("appl");

/// Properties of the spatial mixer (u32 values unless noted).
inline constexpr AudioUnitPropertyID kSpatialMixerPropertySpatializationAlgorithm = 3000;  // input scope
inline constexpr AudioUnitPropertyID kSpatialMixerPropertySourceMode = 3005;               // input scope
inline constexpr AudioUnitPropertyID kSpatialMixerPropertyOutputType = 3100;
inline constexpr AudioUnitPropertyID kSpatialMixerPropertyEnableHeadTracking = 3111;
inline constexpr AudioUnitPropertyID kSpatialMixerPropertyPersonalizedHRTFMode = 3113;
inline constexpr AudioUnitPropertyID kSpatialMixerPropertyAnyInputIsUsingPersonalizedHRTF = 3116;
/// Parameters, in dB.
inline constexpr AudioUnitParameterID kSpatialMixerParameterGain = 3;               // input scope
inline constexpr AudioUnitParameterID kSpatialMixerParameterGlobalReverbGain = 9;  // global

inline constexpr std::uint32_t kSpatialMixerAlgorithmUseOutputType = 7;
inline constexpr std::uint32_t kSpatialMixerSourceModeAmbienceBed = 3;
inline constexpr std::int32_t kSpatialMixerPresetMusic = 1;
inline constexpr std::int32_t kSpatialMixerPresetMovie = 2;
inline constexpr std::uint32_t kSpatialMixerOutputHeadphones = 1;
inline constexpr std::uint32_t kSpatialMixerOutputBuiltInSpeakers = 2;
inline constexpr std::uint32_t kSpatialMixerOutputExternalSpeakers = 3;

/// Our spatial mixer: renders a bed of 1…16 planar channels, laid out by a
/// channel-layout tag, to two output channels. For headphones each channel
/// reaches both ears from its layout position with a level and a time
/// difference and a head-shadow filter on the far ear (the LFE equally to
/// both ears); for speakers it is panned by level alone. A small room reverb
/// and an input gain complete it.
///
/// It answers every property it is set and read back with. What it does not
/// do reads back honestly: head tracking and personalised HRTFs are always
/// off, the only source mode is the ambience bed, the only algorithm "use
/// the output type". It renders deterministically, flags silent output, and
/// never allocates, locks or logs while rendering.
///
/// Its intrinsic latency J (samples) depends on the preset: music 52 / 53 /
/// 104 and movie 8 / 5 / 8 at 44.1 / 48 / 96 kHz; at any other rate, the
/// value of the nearest of those rates scaled by the rate ratio and rounded.
class SpatialMixerUnit final : public AudioUnit {
public:
    static constexpr std::uint32_t maxInputChannels = 16;
    static constexpr float minGainDB = -100.0f;
    static constexpr float maxGainDB = 12.0f;
    static constexpr float minReverbGainDB = -40.0f;
    static constexpr float maxReverbGainDB = 40.0f;

    explicit SpatialMixerUnit(std::shared_ptr<AudioUnitCounters> counters = nullptr);

    static std::uint32_t latencyFrames(std::int32_t preset, double sampleRate);

protected:
    AudioUnitStatus checkFormat(bool input, int bus, const StreamFormat& format) const override;
    AudioUnitStatus checkRenderFormats() const override;
    std::optional<PlatformError> prepareToRender() override;
    AudioUnitStatus process(RenderActionFlags& flags, std::uint32_t frames, const SampleBufferList& input,
                            SampleBufferList& output) override;
    void resetProcessing() override;
    AudioUnitStatus setUnitProperty(AudioUnitPropertyID id, AudioUnitScope scope, std::uint32_t element,
                                    const void* data, std::uint32_t size) override;
    AudioUnitStatus getUnitProperty(AudioUnitPropertyID id, AudioUnitScope scope, std::uint32_t element, void* data,
                                    std::uint32_t& size) const override;
    AudioUnitStatus setUnitParameter(AudioUnitParameterID id, AudioUnitScope scope, std::uint32_t element,
                                     float value) override;
    AudioUnitStatus getUnitParameter(AudioUnitParameterID id, AudioUnitScope scope, std::uint32_t element,
                                     float& value) const override;

private:
    /// How one input channel reaches the two ears.
    struct Voice {
        float gainL = 0, gainR = 0;
        std::uint32_t delayL = 0, delayR = 0;  // samples
        float shadowL = 0, shadowR = 0;        // one-pole low-pass coefficients (0: open)
        float stateL = 0, stateR = 0;
        bool sendsToReverb = true;
    };

    void updateVoices(std::int32_t preset, std::uint32_t outputType) noexcept;
    void clearHistory() noexcept;
    void reportLatency(bool notify);

    // Set on control threads, read by the render thread.
    std::atomic<std::int32_t> preset_{kSpatialMixerPresetMusic};
    std::atomic<std::uint32_t> outputType_{kSpatialMixerOutputHeadphones};
    std::atomic<std::uint32_t> reverbRoom_{0};
    std::atomic<float> gainDB_{0.0f};
    std::atomic<float> reverbGainDB_{0.0f};
    std::uint32_t layoutTag_ = kLayoutTagStereo;  // fixed while rendering

    // Render thread (sized in prepareToRender).
    std::array<SpatialChannelPosition, maxInputChannels> positions_{};
    std::uint32_t channels_ = 0;
    double rate_ = 0;
    std::array<Voice, maxInputChannels> voices_{};
    std::int32_t voicesPreset_ = -1;
    std::uint32_t voicesOutput_ = 0;
    std::uint32_t reverbRoomInUse_ = 0;
    std::vector<float> history_;  // per channel a ring of ringSize_ samples
    std::uint32_t ringSize_ = 0;  // a power of two
    std::uint32_t writeIndex_ = 0;
    SpatialMixerReverb reverb_;
    std::uint64_t quietFrames_ = 0;
    bool silent_ = true;
    std::vector<float> ownOutput_;  // for hosts that pass no output buffers
};

/// Registers the spatial mixer in `registry` and returns its component; its
/// units count what hosts do with them in `counters` when given.
std::shared_ptr<const AudioComponent> registerSpatialMixer(AudioComponentRegistry& registry,
                                                           std::shared_ptr<AudioUnitCounters> counters = nullptr);

}  // namespace zevro::platform
