/*
 * Computes a 64-bit mask of output channels whose processing differs between two programme
 * snapshots; bit n is output channel n, and channels outside 0..63 are dropped. changedMask
 * compares alignment branches and effects by value in both directions, and source targets by id
 * through their renderer output and sends. It compares route and mix slots too when either side
 * lacks sources. It then widens the result to every channel of any branch group it touches.
 * Duplicate ids fall back to every channel the snapshots mention.
 */
#include "ZevroCore/Controller/ProgrammePublicationScope.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>

namespace zevro::ProgrammePublicationScope {

namespace {

template <typename T>
bool idsUnique(const std::vector<T>& items) {
    // Stops at the first repeated id; an empty list counts as unique.
    std::set<std::string> seen;
    for (const auto& item : items) {
        if (!seen.insert(item.id).second) return false;
    }
    return true;
}

bool sameChain(const std::vector<AudioUnitInsert>& a, const std::vector<AudioUnitInsert>& b) {
    // Same length and order required; only these insert fields are compared.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const AudioUnitInsert& x, const AudioUnitInsert& y) {
        return x.id == y.id && x.type == y.type && x.subtype == y.subtype && x.manufacturer == y.manufacturer &&
               x.bypassed == y.bypassed;
    });
}

bool sameBranch(const OutputLatencyTarget& a, const OutputLatencyTarget& b) {
    return a.id == b.id && a.ownerIdentity == b.ownerIdentity && a.channels == b.channels && a.domain == b.domain &&
           a.audioUnitTargetID == b.audioUnitTargetID;
}

bool sameEffect(const OutputAudioUnitTarget& a, const OutputAudioUnitTarget& b) {
    return a.id == b.id && a.ownerIdentity == b.ownerIdentity && a.channels == b.channels && sameChain(a.inserts, b.inserts);
}

/// Marks the channels of every item of `mine` that `theirs` has no equal of.
template <typename T, typename Same>
std::uint64_t unmatched(const std::vector<T>& mine, const std::vector<T>& theirs, Same same) {
    std::uint64_t mask = 0;
    for (const auto& item : mine) {
        if (std::none_of(theirs.begin(), theirs.end(), [&](const T& other) { return same(item, other); })) {
            mask |= maskOf(item.channels);
        }
    }
    return mask;
}

// Keeps only which weights are non-zero, so 0.5 to 0.7 is no change while 0.5 to 0 is, and a
// length change also differs.
std::vector<bool> nonZeroPattern(const std::vector<float>& weights) {
    std::vector<bool> pattern;
    for (float w : weights) pattern.push_back(w != 0.0f);
    return pattern;
}

std::uint64_t sendOutputs(const SourceAudioUnitTarget& source) {
    std::uint64_t mask = 0;
    for (const auto& send : source.sends) mask |= maskOf({send.outputChannel});
    return mask;
}

std::uint64_t rendererChannels(const SourceAudioUnitTarget* source) {
    // A null source or one without renderer output contributes no channels.
    return source && source->rendererOutput ? maskOf(source->rendererOutput->channels) : 0;
}

std::uint64_t unmatchedSends(const SourceAudioUnitTarget& mine, const SourceAudioUnitTarget& theirs) {
    std::uint64_t mask = 0;
    for (const auto& send : mine.sends) {
        // A send matches a send on the other side with the same output channel and the same
        // non-zero pattern.
        const bool matched = std::any_of(theirs.sends.begin(), theirs.sends.end(), [&](const SourceAudioUnitSend& other) {
            return other.outputChannel == send.outputChannel && nonZeroPattern(other.weights) == nonZeroPattern(send.weights);
        });
        if (!matched) mask |= maskOf({send.outputChannel});
    }
    return mask;
}

std::uint64_t sourceChanges(const std::vector<SourceAudioUnitTarget>& previous,
                            const std::vector<SourceAudioUnitTarget>& next) {
    // Pairs the sources by id; a side lacking the id holds null, which marks an added or removed
    // source.
    std::map<std::string, std::pair<const SourceAudioUnitTarget*, const SourceAudioUnitTarget*>> byID;
    for (const auto& s : previous) byID[s.id].first = &s;
    for (const auto& s : next) byID[s.id].second = &s;
    std::uint64_t mask = 0;
    for (const auto& [id, plans] : byID) {
        const auto* before = plans.first;
        const auto* after = plans.second;
        const std::uint64_t renderer = rendererChannels(before) | rendererChannels(after);
        const auto& rb = before ? before->rendererOutput : std::nullopt;
        const auto& ra = after ? after->rendererOutput : std::nullopt;
        // A renderer appearing, disappearing or changing kind, channels or failure channels marks
        // the renderer channels of both sides.
        if (rb.has_value() != ra.has_value() ||
            (rb && ra && (rb->kind != ra->kind || rb->channels != ra->channels ||
                          rb->failureOutputChannels != ra->failureOutputChannels))) {
            mask |= renderer;
        }
        // An unchanged owner, inputs and insert chain mark only the sends that differ; anything
        // else, including an added source, marks every send and renderer channel of both sides.
        if (before && after && before->ownerIdentity == after->ownerIdentity &&
            before->inputChannels == after->inputChannels && sameChain(before->inserts, after->inserts)) {
            mask |= unmatchedSends(*before, *after) | unmatchedSends(*after, *before);
        } else {
            mask |= (before ? sendOutputs(*before) : 0) | (after ? sendOutputs(*after) : 0) | renderer;
        }
    }
    return mask;
}

std::uint64_t routeChanges(const std::vector<std::int64_t>& previous, const std::vector<std::int64_t>& next) {
    // Compares at most 64 positions, with missing entries as -1; [0,1] against [0,2,2] marks bits
    // 1 and 2, giving 6.
    const auto length = std::min<std::size_t>(std::max(previous.size(), next.size()), 64);
    std::uint64_t mask = 0;
    for (std::size_t j = 0; j < length; ++j) {
        const std::int64_t a = j < previous.size() ? previous[j] : -1;
        const std::int64_t b = j < next.size() ? next[j] : -1;
        if (a != b) mask |= std::uint64_t{1} << j;
    }
    return mask;
}

std::uint64_t slotChanges(const std::vector<MixSlot>& previous, const std::vector<MixSlot>& next) {
    const auto patterns = [](const std::vector<MixSlot>& slots) {
        std::map<std::int64_t, std::vector<std::vector<bool>>> byOutput;
        for (const auto& slot : slots) {
            // Groups non-zero patterns by output channel in slot order and ignores out-of-range
            // outputs; a channel is marked when present on one side only or when its lists differ.
            if (slot.outCh >= 0 && slot.outCh < 64) byOutput[slot.outCh].push_back(nonZeroPattern(slot.coeff));
        }
        return byOutput;
    };
    const auto a = patterns(previous);
    const auto b = patterns(next);
    std::uint64_t mask = 0;
    for (std::int64_t channel = 0; channel < 64; ++channel) {
        const auto x = a.find(channel);
        const auto y = b.find(channel);
        if (x == a.end() && y == b.end()) continue;
        if (x == a.end() || y == b.end() || x->second != y->second) mask |= std::uint64_t{1} << channel;
    }
    return mask;
}

std::string baseID(const std::string& id) {
    // Strips one trailing ":FX" or ":dry", checking ":FX" first, so "main:FX" and "main:dry" both
    // give "main".
    for (const std::string suffix : {":FX", ":dry"}) {
        if (id.size() >= suffix.size() && id.compare(id.size() - suffix.size(), suffix.size(), suffix) == 0) {
            return id.substr(0, id.size() - suffix.size());
        }
    }
    return id;
}

}  // namespace

std::uint64_t maskOf(const std::vector<std::int64_t>& channels) {
    std::uint64_t mask = 0;
    // Entries {0, 3, 64, -1} give 0b1001 = 9.
    for (const auto channel : channels) {
        if (channel >= 0 && channel < 64) mask |= std::uint64_t{1} << channel;
    }
    return mask;
}

std::uint64_t changedMask(const Snapshot& previous, const Snapshot& next) {
    static const std::vector<SourceAudioUnitTarget> none;
    // Absent sources compare as an empty list.
    const auto& sourcesBefore = previous.sources ? *previous.sources : none;
    const auto& sourcesAfter = next.sources ? *next.sources : none;
    // Duplicate ids make pairing ambiguous, so every output, send and renderer channel on either
    // side is marked.
    if (!idsUnique(sourcesBefore) || !idsUnique(sourcesAfter) || !idsUnique(previous.outputs) ||
        !idsUnique(next.outputs)) {
        std::uint64_t touched = 0;
        for (const auto* outputs : {&previous.outputs, &next.outputs}) {
            for (const auto& target : *outputs) touched |= maskOf(target.channels);
        }
        for (const auto* sources : {&sourcesBefore, &sourcesAfter}) {
            for (const auto& source : *sources) touched |= sendOutputs(source) | rendererChannels(&source);
        }
        return touched;
    }
    // Both directions are checked so removed and added items both count.
    std::uint64_t mask = unmatched(previous.outputs, next.outputs, sameBranch) |
                         unmatched(next.outputs, previous.outputs, sameBranch) |
                         unmatched(previous.effects, next.effects, sameEffect) |
                         unmatched(next.effects, previous.effects, sameEffect) | sourceChanges(sourcesBefore, sourcesAfter);
    // Route and slots matter only when a side has no source plan.
    if (!previous.sources || !next.sources) {
        mask |= routeChanges(previous.route, next.route) | slotChanges(previous.slots, next.slots);
    }
    // A changed branch takes its whole output with it.
    std::map<std::string, std::uint64_t> groups;
    for (const auto* outputs : {&previous.outputs, &next.outputs}) {
        // Groups the branches of both snapshots by base id, so "main:FX" and "main:dry" share one
        // channel set.
        for (const auto& target : *outputs) groups[baseID(target.id)] |= maskOf(target.channels);
    }
    // Widening tests against the directly changed channels only; with found {0}, group A {0,1} and
    // group B {1,2}, A adds bit 1 but B stays out, giving 0b011.
    const std::uint64_t found = mask;
    for (const auto& [id, channels] : groups) {
        if ((channels & found) != 0) mask |= channels;
    }
    return mask;
}

}  // namespace zevro::ProgrammePublicationScope
