/*
 * Keeps every output branch aligned to the slowest one by delaying each branch by the difference
 * between the largest latency and its own. configure works on the control thread: it checks the
 * format and the channel layout, turns each target's latency into whole frames, gives each branch
 * a delay line, and hands an unchanged branch's line on to the new entry so its history survives.
 * It then publishes the plan through set_. processOutcome runs on the render thread under the
 * gate. It gathers each branch's channels into scratch, delays them and scatters them back, and
 * silences any branch it cannot align. The channels of a skipped pass are recorded in invalidated_
 * so the next pass restarts their history.
 */
#include "ZevroCore/DSP/OutputLatencyCompensation.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <set>

#include "Platform/RealTime/DenormalGuard.h"
#include "ZevroCore/DSP/InterleavedChannels.h"
#include "ZevroCore/DSP/SampleChecks.h"
#include "ZevroCore/Hosting/SourceLatencyCompensation.h"
#include "ZevroCore/Hosting/SourceLatencyDelay.h"
#include "ZevroCore/DSP/StageFormat.h"

namespace zevro {

// Values outside the enum fall through the switch and get the empty string.
const char* describe(OutputLatencyPlanErrorCase which) noexcept {
    switch (which) {
    case OutputLatencyPlanErrorCase::invalidPlan:
        return "Output latency branches require unique owners and nonoverlapping physical channels.";
    case OutputLatencyPlanErrorCase::invalidFormat:
        return "Output latency preparation requires 1–64 channels and a finite 8–384 kHz clock.";
    case OutputLatencyPlanErrorCase::invalidLatency:
        return "Output latency must be finite whole samples within the compensation storage budget.";
    }
    return "";
}

/// A delay and its gather/scatter scratch; handed from entry to entry while
/// a branch's compensation is unchanged, so its history survives.
struct OutputLatencyCompensation::DelayLine {
    SourceLatencyDelay delay;
    // Holds up to chunkFrames frames of the branch's channels, interleaved in branch order;
    // processOutcome gathers into it, delays it in place and scatters it back.
    std::vector<float> storage;

    DelayLine(std::int64_t frames, std::int64_t channels)
        : delay(frames, channels), storage(static_cast<std::size_t>(channels) * chunkFrames, 0.0f) {}
};

struct OutputLatencyCompensation::Entry {
    OutputLatencyTarget target;
    std::int64_t latencyFrames = 0;
    // Shared so the next plan's entry can take the same line while the old plan is still
    // published.
    std::shared_ptr<DelayLine> line;
    std::uint64_t mask = 0;
    // Set when the latency is refused; such an entry has no line and is silenced on every pass.
    std::optional<std::string> error;
    /// Written by the render thread under the gate; pollers read it without.
    std::atomic<bool> inputRejected{false};

    // An entry without a line has zero compensation and no history to drop.
    void restart() noexcept {
        if (line) line->delay.invalidateHistory();
    }
};

namespace {

std::uint64_t maskOf(const std::vector<std::int64_t>& channels) noexcept {
    std::uint64_t mask = 0;
    for (std::int64_t c : channels) mask |= interleaved::channelBit(c);
    return mask;
}

// The intrinsic latency is usable only when it was measured at the current rate, or when it is
// zero and has no rate; at 48 kHz an intrinsic rate of 44.1 kHz refuses the target whatever its
// latency. The intrinsic part, the processing part and the total are each converted, and the
// target is refused if any conversion fails or the total rounds below the intrinsic part.
std::optional<std::int64_t> latencyFrames(const OutputLatencyTarget& t, double rate) {
    const bool intrinsicKnown = t.intrinsicSampleRate ? *t.intrinsicSampleRate == rate
                                                      : t.intrinsicLatencySeconds == 0.0;
    if (!intrinsicKnown) return std::nullopt;
    const auto intrinsic = SourceLatencyCompensation::frames(t.intrinsicLatencySeconds, rate);
    const auto processing = SourceLatencyCompensation::frames(t.latencySeconds - t.intrinsicLatencySeconds, rate);
    const auto total = SourceLatencyCompensation::frames(t.latencySeconds, rate);
    if (!intrinsic || !processing || !total || *total < *intrinsic) return std::nullopt;
    return total;
}

}  // namespace

OutputLatencyCompensation::OutputLatencyCompensation() = default;
OutputLatencyCompensation::~OutputLatencyCompensation() = default;

std::uint64_t OutputLatencyCompensation::configure(const std::vector<OutputLatencyTarget>& targets,
                                                   double sampleRate, std::int64_t outputChannels,
                                                   std::uint64_t forceResetChannels,
                                                   const std::function<void(std::uint64_t)>& beforePublication) {
    // The writer lock is held for the whole call, so concurrent configure and clear calls cannot
    // interleave their snapshots and adoptions.
    auto writers = set_.lockWriters();
    Set::Plan current;
    std::vector<bool> currentRejected;
    // The current plan and each entry's rejection flag are copied together under the gate, so the
    // matching below works on one consistent state.
    set_.underGate([&](const Set::Plan& plan) {
        current = plan;
        for (const auto& e : plan.entries) currentRejected.push_back(e->inputRejected.load());
    });

    const bool formatValid = isSupportedPlanFormat(sampleRate, outputChannels);
    // At most 64 targets; each needs a non-empty unique id, a non-empty owner and 1 to 64
    // channels; every channel must lie in range and belong to only one target across the whole
    // list.
    auto planValid = [&] {
        if (targets.size() > 64) return false;
        std::set<std::string> ids;
        std::set<std::int64_t> used;
        for (const OutputLatencyTarget& t : targets) {
            if (t.id.empty() || t.ownerIdentity.empty() || !ids.insert(t.id).second) return false;
            if (t.channels.empty() || t.channels.size() > 64) return false;
            for (std::int64_t c : t.channels) {
                if (c < 0 || c >= outputChannels || !used.insert(c).second) return false;
            }
        }
        return true;
    };
    // These are the channels whose alignment can be disturbed by this call, whichever way it ends.
    std::uint64_t involved = current.silentChannels;  // old entries, new targets and silent channels
    for (const auto& e : current.entries) involved |= e->mask;
    for (const OutputLatencyTarget& t : targets) involved |= maskOf(t.channels);

    // A refused preparation publishes a plan that owns and silences every involved channel and
    // carries the error, so nothing misaligned plays. When both checks fail, the format error is
    // reported.
    if (!formatValid || !planValid()) {
        const auto failure = formatValid ? OutputLatencyPlanError::Case::invalidPlan
                                         : OutputLatencyPlanError::Case::invalidFormat;
        if (beforePublication) beforePublication(involved);
        Set::Plan refused;
        refused.silentChannels = involved;
        refused.error = OutputLatencyPlanError::description(failure);
        refused.rate = sampleRate;
        refused.width = outputChannels;
        refused.extras.changedChannels = involved;
        (void)set_.adopt(std::move(refused), involved, involved);
        throw OutputLatencyPlanError(failure);
    }

    // Targets whose latency cannot be converted do not count towards the maximum.
    std::vector<std::optional<std::int64_t>> frames;
    std::int64_t maximum = 0;
    for (const OutputLatencyTarget& t : targets) {
        frames.push_back(latencyFrames(t, sampleRate));
        if (frames.back()) maximum = std::max(maximum, *frames.back());
    }

    bool latencyRefused = false;
    std::int64_t budgetUsed = 0;
    Set::Plan next;
    std::vector<std::pair<std::shared_ptr<Entry>, std::shared_ptr<Entry>>> handOver;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const OutputLatencyTarget& t = targets[i];
        auto entry = std::make_shared<Entry>();
        entry->target = t;
        entry->mask = maskOf(t.channels);
        const std::int64_t width = static_cast<std::int64_t>(t.channels.size());
        // With branches at 100 and 40 frames the maximum is 100, so they get 0 and 60 frames of
        // delay; a stereo branch delayed by 60 frames needs 120 floats of the budget.
        const std::int64_t compensation = frames[i] ? maximum - *frames[i] : 0;
        const std::int64_t need = compensation * width;
        // A refused target stays in the plan with an error so its channels are silenced. The
        // budget is spent in list order, so a later target can be refused even though earlier ones
        // fit.
        if (!frames[i] || need > SourceLatencyCompensation::storageBudgetFloats - budgetUsed) {
            entry->latencyFrames = frames[i].value_or(0);
            entry->error = OutputLatencyPlanError::description(OutputLatencyPlanError::Case::invalidLatency);
            latencyRefused = true;
            next.entries.push_back(std::move(entry));
            continue;
        }
        budgetUsed += need;
        entry->latencyFrames = *frames[i];

        // Only an old entry with an identical target, no rejected input and no error may pass on
        // its line; the first such entry is taken.
        std::shared_ptr<Entry> match;
        for (std::size_t s = 0; s < current.entries.size(); ++s) {
            if (current.entries[s]->target == t && !currentRejected[s] && !current.entries[s]->error) {
                match = current.entries[s];
                break;
            }
        }
        // A change of rate or width, or a forced reset on any of the branch's channels, drops the
        // old history.
        const bool keepable = match && sampleRate == current.rate && outputChannels == current.width &&
                              (entry->mask & forceResetChannels) == 0;
        // The line is reused only when its length equals the new compensation. A branch with zero
        // compensation and no line still hands over, so that its rejection flag carries on.
        if (keepable && compensation >= 1 && match->line && match->line->delay.frames() == compensation) {
            entry->line = match->line;
            handOver.emplace_back(entry, match);
        } else if (keepable && compensation == 0 && !match->line) {
            handOver.emplace_back(entry, match);
        } else if (compensation >= 1) {
            entry->line = std::make_shared<DelayLine>(compensation, width);
        }
        next.entries.push_back(std::move(entry));
    }

    const std::int64_t previousMaximum = current.extras.maximumFrames;
    bool timingChanged;
    // Timing counts as changed when the maximum moves, or when the rate or width changes. When the
    // maximum is zero nothing is delayed, so nothing changed. Otherwise any target that differs,
    // or a change in the list's length or order, counts.
    if (maximum != previousMaximum) {
        timingChanged = true;
    } else if (maximum == 0) {
        timingChanged = false;
    } else if (sampleRate != current.rate || outputChannels != current.width) {
        timingChanged = true;
    } else {
        timingChanged = current.entries.size() != targets.size();
        for (std::size_t i = 0; !timingChanged && i < targets.size(); ++i) {
            timingChanged = !(current.entries[i]->target == targets[i]);
        }
    }
    // The callback is told about the involved channels before the new alignment is published, and
    // only when timing changed.
    if (timingChanged && beforePublication) beforePublication(involved);

    std::uint64_t newMask = 0;
    // Refused entries are included, so their channels stay owned and are silenced.
    for (const auto& e : next.entries) newMask |= e->mask;
    next.rate = sampleRate;
    next.width = outputChannels;
    next.extras.maximumFrames = maximum;
    next.extras.changedChannels = timingChanged ? involved : 0;
    (void)set_.adopt(std::move(next), newMask, newMask, [&](Set::Plan&, const Set::Plan&) {
        // The rejection flag is read again at adoption, so a rejection the render thread records
        // after the snapshot still carries over.
        for (auto& [fresh, old] : handOver) fresh->inputRejected.store(old->inputRejected.load());
    });
    // The replaced entries go with `current` and `handOver`, outside the gate.

    if (latencyRefused) throw OutputLatencyPlanError(OutputLatencyPlanError::Case::invalidLatency);
    return timingChanged ? involved : 0;
}

// Publishes an empty plan that owns no channels, so later passes return at once.
void OutputLatencyCompensation::clear() {
    auto writers = set_.lockWriters();
    (void)set_.adopt(Set::Plan{}, 0, 0);
}

std::uint64_t OutputLatencyCompensation::processOutcome(float* interleaved, std::int64_t frames, std::int64_t channels,
                                                        std::optional<std::int64_t> capacity,
                                                        std::uint64_t upstreamCUT) noexcept {
    const std::uint64_t owned = set_.ownership().load();
    // With no owned channels there is nothing to align or silence.
    if (owned == 0) return 0;
    // `invalidated` has one writer, this thread: a plain load, OR and store.
    if (interleaved == nullptr || channels < 1 || channels > 64 || !interleaved::acceptableBlock(frames, channels) ||
        (capacity && *capacity < frames * channels)) {
        invalidated_.store(invalidated_.load() | owned);
        return owned;
    }
    platform::DenormalGuard denormals;
    std::uint64_t result = 0;
    const bool ran = set_.tryRender([&](const Set::Plan& plan) {
        // The pending restarts are taken and cleared in one pass; any entry that overlaps them
        // drops its delay history before it processes.
        const std::uint64_t restart = invalidated_.load();
        invalidated_.store(0);
        interleaved::silenceMask(interleaved, frames, channels, plan.silentChannels);
        result = plan.silentChannels;
        for (const auto& entryPtr : plan.entries) {
            Entry& entry = *entryPtr;
            if ((entry.mask & restart) != 0) entry.restart();
            auto silenceEntry = [&] {
                entry.restart();
                interleaved::silenceChannels(interleaved, frames, channels, entry.target.channels);
                result |= entry.mask;
            };
            // A refused latency, rejected input, a buffer width that differs from the prepared
            // one, or an upstream cut on any of the branch's channels silences the whole branch.
            if (entry.error || entry.inputRejected.load(std::memory_order_relaxed) || channels != plan.width ||
                (entry.mask & upstreamCUT) != 0) {
                silenceEntry();
                continue;
            }
            // A branch with zero compensation is the slowest one; its audio already lines up.
            if (!entry.line) continue;
            const std::size_t width = entry.target.channels.size();
            float* storage = entry.line->storage.data();
            // Blocks larger than the scratch are done in pieces: 10000 frames run as 4096, 4096
            // and 1808.
            for (std::int64_t start = 0; start < frames; start += chunkFrames) {
                const std::int64_t chunk = std::min(chunkFrames, frames - start);
                for (std::int64_t f = 0; f < chunk; ++f) {
                    const float* frame = interleaved + static_cast<std::size_t>(start + f) * channels;
                    for (std::size_t c = 0; c < width; ++c) {
                        storage[static_cast<std::size_t>(f) * width + c] = frame[entry.target.channels[c]];
                    }
                }
                // A non-finite sample sets a flag that stays set; configure will not reuse such an
                // entry. The branch's channels are then silenced for the whole block, chunks
                // already delayed included.
                if (!allFinite(storage, chunk * static_cast<std::int64_t>(width))) {
                    entry.inputRejected.store(true, std::memory_order_relaxed);
                    silenceEntry();
                    break;
                }
                entry.line->delay.process(storage, chunk);
                for (std::int64_t f = 0; f < chunk; ++f) {
                    float* frame = interleaved + static_cast<std::size_t>(start + f) * channels;
                    for (std::size_t c = 0; c < width; ++c) {
                        frame[entry.target.channels[c]] = storage[static_cast<std::size_t>(f) * width + c];
                    }
                }
            }
        }
    });
    // A busy gate means this pass aligned nothing, so every claimed channel is silenced, returned,
    // and marked to restart.
    if (!ran) {
        const std::uint64_t claimed = set_.ownership().load();
        invalidated_.store(invalidated_.load() | claimed);
        interleaved::silenceMask(interleaved, frames, channels, claimed);
        return claimed;
    }
    return result;
}

std::vector<OutputLatencyTarget> OutputLatencyCompensation::targets() const {
    return set_.view()->targets;
}

std::pair<double, std::int64_t> OutputLatencyCompensation::preparedFormat() const {
    const auto view = set_.view();
    return {view->plan.rate, view->plan.width};
}

std::int64_t OutputLatencyCompensation::maximumLatencyFrames() const {
    return set_.view()->plan.extras.maximumFrames;
}

std::uint64_t OutputLatencyCompensation::timingChangedChannels() const {
    return set_.view()->plan.extras.changedChannels;
}

// Refused entries are left out; a branch without a line reports zero frames.
std::map<std::string, std::int64_t> OutputLatencyCompensation::compensationFramesByTarget() const {
    const auto view = set_.view();
    std::map<std::string, std::int64_t> out;
    for (const auto& e : view->plan.entries) {
        if (e->error) continue;
        out[e->target.id] = e->line ? e->line->delay.frames() : 0;
    }
    return out;
}

// The plan-level error is stored under the key "plan". For an entry, rejected input is reported in
// place of its latency error.
std::map<std::string, std::string> OutputLatencyCompensation::errors() const {
    const auto view = set_.view();
    std::map<std::string, std::string> out;
    if (view->plan.error) out["plan"] = *view->plan.error;
    for (const auto& e : view->plan.entries) {
        if (e->inputRejected.load(std::memory_order_relaxed)) {
            out[e->target.id] = inputRejectedText;
        } else if (e->error) {
            out[e->target.id] = *e->error;
        }
    }
    return out;
}

}  // namespace zevro
