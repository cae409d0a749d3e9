#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/AudioEngine/AudioEngine.h"
#include "Platform/AudioEngine/PCMBufferPool.h"
#include "Platform/RealTime/UnfairLock.h"
#include "ZevroCore/DSP/OutputBassManagementTargets.h"
#include "ZevroCore/DSP/OutputHeadphoneEQTargets.h"
#include "ZevroCore/DSP/OutputLatencyTarget.h"
#include "ZevroCore/DSP/RoomCheckRender.h"
#include "ZevroCore/Hosting/AudioUnitRackConfiguration.h"
#include "ZevroCore/Hosting/OutputAudioUnitTarget.h"
#include "ZevroCore/Transport/OutputLevelMeter.h"
#include "ZevroCore/Transport/RenderEngineError.h"
#include "ZevroCore/Transport/RingBridge.h"

namespace zevro {

class AudioUnitRack;
class BassManagementProcessor;
class HeadphoneEQProcessor;
class LoudnessMeter;
class MixingPrecision;
class OutputAudioUnitRacks;
class OutputCalibrationProcessor;
class OutputLatencyCompensation;
class PluginLatencyChanges;
class SourceOutputFaults;
class SpeakerCheckGenerator;

/// The output side of the monitoring engine: one platform audio engine bound
/// to one output device, one player kept fed with a fixed number of buffers
/// in flight. Each buffer is one pull: the next block of the ring through the
/// output chain. Lifecycle calls run on the engine queue; pulls run on the
/// player's completion thread (the first eight on the caller of `beginPull`).
///
/// Devices wider than 64 channels: the pull processes 64 programme channels
/// and the device's channels from 64 on get silence.
class RenderEngine final : public std::enable_shared_from_this<RenderEngine> {
public:
    struct RenderStats {
        std::uint64_t framesWrittenToSink = 0;
        std::uint64_t nonZeroFrames = 0;
        std::uint64_t underruns = 0;
        std::uint64_t completionsFired = 0;
        bool operator==(const RenderStats&) const = default;
    };

    struct TalkbackRampState {
        float currentGain = 0.0f;
        float targetGain = 0.0f;
        std::int64_t remainingFrames = 0;
        float rampStartGain = 0.0f;
        std::int64_t totalFrames = 0;
        bool operator==(const TalkbackRampState&) const = default;
    };

    struct StereoFold {
        std::uint8_t mode = 0;
        std::int64_t left = 0;
        std::int64_t right = 1;
    };

    struct TalkbackMix {
        bool enabled = false;
        float gain = 0.0f;
    };

    /// The signal stages the pull runs; set once, before the first start.
    struct Stages {
        std::shared_ptr<SourceOutputFaults> sourceOutputFaults;
        std::shared_ptr<PluginLatencyChanges> pluginLatencyChanges;
        std::shared_ptr<MixingPrecision> mixingPrecision;
        std::shared_ptr<AudioUnitRack> audioUnitRack;
        std::shared_ptr<OutputAudioUnitRacks> mainAudioUnitRacks;
        std::shared_ptr<OutputAudioUnitRacks> cueAudioUnitRacks;
        std::shared_ptr<OutputBassManagementTargets> cueBassManagement;
        std::shared_ptr<OutputBassManagementTargets> mainBassManagement;
        std::shared_ptr<BassManagementProcessor> bassManagement;
        std::shared_ptr<OutputCalibrationProcessor> outputCalibration;
        std::shared_ptr<SpeakerCheckGenerator> speakerCheck;
        std::shared_ptr<HeadphoneEQProcessor> headphoneEQ;
        std::shared_ptr<OutputHeadphoneEQTargets> outputHeadphoneEQ;
        std::shared_ptr<OutputLatencyCompensation> outputLatencyCompensation;
    };

    /// Snapshots of control state, called on the pull thread (each copies
    /// under its own short lock); set once, before the first start. An absent
    /// function is an absent provider.
    struct Providers {
        void (*gainSnapshot)(void* context, float* gains, std::int64_t count) = nullptr;
        bool (*monoEnabled)(void* context) = nullptr;
        StereoFold (*stereoFold)(void* context) = nullptr;
        void (*stereoFoldPairs)(void* context, std::uint8_t* modes, std::int64_t* lefts, std::int64_t* rights) = nullptr;
        TalkbackMix (*talkbackMix)(void* context) = nullptr;
        void (*talkbackMask)(void* context, bool* mask, std::int64_t count) = nullptr;
        void* context = nullptr;
    };

    /// Processing plans the next start prepares for the negotiated format.
    struct StagedPlans {
        std::vector<OutputAudioUnitTarget> mainAudioUnitConfiguration;
        bool mainAudioUnitPlanStaged = false;
        std::optional<std::string> mainAudioUnitPrimaryID;
        std::vector<OutputAudioUnitTarget> cueAudioUnitConfiguration;
        std::vector<OutputBassManagementTarget> cueBassManagementConfiguration;
        std::vector<OutputBassManagementTarget> mainBassManagementConfiguration;
        bool mainBassManagementPlanStaged = false;
        AudioUnitRackConfiguration audioUnitConfiguration;
        std::vector<OutputHeadphoneEQTarget> outputHeadphoneEQConfiguration;
        bool outputHeadphoneEQPlanStaged = false;
        std::vector<OutputLatencyTarget> outputLatencyConfiguration;
        bool outputLatencyPlanStaged = false;
    };

    struct ScratchFootprint {
        std::int64_t capPerBuffer = 0;
        std::int64_t buffers = 0;
        std::int64_t talkback = 0;
        bool operator==(const ScratchFootprint&) const = default;
    };

    static constexpr std::int64_t defaultFramesPerPull = 1024;
    static constexpr std::int64_t scratchFramesPerPull = 8192;
    static constexpr std::int64_t scratchCapacity = 524288;
    static constexpr std::int64_t scratchCount = 8;
    static constexpr std::int64_t talkbackScratchCapacity = 8192;
    static constexpr std::int64_t maxProgrammeChannels = 64;
    static constexpr std::int64_t maxFoldPairs = 20;
    static constexpr const char* whitelist[] = {"BlackHole 2ch", "BlackHole 16ch", "BlackHole 64ch",
                                                "FENTO 2",       "FENTO 16",       "FENTO 32"};

    static std::shared_ptr<RenderEngine> create(std::shared_ptr<RingBridge> ring);
    ~RenderEngine();
    RenderEngine(const RenderEngine&) = delete;
    RenderEngine& operator=(const RenderEngine&) = delete;

    // Statics.
    /// Replaces 1,024 frames per pull at the next start; false (and no
    /// change) outside 1 to 8,192.
    static bool setFramesPerPullOverride(std::optional<std::int64_t> frames);
    static std::optional<std::int64_t> framesPerPullOverride();
    static bool pullFitsScratch(std::int64_t frames, std::int64_t channels, std::int64_t scratchCap,
                                std::int64_t scratchFrames) noexcept;
    static bool nodeFormatMatches(const platform::AudioFormat& a, const platform::AudioFormat& b) noexcept;
    static std::int64_t fadeChannelCount(std::int64_t negotiated, std::int64_t bufferChannels,
                                         bool interleaved) noexcept;
    /// Writes the stop fade into a planar buffer: channel c falls linearly
    /// from lastGains[c] to 0 over `rampLen` frames; every other channel and
    /// frame is 0. Returns the channels faded.
    static std::int64_t fillFadeBuffer(platform::PCMBuffer& buffer, std::int64_t negotiatedChannels,
                                       const float* lastGains, std::int64_t rampLen) noexcept;
    /// Throws RenderEngineError (`noAudioUnit`, `bindFailed`).
    static void bind(platform::AudioIONode& node, platform::hal::ObjectID device);
    static std::optional<platform::hal::ObjectID> currentDeviceID(platform::AudioIONode& node);

    // Pull kernels (static, stateless).
    static std::int64_t applyStereoFoldPairs(float* interleaved, std::int64_t frames, std::int64_t channels,
                                             const std::uint8_t* modes, const std::int64_t* lefts,
                                             const std::int64_t* rights, std::int64_t pairCount) noexcept;
    static void stereoFold(float* interleaved, std::int64_t frames, std::int64_t channels, std::int64_t left,
                           std::int64_t right, std::uint8_t mode) noexcept;
    static void monoMix(float* interleaved, std::int64_t frames, std::int64_t channels) noexcept;
    /// Reads `frames` mono samples of talkback and mixes them with a ramp;
    /// returns the samples read.
    static std::int64_t drainTalkback(RingBridge& ring, float* program, std::int64_t channels, std::int64_t frames,
                                      float* scratch, std::int64_t scratchCap, bool enabled, float gain,
                                      std::int64_t rampFrames, TalkbackRampState& state, const bool* mask) noexcept;
    static float talkbackMix(float* program, std::int64_t channels, std::int64_t frames, const float* talkback,
                             std::int64_t talkbackCount, float gainStart, float gainEnd, std::int64_t rampLen,
                             const bool* mask) noexcept;
    static void deinterleave(const float* interleaved, std::int64_t frames, std::int64_t channels,
                             float* const* planes) noexcept;

    // Set once by the owner before the first start.
    void setStages(Stages stages);
    void setProviders(Providers providers);
    void setOnConfigurationChange(std::function<void()> callback);
    /// Engine queue only.
    StagedPlans& stagedPlans() { return plans_; }

    // Lifecycle (engine queue).
    void start(platform::hal::ObjectID sink, const std::string& sinkName, bool allowNonWhitelisted, bool beginPullImmediately);
    void beginPull();
    void stop();
    bool rebuildAudioEngine();
    std::optional<std::int64_t> processOfflinePull(float* into, std::int64_t frames, std::int64_t channels,
                                                   double sampleRate);
    /// An offline pull with the work a live pull adds around it: the output
    /// level meter and the copy into `device`'s layout (room for `frames`
    /// frames of at least `channels` channels).
    /// For timing the live path; same conditions as `processOfflinePull`.
    std::optional<std::int64_t> processOfflineLivePull(float* scratch, std::int64_t frames, std::int64_t channels,
                                                       double sampleRate, platform::PCMBuffer& device);

    /// Replaced while pulls run; the replaced ring is kept until no pull can
    /// still use it and freed by a later call here (never by a pull).
    void setTalkbackRing(std::shared_ptr<RingBridge> ring);
    std::shared_ptr<RingBridge> talkbackRing() const;
    std::size_t retiredTalkbackRings() const;

    // Levels and room-check drain.
    OutputLevels outputLevels();
    OutputLevels outputLevelsAndReset();
    bool isRoomCheckDraining();
    void abortRoomCheck();
    std::uint64_t levelSampleCount() { return outputMeter_.sampleCount(); }

    // Reads.
    std::shared_ptr<platform::AudioEngine> avEngine() const;
    std::shared_ptr<platform::AudioPlayerNode> playerNode() const;
    std::uint64_t engineGeneration() const;
    std::uint64_t configurationChanges() const;
    bool isStoppedFlag() const;
    bool isPullArmedFlag() const;
    bool isInstalled() const noexcept { return installed_.load(); }
    RenderStats renderStats() const noexcept;
    std::uint32_t negotiatedChannels() const noexcept { return negotiatedChannels_.load(); }
    /// The channels each pull processes: the negotiated ones, at most 64.
    std::int64_t programmeChannels() const noexcept;
    double sampleRate() const noexcept { return sampleRate_.load(); }
    std::int64_t renderFramesPerPull() const noexcept { return renderFramesPerPull_.load(); }
    const std::shared_ptr<RingBridge>& ring() const noexcept { return ring_; }
    RoomCheckRender& roomCheck() noexcept { return roomCheck_; }
    LoudnessMeter& outputLoudness() noexcept { return *outputLoudness_; }
    ScratchFootprint scratchAllocationFootprint() const noexcept {
        return {scratchCapacity, scratchCount, talkbackScratchCapacity};
    }
    /// The player buffers of the current start (tests inject exhaustion).
    std::shared_ptr<platform::PCMBufferPool> bufferPool() const;

private:
    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };

public:
    RenderEngine(ConstructionKey, std::shared_ptr<RingBridge> ring);

private:
    // Lifecycle pieces.
    void installObserver();
    void removeObserver();
    void configurationChanged(const std::weak_ptr<platform::AudioEngine>& engine);
    void fadeOut(platform::AudioEngine& engine, platform::AudioPlayerNode& player);
    void endDrain();
    void collectRetired();
    static void bufferCompleted(void* owner, platform::AudioPlayerNode* player, platform::PCMBuffer& buffer,
                                std::uint64_t tag);
    void scheduleNext(std::int64_t chain, platform::AudioPlayerNode& player) noexcept;
    /// The output level meter over a pulled block (pull lock held).
    void meterPulled(const float* scratch, std::int64_t frames, std::int64_t channels) noexcept;
    /// Copies a pulled block into a device buffer; device channels beyond
    /// the programme get silence.
    static void copyToDevice(const float* scratch, std::int64_t frames, std::int64_t channels,
                             platform::PCMBuffer& buffer) noexcept;

    // The pull.
    std::int64_t processPull(float* buffer, std::int64_t frames, std::int64_t channels, double sampleRate) noexcept;
    void applyFolds(float* buffer, std::int64_t frames, std::int64_t channels) noexcept;
    void applyGainLaw(float* buffer, std::int64_t frames, std::int64_t channels, std::int64_t ramp) noexcept;
    void mixTalkback(float* buffer, std::int64_t frames, std::int64_t channels, std::int64_t ramp) noexcept;

    // The target-set stages, kept together: preparation at start and their
    // parts of the pull.
    void prepareStages(double sampleRate, std::int64_t channels);
    std::uint64_t runBassManagement(float* buffer, std::int64_t frames, std::int64_t channels) noexcept;
    std::uint64_t runOutputEffects(float* buffer, std::int64_t frames, std::int64_t channels) noexcept;
    std::uint64_t runLatencyAlignment(float* buffer, std::int64_t frames, std::int64_t channels,
                                      std::uint64_t upstreamCut) noexcept;
    void runHeadphoneCorrection(float* buffer, std::int64_t frames, std::int64_t channels) noexcept;

    // Drain polls.
    static void pollDrain(std::weak_ptr<RenderEngine> engine, std::weak_ptr<platform::AudioPlayerNode> player,
                          std::uint64_t token, std::int64_t length, std::optional<double> end);

    const std::shared_ptr<RingBridge> ring_;

    mutable platform::UnfairLock engineRefLock_;
    std::shared_ptr<platform::AudioEngine> avEngine_;       // engineRefLock_
    std::shared_ptr<platform::AudioPlayerNode> playerNode_;  // engineRefLock_
    std::uint64_t engineGeneration_ = 0;                     // engineRefLock_
    platform::AudioEngine::ObserverID observer_ = 0;

    Stages stages_;
    Providers providers_;
    StagedPlans plans_;
    std::function<void()> onConfigurationChange_;

    mutable platform::UnfairLock cfgLock_;
    bool stopped_ = false;                      // cfgLock_
    bool pullArmed_ = false;                    // cfgLock_
    std::uint64_t configurationChanges_ = 0;    // cfgLock_
    platform::hal::ObjectID expectedDeviceID_ = 0;        // cfgLock_

    std::atomic<bool> installed_{false};
    std::atomic<std::uint32_t> negotiatedChannels_{0};
    std::atomic<double> sampleRate_{0};
    std::atomic<std::int64_t> renderFramesPerPull_{0};
    std::optional<platform::AudioFormat> pullFormat_;
    /// Raised by every start: completions of an earlier start end their chain.
    std::atomic<std::uint64_t> startGeneration_{0};
    /// Held by every pull; completions only try it, so a pull never runs
    /// beside `beginPull`, `stop` or an offline pull.
    platform::UnfairLock pullLock_;

    mutable std::mutex poolsMutex_;
    std::shared_ptr<platform::PCMBufferPool> pool_;  // poolsMutex_
    /// Replaced pools wait here until no queued buffer refers to them.
    std::vector<std::shared_ptr<platform::PCMBufferPool>> retiredPools_;  // poolsMutex_
    /// What pulls take buffers from; kept alive by `pool_` or the retired list.
    std::atomic<platform::PCMBufferPool*> activePool_{nullptr};

    std::atomic<RingBridge*> talkbackRing_{nullptr};
    mutable std::mutex talkbackMutex_;
    std::shared_ptr<RingBridge> talkbackOwner_;  // talkbackMutex_
    struct RetiredRing {
        std::shared_ptr<RingBridge> ring;
        std::uint64_t pullsStartedBefore = 0;
    };
    std::vector<RetiredRing> retiredRings_;  // talkbackMutex_
    std::atomic<std::uint64_t> pullsStarted_{0};
    std::atomic<std::uint64_t> pullsFinished_{0};

    std::array<std::unique_ptr<float[]>, scratchCount> scratch_;
    std::unique_ptr<float[]> talkbackScratch_;
    std::array<float, maxProgrammeChannels> gainsScratch_{};
    std::array<float, maxProgrammeChannels> lastGains_{};
    std::array<bool, maxProgrammeChannels> talkbackMaskScratch_{};
    std::array<std::uint8_t, maxFoldPairs> foldModes_{};
    std::array<std::int64_t, maxFoldPairs> foldLefts_{};
    std::array<std::int64_t, maxFoldPairs> foldRights_{};
    TalkbackRampState lastTalkbackGain_;
    OutputBlockMeasure measure_;

    std::atomic<std::uint64_t> framesWrittenToSink_{0};
    std::atomic<std::uint64_t> nonZeroFrames_{0};
    std::atomic<std::uint64_t> underruns_{0};
    std::atomic<std::uint64_t> completionsFired_{0};

    RoomCheckRender roomCheck_;
    platform::UnfairLock drainLock_;
    std::optional<std::uint64_t> drainToken_;  // drainLock_
    std::uint64_t nextDrainToken_ = 1;         // drainLock_
    std::unique_ptr<LoudnessMeter> outputLoudness_;
    OutputLevelMeter outputMeter_;
};

}  // namespace zevro
