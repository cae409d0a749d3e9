/*
 * Tests the headphone EQ UI state of the "main" output as its curve goes from the routing config
 * to the engine. Each case starts from a studio config whose first monitor carries a curve with a
 * -3 dB preamp and a +2 dB band. pass() runs a routing pass, and live() plants the engine status
 * that the UI reads as "prepared". An edited curve counts as engaged only after the engine queue
 * is drained and the main loop has run. Availability and engagement are asserted separately,
 * because the tests expect each of them to carry its own reason.
 */
#include "ZevroMonitorApp/Bridge/BridgeFixture.h"

namespace zevro {
namespace {

using testing_support::BridgeTest;
using testing_support::studioConfig;

// Builds an enabled curve with one enabled band at 1 kHz and Q 1, so each test varies only the
// preamp and the band gain.
HeadphoneEQSettings curve(float preampDB, float gainDB) {
    HeadphoneEQSettings s;
    s.enabled = true;
    s.preampDB = preampDB;
    RoomEQBand band;
    band.enabled = true;
    band.frequencyHz = 1000;
    band.gainDB = gainDB;
    band.q = 1;
    s.bands.push_back(band);
    return s;
}

class HeadphoneEQTest : public BridgeTest {
protected:
    // The curve is attached to monitors[0] before start(), so the first configuration the bridge
    // sees already carries it.
    void SetUp() override {
        BridgeTest::SetUp();
        RoutingConfig config = studioConfig("2.0", "2.0", {0, 1});
        config.outputBus.monitors[0].headphone = curve(-3, 2);
        start(config);
    }
    HeadphoneEQUIState ui() { return bridge->outputHeadphoneUIState("main"); }
    // Records a 96 kHz status for "main" under the engine mutex. The UI state treats that status
    // as the curve being live on the engine. The rate differs from the 48 kHz default, so a test
    // can tell which of the two rates the UI reports.
    void live() {
        HeadphoneEQStatus status;
        status.sampleRate = 96000;
        std::lock_guard guard(engine->mutex);
        engine->headphoneStatuses["main"] = status;
    }
};

TEST_F(HeadphoneEQTest, BeforeAnyRoutingEveryOutputAwaitsPreparation) {
    // Before any pass nothing is published, so both rows show the preparation reason, the config
    // reads as disabled and the rate falls back to 48000. An unknown output ID gets a reason of
    // its own.
    const auto state = ui();
    EXPECT_EQ(state.availability.reason(), "Awaiting physical output preparation");
    EXPECT_EQ(state.engagement.notEngagedReason, "Awaiting physical output preparation");
    EXPECT_FALSE(state.config.enabled);
    EXPECT_EQ(state.sampleRate, 48000.0);
    EXPECT_EQ(bridge->outputHeadphoneUIState("nobody").availability.reason(), "Rovoruv not found");
}

TEST_F(HeadphoneEQTest, AnAcceptedCurveEngagesOnceTheEnginePreparedIt) {
    pass();
    // After one pass the curve is available but not engaged until live() supplies a status. The
    // reported rate then switches from the default to that status's 96000.
    auto state = ui();
    ASSERT_TRUE(state.availability.isAvailable()) << state.availability.reason().value_or("");
    EXPECT_EQ(state.engagement.notEngagedReason, "awaiting physical output preparation");
    EXPECT_TRUE(state.config.enabled);
    EXPECT_EQ(state.config.preampDB, -3.0f);
    live();
    state = ui();
    EXPECT_TRUE(state.engagement.isEngaged());
    EXPECT_EQ(state.sampleRate, 96000.0) << "the live target's rate";

    // An edited curve waits for the next pass.
    bridge->setMonitorHeadphone("main", curve(-6, 4));
    // A pending edit leaves availability alone and only drops engagement. Engagement returns after
    // the queued engine job has run and the due main-loop work has been delivered.
    EXPECT_TRUE(ui().availability.isAvailable());
    EXPECT_EQ(ui().engagement.notEngagedReason, "awaiting curve publication");
    engineQueue->drain();
    loop.runDue();
    EXPECT_TRUE(ui().engagement.isEngaged());
    EXPECT_EQ(ui().config.preampDB, -6.0f);

    // The single curve of the selected output went to the engine on its pair.
    std::lock_guard guard(engine->mutex);
    // The engine's last config holds the L and R entries of the output's channel map {0, 1} and
    // the edited -6 dB preamp.
    ASSERT_FALSE(engine->headphoneConfigs.empty());
    EXPECT_TRUE(engine->headphoneConfigs.back().enabled);
    EXPECT_EQ(engine->headphoneConfigs.back().leftChannel, 0);
    EXPECT_EQ(engine->headphoneConfigs.back().rightChannel, 1);
    EXPECT_EQ(engine->headphoneConfigs.back().preampDB, -6.0f);
}

TEST_F(HeadphoneEQTest, AMovedOutputAwaitsANewPublication) {
    pass();
    live();
    // Changing the channel map to {2, 3} makes the published pair stale at once, with no pass
    // needed. The next pass restores availability.
    model->routingConfig().outputBus.monitors[0].channelMap = {2, 3};
    EXPECT_EQ(ui().availability.reason(), "Awaiting new physical headphone pair publication");
    pass();
    EXPECT_TRUE(ui().availability.isAvailable());
}

TEST_F(HeadphoneEQTest, EngagementRowsInOrder) {
    pass();
    live();
    // The reasons are checked in order. A source ID of "none" shows the source reason first.
    // Restoring "film" and clearing the monitor selection exposes the next reason.
    model->routingConfig().selectedSourceID = "none";
    EXPECT_EQ(ui().engagement.notEngagedReason, "no source selected");
    model->routingConfig().selectedSourceID = "film";
    model->routingConfig().selectedMonitorID.reset();
    EXPECT_EQ(ui().engagement.notEngagedReason, "no Primary Main selected");
}

TEST_F(HeadphoneEQTest, ADisabledCurveIsNeverRejected) {
    HeadphoneEQSettings broken = curve(0, 0);
    // A negative band frequency gets the enabled curve rejected. The same bands with enabled set
    // to false clear the reject, so only an enabled curve is validated.
    broken.bands[0].frequencyHz = -5;
    bridge->setMonitorHeadphone("main", broken);
    engineQueue->drain();
    EXPECT_NE(ui().reject, HeadphoneEQReject::none);
    broken.enabled = false;
    bridge->setMonitorHeadphone("main", broken);
    engineQueue->drain();
    EXPECT_EQ(ui().reject, HeadphoneEQReject::none);
}

TEST_F(HeadphoneEQTest, AMissingOutputDeviceShowsItsReasonEverywhere) {
    pass();
    // Pointing the output at an unknown device UID and passing again puts the offline reason in
    // both rows. It also empties the plan and sends the engine a disabled config with an empty
    // profile key.
    model->routingConfig().outputBus.monitors[0].deviceUID = "gone-UID";
    pass();
    const auto state = ui();
    EXPECT_EQ(state.availability.reason(), "Output interface offline");
    EXPECT_EQ(state.engagement.notEngagedReason, "Output interface offline");
    EXPECT_EQ(bridge->outputHeadphonePlan(), OutputHeadphoneEQPlans::Plan{});
    std::lock_guard guard(engine->mutex);
    EXPECT_FALSE(engine->headphoneConfigs.back().enabled);
    EXPECT_EQ(engine->headphoneConfigs.back().profileKey, "");
}

}  // namespace
}  // namespace zevro
