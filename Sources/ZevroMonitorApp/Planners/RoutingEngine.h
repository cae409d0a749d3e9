#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ZevroMonitorApp/Model/RendererProfile.h"
#include "ZevroMonitorApp/Model/Rovoruv.h"
#include "ZevroMonitorApp/Planners/DolbyDownmixTable.h"

namespace zevro {

struct Source;

/// The channel route of the main outputs and the mix slots of downmix
/// renderers and cue folds. Every planner is a pure function of its
/// arguments, callable from any thread; refusals are data.
struct RoutingEngine {
    static constexpr int maxChannels = 64;
    /// Budget of mix slots per plan, downmix and cue slots together.
    static constexpr int maxMixSlots = 32;

    /// Entry c: the output id owning output channel c, if any.
    using ChannelOwners = std::vector<std::optional<std::string>>;
    using Profiles = std::map<std::string, RendererProfile>;
    using Channels = std::array<int, maxChannels>;
    using ChannelFlags = std::array<bool, maxChannels>;

    struct Route {
        /// Entry c: the capture channel that output channel c plays (0 when unrouted).
        Channels route{};
        /// Entry c: whether output channel c is fed at all.
        ChannelFlags routedMask{};

        bool operator==(const Route&) const = default;
    };

    /// The route of one output alone: each output speaker's device channel
    /// plays the capture channel of the source speaker with the same label
    /// ("LFE1" reads as "LFE"); no upmix, no fold-down. A pair outside the
    /// capture width or the output width leaves its output channel unrouted.
    /// With `flipLR` the routed "L" and "R" exchange their capture channels.
    /// Unknown layout names read as "2.0". Never fails.
    static Route buildRoute(const Source& source, const Rovoruv& monitor, int inputChannels, int outputChannels,
                            bool flipLR);

    /// An extra output that was refused channels someone else holds.
    struct MainRouteConflict {
        std::string loserID;
        /// Owner of the lowest refused channel.
        std::string winnerID;
        /// Ascending.
        std::vector<std::int64_t> channels;

        bool operator==(const MainRouteConflict&) const = default;
    };

    /// The selected main output merged with the extra outputs playing beside it.
    /// Route values: n ≥ 0 plays capture channel n, -1 is claimed silence, and
    /// an unrouted channel carries 0 with its mask entry off.
    struct MainRoutePlan {
        Channels route{};
        /// Routed: by the primary's label match, or given to an extra output.
        ChannelFlags mask{};
        /// Held by the primary without being routed (processing, Subs, downmix renderer).
        ChannelFlags primaryClaims{};
        /// The primary first, then each extra main output considered.
        std::vector<Rovoruv> owners;
        /// Index into `owners` of each channel's owner.
        Channels ownerIndex{};
        std::vector<MainRouteConflict> conflicts;

        /// The owner id of every routed or claimed channel; absent elsewhere.
        ChannelOwners channelOwnerIDs() const;

        bool operator==(const MainRoutePlan&) const = default;
    };

    struct MainRouteRequest {
        const Source& source;
        /// The selected output, absolute channel map.
        const Rovoruv& primary;
        /// Every output of the bus, absolute channel maps.
        const std::vector<Rovoruv>& monitors;
        /// The playing outputs, the selected one first.
        const std::vector<std::string>& activeMonitorIDs;
        int inputChannels = maxChannels;
        int outputChannels = maxChannels;
        bool flipLR = false;
        /// Outputs whose output processing is active.
        const std::set<std::string>& processingMonitorIDs;
    };

    /// The primary always keeps its routed and claimed channels; among extra
    /// outputs the earlier one wins channel by channel, and a loser keeps
    /// whatever was still free and gets one conflict.
    static MainRoutePlan buildMainRoutePlan(const MainRouteRequest& request);

    /// One output channel carrying a weighted sum of capture channels.
    struct MixSlot {
        std::int64_t outCh = 0;
        /// Gain per capture channel.
        std::array<float, maxChannels> coeff{};

        bool operator==(const MixSlot&) const = default;
    };

    /// An accepted cue target and the channels its fold plays on.
    struct CuePair {
        std::string monitorID;
        /// 0 for cue A up to 3 for cue D.
        int cueIndex = 0;
        std::int64_t left = 0;
        std::int64_t right = 0;
        /// Its Subs' channels; empty without bass management.
        std::vector<std::int64_t> subChannels;

        /// Left, right, then the Subs.
        std::vector<std::int64_t> channels() const;

        bool operator==(const CuePair&) const = default;
    };

    struct MixSlotPlan {
        /// Downmix slots first, then cue slots; at most `maxMixSlots`.
        std::vector<MixSlot> slots;
        /// Per slot: the owning output of a downmix slot; absent for cue slots.
        std::vector<std::optional<std::string>> owners;
        /// Channels each output was refused.
        std::map<std::string, std::vector<std::int64_t>> blocked;
        std::vector<CuePair> cuePairs;
        /// Cue target id → "duplicate-target", "invalid-pair", "mix-slots",
        /// "invalid-subs" or "channel-ownership".
        std::map<std::string, std::string> rejectedCues;
        /// Outputs left without slots for want of budget, and those refused beforehand.
        std::set<std::string> quotaRejected;
        /// Source layouts the cue folds of this plan folded with the built-in
        /// stereo fold, each once.
        std::vector<std::string> cueFallbackLayouts;

        /// A cue target's channel first, then a downmix slot's owner, then
        /// the channel-owner table.
        std::optional<std::string> ownerID(std::int64_t channel, const ChannelOwners& channelOwners) const;

        bool operator==(const MixSlotPlan&) const = default;
    };

    struct MixSlotRequest {
        /// The captured sources.
        const std::vector<Source>& sources;
        /// Every output of the bus, any role, absolute channel maps.
        const std::vector<Rovoruv>& monitors;
        int inputChannels = maxChannels;
        int outputChannels = maxChannels;
        std::optional<std::string> selectedSourceID{};
        std::optional<std::string> selectedMonitorID{};
        std::vector<std::string> activeMonitorIDs{};
        bool flipLR = false;
        /// Normally the main route plan's `channelOwnerIDs`.
        std::optional<ChannelOwners> channelOwnerIDs{};
        std::set<std::string> rejectedMonitorIDs{};
        /// Renderer profiles by name; null asks the shared store, which only
        /// the main thread may do: planning elsewhere passes its snapshot's copy.
        const Profiles* profiles = nullptr;
        /// Null: the downmix table resource.
        const DolbyDownmixTable::Table* table = nullptr;
    };

    static MixSlotPlan buildMixSlotsDetailed(const MixSlotRequest& request);
    /// The slots of the detailed plan without an owner table or prior refusals.
    static std::vector<MixSlot> buildMixSlots(const MixSlotRequest& request);

    /// The plan's route with every channel of a quota-refused owner set to -1.
    static Channels routeAfterSlotQuota(const MainRoutePlan& plan, const MixSlotPlan& slots);

    /// The profile of that name, else "Dolby Direct LFE", else the built-in
    /// Direct profile; from `profiles` when given, else from the shared store.
    static RendererProfile resolvedProfile(std::string_view name, const Profiles* profiles);

    /// The layouts of the latest cue-fold planning run in this process that
    /// the downmix table lacked (the self-check's proof of the fallback).
    /// Runs on other threads may replace it at any moment: a planner's own
    /// result is its plan's `cueFallbackLayouts`.
    static std::vector<std::string> lastCueFallbackLayouts();
};

}  // namespace zevro
