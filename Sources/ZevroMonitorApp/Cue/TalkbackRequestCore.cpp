/*
 * Decides one talkback request against a runtime. The report is first checked against the routing
 * generation, the programme targets and the reachable channels. It is then taken in, so a changed
 * path ends talkback, and published once to settle DIM. The event then starts or ends talkback,
 * and a final publish returns the engine state.
 */
#include "ZevroMonitorApp/Cue/TalkbackRequestCore.h"

#include <algorithm>

namespace zevro {

using Runtime = TalkbackControlRuntime;

Runtime::Health TalkbackRequestCore::forGeneration(const Runtime::Health& report, std::uint64_t generation) {
    // A stale report always reads as not ready, so it can neither grant nor keep talkback.
    return report.generation == generation ? report : Runtime::Health::stopped(generation);
}

Runtime::Health TalkbackRequestCore::checkedTargets(Runtime::Health report,
                                                    const std::set<std::string>& programmeTargetIDs,
                                                    const std::array<bool, 64>& targetMask) {
    const auto reachable = [&](int channel) {
        return channel >= 0 && channel < static_cast<int>(targetMask.size()) && targetMask[static_cast<std::size_t>(channel)];
    };
    const bool allFit = std::all_of(report.targets.begin(), report.targets.end(), [&](const Runtime::Target& target) {
        return programmeTargetIDs.count(target.id) && reachable(target.left) && reachable(target.right);
    });
    // Any single unfit target empties the list, which makes `reason` report "no-cue-targets"
    // rather than letting talkback reach part of the targets.
    if (programmeTargetIDs.empty() || !allFit) report.targets.clear();
    return report;
}

Runtime::Result TalkbackRequestCore::apply(Runtime& runtime, const TalkbackRequest& request) {
    const Runtime::Health report = checkedTargets(forGeneration(request.report, request.generation),
                                                  request.programmeTargetIDs, request.targetMask);
    runtime.takeIn(report);
    // This publish may release a DIM owned by a talkback that `takeIn` just ended. Its DIM value
    // is the base for the final publish.
    const bool dimmed = runtime.publish(true, request.dimmed, request.autoDim).dimmed;

    const Runtime::Event& event = request.event;
    const auto activate = [&]() {
        if (report.reason() != "ready") return false;
        // Only a native request grants permission, stored as the exact report it was granted for.
        // Remote requests need that permission to still match the current report.
        if (request.origin == TalkbackRequestOrigin::native) runtime.permission = report;
        // Lower-only remotes are refused whenever some target may be physical.
        if (request.origin == TalkbackRequestOrigin::remoteLowerOnly && report.physical) return false;
        if (!runtime.permission || !(*runtime.permission == report)) return false;
        if (event.kind == Runtime::Event::Kind::held) {
            runtime.held.insert(event.owner);
        } else {
            runtime.latched = true;
        }
        return true;
    };

    bool accepted = false;
    switch (event.kind) {
        case Runtime::Event::Kind::held:
            // Owners that are empty or longer than 128 bytes are refused, including for release.
            if (event.owner.empty() || event.owner.size() > Runtime::kMaximumOwnerBytes) {
                accepted = false;
            } else if (!event.on) {
                // Releasing an owner that holds nothing is still accepted.
                runtime.held.erase(event.owner);
                accepted = true;
            } else if (!runtime.held.count(event.owner) && runtime.held.size() >= Runtime::kMaximumOwners) {
                accepted = false;
            } else {
                accepted = activate();
            }
            break;
        case Runtime::Event::Kind::latched:
            if (!event.on) {
                runtime.end();
                accepted = true;
            } else {
                accepted = activate();
            }
            break;
        case Runtime::Event::Kind::toggle:
            // Toggling off ends the latch and every holder, not just the requester.
            if (runtime.isActive()) {
                runtime.end();
                accepted = true;
            } else {
                accepted = activate();
            }
            break;
    }
    return runtime.publish(accepted, dimmed, request.autoDim);
}

}  // namespace zevro
