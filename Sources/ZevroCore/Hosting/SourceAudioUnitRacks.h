#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/AudioUnits/AudioUnit.h"
#include "Platform/Foundation/Base64.h"
#include "ZevroCore/DSP/TargetSet.h"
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
    bool isAuthoritative() const noexcept { return set_.publication().load() != 0; }
    bool rawSourceConsumersAllowed() const noexcept {
        const std::uint64_t value = set_.publication().load();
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
    struct Alignment {
        std::int64_t inputWidth = 0;
        /// Sources (by plan index) held silent because the last plan was refused.
        std::uint64_t rejectedSources = 0;
        /// Output channels the sources may fault.
        std::uint64_t physicalOwnership = 0;
        std::int64_t alignmentFrames = 0;
    };
    /// The plan's width is the programme width; ownership holds sources by
    /// plan index, not channels; publication is 3 while raw source consumers
    /// may run beside the racks.
    using Set = TargetSet<Entry, Alignment>;

    static std::shared_ptr<Entry> makeEntry(const SourceAudioUnitTarget& target, std::shared_ptr<AudioUnitRack> rack,
                                            std::shared_ptr<Storage> storage);
    /// Reads each healthy entry's latency and gives the entries below the
    /// slowest one their delay lines; returns the alignment in frames.
    /// `keepMatchingDelays` lets an entry keep a delay line of the right length.
    std::int64_t align(const Entries& entries, double sampleRate, bool keepMatchingDelays, bool& latencyFailed) const;
    std::uint64_t processSources(const Set::Plan& plan, const float* const* planar, std::int64_t sourceChannels, std::int64_t frames,
                                 float* destination, std::int64_t destinationChannels, bool precise,
                                 const SourceAudioUnitRendererConsumer* rendererConsumer, std::int64_t& processed) noexcept;

    SourceOutputFaults outputFaults_;
    Set set_;
    std::int64_t maximumSources_;
    std::vector<double> accumulator_;
    std::shared_ptr<PluginLatencyChanges> latencyChanges_;
    /// States of released plug-ins; guarded by the writers' lock.
    RetainedPluginStates retained_;
};

}  // namespace zevro
