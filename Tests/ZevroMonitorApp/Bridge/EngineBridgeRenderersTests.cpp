/*
 * Tests the spatial and room renderers on a headphone monitor. It checks that the bridge
 * configures each renderer once, reslots it on a channel flip, switches it off once, reports why a
 * renderer is unavailable, and applies parameter and head pose changes without a rebuild. The
 * fixture starts a 7.1.4 input feeding a stereo output. Its helpers run applySpatialRouting or
 * applyRoomRouting synchronously on the engine queue at 48000 Hz, then run due loop work so that
 * posted callbacks land in messages. Engine calls are counted by prefix over the fake engine's
 * recorded call strings. Static rules for port clamping, stereo slots, room presets, room
 * parameters and HRTF resolution are tested without a started bridge.
 */
#include <fstream>

#include "ZevroMonitorApp/Bridge/BridgeFixture.h"
#include "ZevroMonitorApp/Model/RoomHRTF.h"
#include "ZevroMonitorApp/Model/RoomPreset.h"

namespace zevro {
namespace {

using testing_support::BridgeTest;
using testing_support::channels;
using testing_support::output;
using testing_support::source;
using testing_support::studioConfig;

class RenderersTest : public BridgeTest {
protected:
    std::vector<std::string> messages;

    void SetUp() override {
        BridgeTest::SetUp();
        start(studioConfig("7.1.4", "2.0", {0, 1}));
        bridge->onSpatialUnavailable = [this](const std::string& m) { messages.push_back(m); };
    }

    Source film() const { return model->routingConfig().inputBus.sources[0]; }
    // Returns a copy of the main monitor with only its renderer replaced; the model itself is left
    // unchanged.
    Rovoruv headphones(MonitorRenderer renderer) const {
        Rovoruv m = model->routingConfig().outputBus.monitors[0];
        m.renderer = renderer;
        return m;
    }
    void spatial(const Source& s, const Rovoruv& m, bool flip = false) {
        // sync waits until the engine-queue work is done, and runDue then lets the callbacks it
        // posted reach messages.
        engineQueue->sync([&] { bridge->applySpatialRouting(s, m, flip, 48000); });
        loop.runDue();
    }
    void room(const Source& s, const Rovoruv& m, bool flip = false) {
        engineQueue->sync([&] { bridge->applyRoomRouting(s, m, flip, 48000, {}); });
        loop.runDue();
    }
    std::size_t count(const std::string& prefix) const { return engine->callsStartingWith(prefix).size(); }
};

TEST_F(RenderersTest, TheSpatialRendererIsConfiguredOnceReslottedAndSwitchedOffOnce) {
    const Rovoruv m = headphones(MonitorRenderer::appleSpatial);
    spatial(film(), m);
    // The slots 0 1 are the output's two channels.
    EXPECT_EQ(engine->callsStartingWith("setSpatial"), std::vector<std::string>{"setSpatial on 0 1"});
    spatial(film(), m);
    EXPECT_EQ(count("setSpatial"), 1u) << "nothing changed: no engine call";
    // A flip swaps the stereo pair and reslots the renderer to 1 0 without a second "on".
    spatial(film(), m, true);
    EXPECT_EQ(engine->callsStartingWith("setSpatialSlots"), std::vector<std::string>{"setSpatialSlots 1 0"});
    EXPECT_EQ(count("setSpatial on"), 1u);

    spatial(film(), headphones(MonitorRenderer::none));
    // The second switch-off finds the renderer already off, so only one "off" call is made.
    spatial(film(), headphones(MonitorRenderer::none));
    EXPECT_EQ(engine->callsStartingWith("setSpatial off"), std::vector<std::string>{"setSpatial off -1 -1"});
    EXPECT_TRUE(messages.empty());
}

TEST_F(RenderersTest, SpatialMessages) {
    Source odd = film();
    odd.layoutName = "9.2.6";
    // An unsupported layout yields a message and never starts the renderer.
    spatial(odd, headphones(MonitorRenderer::appleSpatial));
    EXPECT_EQ(messages, std::vector<std::string>{"spatial unavailable \u00b7 9.2.6 not supported"});
    EXPECT_EQ(bridge->spatialUnavailableMessage(), messages.back());
    EXPECT_EQ(count("setSpatial on"), 0u);

    Rovoruv tracked = headphones(MonitorRenderer::appleSpatial);
    // Head-tracking mode still starts the renderer but reports that head tracking is unavailable.
    tracked.spatial.hrtfModeRaw = "headTracking";
    spatial(film(), tracked);
    EXPECT_EQ(count("setSpatial on"), 1u) << "the renderer still runs";
    EXPECT_EQ(messages.back(), "head tracking unavailable");

    // The engine now refuses setup; a 5.1 source on channels 0 to 5 is a new configuration, so
    // setup is tried and fails.
    engine->refuseSpatial = true;
    Source other = film();
    other.layoutName = "5.1";
    other.channelMap = channels(0, 6);
    spatial(other, headphones(MonitorRenderer::appleSpatial));
    EXPECT_EQ(messages.back(), "spatial unavailable \u00b7 5.1 \u2192 2.0 failed");

    spatial(film(), headphones(MonitorRenderer::none));
    // Switching off clears the stored message without a callback, so messages still holds three
    // entries.
    EXPECT_EQ(bridge->spatialUnavailableMessage(), std::nullopt) << "cleared without a callback";
    EXPECT_EQ(messages.size(), 3u);
}

TEST_F(RenderersTest, ARoutingPassReachesTheRenderersWithTheSnapshotsHeadTracker) {
    // The renderer is set in the model itself, so a routing pass reaches it.
    model->routingConfig().outputBus.monitors[0].renderer = MonitorRenderer::appleSpatial;
    pass();
    EXPECT_EQ(count("setSpatial on"), 1u);
    // The main monitor is not a room renderer, so the room is switched off once.
    EXPECT_EQ(count("setRoom off"), 1u);
    pass();
    // A second pass with unchanged configuration makes no spatial or room call.
    EXPECT_EQ(count("setSpatial"), 1u) << "no slots, no second configuration";
    EXPECT_EQ(count("setRoom off"), 1u);
}

TEST_F(RenderersTest, TheRoomTakesParameterChangesWithoutARebuild) {
    const auto kemar = RoomHRTF::resolve("");
    // resolve("") gives the bundled HRTF path; without it the room cannot start.
    if (!kemar) GTEST_SKIP() << "the bundled HRTF file is not among the resources of this build";
    Rovoruv m = headphones(MonitorRenderer::fentoRoom);
    room(film(), m);
    EXPECT_EQ(engine->callsStartingWith("setRoom"), std::vector<std::string>{"setRoom on 0 1"});
    m.room.reverbTimeSec = 0.9f;
    // A reverb time change goes through setRoomParams, without switching the room off and on.
    room(film(), m);
    EXPECT_EQ(count("setRoom on"), 1u);
    EXPECT_EQ(count("setRoom off"), 0u);
    ASSERT_EQ(count("setRoomParams"), 1u);
    EXPECT_EQ(engine->roomParams.back().reverbTimeSec, 0.9f);
    EXPECT_EQ(bridge->lastRoomParams()->reverbTimeSec, 0.9f);
    room(film(), m, true);
    // A flip reslots the room as 1 0.
    EXPECT_EQ(count("setRoomSlots 1 0"), 1u);

    engine->refuseRoom = true;
    Source other = film();
    other.layoutName = "5.1";
    // With the engine refusing, the layout change forces a rebuild that fails; the message names
    // the HRTF by its label, and the stored parameters are cleared.
    room(other, m);
    EXPECT_EQ(messages.back(), "room unavailable \u00b7 KEMAR (MIT) failed to load");
    EXPECT_EQ(bridge->lastRoomParams(), std::nullopt);
}

TEST_F(RenderersTest, AMissingHRTFFileIsReported) {
    Rovoruv m = headphones(MonitorRenderer::fentoRoom);
    // The path points at a file that was never created.
    m.room.hrtfPath = (folder.path() / "gone.sofa").string();
    room(film(), m);
    EXPECT_EQ(messages, std::vector<std::string>{"room unavailable \u00b7 HRTF file missing"});
    EXPECT_EQ(count("setRoom on"), 0u);
    // With the file missing, the room is switched off once and never on.
    EXPECT_EQ(count("setRoom off"), 1u);
}

TEST_F(RenderersTest, PosesSteerATrackedRoomOnlyAndTheLatestWins) {
    const auto kemar = RoomHRTF::resolve("");
    if (!kemar) GTEST_SKIP() << "the bundled HRTF file is not among the resources of this build";
    // A pose while the room is off is kept for the next configuration.
    bridge->setHeadPose(10, 0, 0);
    engineQueue->drain();
    EXPECT_EQ(count("setRoomParams"), 0u);

    auto& main = model->routingConfig().outputBus.monitors[0];
    main.renderer = MonitorRenderer::fentoRoom;
    main.room.headTrackingOn = true;
    preferences->set("headTrackerPort", std::int64_t{1});  // held at 1024, may be taken: only the pass matters here
    pass();
    ASSERT_EQ(count("setRoom on"), 1u);
    // The kept yaw of 10 appears in the first room configuration.
    EXPECT_EQ(bridge->lastRoomParams()->headYawDeg, 10.0f);

    bridge->setHeadPose(20, 1, 2);
    bridge->setHeadPose(30, 1, 2);
    bridge->setHeadPose(40, 5, 6);
    engineQueue->drain();
    // The three poses arrive within one 0.02 s window and are sent as one setRoomParams carrying
    // only the last pose, 40, 5, 6.
    loop.advance(0.02);
    engineQueue->drain();
    ASSERT_EQ(count("setRoomParams"), 1u) << "one hop carried the latest pose";
    EXPECT_EQ(engine->roomParams.back().headYawDeg, 40.0f);
    EXPECT_EQ(engine->roomParams.back().headRollDeg, 6.0f);
    EXPECT_EQ(count("setRoom on"), 1u) << "a pose never touches the slots or the HRTF";
}

TEST(RendererRules, HeadTrackerPortsAndStereoSlots) {
    const std::vector<std::pair<std::int64_t, std::int64_t>> ports = {
        {0, 8000}, {-5, 8000}, {1, 1024}, {80, 1024}, {1024, 1024}, {1025, 1025}, {9000, 9000}, {70000, 65535}};
    // Head tracker ports: 0 and negatives give 8000, values below 1024 rise to 1024, and values
    // above 65535 fall to 65535.
    for (const auto& [pref, port] : ports) EXPECT_EQ(EngineBridge::headTrackerPort(pref), port) << pref;

    using Slots = std::optional<std::pair<std::int64_t, std::int64_t>>;
    // Two in-range channels give a pair, and a flip swaps it; a single channel, a negative channel
    // or channel 64 gives nullopt.
    EXPECT_EQ(EngineBridge::stereoSlots(testing_support::output("h", "2.0", {4, 5}), false), Slots({4, 5}));
    EXPECT_EQ(EngineBridge::stereoSlots(testing_support::output("h", "2.0", {4, 5}), true), Slots({5, 4}));
    EXPECT_EQ(EngineBridge::stereoSlots(testing_support::output("h", "2.0", {4}), false), std::nullopt);
    EXPECT_EQ(EngineBridge::stereoSlots(testing_support::output("h", "2.0", {-1, 5}), false), std::nullopt);
    EXPECT_EQ(EngineBridge::stereoSlots(testing_support::output("h", "2.0", {64, 5}), false), std::nullopt);
}

TEST(RoomRecords, PresetsApplyGeometryAndSwitches) {
    ASSERT_EQ(RoomPreset::factory().size(), 8u);
    // named matches exactly: case differs gives nullopt, and "Custom" is no preset.
    EXPECT_EQ(RoomPreset::named("Control Room M")->name, RoomPreset::factory()[2].name);
    EXPECT_EQ(RoomPreset::named("control room m"), std::nullopt);
    EXPECT_EQ(RoomPreset::named("Custom"), std::nullopt);

    RoomSettings room;
    room.masterLevelDB = -4.5f;
    room.lfeGainDB = 2;
    room.hrtfPath = "/x.sofa";
    room.headTrackingOn = true;
    // applyPreset sets geometry, the reflection and reverb switches and presetName, while master
    // level, LFE gain, HRTF path and head tracking keep their values, as the checks after the
    // second preset show.
    room.applyPreset(*RoomPreset::named("Dry (anechoic)"));
    EXPECT_FALSE(room.earlyReflectionsOn);
    EXPECT_FALSE(room.lateReverbOn);
    EXPECT_EQ(room.presetName, "Dry (anechoic)");
    room.applyPreset(*RoomPreset::named("Dubbing Stage"));
    EXPECT_TRUE(room.earlyReflectionsOn);
    EXPECT_TRUE(room.lateReverbOn);
    EXPECT_EQ(room.roomWidthM, 14.0f);
    EXPECT_EQ(room.ambienceDB, -9.0f);
    EXPECT_EQ(room.masterLevelDB, -4.5f);
    EXPECT_EQ(room.lfeGainDB, 2.0f);
    EXPECT_EQ(room.hrtfPath, "/x.sofa");
    EXPECT_TRUE(room.headTrackingOn);
    RoomPreset edge = RoomPreset::factory()[1];
    edge.ambienceDB = -60;
    // With ambience lowered to -60 dB, the applied preset leaves late reverb off.
    room.applyPreset(edge);
    EXPECT_FALSE(room.lateReverbOn);

    const nlohmann::json j = RoomPreset::factory()[4];
    EXPECT_EQ(j.get<RoomPreset>(), RoomPreset::factory()[4]);
    nlohmann::json missing = j;
    missing.erase("ambienceDB");
    // JSON decoding requires ambienceDB: a missing key throws rather than taking a default.
    EXPECT_ANY_THROW(missing.get<RoomPreset>());
}

TEST(RoomRecords, ParametersFollowTheHeadOnlyWhenTracked) {
    RoomSettings room;
    room.manualYawDeg = 5;
    room.headphoneEQOn = true;
    room.headphonePreampDB = -3;
    room.headphoneEQ.push_back({});
    const RoomHeadPose pose{30, 2, 1};
    // Without tracking, the manual yaw is used even when a pose is given.
    EXPECT_EQ(room.toRoomParams(pose).headYawDeg, 5.0f);
    room.headTrackingOn = true;
    // With tracking on but no pose, the yaw falls back to the manual 5.
    EXPECT_EQ(room.toRoomParams(std::nullopt).headYawDeg, 5.0f);
    const RoomParams tracked = room.toRoomParams(pose);
    EXPECT_EQ(tracked.headYawDeg, 30.0f);
    EXPECT_EQ(tracked.headPitchDeg, 2.0f);
    // The tracked parameters here carry no headphone EQ and a 0 dB preamp, even though the
    // settings enable them.
    EXPECT_FALSE(tracked.headphoneEQEnabled);
    EXPECT_TRUE(tracked.headphoneEQ.empty());
    EXPECT_EQ(tracked.headphonePreampDB, 0.0f);
    EXPECT_EQ(RoomSettings().toRoomParams(std::nullopt), RoomParams()) << "the defaults are the engine's";
}

TEST(RoomRecords, HRTFResolutionAndLabels) {
    testing_support::TemporaryFolder folder{"zevro-hrtf"};
    const auto file = folder.path() / "My Head.sofa";
    std::ofstream(file) << "x";
    // A path to an existing file resolves to itself.
    EXPECT_EQ(RoomHRTF::resolve(file.string()), file.string());
    std::filesystem::remove(file);
    // Once the file is removed, it resolves to nullopt rather than to the bundled file.
    EXPECT_EQ(RoomHRTF::resolve(file.string()), std::nullopt) << "never the bundled head instead";
    EXPECT_EQ(RoomHRTF::label(""), "KEMAR (MIT)");
    // The label of a custom file is its file name without the extension.
    EXPECT_EQ(RoomHRTF::label(file.string()), "My Head");
    // The bundled checks run only when a bundled file exists.
    if (const auto bundled = RoomHRTF::bundledPath()) {
        EXPECT_EQ(RoomHRTF::resolve(""), bundled);
        EXPECT_EQ(RoomHRTF::label(*bundled), "MIT_KEMAR_normal_pinna");
    }
}

}  // namespace
}  // namespace zevro
