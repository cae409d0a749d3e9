#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AudioShims/MaskWord.h"
#include "Platform/AudioUnits/AudioUnit.h"
#include "Platform/Foundation/Base64.h"
#include "Platform/RealTime/UnfairLock.h"
#include "ZevroCore/Hosting/AudioUnitRack.h"
#include "ZevroCore/Hosting/PluginLatencyChanges.h"
#include "ZevroCore/Hosting/RetainedPluginStates.h"
#include "ZevroCore/Hosting/SourceAudioUnitMixOutcome.h"
#include "ZevroCore/Hosting/SourceAudioUnitPlanError.h"
#include "ZevroCore/Hosting/SourceAudioUnitTarget.h"
#include "ZevroCore/Hosting/SourceLatencyDelay.h"
#include "ZevroCore/Hosting/SourceOutputFaults.h"

namespace zevro {

/// One plug-in chain per capture source, aligned to the slowest source and
/// mixed into the programme on the capture thread. Control code prepares
/// plans off the capture thread and swaps them in under a short lock; the
/// capture thread only tries that lock and reports failed sources to the
/// fault record instead of waiting.
class SourceAudioUnitRacks final {
public:
    /// Largest number of frames one processing call accepts.
    static constexpr std::int64_t frameCapacity = 4096;

    /// `maximumSources` outside 1…64 stops the process.
    SourceAudioUnitRacks(std::int64_t maximumSources, std::shared_ptr<PluginLatencyChanges> latencyChanges);
    ~SourceAudioUnitRacks();
    SourceAudioUnitRacks(const SourceAudioUnitRacks&) = delete;
    SourceAudioUnitRacks& operator=(const SourceAudioUnitRacks&) = delete;

    /// Validates, prepares, aligns and publishes a plan. Throws
    /// SourceAudioUnitPlanError for a refused plan or an unusable latency, or
    /// the first AudioUnitRackError; failed sources stay installed and silent.
    void configure(const std::vector<SourceAudioUnitTarget>& targets, double sampleRate, std::int64_t inputChannels,
                   std::int64_t outputChannels, bool allowRawSourceConsumers, bool preserveInputFailures);
    void clear(bool retainPublication);
    /// Re-reads every rack's latency and re-aligns. Throws SourceAudioUnitPlanError.
    void refreshLatency(bool resetProcessingHistory);

    /// Capture thread: processes every source and adds it into the
    /// interleaved programme `destination`.
    SourceAudioUnitMixOutcome processAdd(const float* const* planar, std::int64_t sourceChannels, std::int64_t frames,
                                         float* destination, std::int64_t destinationChannels,
                                         std::int64_t destinationCapacity, bool precise,
                                         const SourceAudioUnitRendererConsumer* rendererConsumer) noexcept;

    SourceOutputFaults& outputFaults() { return outputFaults_; }
    bool isAuthoritative() const { return publication_.load() != 0; }
    bool rawSourceConsumersAllowed() const {
        const std::uint64_t value = publication_.load();
        return value == 0 || (value & 2) != 0;
    }

    // Pollers read a published snapshot and never take the capture gate.
    std::pair<double, std::int64_t> preparedFormat() const;
    std::vector<SourceAudioUnitTarget> targets() const;
    std::map<std::string, std::string> errors() const;
    std::map<std::string, double> latencyBySource() const;
    std::int64_t compensationLatencyFrames() const;
    std::map<std::string, std::int64_t> compensationFramesBySource() const;

    std::shared_ptr<platform::AudioUnit> unit(const std::string& sourceID, const std::string& insertID,
                                              const std::string& ownerIdentity,
                                              const std::optional<AudioUnitInsert>& expectedInsert);
    bool rememberState(const std::string& sourceID, const std::string& insertID,
                       const std::shared_ptr<platform::AudioUnit>& unit, const std::optional<platform::Bytes>& state,
                       const std::string& ownerIdentity, const AudioUnitInsert& expectedInsert);

private:
    friend struct SourceAudioUnitRacksTestAccess;
    struct Storage {
        std::vector<float> pcm;
        std::int64_t count = 0;
    };
    struct Entry {
        SourceAudioUnitTarget target;
        std::shared_ptr<AudioUnitRack> rack;
        std::shared_ptr<Storage> storage;
        std::vector<std::int64_t> localChannels;
        std::int64_t latencyFrames = 0;
        std::optional<std::string> latencyError;
        std::shared_ptr<SourceLatencyDelay> compensation;
        /// Written by the capture thread; pollers read it without the gate.
        std::atomic<bool> inputRejected{false};
        bool reportedFault = false;
        bool rendererRejected = false;
        bool reportedRendererFault = false;
        std::uint64_t rendererFailureMask = 0;
        std::uint64_t failureMask = 0;
    };
    using Entries = std::vector<std::shared_ptr<Entry>>;
    struct Snapshot {
        std::vector<std::pair<SourceAudioUnitTarget, std::shared_ptr<Entry>>> entries;
        std::optional<std::string> planError;
        double sampleRate = 0;
        std::int64_t outputWidth = 0;
        std::int64_t alignmentFrames = 0;
    };

    static std::shared_ptr<Entry> makeEntry(const SourceAudioUnitTarget& target, std::shared_ptr<AudioUnitRack> rack,
                                            std::shared_ptr<Storage> storage);
    /// Reads each healthy entry's latency and gives the entries below the
    /// slowest one their delay lines; returns the alignment in frames.
    /// `keepMatchingDelays` lets an entry keep a delay line of the right length.
    std::int64_t align(const Entries& entries, double sampleRate, bool keepMatchingDelays, bool& latencyFailed) const;
    void publish();
    std::uint64_t processSources(const float* const* planar, std::int64_t sourceChannels, std::int64_t frames,
                                 float* destination, std::int64_t destinationChannels, bool precise,
                                 const SourceAudioUnitRendererConsumer* rendererConsumer, std::int64_t& processed) noexcept;

    SourceOutputFaults outputFaults_;
    std::uint64_t physicalOwnership_ = 0;
    std::int64_t alignmentFrames_ = 0;
    std::mutex writers_;
    platform::UnfairLock gate_;
    Entries entries_;
    double sampleRate_ = 0;
    std::int64_t inputWidth_ = 0;
    std::int64_t outputWidth_ = 0;
    std::optional<std::string> planError_;
    std::uint64_t rejectedMask_ = 0;
    std::int64_t maximumSources_;
    MaskWord activeSources_;
    MaskWord publication_;
    std::vector<double> accumulator_;
    std::shared_ptr<PluginLatencyChanges> latencyChanges_;
    /// States of released plug-ins; guarded by `writers_`.
    RetainedPluginStates retained_;

    mutable std::mutex snapshotLock_;
    Snapshot snapshot_;
};

}  // namespace zevro
