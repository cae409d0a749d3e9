#include "ZevroCore/Hosting/SourceAudioUnitRacks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <set>

#include "ZevroCore/Hosting/AudioUnitRackError.h"
#include "ZevroCore/DSP/InterleavedChannels.h"
#include "ZevroCore/Hosting/SourceLatencyCompensation.h"

namespace zevro {
namespace {

constexpr const char* kInputRejected = "Source input or contribution rejected; reprepare required.";
constexpr std::size_t kMaximumInserts = 4;

std::uint64_t channelBits(const std::vector<std::int64_t>& channels) {
    std::uint64_t bits = 0;
    for (const std::int64_t c : channels) bits |= interleaved::channelBit(c);
    return bits;
}

bool allInside(const std::vector<std::int64_t>& channels, std::int64_t limit) {
    return std::all_of(channels.begin(), channels.end(), [&](std::int64_t c) { return c >= 0 && c < limit; });
}

bool allDistinct(const std::vector<std::int64_t>& channels) {
    std::set<std::int64_t> seen(channels.begin(), channels.end());
    return seen.size() == channels.size();
}

const std::vector<std::int64_t>& rendererFailureChannels(const SourceAudioUnitRendererOutput& output) {
    return output.failureOutputChannels.empty() ? output.channels : output.failureOutputChannels;
}

bool validFormat(double sampleRate, std::int64_t inputs, std::int64_t outputs) {
    return inputs >= 1 && inputs <= 64 && outputs >= 1 && outputs <= 64 && std::isfinite(sampleRate) &&
           sampleRate >= 8000.0 && sampleRate <= 384000.0;
}

bool validTarget(const SourceAudioUnitTarget& target, std::int64_t inputs, std::int64_t outputs) {
    if (target.id.empty() || target.ownerIdentity.empty()) return false;
    if (target.inputChannels.empty() || target.inputChannels.size() > 64) return false;
    if (!allInside(target.inputChannels, inputs)) return false;
    if (!allDistinct(target.failureOutputChannels) || !allInside(target.failureOutputChannels, outputs)) return false;
    if (target.inserts.size() > kMaximumInserts) return false;
    std::set<std::string> insertIDs;
    for (const auto& insert : target.inserts) {
        if (insert.id.empty() || !insertIDs.insert(insert.id).second) return false;
    }
    if (target.sends.size() > 64) return false;
    std::set<std::int64_t> sendChannels;
    for (const auto& send : target.sends) {
        if (!sendChannels.insert(send.outputChannel).second) return false;
        if (send.outputChannel < 0 || send.outputChannel >= outputs) return false;
        if (send.weights.size() != target.inputChannels.size()) return false;
        if (!std::all_of(send.weights.begin(), send.weights.end(), [](float w) { return std::isfinite(w); })) {
            return false;
        }
    }
    return true;
}

bool validPlan(const std::vector<SourceAudioUnitTarget>& targets, std::int64_t maximumSources, std::int64_t inputs,
               std::int64_t outputs) {
    std::vector<std::int64_t> rendererChannels;
    const SourceAudioUnitTarget* rendered = nullptr;
    for (const auto& target : targets) {
        if (!target.rendererOutput) continue;
        if (rendered != nullptr) return false;
        rendered = &target;
        rendererChannels.insert(rendererChannels.end(), target.rendererOutput->channels.begin(),
                                target.rendererOutput->channels.end());
    }
    if (!allDistinct(rendererChannels)) return false;
    if (rendered != nullptr) {
        const SourceAudioUnitRendererOutput& output = *rendered->rendererOutput;
        if (output.channels.size() != 2 || !allInside(output.channels, outputs)) return false;
        const std::vector<std::int64_t>& failure = rendererFailureChannels(output);
        if (!allDistinct(failure) || !allInside(failure, outputs)) return false;
        for (const std::int64_t c : output.channels) {
            if (std::find(failure.begin(), failure.end(), c) == failure.end()) return false;
        }
    }
    for (const auto& target : targets) {
        for (const auto& send : target.sends) {
            if (std::find(rendererChannels.begin(), rendererChannels.end(), send.outputChannel) !=
                rendererChannels.end()) {
                return false;
            }
        }
    }
    if (static_cast<std::int64_t>(targets.size()) > maximumSources) return false;
    std::set<std::string> ids;
    for (const auto& target : targets) {
        if (!ids.insert(target.id).second) return false;
    }
    return std::all_of(targets.begin(), targets.end(),
                       [&](const SourceAudioUnitTarget& target) { return validTarget(target, inputs, outputs); });
}

}  // namespace

SourceAudioUnitRacks::SourceAudioUnitRacks(std::int64_t maximumSources,
                                           std::shared_ptr<PluginLatencyChanges> latencyChanges)
    : maximumSources_(maximumSources),
      accumulator_(static_cast<std::size_t>(64 * frameCapacity), 0.0),
      latencyChanges_(std::move(latencyChanges)) {
    if (maximumSources < 1 || maximumSources > 64) {
        std::fputs("fatal: SourceAudioUnitRacks maximumSources outside 1...64\n", stderr);
        std::abort();
    }
}

SourceAudioUnitRacks::~SourceAudioUnitRacks() = default;

std::shared_ptr<SourceAudioUnitRacks::Entry> SourceAudioUnitRacks::makeEntry(const SourceAudioUnitTarget& target,
                                                                             std::shared_ptr<AudioUnitRack> rack,
                                                                             std::shared_ptr<Storage> storage) {
    auto entry = std::make_shared<Entry>();
    entry->target = target;
    entry->rack = std::move(rack);
    entry->storage = std::move(storage);
    const auto n = static_cast<std::int64_t>(target.inputChannels.size());
    for (std::int64_t k = 0; k < n; ++k) entry->localChannels.push_back(k);
    if (target.rendererOutput) entry->rendererFailureMask = channelBits(rendererFailureChannels(*target.rendererOutput));
    entry->failureMask = entry->rendererFailureMask | channelBits(target.failureOutputChannels);
    return entry;
}

std::int64_t SourceAudioUnitRacks::align(const Entries& entries, double sampleRate, bool keepMatchingDelays,
                                         bool& latencyFailed) const {
    const std::string invalidLatency =
        SourceAudioUnitPlanError::describe(SourceAudioUnitPlanError::Kind::invalidLatency);
    std::vector<bool> healthy(entries.size(), false);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        Entry& entry = *entries[i];
        if (entry.rack->errorMessage()) continue;
        if (const auto frames = SourceLatencyCompensation::frames(entry.rack->latency(), sampleRate)) {
            entry.latencyFrames = *frames;
            healthy[i] = true;
        } else {
            entry.latencyError = invalidLatency;
            latencyFailed = true;
        }
    }
    std::int64_t alignment = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (healthy[i]) alignment = std::max(alignment, entries[i]->latencyFrames);
    }
    std::int64_t used = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!healthy[i]) continue;
        Entry& entry = *entries[i];
        const std::int64_t delay = alignment - entry.latencyFrames;
        const auto n = static_cast<std::int64_t>(entry.localChannels.size());
        const std::int64_t need = delay * n;
        if (SourceLatencyCompensation::storageBudgetFloats - used < need) {
            entry.latencyError = invalidLatency;
            entry.compensation.reset();
            latencyFailed = true;
            continue;
        }
        used += need;
        if (delay == 0) {
            entry.compensation.reset();
        } else if (!(keepMatchingDelays && entry.compensation && entry.compensation->frames() == delay)) {
            entry.compensation = std::make_shared<SourceLatencyDelay>(delay, n);
        }
    }
    return alignment;
}

void SourceAudioUnitRacks::publish() {
    Snapshot next;
    for (const auto& entry : entries_) next.entries.emplace_back(entry->target, entry);
    next.planError = planError_;
    next.sampleRate = sampleRate_;
    next.outputWidth = outputWidth_;
    next.alignmentFrames = alignmentFrames_;
    std::lock_guard guard(snapshotLock_);
    snapshot_ = std::move(next);
}

void SourceAudioUnitRacks::configure(const std::vector<SourceAudioUnitTarget>& targets, double sampleRate,
                                     std::int64_t inputChannels, std::int64_t outputChannels,
                                     bool allowRawSourceConsumers, bool preserveInputFailures) {
    std::lock_guard writers(writers_);
    publication_.store(1);

    struct Previous {
        std::shared_ptr<Entry> entry;
        SourceAudioUnitTarget target;
        bool inputRejected;
    };
    std::vector<Previous> previous;
    double oldRate = 0;
    std::int64_t oldInputWidth = 0;
    {
        std::lock_guard guard(gate_);
        for (const auto& entry : entries_) previous.push_back({entry, entry->target, entry->inputRejected.load()});
        oldRate = sampleRate_;
        oldInputWidth = inputWidth_;
    }

    const bool formatOk = validFormat(sampleRate, inputChannels, outputChannels);
    const bool planOk = validPlan(targets, maximumSources_, inputChannels, outputChannels);
    if (!formatOk || !planOk) {
        const SourceAudioUnitPlanError error(formatOk ? SourceAudioUnitPlanError::Kind::invalidPlan
                                                      : SourceAudioUnitPlanError::Kind::invalidFormat);
        const std::uint64_t rejected =
            interleaved::lowBits(static_cast<std::int64_t>(std::max(previous.size(), targets.size())));
        for (const Previous& old : previous) old.entry->rack->retainStates(retained_);
        activeSources_.store(activeSources_.load() | rejected);
        Entries released;
        {
            std::lock_guard guard(gate_);
            released.swap(entries_);
            planError_ = error.errorDescription();
            rejectedMask_ = rejected;
            sampleRate_ = sampleRate;
            inputWidth_ = inputChannels;
            outputWidth_ = outputChannels;
            outputFaults_.report(physicalOwnership_, 0, physicalOwnership_);
            activeSources_.store(rejected);
            publish();
        }
        previous.clear();
        released.clear();  // racks and plug-ins go here, outside the gate
        throw error;
    }

    // Healthy racks of unchanged sources carry over; every other old rack
    // leaves its plug-in states behind for the racks prepared next.
    std::vector<std::shared_ptr<Entry>> reusable(targets.size());
    if (sampleRate == oldRate && inputChannels == oldInputWidth) {
        for (std::size_t i = 0; i < targets.size(); ++i) {
            const SourceAudioUnitTarget& target = targets[i];
            for (const Previous& old : previous) {
                const bool same = old.target.id == target.id && old.target.ownerIdentity == target.ownerIdentity &&
                                  old.target.inputChannels == target.inputChannels &&
                                  old.target.inserts == target.inserts &&
                                  (!old.inputRejected || preserveInputFailures);
                if (!same || old.entry->latencyError) continue;
                if (!old.entry->rack->errorMessage()) reusable[i] = old.entry;
                break;
            }
        }
    }
    for (const Previous& old : previous) {
        if (std::find(reusable.begin(), reusable.end(), old.entry) == reusable.end()) {
            old.entry->rack->retainStates(retained_);
        }
    }

    std::exception_ptr firstError;
    Entries next;
    std::vector<std::pair<std::shared_ptr<Entry>, std::shared_ptr<Entry>>> carried;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const SourceAudioUnitTarget& target = targets[i];
        std::shared_ptr<Entry> entry;
        if (const auto& old = reusable[i]) {
            entry = makeEntry(target, old->rack, old->storage);
            entry->compensation = old->compensation;
            carried.emplace_back(entry, old);
        } else {
            const auto n = static_cast<std::int64_t>(target.inputChannels.size());
            auto storage = std::make_shared<Storage>();
            storage->count = n * frameCapacity;
            storage->pcm.assign(static_cast<std::size_t>(storage->count), 0.0f);
            entry = makeEntry(target, std::make_shared<AudioUnitRack>(latencyChanges_), std::move(storage));
            try {
                entry->rack->configure({target.ownerIdentity, entry->localChannels, target.inserts}, sampleRate, n,
                                       &retained_);
            } catch (const AudioUnitRackError&) {
                if (!firstError) firstError = std::current_exception();
            }
        }
        next.push_back(std::move(entry));
    }

    bool latencyFailed = false;
    const std::int64_t alignment = align(next, sampleRate, true, latencyFailed);
    if (latencyFailed && !firstError) {
        firstError = std::make_exception_ptr(SourceAudioUnitPlanError(SourceAudioUnitPlanError::Kind::invalidLatency));
    }

    bool resetNeeded = alignment != alignmentFrames_;
    if (!resetNeeded && alignment > 0) {
        resetNeeded = sampleRate != oldRate || next.size() != previous.size();
        for (std::size_t i = 0; !resetNeeded && i < next.size(); ++i) {
            const Entry& now = *next[i];
            const Entry& before = *previous[i].entry;
            resetNeeded = now.target.id != previous[i].target.id ||
                          now.target.ownerIdentity != previous[i].target.ownerIdentity ||
                          now.target.inputChannels != previous[i].target.inputChannels ||
                          now.target.inserts != previous[i].target.inserts ||
                          now.latencyFrames != before.latencyFrames || now.latencyError != before.latencyError;
        }
    }

    const std::uint64_t newSources = interleaved::lowBits(static_cast<std::int64_t>(next.size()));
    activeSources_.store(activeSources_.load() | newSources);
    Entries released;
    {
        std::lock_guard guard(gate_);
        for (auto& [now, before] : carried) {
            now->target.inserts = before->target.inserts;
            now->inputRejected.store(before->inputRejected.load());
            now->reportedFault = before->reportedFault;
            if (now->target.rendererOutput == before->target.rendererOutput) {
                now->rendererRejected = before->rendererRejected;
                now->reportedRendererFault = before->reportedRendererFault;
            }
        }
        released.swap(entries_);
        entries_ = next;
        planError_.reset();
        rejectedMask_ = 0;
        sampleRate_ = sampleRate;
        inputWidth_ = inputChannels;
        outputWidth_ = outputChannels;
        alignmentFrames_ = alignment;
        const std::uint64_t previousOwnership = physicalOwnership_;
        physicalOwnership_ = 0;
        for (const auto& entry : entries_) physicalOwnership_ |= entry->failureMask;

        if (preserveInputFailures) {
            std::uint64_t failed = 0;
            std::uint64_t healthy = 0;
            for (const auto& entry : entries_) {
                if (entry->inputRejected.load() || entry->latencyError || entry->rack->errorMessage()) {
                    entry->reportedFault = true;
                    failed |= entry->failureMask;
                    continue;
                }
                entry->reportedFault = false;
                if (entry->rendererRejected) {
                    failed |= entry->rendererFailureMask;
                    healthy |= entry->failureMask & ~entry->rendererFailureMask;
                } else {
                    healthy |= entry->failureMask;
                }
            }
            outputFaults_.configure(physicalOwnership_, failed, healthy);
        } else {
            outputFaults_.configure(physicalOwnership_);
        }
        const std::uint64_t affected = physicalOwnership_ | previousOwnership;
        if (resetNeeded && affected != 0) outputFaults_.requestHistoryReset(affected);
        activeSources_.store(newSources);
        publish();
    }
    publication_.store(alignment == 0 && allowRawSourceConsumers && !firstError ? 3 : 1);
    previous.clear();
    carried.clear();
    released.clear();
    if (firstError) std::rethrow_exception(firstError);
}

void SourceAudioUnitRacks::refreshLatency(bool resetProcessingHistory) {
    std::lock_guard writers(writers_);
    // Targets are copied under the gate: an editor may remember a state
    // into an entry's target meanwhile.
    Entries current;
    std::vector<SourceAudioUnitTarget> targets;
    double sampleRate = 0;
    {
        std::lock_guard guard(gate_);
        if (planError_) throw SourceAudioUnitPlanError(SourceAudioUnitPlanError::Kind::invalidPlan);
        current = entries_;
        for (const auto& entry : current) targets.push_back(entry->target);
        sampleRate = sampleRate_;
    }
    Entries fresh;
    for (std::size_t i = 0; i < current.size(); ++i) {
        fresh.push_back(makeEntry(targets[i], current[i]->rack, current[i]->storage));
    }
    bool latencyFailed = false;
    const std::int64_t alignment = align(fresh, sampleRate, false, latencyFailed);
    {
        std::lock_guard guard(gate_);
        for (std::size_t i = 0; i < fresh.size(); ++i) {
            Entry& now = *fresh[i];
            const Entry& before = *current[i];
            now.target.inserts = before.target.inserts;
            now.inputRejected.store(before.inputRejected.load());
            now.reportedFault = before.reportedFault;
            now.rendererRejected = before.rendererRejected;
            now.reportedRendererFault = before.reportedRendererFault;
            if (resetProcessingHistory && !before.inputRejected.load()) now.rack->resetProcessingHistory();
        }
        entries_ = fresh;
        alignmentFrames_ = alignment;
        if (alignment > 0) publication_.store(1);
        publish();
    }
    current.clear();
    if (latencyFailed) throw SourceAudioUnitPlanError(SourceAudioUnitPlanError::Kind::invalidLatency);
}

void SourceAudioUnitRacks::clear(bool retainPublication) {
    std::lock_guard writers(writers_);
    if (retainPublication) publication_.store(1);
    Entries released;
    {
        std::lock_guard guard(gate_);
        released.swap(entries_);
        planError_.reset();
        rejectedMask_ = 0;
        physicalOwnership_ = 0;
        alignmentFrames_ = 0;
        inputWidth_ = 0;
        outputWidth_ = 0;
        sampleRate_ = 0;
        outputFaults_.report(0, 0, 0);
        outputFaults_.configure(0);
        activeSources_.store(0);
        publish();
    }
    if (!retainPublication) publication_.store(0);
    for (const auto& entry : released) entry->rack->retainStates(retained_);
    released.clear();
}

std::pair<double, std::int64_t> SourceAudioUnitRacks::preparedFormat() const {
    std::lock_guard guard(snapshotLock_);
    return {snapshot_.sampleRate, snapshot_.outputWidth};
}

std::vector<SourceAudioUnitTarget> SourceAudioUnitRacks::targets() const {
    std::lock_guard guard(snapshotLock_);
    std::vector<SourceAudioUnitTarget> result;
    for (const auto& [target, entry] : snapshot_.entries) result.push_back(target);
    return result;
}

std::map<std::string, std::string> SourceAudioUnitRacks::errors() const {
    Snapshot copy;
    {
        std::lock_guard guard(snapshotLock_);
        copy = snapshot_;
    }
    std::map<std::string, std::string> result;
    if (copy.planError) result.emplace("plan", *copy.planError);
    for (const auto& [target, entry] : copy.entries) {
        if (entry->inputRejected.load()) {
            result.emplace(target.id, kInputRejected);
        } else if (entry->latencyError) {
            result.emplace(target.id, *entry->latencyError);
        } else if (auto message = entry->rack->errorMessage()) {
            result.emplace(target.id, *message);
        }
    }
    return result;
}

std::map<std::string, double> SourceAudioUnitRacks::latencyBySource() const {
    std::lock_guard guard(snapshotLock_);
    std::map<std::string, double> result;
    for (const auto& [target, entry] : snapshot_.entries) result.emplace(target.id, entry->rack->latency());
    return result;
}

std::int64_t SourceAudioUnitRacks::compensationLatencyFrames() const {
    std::lock_guard guard(snapshotLock_);
    return snapshot_.alignmentFrames;
}

std::map<std::string, std::int64_t> SourceAudioUnitRacks::compensationFramesBySource() const {
    std::lock_guard guard(snapshotLock_);
    std::map<std::string, std::int64_t> result;
    for (const auto& [target, entry] : snapshot_.entries) {
        if (entry->latencyError || entry->rack->errorMessage()) continue;
        result.emplace(target.id, entry->compensation ? entry->compensation->frames() : 0);
    }
    return result;
}

std::shared_ptr<platform::AudioUnit> SourceAudioUnitRacks::unit(const std::string& sourceID,
                                                                const std::string& insertID,
                                                                const std::string& ownerIdentity,
                                                                const std::optional<AudioUnitInsert>& expectedInsert) {
    std::lock_guard guard(gate_);
    for (const auto& entry : entries_) {
        if (entry->target.id == sourceID && entry->target.ownerIdentity == ownerIdentity) {
            return entry->rack->unit(insertID, ownerIdentity, expectedInsert);
        }
    }
    return nullptr;
}

bool SourceAudioUnitRacks::rememberState(const std::string& sourceID, const std::string& insertID,
                                         const std::shared_ptr<platform::AudioUnit>& unit,
                                         const std::optional<platform::Bytes>& state,
                                         const std::string& ownerIdentity, const AudioUnitInsert& expectedInsert) {
    std::lock_guard guard(gate_);
    auto entry = std::find_if(entries_.begin(), entries_.end(), [&](const auto& candidate) {
        return candidate->target.id == sourceID && candidate->target.ownerIdentity == ownerIdentity;
    });
    if (entry == entries_.end()) return false;
    auto& inserts = (*entry)->target.inserts;
    auto insert = std::find_if(inserts.begin(), inserts.end(),
                               [&](const AudioUnitInsert& candidate) { return candidate.id == insertID; });
    if (insert == inserts.end() || !(*insert == expectedInsert)) return false;
    if (!(*entry)->rack->rememberState(insertID, unit, state, ownerIdentity, expectedInsert)) return false;
    insert->state = state;
    publish();
    return true;
}

}  // namespace zevro
