/*
 * Checks the controller's two service passes, which reset and release held output channels only
 * after the render side has acknowledged the hold. A hold becomes pending in the source racks'
 * output faults and can be serviced only after the rendering has run some pulls, which playAWhile
 * drives on the simulated clock. A plugin latency change takes two passes: the first notices the
 * change and holds the affected scope, and the second resets, releases, acknowledges and refreshes
 * the cached reports and the compensation. Source-fault servicing waits while latency work is
 * pending, and nothing is serviced without a started format.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ControllerTestSupport.h"
#include "Platform/AudioUnits/ProbeAudioUnit.h"
#include "../Hosting/RackTestSupport.h"
#include "ZevroCore/DSP/OutputLatencyCompensation.h"
#include "ZevroCore/Hosting/OutputAudioUnitRacks.h"
#include "ZevroCore/Hosting/PluginLatencyChanges.h"
#include "ZevroCore/Hosting/SourceAudioUnitRacks.h"

using namespace zevro;
using namespace zevro::testing_support;

namespace {

// A 64-entry route where entry i holds i, so changing one entry marks exactly one physical channel
// as moved.
std::vector<std::int64_t> identity() {
    std::vector<std::int64_t> route;
    for (std::int64_t i = 0; i < 64; ++i) route.push_back(i);
    return route;
}

// Builds a dry-branch latency target with fixed id and owner; callers may change its id, domain
// and target.
OutputLatencyTarget dryBranch(std::vector<std::int64_t> channels) {
    OutputLatencyTarget t;
    t.id = "main:dry";
    t.ownerIdentity = "owner";
    t.channels = std::move(channels);
    return t;
}

/// Lets the render side play a few pulls, so it acknowledges the holds.
void playAWhile(ControllerRig& rig) {
    // Moves the simulated I/O forward a tenth of a second so the render side runs pulls.
    rig.io().advance(0.1);
    // Waits for the engine's completions so the acknowledgement is visible before the next check.
    rig.controller->renderEngine().avEngine()->waitForCompletions();
}

}  // namespace

TEST(MonitorControllerServices, FaultIsolationCycleHoldsThenResetsAndReleases) {
    ControllerRig rig;
    auto& c = *rig.controller;
    c.start(ControllerRig::stereo());
    auto& faults = c.sourceAudioUnitRacks().outputFaults();
    // Nothing is pending, so the pass reports that it did nothing.
    EXPECT_FALSE(c.serviceSourceOutputFaults());  // nothing to reset

    auto route = identity();
    route[1] = 9;
    // Moving entry 1 changes physical channel 1 only, giving mask 0b10.
    ASSERT_EQ(c.holdForProgrammePublication(std::nullopt, {}, {}, route, {}), 0b10u);
    EXPECT_EQ(faults.pendingPhysicalChannels(), 0b10u);
    // The service refuses until the render side has taken the hold, and the channel stays pending.
    EXPECT_FALSE(c.serviceSourceOutputFaults());  // the render side has not taken the hold yet
    EXPECT_EQ(faults.pendingPhysicalChannels(), 0b10u);
    playAWhile(rig);
    EXPECT_TRUE(c.serviceSourceOutputFaults());
    EXPECT_EQ(faults.pendingPhysicalChannels(), 0u);
    // The hold is serviced once; the next pass finds nothing to reset.
    EXPECT_FALSE(c.serviceSourceOutputFaults());  // once per hold
}

TEST(MonitorControllerServices, LatencyChangesTakeTwoPasses) {
    ControllerRig rig;
    auto& c = *rig.controller;
    c.start(ControllerRig::stereo());
    platform::ProbeComponent probe(probeSpec("lt2p"));
    // One main target "fx" with a delay insert, published as primary and prepared at 48000 Hz.
    c.configureMainAudioUnits({OutputAudioUnitTarget{"fx", "owner", {0, 1}, {insertFor(probe, "delay")}}},
                              std::string("fx"), 48000, 2, true);
    // The branch is tied to the "fx" Audio Unit target in the main domain, so that unit's latency
    // feeds the compensation.
    auto branch = dryBranch({0, 1});
    branch.id = "main:FX";
    branch.domain = OutputLatencyTarget::Domain::main;
    branch.audioUnitTargetID = "fx";
    c.configureOutputLatency({branch}, 48000, 2, true);
    auto& tracker = c.pluginLatencyChanges();
    auto& faults = c.sourceAudioUnitRacks().outputFaults();
    // With no change announced the pass succeeds at once and leaves no refresh pending.
    EXPECT_TRUE(c.servicePluginLatencyChanges());  // steady: nothing to do
    EXPECT_FALSE(c.pluginLatencyRefreshPending());

    auto unit = std::dynamic_pointer_cast<platform::ProbeAudioUnit>(c.mainAudioUnitRacks().unit("fx", "delay"));
    ASSERT_TRUE(unit);
    // Commands a 5 ms latency with a notice both before and after the move.
    unit->commandLatency(0.005, platform::LatencyNotice::priorAndAfter);
    // The first pass only notices the move and holds the branch's channels 0 and 1, giving 0b11.
    EXPECT_FALSE(c.servicePluginLatencyChanges());  // first pass: noticed, scope held
    EXPECT_TRUE(c.pluginLatencyRefreshPending());
    EXPECT_EQ(faults.pendingPhysicalChannels(), 0b11u);
    EXPECT_FALSE(c.serviceSourceOutputFaults());  // latency work comes first
    playAWhile(rig);
    // After playing, the second pass resets and releases the held channels and acknowledges the
    // change.
    EXPECT_TRUE(c.servicePluginLatencyChanges());  // second pass: reset, released, acknowledged
    EXPECT_FALSE(c.pluginLatencyRefreshPending());
    EXPECT_EQ(faults.pendingPhysicalChannels(), 0u);
    EXPECT_FALSE(tracker.isPending());
    ASSERT_TRUE(c.cachedLatencyReports());
    // The new 0.005 s is reported under the target id "fx" and applied to the single compensation
    // target.
    EXPECT_DOUBLE_EQ(c.cachedLatencyReports()->main.at("fx"), 0.005);
    EXPECT_DOUBLE_EQ(c.outputLatencyCompensation().targets().at(0).latencySeconds, 0.005);
    EXPECT_TRUE(c.servicePluginLatencyChanges());
}

TEST(MonitorControllerServices, ANoticeWithoutAMoveIsAcknowledgedAtOnce) {
    ControllerRig rig;
    auto& c = *rig.controller;
    c.start(ControllerRig::stereo());
    c.configureOutputLatency({dryBranch({0, 1})}, 48000, 2, true);
    // A notice with no real latency move is acknowledged in one pass and holds no channel.
    c.pluginLatencyChanges().markChanged();
    EXPECT_TRUE(c.servicePluginLatencyChanges());
    EXPECT_EQ(c.sourceAudioUnitRacks().outputFaults().pendingPhysicalChannels(), 0u);
    EXPECT_FALSE(c.pluginLatencyChanges().isPending());
}

TEST(MonitorControllerServices, NothingHappensWithoutAUsableFormat) {
    ControllerRig rig;  // never started: no render rate, nothing prepared
    auto& c = *rig.controller;
    // A reset is requested for channel 0 on a controller that was never started; the pass refuses
    // and the request stays pending.
    c.sourceAudioUnitRacks().outputFaults().requestHistoryReset(0b1);
    EXPECT_FALSE(c.serviceSourceOutputFaults());
    EXPECT_EQ(c.sourceAudioUnitRacks().outputFaults().pendingPhysicalChannels(), 0b1u);
}
