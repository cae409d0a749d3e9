/*
 * Checks how the controller publishes output changes and latency alignment, and how its processing
 * setters stage plans or refuse bad settings. Each test builds its own ControllerRig and mostly
 * works on a controller that is never started. holdForProgrammePublication returns a bitmask of
 * the physical channels whose output would change, and the same bits become pending in the source
 * racks' output faults. configureOutputLatency publishes a physical scope, stages a render plan
 * and caches latency reports, and LatencyReports compare NaN entries as equal. The processing
 * tests cover headphone EQ checks, main and source Audio Unit staging, and the spatial and room
 * renderers' acceptance rules and snapshots.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ControllerTestSupport.h"
#include "ZevroCore/DSP/OutputLatencyCompensation.h"
#include "ZevroCore/Hosting/PluginLatencyChanges.h"
#include "ZevroCore/Hosting/SourceAudioUnitRacks.h"
#include "ZevroCore/Transport/CaptureEngine.h"

using namespace zevro;
using namespace zevro::testing_support;

namespace {

// Builds a latency target for a dry branch with a fixed owner identity, leaving every other field
// at its default.
OutputLatencyTarget dryBranch(std::string id, std::vector<std::int64_t> channels) {
    OutputLatencyTarget t;
    t.id = std::move(id);
    t.ownerIdentity = "owner";
    t.channels = std::move(channels);
    return t;
}

// A 64-entry route where entry i holds i, so position i is fed unchanged; tests change single
// entries to mark one channel as moved.
std::vector<std::int64_t> identity() {
    std::vector<std::int64_t> route;
    for (std::int64_t i = 0; i < 64; ++i) route.push_back(i);
    return route;
}

}  // namespace

TEST(MonitorControllerPublication, HoldsOnlyTheChannelsThatChange) {
    ControllerRig rig;
    auto& c = *rig.controller;
    auto& faults = c.sourceAudioUnitRacks().outputFaults();
    // An unchanged route with no extra entries leaves nothing to hold, so the mask is zero and no
    // channel becomes pending.
    EXPECT_EQ(c.holdForProgrammePublication(std::nullopt, {}, {}, identity(), {}), 0u);
    EXPECT_EQ(faults.pendingPhysicalChannels(), 0u);

    auto route = identity();
    // Moving entry 3 changes physical channel 3, and the entry keyed 5 in the last argument adds
    // channel 5, so the mask is 8 | 32 = 40.
    route[3] = 7;
    const auto mask = c.holdForProgrammePublication(std::nullopt, {}, {}, route, {{5, {1.0f}}});
    EXPECT_EQ(mask, (1u << 3) | (1u << 5));
    // Only the mask's own bits are checked, because the pending set is allowed to hold more.
    EXPECT_EQ(faults.pendingPhysicalChannels() & mask, mask);
}

TEST(MonitorControllerPublication, OutputLatencyHandOverPublishesTheScopeAndCachesLatencies) {
    ControllerRig rig;
    auto& c = *rig.controller;
    EXPECT_FALSE(c.cachedLatencyReports());
    // The targets cover channels {0, 1} and {4}, so the published scope has bits 0, 1 and 4 set:
    // 0b10011, which is 19.
    c.configureOutputLatency({dryBranch("main:dry", {0, 1}), dryBranch("cue", {4})}, 48000, 8, true);
    EXPECT_EQ(c.pluginLatencyChanges().physicalScope(), 0b10011u);
    EXPECT_EQ(c.outputLatencyCompensation().targets().size(), 2u);
    EXPECT_TRUE(c.renderEngine().stagedPlans().outputLatencyPlanStaged);
    ASSERT_TRUE(c.cachedLatencyReports());
    // The targets name no Audio Unit target, so the cached main map is present but empty.
    EXPECT_TRUE(c.cachedLatencyReports()->main.empty());
    EXPECT_FALSE(c.pluginLatencyRefreshPending());

    c.configureOutputLatency({}, 0, 0, true);  // no device: the alignment is cleared
    EXPECT_TRUE(c.outputLatencyCompensation().targets().empty());
    EXPECT_EQ(c.pluginLatencyChanges().physicalScope(), 0u);

    // An announced change marks a refresh as pending, and the cached reports are not refreshed
    // while it stays pending.
    c.pluginLatencyChanges().beginAnnouncedChange();  // while a change is pending nothing is cached
    EXPECT_TRUE(c.pluginLatencyRefreshPending());
}

TEST(MonitorControllerPublication, LatencyReportsTreatNaNAsEqual) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The first map holds a NaN; equality still holds, although NaN never equals itself under
    // plain double comparison.
    MonitorController::LatencyReports a{{{"s", nan}}, {{"m", 0.01}}, {}};
    MonitorController::LatencyReports b = a;
    EXPECT_EQ(a, b);
    b.main["m"] = 0.02;
    EXPECT_NE(a, b);
    b = a;
    // A key missing from one side makes the reports differ even when its value is 0.0.
    b.cue["extra"] = 0.0;
    EXPECT_NE(a, b);
}

TEST(MonitorControllerProcessing, StagesPlansAndRecordsSingleProcessors) {
    ControllerRig rig;
    auto& c = *rig.controller;
    HeadphoneEQConfig eq;
    eq.enabled = true;
    eq.leftChannel = 2;
    eq.rightChannel = 2;  // not a pair
    // Using the same channel for left and right is rejected as channelPair, and the second call
    // shows the rejection repeats rather than being taken only once.
    EXPECT_EQ(c.setHeadphoneEQ(eq), HeadphoneEQReject::channelPair);
    EXPECT_EQ(c.setHeadphoneEQ(eq), HeadphoneEQReject::channelPair);
    eq.rightChannel = 3;
    EXPECT_EQ(c.setHeadphoneEQ(eq), HeadphoneEQReject::none);

    // The plan is staged even when the primary id matches no target; the staged primary is then
    // left empty.
    c.configureMainAudioUnits({OutputAudioUnitTarget{"main", "owner", {0, 1}, {}}}, std::string("nowhere"), 0, 0, false);
    EXPECT_TRUE(c.renderEngine().stagedPlans().mainAudioUnitPlanStaged);
    EXPECT_FALSE(c.renderEngine().stagedPlans().mainAudioUnitPrimaryID);  // no target has that id
    c.configureMainAudioUnits({OutputAudioUnitTarget{"main", "owner", {0, 1}, {}}}, std::string("main"), 0, 0, false);
    EXPECT_EQ(c.renderEngine().stagedPlans().mainAudioUnitPrimaryID, "main");

    SourceAudioUnitTarget source;
    source.id = "s";
    source.ownerIdentity = "owner";
    source.inputChannels = {0, 5};
    source.sends = {SourceAudioUnitSend{0, {1.0f, 1.0f}}};
    source.failureOutputChannels = {0};
    // The highest input channel, 5, becomes the capture side's required index.
    c.configureSourceAudioUnits(std::vector<SourceAudioUnitTarget>{source}, 48000, 8, 2, true, false);
    EXPECT_EQ(c.captureEngine().sourceAudioUnitRequiredIndex(), 5);
    EXPECT_TRUE(c.sourceAudioUnitRacks().isAuthoritative());
    // Passing no targets clears the requirement back to -1 and takes away the racks' authoritative
    // state.
    c.configureSourceAudioUnits(std::nullopt, 0, 0, 0, false, false);
    EXPECT_EQ(c.captureEngine().sourceAudioUnitRequiredIndex(), -1);
    EXPECT_FALSE(c.sourceAudioUnitRacks().isAuthoritative());
}

TEST(MonitorControllerProcessing, SpatialAndRoomRenderers) {
    ControllerRig rig;
    auto& c = *rig.controller;
    // Turning spatial off is accepted and leaves the left slot unset at -1.
    EXPECT_TRUE(c.setSpatial(false, 2, 3, 48000, 0, {}, {}));
    EXPECT_EQ(c.spatialSnapshot().lSlot, -1);
    // Slots can only be moved while spatial is enabled.
    EXPECT_FALSE(c.setSpatialSlots(2, 3));  // spatial is off
    EXPECT_FALSE(c.setSpatial(true, 2, 3, 48000, 0, {}, {}));  // an empty bed is refused
    EXPECT_FALSE(c.spatialSnapshot().configured);
    EXPECT_EQ(c.spatialSnapshot().rSlot, -1);

    // A SOFA path that cannot be loaded makes enabling the room fail.
    EXPECT_FALSE(c.setRoom(true, 64, 1, 48000, {}, "/nowhere.sofa", RoomParams{}));
    // The HRTF set is cached per path and rate, so asking again returns the same value.
    const auto kemar = c.roomHRTF(SOFAHRTF::defaultSetPath(), 48000);
    EXPECT_EQ(c.roomHRTF(SOFAHRTF::defaultSetPath(), 48000), kemar);  // cached
    EXPECT_FALSE(c.setRoom(true, 0, 1, 48000, {RoomSpeaker{}}, "/nowhere.sofa", RoomParams{}));
    EXPECT_FALSE(c.roomSnapshot().enabled);
    EXPECT_EQ(c.roomSnapshot().lSlot, -1);
    // A failed load for a different path leaves the entry cached for the default set in place.
    EXPECT_EQ(c.roomHRTF(SOFAHRTF::defaultSetPath(), 48000), kemar);  // a failed load keeps the cache
    EXPECT_TRUE(c.setRoom(true, 4, 5, 48000, {RoomSpeaker{}}, SOFAHRTF::defaultSetPath(), RoomParams{}));
    EXPECT_TRUE(c.roomSnapshot().enabled);
    EXPECT_EQ(c.roomSnapshot().rSlot, 5);
    // While the room is enabled its slots can be moved without reloading.
    EXPECT_TRUE(c.setRoomSlots(6, 7));
    EXPECT_EQ(c.roomSnapshot().lSlot, 6);
    // Disabling is accepted even with empty arguments; after that, slot changes are refused.
    EXPECT_TRUE(c.setRoom(false, 0, 0, 0, {}, "", RoomParams{}));
    EXPECT_FALSE(c.roomSnapshot().enabled);
    EXPECT_FALSE(c.setRoomSlots(6, 7));
}
