/*
 * Turns the per-channel inputs of a routing pass into engine ChannelState values, and builds the
 * fold-pair table. Main and sub channels share one gain law in mainState: the trims are summed in
 * dB, capped at 0 dB, then made linear. Cue channels use their own clamps and carry a phase flag.
 * foldPairs places the primary's L/R first, then the cue pairs.
 */
#include "ZevroMonitorApp/Bridge/RoutingPublicationRules.h"

#include <algorithm>
#include <cmath>

#include "ZevroMonitorApp/Bridge/RoutingPassPlan.h"
#include "ZevroMonitorApp/Planners/TrimGain.h"

namespace zevro::RoutingPublicationRules {
namespace {

// Any one of these flags mutes the channel, and so does a channel that is not live.
bool muted(const MainChannel& c) {
    return !c.live || c.flags.userMuted || c.flags.roomMuted || c.sourceMuted || c.ownerMuted;
}

// The level is levelDB plus both clamped trims, capped at 0 dB so this stage never boosts.
// Example: levelDB -3 and a source trim of +6 that survives the clamp give +3, which is capped to
// 0 dB.
ChannelState mainState(const MainChannel& c, float levelDB, bool soloAsSub) {
    ChannelState state;
    state.muted = muted(c);
    state.soloed = c.live && !c.sourceMuted && (c.flags.userSoloed || c.flags.roomSoloed || soloAsSub);
    const float level = std::min(levelDB + TrimGain::clampTrimDB(c.sourceTrimDB) + TrimGain::clampTrimDB(c.ownerTrimDB),
                                 0.0f);
    // Only the source mute zeroes the trim here; user, room and owner mutes are reported through
    // `muted` and leave the trim as computed.
    state.linearTrim = c.live && !c.sourceMuted ? TrimGain::dbToLinear(level) : 0.0f;
    return state;
}

}  // namespace

// Under an owner downmix the source's per-channel trim is left out, so only the monitor's speaker
// trim reaches the sum.
ChannelState mainChannel(const MainChannel& c) {
    return mainState(c, c.monitorChannelTrimDB + (c.ownerDownmix ? 0.0f : c.sourceChannelTrimDB), false);
}

// A sub starts from 0 dB unless it sits on a shared LFE channel, where it keeps the speaker trim;
// soloedSub lets it report solo as a sub.
ChannelState mainSubChannel(const MainChannel& c) {
    return mainState(c, c.sharedSub ? c.monitorChannelTrimDB : 0.0f, c.soloedSub);
}

ChannelState cueChannel(const CueChannel& c) {
    ChannelState state;
    state.muted = !c.live || c.flags.userMuted || c.flags.roomMuted || c.cueMuted;
    state.soloed = c.live && (c.flags.userSoloed || c.flags.roomSoloed);
    state.phaseInverted = c.phaseInverted;
    const float channelTrim = c.channelTrimDB.value_or(0.0f);
    // A non-finite trim, a dead channel or a cue mute silences the channel rather than passing NaN
    // or infinity into dbToLinear.
    if (!c.live || c.cueMuted || !std::isfinite(c.cueTrimDB) || !std::isfinite(channelTrim)) {
        state.linearTrim = 0;
        return state;
    }
    // The channel trim is held to -24..+12 dB before the cap. Example: +12 with a cue trim of -6
    // gives +6, which is capped to 0 dB.
    const float level = std::min(std::clamp(channelTrim, -24.0f, 12.0f) + TrimGain::clampTrimDB(c.cueTrimDB), 0.0f);
    state.linearTrim = TrimGain::dbToLinear(level);
    return state;
}

std::vector<GainStage::FoldPair> foldPairs(const Rovoruv& primary, std::uint8_t foldMode,
                                           const std::vector<RoutingEngine::CuePair>& pairs,
                                           const std::vector<Rovoruv>& cueMonitors) {
    std::vector<GainStage::FoldPair> table(foldPairCount, GainStage::FoldPair{0, 0, 1});
    std::optional<SpeakerLayout> storage;
    const SpeakerLayout& layout = layoutOrStereo(primary.layoutName, storage);
    const auto l = speakerIndex(layout, "L");
    const auto r = speakerIndex(layout, "R");
    // Entry 0 is filled only when the layout has both L and R and the channel map reaches both
    // indices.
    if (l && r && *l < primary.channelMap.size() && *r < primary.channelMap.size()) {
        table[0] = {foldMode, primary.channelMap[*l], primary.channelMap[*r]};
    }
    // Overflow pairs of any bus continue from 5, after the fixed entries 1 to 4 for buses A to D.
    std::size_t nextOverflow = 5;
    for (int cue = 0; cue < 4; ++cue) {
        bool first = true;
        for (const RoutingEngine::CuePair& pair : pairs) {
            if (pair.cueIndex != cue) continue;
            const auto monitor = std::find_if(cueMonitors.begin(), cueMonitors.end(),
                                              [&](const Rovoruv& m) { return m.id == pair.monitorID; });
            // A pair whose monitor is not in cueMonitors is skipped and uses no entry.
            if (monitor == cueMonitors.end()) continue;
            std::size_t entry = 0;
            if (first) {
                entry = static_cast<std::size_t>(cue) + 1;
                first = false;
            } else {
                entry = nextOverflow++;
            }
            // Once entries run out, later pairs are dropped. Example: bus A with three pairs fills
            // 1, 5 and 6.
            if (entry >= foldPairCount) continue;
            table[entry] = {monitor->cueFoldMode, pair.left, pair.right};
        }
    }
    return table;
}

}  // namespace zevro::RoutingPublicationRules
