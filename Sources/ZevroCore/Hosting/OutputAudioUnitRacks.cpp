/*
 * Keeps one AudioUnitRack per output target over a shared interleaved buffer, and swaps whole
 * plans through a TargetSet. configure validates a plan, carries healthy unchanged racks over, and
 * prepares the rest aside using retained plug-in states before it adopts the new plan. A refused
 * plan is adopted too: it holds the old and new channels silent, and then configure throws.
 * processOutcome runs on the audio thread without waiting, and it zeroes and reports the channels
 * it cannot process. Pollers read a published view, edits go through amend, and writers serialize
 * through lockWriters.
 */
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

// Both limits are inclusive, so 64 channels and 384000 Hz pass while 65 channels fail. isfinite
// rejects NaN and infinity before the range tests run.
bool validFormat(double sampleRate, std::int64_t outputChannels) {
    return outputChannels >= 1 && outputChannels <= 64 && std::isfinite(sampleRate) && sampleRate >= 8000.0 &&
           sampleRate <= 384000.0;
}

// ORs interleaved::channelBit of each channel into one mask. Duplicate channels collapse into a
// single bit, and an empty list gives 0.
std::uint64_t channelBits(const std::vector<std::int64_t>& channels) {
    std::uint64_t bits = 0;
    for (const std::int64_t c : channels) bits |= interleaved::channelBit(c);
    return bits;
}

}  // namespace

OutputAudioUnitRacks::OutputAudioUnitRacks(std::int64_t maximumTargets,
                                           std::shared_ptr<PluginLatencyChanges> latencyChanges)
    : maximumTargets_(maximumTargets), latencyChanges_(std::move(latencyChanges)) {
    // The bound is checked after the members are initialized. A value outside 1...64 ends the
    // process instead of throwing.
    if (maximumTargets < 1 || maximumTargets > 64) {
        std::fputs("fatal: OutputAudioUnitRacks maximumTargets outside 1...64\n", stderr);
        std::abort();
    }
}

OutputAudioUnitRacks::~OutputAudioUnitRacks() = default;

// Checks, in order: the target count against maximumTargets_, unique IDs, and that primaryID (when
// given) names one of them. It then checks each target for a non-empty id and owner and 1 to 64
// channels. Finally it checks each channel against 0 to outputChannels-1 and against every earlier
// target's channels.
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
            // used spans all targets, so this one insert both bounds each channel and keeps
            // targets disjoint. Targets on {0,1} and {1,2} fail at channel 1 of the second.
            if (c < 0 || c >= outputChannels || !used.insert(c).second) return false;
        }
    }
    return true;
}

void OutputAudioUnitRacks::configure(const std::vector<OutputAudioUnitTarget>& targets, double sampleRate,
                                     std::int64_t outputChannels, const std::optional<std::string>& primaryID,
                                     std::uint64_t forceResetChannels) {
    // The writers' lock is held for the whole call, so configure, clear and resetProcessingHistory
    // never interleave.
    auto writers = set_.lockWriters();
    // Publication is raised before validation, so even a refused plan makes isAuthoritative true.
    set_.publication().store(1);

    // Targets are copied under the gate: an editor may remember a state
    // into an entry's target while this call compares them.
    Set::Plan old;
    std::vector<OutputAudioUnitTarget> oldTargets;
    set_.underGate([&](const Set::Plan& plan) {
        old = plan;
        for (const auto& entry : plan.entries) oldTargets.push_back(entry->target);
    });

    const bool formatOk = validFormat(sampleRate, outputChannels);
    // formatOk is tested first, so a bad format is reported as invalidFormat even when the targets
    // are also invalid.
    if (!formatOk || !validPlan(targets, outputChannels, primaryID)) {
        const OutputAudioUnitPlanError error(formatOk ? OutputAudioUnitPlanError::Case::invalidPlan
                                                      : OutputAudioUnitPlanError::Case::invalidFormat);
        // The silence mask joins the previous refusal's silent channels with every old target's
        // channels. When the width is positive, it also adds the new targets' channels and then
        // masks by interleaved::lowBits of the width capped at 64.
        std::uint64_t silent = old.silentChannels;
        for (const auto& target : oldTargets) silent |= channelBits(target.channels);
        // Without a usable width the old plan's channels stay held rather than
        // let through unprocessed.
        if (outputChannels > 0) {
            for (const auto& target : targets) silent |= channelBits(target.channels);
            silent &= interleaved::lowBits(std::min<std::int64_t>(outputChannels, 64));
        }
        // Every old rack leaves its plug-in states in retained_ before the plan drops it, so a
        // later valid plan can restore them.
        for (const auto& entry : old.entries) entry->rack->retainStates(retained_);
        // The refused plan has no entries. Rendering it only zeroes silentChannels, and errors()
        // reports its message under the key plan.
        Set::Plan refused;
        refused.silentChannels = silent;
        refused.error = error.what();
        refused.rate = sampleRate;
        refused.width = outputChannels;
        // Racks and plug-ins are released with `old` and the replaced plan, outside the gate.
        (void)set_.adopt(std::move(refused), silent, std::nullopt);
        // The error is thrown only after adoption, so callers see it with the silent plan already
        // in place.
        throw error;
    }

    // Healthy racks of unchanged targets carry over; every other old rack
    // leaves its plug-in states behind for the racks prepared next.
    Set::Plan next;
    next.entries.resize(targets.size());
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const OutputAudioUnitTarget& target = targets[i];
        // A rack is never reused when any of its channels is force-reset or the rate or width
        // changed. Such targets get a fresh rack in the loop below.
        if ((channelBits(target.channels) & forceResetChannels) != 0 || sampleRate != old.rate ||
            outputChannels != old.width) {
            continue;
        }
        // Reuse needs the same id, owner, channels and inserts, plus a rack without an error. The
        // first matching old entry is shared into the new plan, not copied.
        for (std::size_t j = 0; j < old.entries.size(); ++j) {
            const OutputAudioUnitTarget& before = oldTargets[j];
            if (before.id == target.id && before.ownerIdentity == target.ownerIdentity &&
                before.channels == target.channels && before.inserts == target.inserts &&
                !old.entries[j]->rack->errorMessage()) {
                next.entries[i] = old.entries[j];
                break;
            }
        }
    }
    // Old entries that were not carried over hand their states to retained_ before the new racks
    // are configured, so those racks can pick the states up.
    for (const auto& entry : old.entries) {
        if (std::find(next.entries.begin(), next.entries.end(), entry) == next.entries.end()) {
            entry->rack->retainStates(retained_);
        }
    }
    std::optional<AudioUnitRackError> firstError;
    // A rack that fails to configure stays in the plan. Only the first error is kept, and it is
    // thrown after adoption, so the other targets still run.
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (next.entries[i]) continue;
        const OutputAudioUnitTarget& target = targets[i];
        next.entries[i] = std::make_shared<Entry>(Entry{target, std::make_shared<AudioUnitRack>(latencyChanges_)});
        try {
            next.entries[i]->rack->configure({target.ownerIdentity, target.channels, target.inserts}, sampleRate,
                                             outputChannels, &retained_);
        } catch (const AudioUnitRackError& error) {
            if (!firstError) firstError = error;
        }
    }

    // planMask covers every channel of the new targets, including those whose rack failed to
    // configure.
    std::uint64_t planMask = 0;
    for (const auto& target : targets) planMask |= channelBits(target.channels);
    next.rate = sampleRate;
    next.width = outputChannels;
    next.extras.targetID = primaryID;
    (void)set_.adopt(std::move(next), planMask, planMask);
    old = Set::Plan{};  // entries that were not carried over are released here
    if (firstError) throw *firstError;
}

std::uint64_t OutputAudioUnitRacks::processOutcome(float* interleaved, std::int64_t frames,
                                                   std::int64_t channels) noexcept {
    // Returns 0 without touching the buffer for a null pointer, an unacceptable block, or a set
    // that owns no channels.
    if (interleaved == nullptr || !interleaved::acceptableBlock(frames, channels)) return 0;
    const std::uint64_t loaded = set_.ownership().load();
    if (loaded == 0) return 0;
    platform::DenormalGuard denormals;
    std::uint64_t silenced = 0;
    // tryRender does not block. Inside it, the plan's silent channels are zeroed first. Each rack
    // whose gate can be taken then processes in place, and a busy rack's channels are zeroed
    // instead.
    const bool ran = set_.tryRender([&](const Set::Plan& plan) {
        silenced = interleaved::silenceMask(interleaved, frames, channels, plan.silentChannels);
        for (const auto& entry : plan.entries) {
            AudioUnitRack& rack = *entry->rack;
            if (!rack.tryLockGate()) {
                silenced |= interleaved::silenceChannels(interleaved, frames, channels, entry->target.channels);
                continue;
            }
            silenced |= rack.processOutcomeLocked(interleaved, frames, channels);
            rack.unlockGate();
        }
    });
    // When the render slot was not taken, the code zeroes all channels owned before or after the
    // attempt, which covers a plan swapped in between.
    if (!ran) return interleaved::silenceMask(interleaved, frames, channels, loaded | set_.ownership().load());
    return silenced;
}

// Adopting an empty plan takes the old entries out. Their states go to retained_, and the racks
// are released at the reset below while the writers' lock is still held. Ownership drops to 0, so
// processOutcome returns early. Publication is kept only when retainPublication is set.
void OutputAudioUnitRacks::clear(bool retainPublication) {
    auto writers = set_.lockWriters();
    Set::Plan released = set_.adopt(Set::Plan{});
    for (const auto& entry : released.entries) entry->rack->retainStates(retained_);
    released = Set::Plan{};
    set_.ownership().store(0);
    if (!retainPublication) set_.publication().store(0);
}

// A view's targets and plan.entries are read at the same index here and in the pollers below.
std::vector<OutputAudioUnitTarget> OutputAudioUnitRacks::targets() const { return set_.view()->targets; }

std::optional<std::string> OutputAudioUnitRacks::primaryTargetID() const {
    return set_.view()->plan.extras.targetID;
}

std::map<std::string, double> OutputAudioUnitRacks::latencyByTarget() const {
    const auto view = set_.view();
    std::map<std::string, double> result;
    for (std::size_t i = 0; i < view->targets.size(); ++i) {
        result.emplace(view->targets[i].id, view->plan.entries[i]->rack->latency());
    }
    return result;
}

std::map<std::string, std::string> OutputAudioUnitRacks::errors() const {
    const auto view = set_.view();
    std::map<std::string, std::string> result;
    if (view->plan.error) result.emplace("plan", *view->plan.error);
    for (std::size_t i = 0; i < view->targets.size(); ++i) {
        if (auto message = view->plan.entries[i]->rack->errorMessage()) result.emplace(view->targets[i].id, *message);
    }
    return result;
}

// The view is moved into the handle, so the rack stays alive while it is held even if a later plan
// replaces it.
OutputAudioUnitRacks::RackHandle OutputAudioUnitRacks::primaryRack() const {
    auto view = set_.view();
    const std::optional<std::string>& primary = view->plan.extras.targetID;
    if (!primary) return {};
    for (std::size_t i = 0; i < view->targets.size(); ++i) {
        if (view->targets[i].id != *primary) continue;
        AudioUnitRack* rack = view->plan.entries[i]->rack.get();
        if (rack == nullptr) return {};
        return RackHandle(std::move(view), rack);
    }
    return {};
}

// Racks are collected under the gate but reset outside it. The shared_ptr copies keep each rack
// alive for its reset.
void OutputAudioUnitRacks::resetProcessingHistory(std::uint64_t channels) {
    auto writers = set_.lockWriters();
    std::vector<std::shared_ptr<AudioUnitRack>> racks;
    set_.underGate([&](const Set::Plan& plan) {
        for (const auto& entry : plan.entries) {
            // A target is reset when any of its channels is in the mask.
            if (channelBits(entry->target.channels) & channels) racks.push_back(entry->rack);
        }
    });
    for (const auto& rack : racks) rack->resetProcessingHistory();
}

// The owner and the expected insert are compared against the published target here. The rack is
// then asked without an owner, since the owner was already checked.
std::shared_ptr<platform::AudioUnit> OutputAudioUnitRacks::unit(const std::string& targetID,
                                                                const std::string& insertID,
                                                                const std::optional<std::string>& ownerIdentity,
                                                                const std::optional<AudioUnitInsert>& expectedInsert) {
    const auto view = set_.view();
    auto found = std::find_if(view->targets.begin(), view->targets.end(),
                              [&](const OutputAudioUnitTarget& candidate) { return candidate.id == targetID; });
    if (found == view->targets.end()) return nullptr;
    const OutputAudioUnitTarget& target = *found;
    if (ownerIdentity && *ownerIdentity != target.ownerIdentity) return nullptr;
    if (expectedInsert) {
        auto insert = std::find_if(target.inserts.begin(), target.inserts.end(),
                                   [&](const AudioUnitInsert& candidate) { return candidate.id == insertID; });
        // With expectedInsert, the insert must exist and compare equal. Without it, the target's
        // insert list is not consulted here.
        if (insert == target.inserts.end() || !(*insert == *expectedInsert)) return nullptr;
    }
    const auto& rack = view->plan.entries[static_cast<std::size_t>(found - view->targets.begin())]->rack;
    return rack->unit(insertID, std::nullopt, expectedInsert);
}

// Runs inside amend, so the stored insert state changes in the plan itself. The rack records the
// state before the target does, so a rack refusal leaves the target's insert unchanged.
bool OutputAudioUnitRacks::rememberState(const std::string& targetID, const std::string& insertID,
                                         const std::shared_ptr<platform::AudioUnit>& unit,
                                         const std::optional<platform::Bytes>& state,
                                         const std::optional<std::string>& ownerIdentity,
                                         const std::optional<AudioUnitInsert>& expectedInsert) {
    return set_.amend([&](Set::Plan& plan) {
        auto entry = std::find_if(plan.entries.begin(), plan.entries.end(),
                                  [&](const auto& candidate) { return candidate->target.id == targetID; });
        if (entry == plan.entries.end() || unit == nullptr) return false;
        OutputAudioUnitTarget& target = (*entry)->target;
        if (ownerIdentity && *ownerIdentity != target.ownerIdentity) return false;
        // The unit must be the instance this rack currently holds for the insert, so a unit from a
        // replaced rack is rejected.
        if ((*entry)->rack->unit(insertID) != unit) return false;
        auto insert = std::find_if(target.inserts.begin(), target.inserts.end(),
                                   [&](const AudioUnitInsert& candidate) { return candidate.id == insertID; });
        if (insert == target.inserts.end()) return false;
        if (expectedInsert && !(*insert == *expectedInsert)) return false;
        if (!(*entry)->rack->rememberState(insertID, unit, state)) return false;
        insert->state = state;
        return true;
    });
}

}  // namespace zevro
