/*
 * Turns each routed cue pair into a bass-management target for its owning cue. `configurations`
 * walks the pairs in order and keeps only those `target` can resolve. `target` finds the single
 * matching cue, checks its device and channel placement, then builds a two-channel configuration
 * from the cue's L and R settings plus all its Subs.
 */
#include "ZevroMonitorApp/Planners/CueBassManagement.h"

#include <algorithm>

#include "ZevroMonitorApp/Model/IdentityText.h"
#include "ZevroMonitorApp/Planners/MainBassManagement.h"
#include "ZevroMonitorApp/Planners/PlannerLookups.h"

namespace zevro::CueBassManagement {
namespace {

BMChannelEntry channelEntry(std::int64_t outCh, const BMChannelSetting& s) {
    // Every cue channel passes the same fixed false and 0 to `channelConfig`; only the setting
    // differs between L and R.
    return BMChannelEntry{static_cast<int>(outCh), MainBassManagement::channelConfig(s, false, 0)};
}

std::optional<OutputBassManagementTarget> target(const std::vector<Rovoruv>& cues, const RoutingEngine::CuePair& pair,
                                                 std::uint64_t epoch, const std::optional<std::string>& defaultUID,
                                                 const std::map<std::string, std::int64_t>& offsets) {
    const Rovoruv* cue = nullptr;
    for (const Rovoruv& m : cues) {
        if (m.id != pair.monitorID || cueIndex(m.role) != pair.cueIndex) continue;
        // A second cue with the same id and cue index makes the match ambiguous, so the pair
        // yields nothing rather than picking one.
        if (cue != nullptr) return std::nullopt;
        cue = &m;
    }
    if (cue == nullptr || !cue->bassManagement.enabled) return std::nullopt;
    const auto uid = PlannerLookups::trueUID(cue->deviceUID ? cue->deviceUID : defaultUID);
    if (!uid) return std::nullopt;
    const auto offset = offsets.find(*uid);
    if (offset == offsets.end()) return std::nullopt;
    const std::vector<std::int64_t> channels = pair.channels();
    // Every channel must lie on or after the device's offset and within the engine's channel
    // range; one outside drops the whole pair.
    if (std::any_of(channels.begin(), channels.end(),
                    [&](std::int64_t c) { return c < offset->second || c > RoutingEngine::maxChannels - 1; })) {
        return std::nullopt;
    }
    const MonitorBassManagement& bm = cue->bassManagement;
    if (bm.channels.size() < 2) return std::nullopt;
    const SpeakerLayout layout = PlannerLookups::layoutOrStereo(cue->layoutName);
    const auto iL = PlannerLookups::firstLabelled(layout, "L"), iR = PlannerLookups::firstLabelled(layout, "R");
    // L and R are found by label in the cue's layout, and both indices must address an entry of
    // bm.channels.
    if (!iL || !iR || *iL >= bm.channels.size() || *iR >= bm.channels.size()) return std::nullopt;

    BMConfig config;
    std::vector<std::string> parts{IdentityText::number(epoch), cue->id, *uid, IdentityText::number(pair.cueIndex)};
    // Channels are stored relative to the device offset: with offset 8, channels 10 and 11
    // contribute "2" and "3", so a shift of the device's offset alone leaves the identity
    // unchanged.
    for (const std::int64_t c : channels) parts.push_back(IdentityText::number(c - offset->second));
    config.stateIdentity = IdentityText::encode(parts);
    config.enabled = true;
    config.lfeFilterOn = bm.lfeFilterOn;
    config.channels = {channelEntry(pair.left, bm.channels[*iL]), channelEntry(pair.right, bm.channels[*iR])};
    for (const SubSetting& sub : bm.subs) {
        // Every Sub is copied, including unassigned ones, whose outCh -1 becomes channel -1.
        config.subs.push_back(BMSubConfig{static_cast<int>(sub.outCh), sub.levelDB, sub.delayMs, sub.muted, sub.solo,
                                          sub.phaseInvert});
    }
    return OutputBassManagementTarget{cue->id, std::move(config), std::nullopt};
}

}  // namespace

std::vector<OutputBassManagementTarget> configurations(const std::vector<Rovoruv>& cues,
                                                       const std::vector<RoutingEngine::CuePair>& pairs,
                                                       std::uint64_t stateEpoch,
                                                       const std::optional<std::string>& defaultDeviceUID,
                                                       const std::map<std::string, std::int64_t>& deviceOffsets) {
    std::vector<OutputBassManagementTarget> targets;
    for (const RoutingEngine::CuePair& pair : pairs) {
        if (auto t = target(cues, pair, stateEpoch, defaultDeviceUID, deviceOffsets)) targets.push_back(std::move(*t));
    }
    return targets;
}

}  // namespace zevro::CueBassManagement
