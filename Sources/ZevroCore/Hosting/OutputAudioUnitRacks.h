#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/AudioUnits/AudioUnit.h"
#include "Platform/Foundation/Base64.h"
#include "ZevroCore/DSP/TargetSet.h"
#include "ZevroCore/Hosting/AudioUnitRack.h"
#include "ZevroCore/Hosting/OutputAudioUnitPlanError.h"
#include "ZevroCore/Hosting/OutputAudioUnitTarget.h"
#include "ZevroCore/Hosting/PluginLatencyChanges.h"
#include "ZevroCore/Hosting/RetainedPluginStates.h"

namespace zevro {

/// Independent plug-in chains over one interleaved output buffer, one rack
/// per output target on disjoint channels. Control code adopts whole plans
/// (keeping unchanged racks, preparing new ones aside, swapping under a short
/// lock); the render thread never waits and silences what it cannot process.
class OutputAudioUnitRacks final {
public:
    /// `maximumTargets` outside 1…64 stops the process.
    OutputAudioUnitRacks(std::int64_t maximumTargets, std::shared_ptr<PluginLatencyChanges> latencyChanges);
    ~OutputAudioUnitRacks();
    OutputAudioUnitRacks(const OutputAudioUnitRacks&) = delete;
    OutputAudioUnitRacks& operator=(const OutputAudioUnitRacks&) = delete;

    /// Validates and adopts a plan. Throws OutputAudioUnitPlanError for a
    /// refused plan, or the first AudioUnitRackError of an adopted plan.
    void configure(const std::vector<OutputAudioUnitTarget>& targets, double sampleRate, std::int64_t outputChannels,
                   const std::optional<std::string>& primaryID, std::uint64_t forceResetChannels = 0);

    /// Audio thread: runs every chain in place; returns the bits of the
    /// channels it silenced.
    std::uint64_t processOutcome(float* interleaved, std::int64_t frames, std::int64_t channels) noexcept;

    void clear(bool retainPublication);

    bool ownsChannels() const noexcept { return set_.ownership().load() != 0; }
    bool isAuthoritative() const noexcept { return set_.publication().load() != 0; }

    // Pollers read a published snapshot and never take the render gate.
    std::vector<OutputAudioUnitTarget> targets() const;
    std::optional<std::string> primaryTargetID() const;
    std::map<std::string, double> latencyByTarget() const;
    std::map<std::string, std::string> errors() const;

    void resetProcessingHistory(std::uint64_t channels);

    std::shared_ptr<platform::AudioUnit> unit(const std::string& targetID, const std::string& insertID,
                                              const std::optional<std::string>& ownerIdentity = std::nullopt,
                                              const std::optional<AudioUnitInsert>& expectedInsert = std::nullopt);
    bool rememberState(const std::string& targetID, const std::string& insertID,
                       const std::shared_ptr<platform::AudioUnit>& unit, const std::optional<platform::Bytes>& state,
                       const std::optional<std::string>& ownerIdentity = std::nullopt,
                       const std::optional<AudioUnitInsert>& expectedInsert = std::nullopt);

private:
    friend struct OutputAudioUnitRacksTestAccess;
    struct Entry {
        OutputAudioUnitTarget target;
        std::shared_ptr<AudioUnitRack> rack;
    };
    struct Primary {
        std::optional<std::string> targetID;
    };
    /// Ownership is the set's active mask: channels its racks process or hold silent.
    using Set = TargetSet<Entry, Primary>;

    bool validPlan(const std::vector<OutputAudioUnitTarget>& targets, std::int64_t outputChannels,
                   const std::optional<std::string>& primaryID) const;

    Set set_;
    std::int64_t maximumTargets_;
    std::shared_ptr<PluginLatencyChanges> latencyChanges_;
    /// States of released plug-ins; guarded by the writers' lock.
    RetainedPluginStates retained_;
};

}  // namespace zevro
