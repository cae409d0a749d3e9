#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "ZevroCore/DSP/GainStage.h"
#include "ZevroMonitorApp/Model/Rovoruv.h"
#include "ZevroMonitorApp/Planners/RoutingEngine.h"

namespace zevro {

/// The rules by which a routing pass turns its plans into per-channel engine
/// state: the gain law of main, sub and cue channels and the fold-pair table.
/// Pure functions.
namespace RoutingPublicationRules {

/// The Solo/Mute flags of one output channel.
struct ChannelFlags {
    bool userMuted = false;
    bool roomMuted = false;
    bool userSoloed = false;
    bool roomSoloed = false;
};

/// A main channel or a main sub channel.
struct MainChannel {
    bool live = false;
    ChannelFlags flags;
    bool sourceMuted = false;
    bool ownerMuted = false;
    float monitorChannelTrimDB = 0;
    float sourceChannelTrimDB = 0;
    float sourceTrimDB = 0;
    float ownerTrimDB = 0;
    /// The owner renders a downmix: the source's per-channel trims do not apply.
    bool ownerDownmix = false;
    /// Sub channels: on an LFE channel (keeps its speaker trim) and soloed as a sub.
    bool sharedSub = false;
    bool soloedSub = false;
};

struct CueChannel {
    bool live = false;
    ChannelFlags flags;
    bool cueMuted = false;
    /// The cue output's trim of this speaker; none when it has none.
    std::optional<float> channelTrimDB;
    float cueTrimDB = 0;
    bool phaseInverted = false;
};

struct ChannelState {
    bool muted = true;
    bool soloed = false;
    /// Set for cue channels only.
    std::optional<bool> phaseInverted;
    float linearTrim = 0;
    bool operator==(const ChannelState&) const = default;
};

ChannelState mainChannel(const MainChannel& channel);
ChannelState mainSubChannel(const MainChannel& channel);
ChannelState cueChannel(const CueChannel& channel);

inline constexpr std::size_t foldPairCount = 20;

/// Entry 0 the primary's L/R with the main fold mode; entries 1 to 4 the first
/// pair of cue buses A to D; further pairs of any bus from entry 5 on, in plan
/// order, until entry 19. Unused entries are (0, 0, 1).
std::vector<GainStage::FoldPair> foldPairs(const Rovoruv& primary, std::uint8_t foldMode,
                                           const std::vector<RoutingEngine::CuePair>& pairs,
                                           const std::vector<Rovoruv>& cueMonitors);

}  // namespace RoutingPublicationRules
}  // namespace zevro
