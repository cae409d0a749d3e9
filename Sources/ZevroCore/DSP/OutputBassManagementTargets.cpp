/*
 * Keeps one validated bass-management plan for several outputs sharing an interleaved buffer and
 * applies it on the audio thread. configure derives each target's channels and checks the plan as
 * a whole. A refused plan only silences channels and is followed by a throw; an accepted one
 * builds entries, reusing an unchanged target's Entry together with its processor state.
 * processOutcome runs the current plan through the set's render gate, and silences every owned
 * channel when the gate isn't entered.
 */
#include "ZevroCore/DSP/OutputBassManagementTargets.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "Platform/RealTime/DenormalGuard.h"
#include "ZevroCore/DSP/InterleavedChannels.h"
#include "ZevroCore/DSP/BassManagementProcessor.h"
#include "ZevroCore/DSP/StageFormat.h"

namespace zevro {

namespace {

std::uint64_t bitsOf(const std::vector<std::int64_t>& channels) noexcept {
    std::uint64_t mask = 0;
    for (std::int64_t c : channels) mask |= interleaved::channelBit(c);
    return mask;
}


}  // namespace

std::vector<std::int64_t> OutputBassManagementTarget::channels() const {
    std::vector<std::int64_t> out;
    for (const BMChannelEntry& entry : configuration.channels) out.push_back(entry.outCh);
    for (const BMSubConfig& sub : configuration.subs) {
        // A negative outCh marks an unassigned Sub; validation accepts only -1 as such.
        if (sub.outCh < 0) continue;
        // A Sub on a channel the configuration marks LFE is already listed with the channel
        // entries. With entries 0, 1 and LFE 3, a Sub on 3 gives {0, 1, 3}; a Sub on 4 gives {0,
        // 1, 3, 4}.
        const bool onLFE = std::any_of(configuration.channels.begin(), configuration.channels.end(),
                                       [&](const BMChannelEntry& e) { return e.cfg.isLFE && e.outCh == sub.outCh; });
        if (!onLFE) out.push_back(sub.outCh);
    }
    return out;
}

const char* describe(OutputBassManagementPlanErrorCase which) noexcept {
    switch (which) {
    case OutputBassManagementPlanErrorCase::invalidFormat:
        return "BM preparation requires 1–64 output channels and a finite 8–384 kHz clock.";
    case OutputBassManagementPlanErrorCase::invalidPlan:
        return "BM targets require unique owners, distinct bounded satellite/Sub channels, and supported target "
               "capacity.";
    }
    return "";
}

struct OutputBassManagementTargets::Entry {
    OutputBassManagementTarget target;
    std::unique_ptr<BassManagementProcessor> processor;
    std::optional<std::string> error;
    std::uint64_t mask = 0;
};

OutputBassManagementTargets::OutputBassManagementTargets(int maximumTargets)
    : maximumTargets_(std::clamp(maximumTargets, 1, 64)) {}

OutputBassManagementTargets::~OutputBassManagementTargets() = default;

void OutputBassManagementTargets::configure(const std::vector<OutputBassManagementTarget>& targets,
                                            double sampleRate, std::int64_t outputChannels,
                                            std::uint64_t forceResetChannels) {
    auto writers = set_.lockWriters();
    // Publication is set before any check, so even a refused plan leaves isAuthoritative true.
    set_.publication().store(1);
    const Set::Plan current = set_.current();

    std::vector<std::vector<std::int64_t>> targetChannels;
    std::vector<std::int64_t> planList;
    for (const OutputBassManagementTarget& t : targets) {
        targetChannels.push_back(t.channels());
        planList.insert(planList.end(), targetChannels.back().begin(), targetChannels.back().end());
    }

    std::optional<OutputBassManagementPlanError::Case> failure;
    if (!isSupportedPlanFormat(sampleRate, outputChannels)) {
        failure = OutputBassManagementPlanError::Case::invalidFormat;
    } else {
        auto planValid = [&] {
            if (targets.size() > static_cast<std::size_t>(maximumTargets_)) return false;
            std::set<std::string> ids;
            for (const OutputBassManagementTarget& t : targets) {
                if (!ids.insert(t.id).second) return false;
            }
            auto inRange = [&](std::int64_t c) { return c >= 0 && c < outputChannels; };
            for (std::size_t i = 0; i < targets.size(); ++i) {
                const OutputBassManagementTarget& t = targets[i];
                const BMConfig& cfg = t.configuration;
                // One disabled or unnamed target refuses the whole plan, not just that target.
                if (t.id.empty() || cfg.stateIdentity.empty() || !cfg.enabled) return false;
                if (cfg.channels.empty() || cfg.channels.size() > 64 || cfg.subs.size() > 4) return false;
                std::set<std::int64_t> subChannels;
                for (const BMSubConfig& sub : cfg.subs) {
                    // -1 is the only accepted unassigned value; any other negative or out-of-range
                    // Sub channel is refused.
                    if (sub.outCh != -1 && !inRange(sub.outCh)) return false;
                    if (sub.outCh >= 0 && !subChannels.insert(sub.outCh).second) return false;
                }
                if (!std::all_of(targetChannels[i].begin(), targetChannels[i].end(), inRange)) return false;
            }
            // A channel listed twice anywhere in planList fails the plan, whether two targets
            // claim it or one target lists it twice, such as a Sub on a satellite's non-LFE
            // channel.
            std::set<std::int64_t> seen;
            for (std::int64_t c : planList) {
                if (!seen.insert(c).second) return false;
            }
            return true;
        };
        if (!planValid()) failure = OutputBassManagementPlanError::Case::invalidPlan;
    }

    if (failure) {
        Set::Plan refused;
        // With the current plan owning 0 and 1 and the new one listing 2 and 3, bits 0–3 are
        // silent.
        refused.silentChannels = bitsOf(planList) | current.silentChannels;
        for (const auto& entry : current.entries) refused.silentChannels |= entry->mask;
        refused.error = OutputBassManagementPlanError::description(*failure);
        refused.rate = sampleRate;
        refused.width = outputChannels;
        const std::uint64_t silent = refused.silentChannels;
        (void)set_.adopt(std::move(refused), silent, silent);
        // The refused plan, which carries no entries, is adopted before the throw.
        throw OutputBassManagementPlanError(*failure);
    }

    Set::Plan next;
    next.rate = sampleRate;
    next.width = outputChannels;
    next.entries.reserve(targets.size());
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const OutputBassManagementTarget& t = targets[i];
        const std::uint64_t mask = bitsOf(targetChannels[i]);
        std::shared_ptr<Entry> kept;
        // An entry is reused, keeping its processor and state, only when rate and width are
        // unchanged, none of its channels is in forceResetChannels, and id, configuration and
        // rejection all match; otherwise it gets a fresh processor.
        if ((mask & forceResetChannels) == 0 && sampleRate == current.rate && outputChannels == current.width) {
            for (const auto& entry : current.entries) {
                if (entry->target.id == t.id && entry->target.configuration == t.configuration &&
                    entry->target.rejection == t.rejection) {
                    kept = entry;
                    break;
                }
            }
        }
        if (!kept) {
            kept = std::make_shared<Entry>();
            kept->target = t;
            kept->mask = mask;
            kept->processor =
                std::make_unique<BassManagementProcessor>(static_cast<std::int64_t>(t.configuration.channels.size()),
                                                          BassManagementProcessor::delayCapacityLimit);
            kept->processor->configure(t.configuration, sampleRate);
            // A planner rejection takes precedence over the processor's own validation; either way
            // the entry's channels are silenced at render time.
            if (t.rejection) {
                kept->error = t.rejection;
            } else {
                const BassManagementProcessor::Validation v = kept->processor->validationSnapshot();
                if (v.invalidSampleRate || v.invalidConfiguration) kept->error = targetErrorText;
            }
        }
        next.entries.push_back(std::move(kept));
    }

    const std::uint64_t planBits = bitsOf(planList);
    (void)set_.adopt(std::move(next), planBits, planBits);
    // The replaced plan is released there, outside the gate.
}

void OutputBassManagementTargets::clear(bool retainPublication) {
    auto writers = set_.lockWriters();
    (void)set_.adopt(Set::Plan{}, 0, 0, [&](Set::Plan&, const Set::Plan&) {
        if (!retainPublication) set_.publication().store(0);
    });
}

std::vector<OutputBassManagementTarget> OutputBassManagementTargets::targets() const {
    return set_.view()->targets;
}

// The plan-wide error appears under the key "plan", each failed entry under its target id.
std::map<std::string, std::string> OutputBassManagementTargets::errors() const {
    const auto view = set_.view();
    std::map<std::string, std::string> out;
    if (view->plan.error) out["plan"] = *view->plan.error;
    for (const auto& entry : view->plan.entries) {
        if (entry->error) out[entry->target.id] = *entry->error;
    }
    return out;
}

std::uint64_t OutputBassManagementTargets::processOutcome(float* interleaved, std::int64_t frames,
                                                          std::int64_t channels) noexcept {
    // Returns 0 and leaves the buffer untouched when the block is refused or nothing is owned.
    if (interleaved == nullptr || !interleaved::acceptableBlock(frames, channels)) return 0;
    const std::uint64_t owned = set_.ownership().load();
    if (owned == 0) return 0;
    platform::DenormalGuard denormals;

    std::uint64_t result = 0;
    const bool ran = set_.tryRender([&](const Set::Plan& plan) {
        // The plan's silent channels are cut first, then each entry either cuts its mask or lets
        // its processor run, and the result collects every channel cut.
        interleaved::silenceMask(interleaved, frames, channels, plan.silentChannels);
        result = plan.silentChannels;
        for (const auto& entry : plan.entries) {
            if (entry->error) {
                result |= interleaved::silenceMask(interleaved, frames, channels, entry->mask);
            } else {
                result |= entry->processor->processOutcome(interleaved, frames, channels);
            }
        }
    });
    // Without the gate no plan ran, so the block is silenced on the union of the ownership read
    // before the attempt and a fresh read, covering a change made meanwhile.
    if (!ran) {
        const std::uint64_t both = owned | set_.ownership().load();
        interleaved::silenceMask(interleaved, frames, channels, both);
        return both;
    }
    return result;
}

}  // namespace zevro
