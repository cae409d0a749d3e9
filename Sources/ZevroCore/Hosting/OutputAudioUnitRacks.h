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
    struct Entry {
        OutputAudioUnitTarget target;
        std::shared_ptr<AudioUnitRack> rack;
    };
    struct Primary {
        std::optional<std::string> targetID;
    };
    /// Ownership is the set's active mask: channels its racks process or hold silent.
    using Set = TargetSet<Entry, Primary>;

public:
    /// Control code's hold on one rack. A rack of a published plan is held
    /// through that plan's view: after a new plan replaces it, it lives on
    /// while held and is freed by the set's next writer, never by the holder.
    /// Keep it for one piece of work; it must not outlive the set it came from.
    class RackHandle {
    public:
        RackHandle() = default;
        /// A rack whose owner never replaces it.
        explicit RackHandle(std::shared_ptr<AudioUnitRack> rack) : owned_(std::move(rack)), rack_(owned_.get()) {}
        RackHandle(RackHandle&&) noexcept = default;

        AudioUnitRack* get() const noexcept { return rack_; }
        AudioUnitRack& operator*() const noexcept { return *rack_; }
        AudioUnitRack* operator->() const noexcept { return rack_; }
        explicit operator bool() const noexcept { return rack_ != nullptr; }

    private:
        friend class OutputAudioUnitRacks;
        RackHandle(Set::ViewHandle view, AudioUnitRack* rack) : view_(std::move(view)), rack_(rack) {}
        std::optional<Set::ViewHandle> view_;
        std::shared_ptr<AudioUnitRack> owned_;
        AudioUnitRack* rack_ = nullptr;
    };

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
    /// The rack of the published plan's primary target; empty without one.
    RackHandle primaryRack() const;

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
    bool validPlan(const std::vector<OutputAudioUnitTarget>& targets, std::int64_t outputChannels,
                   const std::optional<std::string>& primaryID) const;

    Set set_;
    std::int64_t maximumTargets_;
    std::shared_ptr<PluginLatencyChanges> latencyChanges_;
    /// States of released plug-ins; guarded by the writers' lock.
    RetainedPluginStates retained_;
};

}  // namespace zevro
