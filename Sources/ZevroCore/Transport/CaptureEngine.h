#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/AudioEngine/AudioEngine.h"
#include "Platform/HAL/HALTypes.h"
#include "Platform/RealTime/UnfairLock.h"
#include "ZevroCore/DSP/Meter.h"
#include "ZevroCore/Transport/CaptureAccumulator.h"
#include "ZevroCore/Transport/CaptureChannelMapping.h"
#include "ZevroCore/Transport/CaptureEngineError.h"
#include "ZevroCore/Transport/CaptureProviders.h"
#include "ZevroCore/Transport/CaptureTap.h"
#include "ZevroCore/Transport/RingBridge.h"
#include "ZevroCore/Transport/SatelliteLane.h"
#include "ZevroCore/Transport/TalkbackCaptureConfiguration.h"
#include "ZevroCore/Transport/TalkbackCaptureProcessor.h"

namespace zevro {

class MixingPrecision;
class RoomRenderer;
class SourceAudioUnitRacks;
class SpatialRenderer;

/// The input side of the monitoring engine: one platform audio engine whose
/// input node is bound to the source device, a negotiated tap of planar
/// float blocks, and the tap's processing into the ring (or, for talkback,
/// into the talkback processor) and the extra output lanes. Lifecycle calls
/// come from one control thread at a time.
class CaptureEngine final : public std::enable_shared_from_this<CaptureEngine> {
public:
    enum class FormatStrategy { pinned, nativeASBD, pinnedOverrideASBD, acceptPostBind };
    static const char* toString(FormatStrategy strategy);

    struct Negotiation {
        std::string sourceName;
        std::int64_t deviceTruthChannels = 0;
        std::int64_t tapChannels = 0;
        double sampleRate = 0;
        std::int64_t requiredSourceIndex = -1;
        std::string requirementOrigin;
        std::optional<std::string> narrowWarning;
        bool operator==(const Negotiation&) const = default;
    };

    struct Correction {
        std::uint32_t channels = 0;
        double rate = 0;
        bool operator==(const Correction&) const = default;
    };

    /// What the tap captures at start, fixed for the life of the tap.
    struct Processing {
        std::shared_ptr<MixingPrecision> mixingPrecision;
        std::shared_ptr<SourceAudioUnitRacks> sourceAudioUnitRacks;
        std::shared_ptr<SpatialRenderer> spatialRenderer;
        std::shared_ptr<RoomRenderer> roomRenderer;
    };

    static constexpr std::uint32_t tapBufferFrames = 1024;
    static constexpr std::int64_t rendererFrameCapacity = 4096;
    static constexpr std::int64_t mainScratchCapacity = 262144;
    static constexpr std::int64_t routeEntries = 64;
    static constexpr std::int64_t mixCoefficientCount = 2048;
    static constexpr std::int64_t coefficientStride = 64;

    /// A negative scratch capacity stops the process.
    static std::shared_ptr<CaptureEngine> create(std::shared_ptr<RingBridge> ring, std::int64_t scratchCapacity);
    ~CaptureEngine();
    CaptureEngine(const CaptureEngine&) = delete;
    CaptureEngine& operator=(const CaptureEngine&) = delete;

    /// Throws CaptureEngineError or TalkbackCaptureProcessor::Failure.
    void start(platform::hal::ObjectID source, const std::string& sourceName, std::int64_t renderChannels,
               FormatStrategy strategy, std::optional<CaptureChannelMapping::SourceRequirement> sourceRequirement,
               std::optional<TalkbackCaptureConfiguration> talkback);
    void stop();
    bool rebuildAudioEngine();

    // Statics.
    /// Throws CaptureEngineError (`noAudioUnit`, `bindFailed`).
    static void bind(platform::AudioIONode& node, platform::hal::ObjectID device);
    static std::optional<platform::hal::ObjectID> currentDeviceID(platform::AudioIONode& node);
    static std::optional<platform::hal::StreamFormat> nativeStreamFormat(platform::hal::ObjectID device);
    static std::optional<Correction> postBindCorrection(std::int64_t deviceChannels, double deviceRate,
                                                        std::uint32_t cachedChannels, double cachedRate);
    /// Throws TalkbackCaptureProcessor::Failure.
    static std::shared_ptr<TalkbackCaptureProcessor> prepareTalkback(const TalkbackCaptureConfiguration& configuration,
                                                                     std::int64_t deviceChannels,
                                                                     std::int64_t tapChannels, double tapRate,
                                                                     std::int64_t renderChannels,
                                                                     std::shared_ptr<RingBridge> ring);
    static std::int64_t maxChunkFrames(std::int64_t scratchCap, std::int64_t renderChannels,
                                       std::int64_t spatialCap) noexcept;

    // Set by the owner while stopped; a start takes what is present then.
    void setProviders(CaptureProviders providers) { providers_ = providers; }
    void setProcessing(Processing processing) { processing_ = std::move(processing); }
    void setAccumulator(std::weak_ptr<CaptureAccumulator> accumulator) { accumulator_ = std::move(accumulator); }
    void setSatelliteLanes(std::vector<std::shared_ptr<SatelliteLane>> lanes) { satelliteLanes_ = std::move(lanes); }
    const std::vector<std::shared_ptr<SatelliteLane>>& satelliteLanes() const { return satelliteLanes_; }
    void setSourceAudioUnitRequiredIndex(std::int64_t index) { sourceAudioUnitRequiredIndex_ = index; }
    std::int64_t sourceAudioUnitRequiredIndex() const { return sourceAudioUnitRequiredIndex_; }
    void setOnConfigurationChange(std::function<void()> callback) { onConfigurationChange_ = std::move(callback); }
    /// The render side's rate: a tap that differs by more than 0.5 Hz holds
    /// the programme silent instead of playing at the wrong speed. 0: no check.
    void setProgrammeRate(double rate) { programmeRate_ = rate; }

    // Reads.
    std::shared_ptr<platform::AudioEngine> avEngine() const;
    std::uint64_t engineGeneration() const;
    std::uint64_t configurationChanges() const;
    const Negotiation& lastNegotiation() const { return lastNegotiation_; }
    std::uint32_t negotiatedChannels() const noexcept { return negotiatedChannels_; }
    double sampleRate() const noexcept { return sampleRate_; }
    std::int64_t installedTapChannels() const noexcept { return installedTapChannels_; }
    std::shared_ptr<TalkbackCaptureProcessor> talkbackProcessor() const { return talkbackProcessor_; }
    Meter& meter() noexcept { return meter_; }
    const std::shared_ptr<RingBridge>& ring() const noexcept { return ring_; }
    bool isInstalled() const noexcept { return installed_; }
    bool isTapInstalled() const noexcept { return tapInstalled_; }
    /// Whether the running tap holds the programme silent (rate mismatch).
    bool isProgrammeHeld() const noexcept { return tap_ && tap_->holdsProgramme(); }
    /// Entry 0 of the route table (the talkback channel while talkback runs).
    std::int64_t routeEntry(std::int64_t index) const noexcept { return routeScratch_[static_cast<std::size_t>(index)]; }

private:
    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };

public:
    CaptureEngine(ConstructionKey, std::shared_ptr<RingBridge> ring, std::int64_t scratchCapacity);

private:
    void installObserver();
    void removeObserver();
    void talkbackCleanUp();
    CaptureChannelMapping::SourceRequirement liveRequirement(std::int64_t renderChannels);

    const std::shared_ptr<RingBridge> ring_;
    mutable platform::UnfairLock engineRefLock_;
    std::shared_ptr<platform::AudioEngine> avEngine_;  // engineRefLock_
    std::uint64_t engineGeneration_ = 0;               // engineRefLock_
    platform::AudioEngine::ObserverID observer_ = 0;

    Meter meter_;
    std::weak_ptr<CaptureAccumulator> accumulator_;
    CaptureProviders providers_;
    Processing processing_;
    std::vector<std::shared_ptr<SatelliteLane>> satelliteLanes_;
    std::int64_t sourceAudioUnitRequiredIndex_ = -1;
    std::function<void()> onConfigurationChange_;
    double programmeRate_ = 0;

    mutable platform::UnfairLock cfgLock_;
    std::uint64_t configurationChanges_ = 0;  // cfgLock_

    bool installed_ = false;
    bool tapInstalled_ = false;
    const std::int64_t interleaveScratchCap_;
    std::unique_ptr<float[]> interleaveScratch_;
    std::array<std::int64_t, routeEntries> routeScratch_{};
    std::array<std::int64_t, MixSlots::count> mixSlotOut_{};
    std::unique_ptr<float[]> mixCoeff_;
    std::array<std::int64_t, 2> spatialSlotScratch_{-1, -1};
    std::array<std::int64_t, 2> roomSlotScratch_{-1, -1};
    std::array<std::uint8_t, 64> inputMuteScratch_{};
    std::int64_t installedTapChannels_ = 0;
    std::uint32_t negotiatedChannels_ = 0;
    double sampleRate_ = 0;
    std::shared_ptr<TalkbackCaptureProcessor> talkbackProcessor_;
    Negotiation lastNegotiation_;
    /// What the installed tap runs with; released after the tap is removed.
    std::shared_ptr<CaptureTap> tap_;
};

}  // namespace zevro
