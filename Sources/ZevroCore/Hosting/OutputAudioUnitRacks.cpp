#include "ZevroCore/Hosting/OutputAudioUnitRacks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "Platform/RealTime/DenormalGuard.h"
#include "ZevroCore/Hosting/AudioUnitRackError.h"
#include "ZevroCore/DSP/InterleavedChannels.h"

namespace zevro {
namespace {

bool validFormat(double sampleRate, std::int64_t outputChannels) {
    return outputChannels >= 1 && outputChannels <= 64 && std::isfinite(sampleRate) && sampleRate >= 8000.0 &&
           sampleRate <= 384000.0;
}

std::uint64_t channelBits(const std::vector<std::int64_t>& channels) {
    std::uint64_t bits = 0;
    for (const std::int64_t c : channels) bits |= interleaved::channelBit(c);
    return bits;
}

}  // namespace

OutputAudioUnitRacks::OutputAudioUnitRacks(std::int64_t maximumTargets,
                                           std::shared_ptr<PluginLatencyChanges> latencyChanges)
    : maximumTargets_(maximumTargets), latencyChanges_(std::move(latencyChanges)) {
    if (maximumTargets < 1 || maximumTargets > 64) {
        std::fputs("fatal: OutputAudioUnitRacks maximumTargets outside 1...64\n", stderr);
        std::abort();
    }
}

OutputAudioUnitRacks::~OutputAudioUnitRacks() = default;

bool OutputAudioUnitRacks::validPlan(const std::vector<OutputAudioUnitTarget>& targets, std::int64_t outputChannels,
                                     const std::optional<std::string>& primaryID) const {
    if (static_cast<std::int64_t>(targets.size()) > maximumTargets_) return false;
    std::set<std::string> ids;
    for (const auto& target : targets) {
        if (!ids.insert(target.id).second) return false;
    }
    if (primaryID && ids.count(*primaryID) == 0) return false;
    std::set<std::int64_t> used;
    for (const auto& target : targets) {
        if (target.id.empty() || target.ownerIdentity.empty()) return false;
        if (target.channels.empty() || target.channels.size() > 64) return false;
        for (const std::int64_t c : target.channels) {
            if (c < 0 || c >= outputChannels || !used.insert(c).second) return false;
        }
    }
    return true;
}

OutputAudioUnitRacks::Snapshot OutputAudioUnitRacks::snapshotLocked() const {
    Snapshot next;
    for (const auto& entry : entries_) next.entries.emplace_back(entry->target, entry->rack);
    next.primaryTargetID = primaryTargetID_;
    next.planError = planError_;
    return next;
}

void OutputAudioUnitRacks::publish(Snapshot snapshot) {
    std::lock_guard guard(snapshotLock_);
    snapshot_ = std::move(snapshot);
}

void OutputAudioUnitRacks::configure(const std::vector<OutputAudioUnitTarget>& targets, double sampleRate,
                                     std::int64_t outputChannels, const std::optional<std::string>& primaryID,
                                     std::uint64_t forceResetChannels) {
    std::lock_guard writers(writers_);
    publicationMask_.store(1);

    // Targets are copied under the gate: an editor may remember a state
    // into an entry's target while this call compares them.
    Entries old;
    std::vector<OutputAudioUnitTarget> oldTargets;
    double oldRate = 0;
    std::int64_t oldWidth = 0;
    std::vector<std::int64_t> oldSilent;
    {
        std::lock_guard guard(gate_);
        old = entries_;
        for (const auto& entry : old) oldTargets.push_back(entry->target);
        oldRate = rate_;
        oldWidth = width_;
        oldSilent = silentChannels_;
    }

    const bool formatOk = validFormat(sampleRate, outputChannels);
    if (!formatOk || !validPlan(targets, outputChannels, primaryID)) {
        const OutputAudioUnitPlanError error(formatOk ? OutputAudioUnitPlanError::Kind::invalidPlan
                                                      : OutputAudioUnitPlanError::Kind::invalidFormat);
        const std::int64_t limit = std::min<std::int64_t>(std::max<std::int64_t>(outputChannels, 0), 64);
        std::set<std::int64_t> silent;
        auto keep = [&](std::int64_t c) {
            if (c >= 0 && c < limit) silent.insert(c);
        };
        for (const auto& target : oldTargets) std::for_each(target.channels.begin(), target.channels.end(), keep);
        for (const auto& target : targets) std::for_each(target.channels.begin(), target.channels.end(), keep);
        std::for_each(oldSilent.begin(), oldSilent.end(), keep);
        std::vector<std::int64_t> silentList(silent.begin(), silent.end());
        for (const auto& entry : old) entry->rack->retainStates(retained_);
        activeMask_.store(activeMask_.load() | channelBits(silentList));
        Entries released;
        {
            std::lock_guard guard(gate_);
            released.swap(entries_);
            primaryTargetID_.reset();
            silentChannels_ = silentList;
            planError_ = error.errorDescription();
            rate_ = sampleRate;
            width_ = outputChannels;
            publish(snapshotLocked());
        }
        old.clear();
        released.clear();  // racks and plug-ins go here, outside the gate
        throw error;
    }

    // Healthy racks of unchanged targets carry over; every other old rack
    // leaves its plug-in states behind for the racks prepared next.
    Entries next(targets.size());
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const OutputAudioUnitTarget& target = targets[i];
        if ((channelBits(target.channels) & forceResetChannels) != 0 || sampleRate != oldRate ||
            outputChannels != oldWidth) {
            continue;
        }
        for (std::size_t j = 0; j < old.size(); ++j) {
            const OutputAudioUnitTarget& before = oldTargets[j];
            if (before.id == target.id && before.ownerIdentity == target.ownerIdentity &&
                before.channels == target.channels && before.inserts == target.inserts &&
                !old[j]->rack->errorMessage()) {
                next[i] = old[j];
                break;
            }
        }
    }
    for (const auto& entry : old) {
        if (std::find(next.begin(), next.end(), entry) == next.end()) entry->rack->retainStates(retained_);
    }
    std::optional<AudioUnitRackError> firstError;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (next[i]) continue;
        const OutputAudioUnitTarget& target = targets[i];
        next[i] = std::make_shared<Entry>(Entry{target, std::make_shared<AudioUnitRack>(latencyChanges_)});
        try {
            next[i]->rack->configure({target.ownerIdentity, target.channels, target.inserts}, sampleRate,
                                     outputChannels, &retained_);
        } catch (const AudioUnitRackError& error) {
            if (!firstError) firstError = error;
        }
    }

    std::uint64_t planMask = 0;
    for (const auto& target : targets) planMask |= channelBits(target.channels);
    activeMask_.store(activeMask_.load() | planMask);
    {
        std::lock_guard guard(gate_);
        entries_ = next;
        primaryTargetID_ = primaryID;
        silentChannels_.clear();
        planError_.reset();
        rate_ = sampleRate;
        width_ = outputChannels;
        activeMask_.store(planMask);
        publish(snapshotLocked());
    }
    old.clear();  // entries that were not carried over are released here
    if (firstError) throw *firstError;
}

std::uint64_t OutputAudioUnitRacks::processOutcome(float* interleaved, std::int64_t frames,
                                                   std::int64_t channels) noexcept {
    if (interleaved == nullptr || !interleaved::acceptableBlock(frames, channels)) return 0;
    const std::uint64_t loaded = activeMask_.load();
    if (loaded == 0) return 0;
    platform::DenormalGuard denormals;
    if (!gate_.tryLock()) {
        return interleaved::silenceMask(interleaved, frames, channels, loaded | activeMask_.load());
    }
    std::uint64_t silenced = interleaved::silenceChannels(interleaved, frames, channels, silentChannels_);
    for (const auto& entry : entries_) {
        AudioUnitRack& rack = *entry->rack;
        if (!rack.tryLockGate()) {
            silenced |= interleaved::silenceChannels(interleaved, frames, channels, entry->target.channels);
            continue;
        }
        silenced |= rack.renderLocked(interleaved, frames, channels);
        rack.unlockGate();
    }
    gate_.unlock();
    return silenced;
}

void OutputAudioUnitRacks::clear(bool retainPublication) {
    std::lock_guard writers(writers_);
    Entries released;
    {
        std::lock_guard guard(gate_);
        released.swap(entries_);
        primaryTargetID_.reset();
        silentChannels_.clear();
        planError_.reset();
        rate_ = 0;
        width_ = 0;
        publish(Snapshot{});
    }
    for (const auto& entry : released) entry->rack->retainStates(retained_);
    released.clear();
    activeMask_.store(0);
    if (!retainPublication) publicationMask_.store(0);
}

std::vector<OutputAudioUnitTarget> OutputAudioUnitRacks::targets() const {
    std::lock_guard guard(snapshotLock_);
    std::vector<OutputAudioUnitTarget> result;
    for (const auto& [target, rack] : snapshot_.entries) result.push_back(target);
    return result;
}

std::optional<std::string> OutputAudioUnitRacks::primaryTargetID() const {
    std::lock_guard guard(snapshotLock_);
    return snapshot_.primaryTargetID;
}

std::map<std::string, double> OutputAudioUnitRacks::latencyByTarget() const {
    std::vector<std::pair<std::string, std::shared_ptr<AudioUnitRack>>> racks;
    {
        std::lock_guard guard(snapshotLock_);
        for (const auto& [target, rack] : snapshot_.entries) racks.emplace_back(target.id, rack);
    }
    std::map<std::string, double> result;
    for (const auto& [id, rack] : racks) result.emplace(id, rack->latency());
    return result;
}

std::map<std::string, std::string> OutputAudioUnitRacks::errors() const {
    Snapshot copy;
    {
        std::lock_guard guard(snapshotLock_);
        copy = snapshot_;
    }
    std::map<std::string, std::string> result;
    if (copy.planError) result.emplace("plan", *copy.planError);
    for (const auto& [target, rack] : copy.entries) {
        if (auto message = rack->errorMessage()) result.emplace(target.id, *message);
    }
    return result;
}

void OutputAudioUnitRacks::resetProcessingHistory(std::uint64_t channels) {
    std::lock_guard writers(writers_);
    std::vector<std::shared_ptr<AudioUnitRack>> racks;
    {
        std::lock_guard guard(gate_);
        for (const auto& entry : entries_) {
            if (channelBits(entry->target.channels) & channels) racks.push_back(entry->rack);
        }
    }
    for (const auto& rack : racks) rack->resetProcessingHistory();
}

std::shared_ptr<platform::AudioUnit> OutputAudioUnitRacks::unit(const std::string& targetID,
                                                                const std::string& insertID,
                                                                const std::optional<std::string>& ownerIdentity,
                                                                const std::optional<AudioUnitInsert>& expectedInsert) {
    std::lock_guard guard(gate_);
    auto entry = std::find_if(entries_.begin(), entries_.end(),
                              [&](const auto& candidate) { return candidate->target.id == targetID; });
    if (entry == entries_.end()) return nullptr;
    const OutputAudioUnitTarget& target = (*entry)->target;
    if (ownerIdentity && *ownerIdentity != target.ownerIdentity) return nullptr;
    if (expectedInsert) {
        auto insert = std::find_if(target.inserts.begin(), target.inserts.end(),
                                   [&](const AudioUnitInsert& candidate) { return candidate.id == insertID; });
        if (insert == target.inserts.end() || !(*insert == *expectedInsert)) return nullptr;
    }
    return (*entry)->rack->unit(insertID, std::nullopt, expectedInsert);
}

bool OutputAudioUnitRacks::rememberState(const std::string& targetID, const std::string& insertID,
                                         const std::shared_ptr<platform::AudioUnit>& unit,
                                         const std::optional<platform::Bytes>& state,
                                         const std::optional<std::string>& ownerIdentity,
                                         const std::optional<AudioUnitInsert>& expectedInsert) {
    std::lock_guard guard(gate_);
    auto entry = std::find_if(entries_.begin(), entries_.end(),
                              [&](const auto& candidate) { return candidate->target.id == targetID; });
    if (entry == entries_.end() || unit == nullptr) return false;
    OutputAudioUnitTarget& target = (*entry)->target;
    if (ownerIdentity && *ownerIdentity != target.ownerIdentity) return false;
    if ((*entry)->rack->unit(insertID) != unit) return false;
    auto insert = std::find_if(target.inserts.begin(), target.inserts.end(),
                               [&](const AudioUnitInsert& candidate) { return candidate.id == insertID; });
    if (insert == target.inserts.end()) return false;
    if (expectedInsert && !(*insert == *expectedInsert)) return false;
    if (!(*entry)->rack->rememberState(insertID, unit, state)) return false;
    insert->state = state;
    std::lock_guard snapshot(snapshotLock_);
    for (auto& [published, rack] : snapshot_.entries) {
        if (rack == (*entry)->rack) published = target;
    }
    return true;
}

}  // namespace zevro
