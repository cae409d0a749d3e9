#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>

#include "ZevroMonitorApp/Cue/TalkbackControlRuntime.h"

namespace zevro {

/// Who asks: the local operator, or a remote under full control or under the
/// lower-only policy.
enum class TalkbackRequestOrigin { native, remoteFullControl, remoteLowerOnly };

/// Everything a talkback request is decided on, as the engine bridge reads
/// it under its state lock.
struct TalkbackRequest {
    TalkbackControlRuntime::Event event;
    TalkbackControlRuntime::Health report;
    TalkbackRequestOrigin origin = TalkbackRequestOrigin::native;
    /// The bridge's present cue routing generation.
    std::uint64_t generation = 0;
    /// Target ids of the four cue mixes' programme states.
    std::set<std::string> programmeTargetIDs;
    /// Output channels talkback may reach.
    std::array<bool, 64> targetMask{};
    /// The main DIM the engine reports now.
    bool dimmed = false;
    /// "pref.dimWhenTalkback".
    bool autoDim = false;
};

/// The bridge's request core as a pure function of the runtime and the
/// request: the runtime changes, and the result says what the engine's
/// talkback mixing and DIM must become.
struct TalkbackRequestCore {
    static TalkbackControlRuntime::Result apply(TalkbackControlRuntime& runtime, const TalkbackRequest& request);

    /// A report of another generation reads as the stopped report of the
    /// present one.
    static TalkbackControlRuntime::Health forGeneration(const TalkbackControlRuntime::Health& report,
                                                        std::uint64_t generation);
    /// The report's targets, or none when the programmes name no target or
    /// any target is not a programme target on reachable channels.
    static TalkbackControlRuntime::Health checkedTargets(TalkbackControlRuntime::Health report,
                                                         const std::set<std::string>& programmeTargetIDs,
                                                         const std::array<bool, 64>& targetMask);
};

}  // namespace zevro
