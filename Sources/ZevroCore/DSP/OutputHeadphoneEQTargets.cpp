/*
 * Keeps a published plan of headphone EQ targets, each a HeadphoneEQProcessor assigned its own
 * stereo pair of the output, and runs them in place on the render thread. configure validates the
 * format and the plan while holding set_'s writer lock. On failure it adopts a plan that holds
 * only the error text and then throws. Otherwise it builds a new plan, reusing the processor of
 * any target whose id, owner and pair are unchanged at the same rate and width. process applies
 * every entry of the current plan when the stream width matches, and status, targets and error
 * read through set_.view().
 */
#include "ZevroCore/DSP/OutputHeadphoneEQTargets.h"

#include <cmath>
#include <set>
#include <utility>

#include "Platform/RealTime/DenormalGuard.h"
#include "ZevroCore/DSP/InterleavedChannels.h"
#include "ZevroCore/DSP/HeadphoneEQProcessor.h"
#include "ZevroCore/DSP/StageFormat.h"

namespace zevro {

const char* describe(OutputHeadphoneEQPlanErrorCase which) noexcept {
    switch (which) {
    case OutputHeadphoneEQPlanErrorCase::invalidPlan:
        return "Headphone targets require unique owners and complete disjoint physical stereo pairs.";
    case OutputHeadphoneEQPlanErrorCase::invalidFormat:
        return "Headphone preparation requires 1–64 channels and a finite 8–384 kHz clock.";
    }
    return "";
}

struct OutputHeadphoneEQTargets::Entry {
    OutputHeadphoneEQTarget target;
    std::shared_ptr<HeadphoneEQProcessor> processor;
};

OutputHeadphoneEQTargets::OutputHeadphoneEQTargets() = default;
OutputHeadphoneEQTargets::~OutputHeadphoneEQTargets() = default;

void OutputHeadphoneEQTargets::configure(const std::vector<OutputHeadphoneEQTarget>& targets, double sampleRate,
                                         std::int64_t outputChannels, std::uint64_t forceResetChannels) {
    auto writers = set_.lockWriters();
    set_.publication().store(1);
    const Set::Plan current = set_.current();

    std::optional<OutputHeadphoneEQPlanError::Case> failure;
    if (!isSupportedPlanFormat(sampleRate, outputChannels)) {
        failure = OutputHeadphoneEQPlanError::Case::invalidFormat;
    } else {
        auto planValid = [&] {
            if (targets.size() > static_cast<std::size_t>(maximumTargets)) return false;
            std::set<std::string> ids;
            std::set<std::int64_t> used;
            for (const OutputHeadphoneEQTarget& t : targets) {
                // A duplicate id, an empty id or an empty owner refuses the whole plan.
                if (!ids.insert(t.id).second || t.id.empty() || t.ownerIdentity.empty()) return false;
                for (std::int64_t c : {t.configuration.leftChannel, t.configuration.rightChannel}) {
                    // Each channel must be in range and appear only once across all targets, so a
                    // target whose left equals its right is refused as well.
                    if (c < 0 || c >= outputChannels || !used.insert(c).second) return false;
                }
            }
            return true;
        };
        if (!planValid()) failure = OutputHeadphoneEQPlanError::Case::invalidPlan;
    }
    if (failure) {
        // The refused plan holds no entries, so while it is current process has nothing to run.
        Set::Plan refused;
        refused.error = OutputHeadphoneEQPlanError::description(*failure);
        (void)set_.adopt(std::move(refused));
        throw OutputHeadphoneEQPlanError(*failure);
    }

    Set::Plan next;
    next.rate = sampleRate;
    next.width = outputChannels;
    next.entries.reserve(targets.size());
    for (const OutputHeadphoneEQTarget& t : targets) {
        const std::uint64_t pairBits = (std::uint64_t{1} << t.configuration.leftChannel) |
                                       (std::uint64_t{1} << t.configuration.rightChannel);
        // Example: left 2 and right 3 give bits 0b1100; with forceResetChannels 0b1000 the pair is
        // reset and gets a new processor.
        const std::uint64_t reset = pairBits & forceResetChannels;
        std::shared_ptr<Entry> entry;
        // Reuse requires an unchanged rate and width and no forced reset on this pair.
        if (reset == 0 && sampleRate == current.rate && outputChannels == current.width) {
            for (const auto& old : current.entries) {
                const OutputHeadphoneEQTarget& o = old->target;
                if (o.id != t.id || o.ownerIdentity != t.ownerIdentity ||
                    o.configuration.leftChannel != t.configuration.leftChannel ||
                    o.configuration.rightChannel != t.configuration.rightChannel) {
                    continue;
                }
                // With an identical configuration the old entry is shared as it is. Otherwise the
                // same processor is reconfigured, keeping its history, and wrapped in a new Entry
                // carrying the new target.
                if (o.configuration == t.configuration) {
                    entry = old;
                } else {
                    old->processor->configure(t.configuration, sampleRate);
                    entry = std::make_shared<Entry>(Entry{t, old->processor});
                }
                break;
            }
        }
        if (!entry) {
            auto processor = std::make_shared<HeadphoneEQProcessor>();
            processor->configure(t.configuration, sampleRate);
            if (reset != 0) {
                // Adopt and fully fade in before the first real buffer.
                const auto primeFrames =
                    static_cast<std::int64_t>(std::ceil(sampleRate * HeadphoneEQProcessor::rampSeconds)) + 1;
                std::vector<float> zeros(static_cast<std::size_t>(primeFrames) * static_cast<std::size_t>(outputChannels),
                                         0.0f);
                processor->process(zeros.data(), primeFrames, outputChannels);
            }
            entry = std::make_shared<Entry>(Entry{t, std::move(processor)});
        }
        next.entries.push_back(std::move(entry));
    }
    (void)set_.adopt(std::move(next));
}

void OutputHeadphoneEQTargets::clear(bool retainPublication) {
    auto writers = set_.lockWriters();
    (void)set_.adopt(Set::Plan{}, 0, std::nullopt, [&](Set::Plan&, const Set::Plan&) {
        set_.publication().store(retainPublication ? 1 : 0);
    });
}

void OutputHeadphoneEQTargets::process(float* interleaved, std::int64_t frames, std::int64_t channels) noexcept {
    if (interleaved == nullptr || !interleaved::acceptableBlock(frames, channels)) return;
    platform::DenormalGuard denormals;
    (void)set_.tryRender([&](const Set::Plan& plan) {
        // If the plan's width differs from the stream's channel count, nothing is processed and
        // the buffer is left as it is.
        if (channels != plan.width) return;
        for (const auto& entry : plan.entries) entry->processor->process(interleaved, frames, channels);
    });
}

std::optional<HeadphoneEQStatus> OutputHeadphoneEQTargets::status(const std::string& id) const {
    const auto view = set_.view();
    for (std::size_t i = 0; i < view->targets.size(); ++i) {
        // Relies on view->targets and plan.entries sharing the same order, position by position.
        if (view->targets[i].id == id) return view->plan.entries[i]->processor->statusSnapshot();
    }
    return std::nullopt;
}

std::vector<OutputHeadphoneEQTarget> OutputHeadphoneEQTargets::targets() const {
    return set_.view()->targets;
}

std::optional<std::string> OutputHeadphoneEQTargets::error() const {
    return set_.view()->plan.error;
}

}  // namespace zevro
