#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Platform/AudioUnits/AudioComponentRegistry.h"
#include "Platform/AudioUnits/AudioUnit.h"
#include "ZevroCore/DSP/RealtimeHandover.h"
#include "ZevroCore/DSP/SpatialOptions.h"

namespace zevro {

/// What the current spatial unit confirmed of the requested options.
struct SpatialStatus {
    bool headTrackingActive = false;
    bool personalizedActive = false;
    bool presetApplied = false;

    bool operator==(const SpatialStatus&) const = default;
};

struct SpatialAU;

/// Renders a bed of 1 to 16 source channels to one left/right pair through
/// the platform's spatial mixer unit. Each configuration prepares a private
/// unit instance off the audio thread and hands it over without blocking;
/// which requested options the unit accepted is reported, never assumed.
///
/// Control operations are serialised internally; `render` runs on one audio
/// thread, only tries the lock, and never allocates, frees or logs.
class SpatialRenderer final {
public:
    static constexpr std::int64_t minMaxFrames = 64;
    static constexpr std::int64_t maxMaxFrames = 16384;
    static constexpr std::size_t maxBedChannels = 16;
    /// The platform's stereo layout tag, the layout before any configuration.
    static constexpr std::uint32_t stereoLayoutTag = 6619138;

    /// Replaces the unit's render call (self-check and tests): same
    /// arguments and result.
    struct UnitRender {
        using Function = platform::AudioUnitStatus (*)(void* context, platform::AudioUnit& unit,
                                                       platform::RenderActionFlags& flags,
                                                       const platform::RenderTimeStamp& timeStamp, int outputBus,
                                                       std::uint32_t frames, platform::SampleBufferList& output);
        Function function = nullptr;
        void* context = nullptr;
    };

    struct Snapshot {
        bool configured = false;
        std::uint32_t layoutTag = stereoLayoutTag;
        std::int64_t bedChannels = 0;
        double sampleRate = 0;
        std::uint64_t failures = 0;
        bool operator==(const Snapshot&) const = default;
    };
    struct OptionsReadback {
        bool reverbApplied = false;
        bool gainApplied = false;
        std::int64_t failures = 0;
    };
    /// Live values read from the unit; a failed read gives 0.
    struct DebugReadback {
        std::int32_t presetNumber = 0;
        std::uint32_t reverbRoomType = 0;
        float globalReverbGainDB = 0;
        bool headTracking = false;
        std::uint32_t personalizedHRTFMode = 0;
        bool anyInputIsUsingPersonalizedHRTF = false;
        float inputGainDB = 0;
    };
    struct Timing {
        double sampleRate = 0;
        double latencySeconds = 0;  // NaN when the unit reported no usable latency
    };

    /// `maxFrames` (frames per unit call) is clamped to 64…16,384. Units are
    /// looked up in `registry`.
    explicit SpatialRenderer(std::int64_t maxFrames,
                             platform::AudioComponentRegistry& registry = platform::AudioComponentRegistry::shared());
    ~SpatialRenderer();
    SpatialRenderer(const SpatialRenderer&) = delete;
    SpatialRenderer& operator=(const SpatialRenderer&) = delete;

    /// False, with nothing changed, for a bed of 0 or more than 16 channels,
    /// or when the unit cannot be found, made or set up. Options the unit
    /// refuses do not fail it. A rate that is not positive means 48 kHz.
    bool configure(double sampleRate, std::uint32_t inputLayoutTag, const std::vector<std::int64_t>& bedChannels,
                   const SpatialOptions& options = {});
    void reset();
    bool reprepareProcessingHistory();

    /// Audio thread: `planar` holds `channels` pointers to `frames` samples;
    /// the unit renders at most `maxFrames()` frames per call.
    bool render(const float* const* planar, int channels, int frames, float* outL, float* outR,
                UnitRender renderForTest) noexcept;
    bool render(const float* const* planar, int channels, int frames, float* outL, float* outR) noexcept {
        return render(planar, channels, frames, outL, outR, UnitRender{});
    }

    Snapshot snapshot() const;
    SpatialStatus spatialStatus() const;
    std::optional<OptionsReadback> optionsReadback() const;
    std::optional<DebugReadback> debugReadback() const;
    std::optional<Timing> preparedTiming() const;
    SpatialOptions configuredOptions() const;
    std::int64_t highestBedSourceChannel() const;

    bool isConfigured() const;
    std::uint64_t renderFailures() const noexcept { return renderFailures_.load(std::memory_order_relaxed); }
    std::uint64_t silenceBlocks() const noexcept { return silenceBlocks_.load(std::memory_order_relaxed); }
    std::uint64_t outputPointerReplacements() const noexcept {
        return outputPointerReplacements_.load(std::memory_order_relaxed);
    }
    std::uint64_t configureCount() const;
    std::int64_t maxFrames() const noexcept { return maxFrames_; }

private:
    bool configureLocked(double sampleRate, std::uint32_t inputLayoutTag, const std::vector<std::int64_t>& bedChannels,
                         const SpatialOptions& options);
    /// Active, else pending unit.
    std::shared_ptr<SpatialAU> currentUnit() const;
    void failFrom(float* outL, float* outR, int from, int frames) noexcept;

    const std::int64_t maxFrames_;
    platform::AudioComponentRegistry& registry_;
    mutable std::mutex writers_;  // serialises control operations
    RealtimeHandover<SpatialAU> handover_;
    // Under the handover's lock:
    bool isConfigured_ = false;
    std::uint64_t configureCount_ = 0;
    std::uint32_t configuredLayoutTag_ = stereoLayoutTag;
    std::int64_t configuredBedChannels_ = 0;
    double configuredSampleRate_ = 0;
    SpatialOptions lastSpatialOptions_;

    std::atomic<std::uint64_t> renderFailures_{0};
    std::atomic<std::uint64_t> silenceBlocks_{0};
    std::atomic<std::uint64_t> outputPointerReplacements_{0};
};

}  // namespace zevro
