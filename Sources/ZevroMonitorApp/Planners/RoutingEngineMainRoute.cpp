/*
 * Builds the main-output channel route in two stages. The primary output is routed first, and its
 * processing, sub and downmix channels are marked as claims. Each other active main output then
 * takes only the channels that nobody has routed or claimed. Any channel it wants that is already
 * taken is collected into a conflict naming the winner. Every routed channel keeps the index of
 * its owner in the plan's owner list, so channelOwnerIDs can turn the plan into a per-channel
 * table of output IDs.
 */
#include <algorithm>
#include <cstddef>

#include "ZevroMonitorApp/Model/RoutingConfig.h"
#include "ZevroMonitorApp/Model/Rovoruv.h"
#include "ZevroMonitorApp/Model/Source.h"
#include "ZevroMonitorApp/Planners/RoutingEngine.h"

namespace zevro {
namespace {

using Channels = RoutingEngine::Channels;
using ChannelFlags = RoutingEngine::ChannelFlags;

// Rejects negative channels and channels at or past width; with a width of 0 every channel is
// rejected.
bool inWidth(std::int64_t channel, int width) { return channel >= 0 && channel < width; }

bool contains(const std::vector<std::int64_t>& values, std::int64_t value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

/// Output processing holds an output's whole channel map; what the source
/// does not feed plays claimed silence. `held` marks every held channel.
void holdProcessingChannels(const Rovoruv& monitor, int width, Channels& route, const ChannelFlags& routed,
                            ChannelFlags& held) {
    for (const std::int64_t out : monitor.channelMap) {
        if (!inWidth(out, width)) continue;
        const auto c = static_cast<std::size_t>(out);
        // The route is cleared before the channel is marked held. Callers may pass the same array
        // as routed and held, and this order keeps a routed channel's input.
        if (!routed[c]) route[c] = -1;
        held[c] = true;
    }
}

/// Sub outputs are held too; one outside the speakers' channels plays claimed silence.
void holdSubChannels(const Rovoruv& monitor, int width, Channels& route, ChannelFlags& held) {
    if (!monitor.bassManagement.enabled) return;
    for (const SubSetting& sub : monitor.bassManagement.subs) {
        if (!inWidth(sub.outCh, width)) continue;
        const auto c = static_cast<std::size_t>(sub.outCh);
        held[c] = true;
        // A sub that shares a speaker channel keeps that speaker's route; only a sub on its own
        // channel is set to -1.
        if (!contains(monitor.channelMap, sub.outCh)) route[c] = -1;
    }
}

}  // namespace

RoutingEngine::ChannelOwners RoutingEngine::MainRoutePlan::channelOwnerIDs() const {
    ChannelOwners ids(maxChannels);
    for (std::size_t c = 0; c < ids.size(); ++c) {
        const auto index = static_cast<std::size_t>(ownerIndex[c]);
        // Only routed or claimed channels get an owner ID, and an owner index past the owner list
        // leaves the channel's entry at its default.
        if ((mask[c] || primaryClaims[c]) && index < owners.size()) ids[c] = owners[index].id;
    }
    return ids;
}

RoutingEngine::MainRoutePlan RoutingEngine::buildMainRoutePlan(const MainRouteRequest& request) {
    const Rovoruv& primary = request.primary;
    MainRoutePlan plan;
    plan.owners.push_back(primary);
    // A primary that is not a main output routes nothing: every channel is -1, and the plan lists
    // only the primary as owner.
    if (primary.role != MonitorRole::main) {
        plan.route.fill(-1);
        return plan;
    }
    const auto routeOf = [&](const Rovoruv& monitor) {
        return buildRoute(request.source, monitor, request.inputChannels, request.outputChannels, request.flipLR);
    };
    // An outputChannels value below 0 clamps to width 0, so no channel can be held or claimed.
    const int width = std::clamp(request.outputChannels, 0, maxChannels);
    const auto processing = [&](const Rovoruv& m) { return request.processingMonitorIDs.contains(m.id); };

    Route primaryRoute = routeOf(primary);
    plan.route = primaryRoute.route;
    plan.mask = primaryRoute.routedMask;
    if (processing(primary)) holdProcessingChannels(primary, width, plan.route, plan.mask, plan.primaryClaims);
    holdSubChannels(primary, width, plan.route, plan.primaryClaims);
    // A Dolby downmix primary claims its whole channel map without changing its route, so extra
    // outputs cannot take those channels.
    if (primary.renderer == MonitorRenderer::dolbyDownmix) {
        for (const std::int64_t out : primary.channelMap) {
            if (inWidth(out, width)) plan.primaryClaims[static_cast<std::size_t>(out)] = true;
        }
    }

    for (const std::string& id : request.activeMonitorIDs) {
        if (id == primary.id) continue;
        const auto& monitors = request.monitors;
        const auto found = std::find_if(monitors.begin(), monitors.end(), [&](const Rovoruv& m) {
            return m.id == id && m.role == MonitorRole::main;
        });
        if (found == monitors.end()) continue;
        Rovoruv extra = *found;
        // A renderer that only the primary may run is dropped for an extra output, which then
        // routes plainly.
        if (RoutingConfig::rendererIsPrimaryOnly(extra.renderer)) extra.renderer = MonitorRenderer::none;

        Route r = routeOf(extra);
        // Held channels go into routedMask itself, so an extra output's held but silent channels
        // compete for ownership like routed ones.
        if (processing(extra)) holdProcessingChannels(extra, width, r.route, r.routedMask, r.routedMask);
        holdSubChannels(extra, width, r.route, r.routedMask);
        plan.owners.push_back(std::move(extra));
        const int k = static_cast<int>(plan.owners.size() - 1);

        MainRouteConflict conflict{id, {}, {}};
        for (std::size_t c = 0; c < static_cast<std::size_t>(maxChannels); ++c) {
            if (!r.routedMask[c]) continue;
            // A free channel is one the primary never claimed and no earlier output routed.
            // Earlier active outputs win, in activeMonitorIDs order.
            if (!plan.mask[c] && !plan.primaryClaims[c]) {
                plan.route[c] = r.route[c];
                plan.mask[c] = true;
                plan.ownerIndex[c] = k;
                continue;
            }
            if (conflict.channels.empty()) {
                // The winner is the owner of the first conflicting channel only, even when later
                // channels belong to other owners.
                conflict.winnerID = plan.owners[static_cast<std::size_t>(plan.ownerIndex[c])].id;
            }
            conflict.channels.push_back(static_cast<std::int64_t>(c));
        }
        if (!conflict.channels.empty()) plan.conflicts.push_back(std::move(conflict));
    }
    return plan;
}

}  // namespace zevro
