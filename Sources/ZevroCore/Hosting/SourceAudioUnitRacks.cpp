/*
 * Validates a plan of source targets against the device format and builds one AudioUnitRack per
 * source, each with its own PCM storage. It delays every healthy source to the largest plug-in
 * latency and publishes the result through `set_`. Control calls hold the writer lock for their
 * whole run, snapshot the plan in force under the gate, build a new plan and hand it to `adopt`,
 * whose callback reconfigures `outputFaults_`. Racks that are released or replaced leave their
 * plug-in states in `retained_`, so racks prepared later for the same owner and insert resume
 * them. Read accessors go through `set_.view()`.
 */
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

// Reported by errors() for any source whose input was flagged as rejected; it takes precedence
// over latency and rack errors.
constexpr const char* kInputRejected = "Source input or contribution rejected; reprepare required.";
// validTarget refuses a source with more than this many inserts.
constexpr std::size_t kMaximumInserts = 4;

// Folds a channel list into one mask; repeated channels set the same bit, so the mask records
// which outputs a source owns, not how many times.
std::uint64_t channelBits(const std::vector<std::int64_t>& channels) {
    std::uint64_t bits = 0;
    for (const std::int64_t c : channels) bits |= interleaved::channelBit(c);
    return bits;
}

// True for an empty list; otherwise every channel must lie in [0, limit).
bool allInside(const std::vector<std::int64_t>& channels, std::int64_t limit) {
    return std::all_of(channels.begin(), channels.end(), [&](std::int64_t c) { return c >= 0 && c < limit; });
}

// Compares set size with list size, e.g. {2, 5, 2} yields a set of 2 against 3 entries, so the
// list is not distinct.
bool allDistinct(const std::vector<std::int64_t>& channels) {
    std::set<std::int64_t> seen(channels.begin(), channels.end());
    return seen.size() == channels.size();
}

// An empty failure list falls back to the renderer's own channels, so a renderer always owns at
// least its outputs when it fails.
const std::vector<std::int64_t>& rendererFailureChannels(const SourceAudioUnitRendererOutput& output) {
    return output.failureOutputChannels.empty() ? output.channels : output.failureOutputChannels;
}

// For example, 48000 Hz with 2 inputs and 8 outputs passes, while NaN, 4000 Hz or 65 outputs fail.
bool validFormat(double sampleRate, std::int64_t inputs, std::int64_t outputs) {
    return inputs >= 1 && inputs <= 64 && outputs >= 1 && outputs <= 64 && std::isfinite(sampleRate) &&
           sampleRate >= 8000.0 && sampleRate <= 384000.0;
}

// Checks one source on its own. Input channels must fit the device input width. Failure channels
// may be empty but must be distinct. Each send must target a distinct output and carry one finite
// weight per input channel.
bool validTarget(const SourceAudioUnitTarget& target, std::int64_t inputs, std::int64_t outputs) {
    if (target.id.empty() || target.ownerIdentity.empty()) return false;
    if (target.inputChannels.empty() || target.inputChannels.size() > 64) return false;
    if (!allInside(target.inputChannels, inputs)) return false;
    if (!allDistinct(target.failureOutputChannels) || !allInside(target.failureOutputChannels, outputs)) return false;
    if (target.inserts.size() > kMaximumInserts) return false;
    std::set<std::string> insertIDs;
    for (const auto& insert : target.inserts) {
        // Insert ids must be non-empty and unique within the source, since rack lookups and
        // rememberState find inserts by id.
        if (insert.id.empty() || !insertIDs.insert(insert.id).second) return false;
    }
    if (target.sends.size() > 64) return false;
    std::set<std::int64_t> sendChannels;
    for (const auto& send : target.sends) {
        if (!sendChannels.insert(send.outputChannel).second) return false;
        if (send.outputChannel < 0 || send.outputChannel >= outputs) return false;
        // A source reading input channels {0, 3, 7} needs exactly three weights in each send.
        if (send.weights.size() != target.inputChannels.size()) return false;
        if (!std::all_of(send.weights.begin(), send.weights.end(), [](float w) { return std::isfinite(w); })) {
            return false;
        }
    }
    return true;
}

// At most one source may carry a renderer output. That output must have exactly two in-range
// channels, all of them among its failure channels. No send may write to a renderer channel. The
// source count must stay within maximumSources, ids must be unique, and every target must pass
// validTarget.
bool validPlan(const std::vector<SourceAudioUnitTarget>& targets, std::int64_t maximumSources, std::int64_t inputs,
               std::int64_t outputs) {
    std::vector<std::int64_t> rendererChannels;
    const SourceAudioUnitTarget* rendered = nullptr;
    for (const auto& target : targets) {
        if (!target.rendererOutput) continue;
        // A second source with a renderer output refuses the plan.
        if (rendered != nullptr) return false;
        rendered = &target;
        rendererChannels.insert(rendererChannels.end(), target.rendererOutput->channels.begin(),
                                target.rendererOutput->channels.end());
    }
    // Channels come from a single renderer here, so this rejects a pair naming one channel twice,
    // e.g. {3, 3}.
    if (!allDistinct(rendererChannels)) return false;
    if (rendered != nullptr) {
        const SourceAudioUnitRendererOutput& output = *rendered->rendererOutput;
        if (output.channels.size() != 2 || !allInside(output.channels, outputs)) return false;
        const std::vector<std::int64_t>& failure = rendererFailureChannels(output);
        if (!allDistinct(failure) || !allInside(failure, outputs)) return false;
        // With channels {0, 1}, the failure list {0, 1, 4} passes, but {4, 5} fails because the
        // renderer's outputs would not be owned on failure.
        for (const std::int64_t c : output.channels) {
            if (std::find(failure.begin(), failure.end(), c) == failure.end()) return false;
        }
    }
    // Sends and the renderer may never share an output channel.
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

// The accumulator is sized for 64 channels of frameCapacity frames, the widest output validFormat
// admits.
SourceAudioUnitRacks::SourceAudioUnitRacks(std::int64_t maximumSources,
                                           std::shared_ptr<PluginLatencyChanges> latencyChanges)
    : maximumSources_(maximumSources),
      accumulator_(static_cast<std::size_t>(64 * frameCapacity), 0.0),
      latencyChanges_(std::move(latencyChanges)) {
    // Per-source masks such as newSources are 64-bit with one bit per plan position, so more than
    // 64 sources could not be represented.
    if (maximumSources < 1 || maximumSources > 64) {
        std::fputs("fatal: SourceAudioUnitRacks maximumSources outside 1...64\n", stderr);
        std::abort();
    }
}

SourceAudioUnitRacks::~SourceAudioUnitRacks() = default;

// Builds a fresh entry whose rack sees the source's inputs compacted to local channels 0..n−1;
// e.g. inputs {5, 9, 2} become local {0, 1, 2}. Latency and compensation are left for align or the
// caller to fill in.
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
    // The failure mask is the union of renderer failure channels and the source's own failure
    // channels; physicalOwnership is built from these masks.
    entry->failureMask = entry->rendererFailureMask | channelBits(target.failureOutputChannels);
    return entry;
}

// Works in two passes. First it reads each rack's latency as whole frames, skipping racks that
// report an error and marking unconvertible latencies. Then it delays each healthy entry by
// alignment minus its own latency. For example, latencies of 0, 64 and 128 frames with 2 channels
// each give delays of 128, 64 and 0, costing 256, 128 and 0 floats of the shared budget.
// latencyFailed is only ever set, so callers start it false.
std::int64_t SourceAudioUnitRacks::align(const Entries& entries, double sampleRate, bool keepMatchingDelays,
                                         bool& latencyFailed) const {
    const std::string invalidLatency =
        SourceAudioUnitPlanError::description(SourceAudioUnitPlanError::Case::invalidLatency);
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
    // Alignment is taken over entries whose latency converted, including any that later fail the
    // budget check below.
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
        // The comparison is written as a subtraction so that used + need is never formed; an entry
        // over budget gets a latency error and no delay line.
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

void SourceAudioUnitRacks::configure(const std::vector<SourceAudioUnitTarget>& targets, double sampleRate,
                                     std::int64_t inputChannels, std::int64_t outputChannels,
                                     bool allowRawSourceConsumers, bool preserveInputFailures) {
    // Writers stay locked for the whole call, so the plan snapshotted below is still the one in
    // force when adopt runs.
    auto writers = set_.lockWriters();
    set_.publication().store(1);

    struct Previous {
        std::shared_ptr<Entry> entry;
        SourceAudioUnitTarget target;
        bool inputRejected;
    };
    std::vector<Previous> previous;
    Set::Plan old;
    // Snapshots entry targets and input-rejection flags now, because an editor's rememberState may
    // amend targets while this call works.
    set_.underGate([&](const Set::Plan& plan) {
        old = plan;
        for (const auto& entry : plan.entries) previous.push_back({entry, entry->target, entry->inputRejected.load()});
    });

    const bool formatOk = validFormat(sampleRate, inputChannels, outputChannels);
    const bool planOk = validPlan(targets, maximumSources_, inputChannels, outputChannels);
    // A refused plan publishes no entries, only the error, the new format and a rejected mask. The
    // mask covers every position of the larger of the old and new plans, e.g. 3 old and 5 new
    // sources give the low 5 bits. All old racks retain their states before the plan is replaced.
    if (!formatOk || !planOk) {
        // A bad format is reported even when the plan is also invalid.
        const SourceAudioUnitPlanError error(formatOk ? SourceAudioUnitPlanError::Case::invalidPlan
                                                      : SourceAudioUnitPlanError::Case::invalidFormat);
        const std::uint64_t rejected =
            interleaved::lowBits(static_cast<std::int64_t>(std::max(previous.size(), targets.size())));
        for (const Previous& before : previous) before.entry->rack->retainStates(retained_);
        Set::Plan refused;
        refused.error = error.what();
        refused.rate = sampleRate;
        refused.width = outputChannels;
        refused.extras = old.extras;
        refused.extras.inputWidth = inputChannels;
        refused.extras.rejectedSources = rejected;
        // Racks and plug-ins are released with `old`, `previous` and the replaced plan, outside the gate.
        (void)set_.adopt(std::move(refused), rejected, rejected, [&](Set::Plan& next, const Set::Plan&) {
            outputFaults_.report(next.extras.physicalOwnership, 0, next.extras.physicalOwnership);
        });
        throw error;
    }

    // Healthy racks of unchanged sources carry over; every other old rack
    // leaves its plug-in states behind for the racks prepared next.
    std::vector<std::shared_ptr<Entry>> reusable(targets.size());
    // Reuse is possible only when rate and input width are unchanged. A previous source matches on
    // id, owner, input channels and inserts, and must not be input-rejected unless
    // preserveInputFailures is set.
    if (sampleRate == old.rate && inputChannels == old.extras.inputWidth) {
        for (std::size_t i = 0; i < targets.size(); ++i) {
            const SourceAudioUnitTarget& target = targets[i];
            for (const Previous& before : previous) {
                const bool same = before.target.id == target.id &&
                                  before.target.ownerIdentity == target.ownerIdentity &&
                                  before.target.inputChannels == target.inputChannels &&
                                  before.target.inserts == target.inserts &&
                                  (!before.inputRejected || preserveInputFailures);
                // A match with a latency error lets the search continue. The first other match
                // ends it, and its rack is reused only if the rack reports no error.
                if (!same || before.entry->latencyError) continue;
                if (!before.entry->rack->errorMessage()) reusable[i] = before.entry;
                break;
            }
        }
    }
    // Non-reused racks deposit their states before any new rack is configured, so the new racks
    // can take them from retained_ below.
    for (const Previous& before : previous) {
        if (std::find(reusable.begin(), reusable.end(), before.entry) == reusable.end()) {
            before.entry->rack->retainStates(retained_);
        }
    }

    // A rack that fails to configure does not stop the loop: its entry stays in the plan with the
    // failed rack, and only the first error is rethrown after the plan is published.
    std::exception_ptr firstError;
    Entries next;
    std::vector<std::pair<std::shared_ptr<Entry>, std::shared_ptr<Entry>>> carried;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const SourceAudioUnitTarget& target = targets[i];
        std::shared_ptr<Entry> entry;
        if (const auto& reused = reusable[i]) {
            // A carried-over source gets a new entry that shares the old rack, storage and delay
            // line; its mutable flags are copied inside adopt.
            entry = makeEntry(target, reused->rack, reused->storage);
            entry->compensation = reused->compensation;
            carried.emplace_back(entry, reused);
        } else {
            const auto n = static_cast<std::int64_t>(target.inputChannels.size());
            auto storage = std::make_shared<Storage>();
            // Each new source gets zeroed PCM storage of n × frameCapacity floats.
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
        firstError = std::make_exception_ptr(SourceAudioUnitPlanError(SourceAudioUnitPlanError::Case::invalidLatency));
    }

    // A history reset is needed when the alignment changes. If the alignment is unchanged and
    // nonzero, a change of rate or source count also forces one, as does any position whose
    // identity, inserts, latency or latency error differs from the entry that held that index
    // before.
    bool resetNeeded = alignment != old.extras.alignmentFrames;
    if (!resetNeeded && alignment > 0) {
        resetNeeded = sampleRate != old.rate || next.size() != previous.size();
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
    Set::Plan accepted;
    accepted.entries = std::move(next);
    accepted.rate = sampleRate;
    accepted.width = outputChannels;
    accepted.extras.inputWidth = inputChannels;
    accepted.extras.alignmentFrames = alignment;
    // Physical ownership is the union of all sources' failure masks, whether or not their racks
    // are healthy.
    for (const auto& entry : accepted.entries) accepted.extras.physicalOwnership |= entry->failureMask;
    (void)set_.adopt(std::move(accepted), newSources, newSources, [&](Set::Plan& plan, const Set::Plan& inForce) {
        // Copies state that may have changed since the snapshot: inserts amended by rememberState,
        // input rejection and fault flags. Renderer flags carry over only if the renderer output
        // is unchanged.
        for (auto& [now, before] : carried) {
            now->target.inserts = before->target.inserts;
            now->inputRejected.store(before->inputRejected.load());
            now->reportedFault = before->reportedFault;
            if (now->target.rendererOutput == before->target.rendererOutput) {
                now->rendererRejected = before->rendererRejected;
                now->reportedRendererFault = before->reportedRendererFault;
            }
        }
        const std::uint64_t ownership = plan.extras.physicalOwnership;
        // In this mode a source failed by input rejection, latency or rack error marks its whole
        // failure mask failed. A renderer-rejected source fails only its renderer channels and
        // keeps its other channels healthy.
        if (preserveInputFailures) {
            std::uint64_t failed = 0;
            std::uint64_t healthy = 0;
            for (const auto& entry : plan.entries) {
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
            outputFaults_.configure(ownership, failed, healthy);
        } else {
            outputFaults_.configure(ownership);
        }
        // Old ownership is included so outputs dropped by the new plan are reset too.
        const std::uint64_t affected = ownership | inForce.extras.physicalOwnership;
        if (resetNeeded && affected != 0) outputFaults_.requestHistoryReset(affected);
    });
    // Publication ends at 3 only with no alignment delay, raw consumers allowed and no failure;
    // otherwise it stays 1.
    set_.publication().store(alignment == 0 && allowRawSourceConsumers && !firstError ? 3 : 1);
    // Drops this call's references to the replaced entries and plan before any rethrow.
    previous.clear();
    carried.clear();
    old = Set::Plan{};
    if (firstError) std::rethrow_exception(firstError);
}

// Rebuilds every entry around its existing rack and storage so new plug-in latencies take effect
// without re-preparing plug-ins. It throws invalidPlan while a refused plan is in force.
void SourceAudioUnitRacks::refreshLatency(bool resetProcessingHistory) {
    auto writers = set_.lockWriters();
    // Targets are copied under the gate: an editor may remember a state
    // into an entry's target meanwhile.
    Set::Plan current;
    std::vector<SourceAudioUnitTarget> targets;
    const bool refused = set_.underGate([&](const Set::Plan& plan) {
        if (plan.error) return true;
        current = plan;
        for (const auto& entry : plan.entries) targets.push_back(entry->target);
        return false;
    });
    if (refused) throw SourceAudioUnitPlanError(SourceAudioUnitPlanError::Case::invalidPlan);
    Set::Plan fresh = current;
    fresh.entries.clear();
    for (std::size_t i = 0; i < current.entries.size(); ++i) {
        fresh.entries.push_back(makeEntry(targets[i], current.entries[i]->rack, current.entries[i]->storage));
    }
    bool latencyFailed = false;
    // Passing false gives every nonzero delay a fresh delay line, discarding buffered compensation
    // samples.
    const std::int64_t alignment = align(fresh.entries, current.rate, false, latencyFailed);
    fresh.extras.alignmentFrames = alignment;
    (void)set_.adopt(std::move(fresh), 0, std::nullopt, [&](Set::Plan& plan, const Set::Plan& inForce) {
        // The plan in force is the one read above: writers are held.
        for (std::size_t i = 0; i < plan.entries.size(); ++i) {
            Entry& now = *plan.entries[i];
            const Entry& before = *inForce.entries[i];
            now.target.inserts = before.target.inserts;
            now.inputRejected.store(before.inputRejected.load());
            now.reportedFault = before.reportedFault;
            now.rendererRejected = before.rendererRejected;
            now.reportedRendererFault = before.reportedRendererFault;
            // When asked, processing history is reset for sources whose input is not rejected.
            if (resetProcessingHistory && !before.inputRejected.load()) now.rack->resetProcessingHistory();
        }
        // Any nonzero alignment drops publication to 1.
        if (alignment > 0) set_.publication().store(1);
    });
    current = Set::Plan{};
    // A latency failure is thrown only after the plan, with failing entries marked, has been
    // published.
    if (latencyFailed) throw SourceAudioUnitPlanError(SourceAudioUnitPlanError::Case::invalidLatency);
}

// Adopts an empty plan and zeroes fault tracking. Publication is set to 1 first when retained,
// otherwise cleared to 0 after the swap. Released racks retain their states after the plan is
// replaced.
void SourceAudioUnitRacks::clear(bool retainPublication) {
    auto writers = set_.lockWriters();
    if (retainPublication) set_.publication().store(1);
    Set::Plan released = set_.adopt(Set::Plan{}, 0, 0, [&](Set::Plan&, const Set::Plan&) {
        outputFaults_.report(0, 0, 0);
        outputFaults_.configure(0);
    });
    if (!retainPublication) set_.publication().store(0);
    for (const auto& entry : released.entries) entry->rack->retainStates(retained_);
}

// After a refused plan this reports the refused rate and width.
std::pair<double, std::int64_t> SourceAudioUnitRacks::preparedFormat() const {
    const auto view = set_.view();
    return {view->plan.rate, view->plan.width};
}

std::vector<SourceAudioUnitTarget> SourceAudioUnitRacks::targets() const { return set_.view()->targets; }

// Holds at most one message per source: input rejection wins over a latency error, which wins over
// a rack error. A refused plan adds the "plan" key.
std::map<std::string, std::string> SourceAudioUnitRacks::errors() const {
    const auto view = set_.view();
    std::map<std::string, std::string> result;
    if (view->plan.error) result.emplace("plan", *view->plan.error);
    for (std::size_t i = 0; i < view->targets.size(); ++i) {
        const Entry& entry = *view->plan.entries[i];
        const std::string& id = view->targets[i].id;
        if (entry.inputRejected.load()) {
            result.emplace(id, kInputRejected);
        } else if (entry.latencyError) {
            result.emplace(id, *entry.latencyError);
        } else if (auto message = entry.rack->errorMessage()) {
            result.emplace(id, *message);
        }
    }
    return result;
}

// Reports each rack's raw latency, including racks that have failed.
std::map<std::string, double> SourceAudioUnitRacks::latencyBySource() const {
    const auto view = set_.view();
    std::map<std::string, double> result;
    for (std::size_t i = 0; i < view->targets.size(); ++i) {
        result.emplace(view->targets[i].id, view->plan.entries[i]->rack->latency());
    }
    return result;
}

std::int64_t SourceAudioUnitRacks::compensationLatencyFrames() const {
    return set_.view()->plan.extras.alignmentFrames;
}

// Omits failed sources; the slowest healthy sources report 0 because they have no delay line.
std::map<std::string, std::int64_t> SourceAudioUnitRacks::compensationFramesBySource() const {
    const auto view = set_.view();
    std::map<std::string, std::int64_t> result;
    for (std::size_t i = 0; i < view->targets.size(); ++i) {
        const Entry& entry = *view->plan.entries[i];
        if (entry.latencyError || entry.rack->errorMessage()) continue;
        result.emplace(view->targets[i].id, entry.compensation ? entry.compensation->frames() : 0);
    }
    return result;
}

// Both the source id and the owner must match; the rack then checks the insert id and the expected
// insert.
std::shared_ptr<platform::AudioUnit> SourceAudioUnitRacks::unit(const std::string& sourceID,
                                                                const std::string& insertID,
                                                                const std::string& ownerIdentity,
                                                                const std::optional<AudioUnitInsert>& expectedInsert) {
    const auto view = set_.view();
    for (std::size_t i = 0; i < view->targets.size(); ++i) {
        if (view->targets[i].id == sourceID && view->targets[i].ownerIdentity == ownerIdentity) {
            return view->plan.entries[i]->rack->unit(insertID, ownerIdentity, expectedInsert);
        }
    }
    return nullptr;
}

// Records the state only if the source's insert still equals expectedInsert and the rack accepts
// it. The updated insert is what configure and refreshLatency copy into their next entries.
bool SourceAudioUnitRacks::rememberState(const std::string& sourceID, const std::string& insertID,
                                         const std::shared_ptr<platform::AudioUnit>& unit,
                                         const std::optional<platform::Bytes>& state,
                                         const std::string& ownerIdentity, const AudioUnitInsert& expectedInsert) {
    return set_.amend([&](Set::Plan& plan) {
        auto entry = std::find_if(plan.entries.begin(), plan.entries.end(), [&](const auto& candidate) {
            return candidate->target.id == sourceID && candidate->target.ownerIdentity == ownerIdentity;
        });
        if (entry == plan.entries.end()) return false;
        auto& inserts = (*entry)->target.inserts;
        auto insert = std::find_if(inserts.begin(), inserts.end(),
                                   [&](const AudioUnitInsert& candidate) { return candidate.id == insertID; });
        if (insert == inserts.end() || !(*insert == expectedInsert)) return false;
        if (!(*entry)->rack->rememberState(insertID, unit, state, ownerIdentity, expectedInsert)) return false;
        insert->state = state;
        return true;
    });
}

}  // namespace zevro
