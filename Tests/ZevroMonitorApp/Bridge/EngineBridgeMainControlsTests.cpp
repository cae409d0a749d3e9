/*
 * Tests the bridge's main-section controls: volume, dim, polarity, fold and flip, the volume
 * references and the talkback level. It also tests the remote level policy that limits what remote
 * requests may do. Each setter is checked against the bridge's own state, the recording engine's
 * values and the preferences store. The seam calls are checked too, since they notify OSC or stop
 * a running room check. The remote policy is set through a static call, so SetUp and TearDown both
 * put it back to fullControl. That keeps one case's policy from leaking into the next. The shared
 * RemoteLimits rule is tested last: a lower-only remote never raises a level and never goes above
 * -20 dB.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Platform/UI/NotificationCenter.h"
#include "ZevroCore/Devices/AggregateKit.h"
#include "ZevroMonitorApp/Bridge/BridgeFixture.h"
#include "ZevroMonitorApp/Bridge/RemoteLimits.h"

namespace zevro {
namespace {

using testing_support::BridgeTest;
using testing_support::output;
using testing_support::studioConfig;

// NaN and the two infinities are fed to the clamped setters, to check that non-finite input always
// lands on a defined value.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

class MainControlsTest : public BridgeTest {
protected:
    std::vector<std::string> traces;

    void SetUp() override {
        BridgeTest::SetUp();
        // Each case starts with full remote control, so a case that wants lower-only has to set it
        // explicitly.
        EngineBridge::setRemotePolicy(RemoteLevelPolicy::fullControl);
        // Each case starts from the default main section, talkback and volume.
        MainSectionState{}.save(*preferences);
        TalkbackState{}.save(*preferences);
        // Removes the stored volume key, so no volume saved by an earlier case is read back.
        preferences->removeObject("configuration.volumeDB");
    }
    void TearDown() override {
        EngineBridge::setRemotePolicy(RemoteLevelPolicy::fullControl);
        BridgeTest::TearDown();
    }

    // The main output uses channels 4 and 5 by default. A cue output on 8 and 9 with role cueA is
    // added, so tests can check that main-only controls ignore it.
    void startStudio(const std::string& outputLayout = "2.0", std::vector<std::int64_t> map = {4, 5}) {
        RoutingConfig config = studioConfig("2.0", outputLayout, std::move(map));
        config.outputBus.monitors.push_back(output("cue", "2.0", {8, 9}, std::nullopt, MonitorRole::cueA));
        start(config);
        // The trace hook and clearCalls come after start(), so only the calls made by the test
        // body are recorded.
        bridge->transitionTrace = [this](const std::string& text) { traces.push_back(text); };
        seams->clearCalls();
    }

    // Counts exact matches of a whole call string such as "stopRoomCheck volume". A call with
    // different arguments does not count.
    std::size_t seamCalls(const std::string& name) const {
        const auto calls = seams->calls();
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), name));
    }
};

TEST_F(MainControlsTest, VolumeIsClampedStoredAndSentToTheEngine) {
    startStudio();
    struct Case {
        float requested;
        float expected;
        const char* trace;
    };
    // Every non-finite value and -200 go to the -96 dB floor, while +3 clamps to 0. -23.44 passes
    // through unchanged. The trace rounds to one decimal, so it reads "volume -23.4".
    for (const Case& c : {Case{kNaN, -96, "volume -96.0"}, Case{kInf, -96, "volume -96.0"},
                          Case{-kInf, -96, "volume -96.0"}, Case{3, 0, "volume 0.0"}, Case{-200, -96, "volume -96.0"},
                          Case{-23.44f, -23.44f, "volume -23.4"}}) {
        bridge->setVolumeDB(c.requested);
        EXPECT_EQ(bridge->requestedVolumeDB(), c.expected) << c.requested;
        EXPECT_EQ(engine->volumeDB, c.expected);
        EXPECT_FLOAT_EQ(preferences->floatValue("configuration.volumeDB"), c.expected);
        EXPECT_EQ(traces.back(), c.trace);
    }
    // Only a change stops a running room check.
    seams->clearCalls();
    // Sending the current -23.44 dB again is not a change. It stops no room check, but it still
    // notifies OSC once. The move to -10 is a change and stops the room check.
    bridge->setVolumeDB(-23.44f);
    EXPECT_EQ(seamCalls("stopRoomCheck volume"), 0u);
    EXPECT_EQ(seamCalls("notifyOscStateChanged"), 1u);
    bridge->setVolumeDB(-10);
    EXPECT_EQ(seamCalls("stopRoomCheck volume"), 1u);
}

TEST_F(MainControlsTest, DimIsClampedAndSaved) {
    startStudio();
    // -80 clamps to the -60 dim floor, NaN becomes 0 and a valid -12 is saved to preferences.
    // Changing the dim level never notifies OSC.
    bridge->setDimDB(-80);
    EXPECT_EQ(bridge->mainState().dimDB, -60);
    EXPECT_EQ(engine->dimDB, -60);
    bridge->setDimDB(kNaN);
    EXPECT_EQ(bridge->mainState().dimDB, 0);
    bridge->setDimDB(-12);
    EXPECT_EQ(MainSectionState::load(*preferences).dimDB, -12);
    EXPECT_EQ(seamCalls("notifyOscStateChanged"), 0u);

    // Turning DIM on stops a running room check, but turning it off does not. Each toggle notifies
    // OSC, which gives two calls.
    bridge->setDimmed(true);
    EXPECT_TRUE(engine->dimmed);
    EXPECT_EQ(seamCalls("stopRoomCheck processing"), 1u);
    bridge->setDimmed(false);
    EXPECT_FALSE(engine->dimmed);
    EXPECT_EQ(seamCalls("stopRoomCheck processing"), 1u) << "switching DIM off leaves a room check running";
    EXPECT_EQ(seamCalls("notifyOscStateChanged"), 2u);
}

// The main polarity lands on the selected output's own L and R channels.
TEST_F(MainControlsTest, PolarityFollowsTheSelectedOutputsChannels) {
    startStudio("2.0", {4, 5});
    int notices = 0;
    // Counts mainPhaseDidChange notifications whose object is this bridge. The observation token
    // lives until the end of the test.
    auto observation = platform::ui::NotificationCenter::defaultCenter().addObserver(
        std::string(EngineBridge::mainPhaseDidChange), [&](const platform::ui::Notification& n) {
            if (std::any_cast<EngineBridge*>(n.object) == bridge.get()) ++notices;
        });
    // Phase L reaches only engine channel 4, the first entry of the map {4, 5}. Setting R through
    // the per-monitor call on "main" inverts channel 5. Each change notifies once.
    bridge->setPhaseL(true);
    EXPECT_TRUE(channel(4).phaseInverted);
    EXPECT_FALSE(channel(5).phaseInverted);
    EXPECT_TRUE(bridge->monitorPhaseL("main"));
    EXPECT_FALSE(bridge->monitorPhaseR("main"));
    EXPECT_TRUE(MainSectionState::load(*preferences).phaseL);
    bridge->setMonitorPhaseR("main", true);
    EXPECT_TRUE(channel(5).phaseInverted);
    EXPECT_EQ(notices, 2);
    // A cue output leaves the main state unchanged and sends no notice. Querying the cue or an
    // unknown ID returns false.
    bridge->setMonitorPhaseR("cue", false);
    EXPECT_TRUE(bridge->mainState().phaseR) << "a cue output changes nothing";
    EXPECT_EQ(notices, 2);
    EXPECT_FALSE(bridge->monitorPhaseL("cue"));
    EXPECT_FALSE(bridge->monitorPhaseL("nothing"));
}

TEST_F(MainControlsTest, AnOutputWithoutAnLSpeakerKeepsItsChannelsButStoresTheFlag) {
    SpeakerLayout centre{"centre only", {Speaker{"C", "C", SpeakerLayer::bed, 0}}};
    // Registers a layout with only a centre speaker. With no L speaker, setPhaseL sends no
    // setPhaseInverted call, but it still stores phaseL and notifies once. The layout is removed
    // at the end because it was installed through a static call.
    SpeakerLayout::setTestOnlyLayout(centre);
    startStudio("centre only", {4});
    int notices = 0;
    auto observation = platform::ui::NotificationCenter::defaultCenter().addObserver(
        std::string(EngineBridge::mainPhaseDidChange), [&](const platform::ui::Notification&) { ++notices; });
    engine->clear();
    bridge->setPhaseL(true);
    EXPECT_TRUE(engine->callsStartingWith("setPhaseInverted").empty());
    EXPECT_TRUE(bridge->mainState().phaseL);
    EXPECT_EQ(notices, 1);
    SpeakerLayout::removeTestOnlyLayout("centre only");
}

// A layout name that names nothing falls back to stereo for the polarity, not for the answer.
TEST_F(MainControlsTest, AnUnknownLayoutUsesTheStereoPairButAnswersFalse) {
    startStudio("no such layout", {6, 7});
    // With an unknown layout name, the polarity goes to the first map channel (6), as it would for
    // stereo, yet monitorPhaseL still reports false.
    bridge->setPhaseL(true);
    EXPECT_TRUE(channel(6).phaseInverted);
    EXPECT_FALSE(bridge->monitorPhaseL("main"));
}

TEST_F(MainControlsTest, ChannelPolarityOutsideTheEngineIsIgnored) {
    startStudio();
    engine->clear();
    // Channels 64 and -1 are dropped with no engine call, while 63 is accepted. In this fixture,
    // valid channels therefore run from 0 to 63.
    bridge->setPhaseInverted(64, true);
    bridge->setPhaseInverted(-1, true);
    EXPECT_TRUE(engine->callsStartingWith("setPhaseInverted").empty());
    bridge->setPhaseInverted(63, true);
    EXPECT_TRUE(channel(63).phaseInverted);
}

TEST_F(MainControlsTest, FlipAndFoldAreSavedAndRouted) {
    startStudio();
    // Fold and flip each queue exactly one engine job, and drain() returns how many ran. Fold mode
    // 1 fills foldPairs. With flip on, output channel 4 is routed from source channel 1. Neither
    // change notifies OSC.
    bridge->setFoldMode(1);
    EXPECT_EQ(engineQueue->drain(), 1u);
    EXPECT_EQ(MainSectionState::load(*preferences).foldMode, 1);
    EXPECT_FALSE(engine->foldPairs.empty()) << "mono folds the pair";
    bridge->setFlipLR(true);
    EXPECT_EQ(engineQueue->drain(), 1u);
    EXPECT_TRUE(MainSectionState::load(*preferences).flipLR);
    EXPECT_EQ(engine->route.at(4), 1) << "the left speaker plays the right channel";
    EXPECT_EQ(seamCalls("notifyOscStateChanged"), 0u);
}

TEST_F(MainControlsTest, ReferencesAreCheckedAndClamped) {
    startStudio();
    const auto before = bridge->mainState().refs;
    // Indices 3 and -1 leave all the references unchanged, so indices 0 to 2 are valid. A +10 dB
    // value clamps to 0, NaN becomes 0, and -200 clamps to -96 and is saved. Setting a reference
    // never calls setVolumeDB on the engine.
    bridge->setVolumeRef(3, "far", -10);
    bridge->setVolumeRef(-1, "far", -10);
    EXPECT_EQ(bridge->mainState().refs, before);
    bridge->setVolumeRef(1, "mix", 10);
    EXPECT_EQ(bridge->mainState().refs[1].name, "mix");
    EXPECT_EQ(bridge->mainState().refs[1].db, 0);
    bridge->setVolumeRef(2, "quiet", kNaN);
    EXPECT_EQ(bridge->mainState().refs[2].db, 0);
    bridge->setVolumeRef(0, "floor", -200);
    EXPECT_EQ(MainSectionState::load(*preferences).refs[0].db, -96);
    EXPECT_EQ(engine->callsStartingWith("setVolumeDB").size(), 0u) << "no engine call";
}

// Lower-only: never up, never above −20 dB.
TEST_F(MainControlsTest, ALowerOnlyRemoteOnlyLowersTheVolume) {
    startStudio();
    EngineBridge::setRemotePolicy(RemoteLevelPolicy::lowerOnly);
    // Under lower-only, a request for -10 from -30 stays at -30, while -40 is allowed. From -10,
    // both -5 and -15 stop at the -20 ceiling. Back under full control, 0 passes through.
    bridge->setVolumeDB(-30);
    EXPECT_EQ(bridge->remoteVolumeTarget(-10), -30);
    EXPECT_EQ(bridge->remoteVolumeTarget(-40), -40);
    bridge->setVolumeDB(-10);
    EXPECT_EQ(bridge->remoteVolumeTarget(-5), -20);
    EXPECT_EQ(bridge->remoteVolumeTarget(-15), -20);
    EngineBridge::setRemotePolicy(RemoteLevelPolicy::fullControl);
    EXPECT_EQ(bridge->remoteVolumeTarget(0), 0);
}

TEST_F(MainControlsTest, ARemoteReferenceAboveTheCeilingIsRefused) {
    startStudio();
    // Reference 1 starts at -24 dB. Recalling it from -30 would raise the level, so it is refused.
    // The message goes both to onOscMessage and to oscMessage(). It numbers references from 1, so
    // index 1 reads "REF 2".
    ASSERT_EQ(bridge->mainState().refs.at(1).db, -24);
    std::vector<std::string> remote;
    bridge->onOscMessage = [&](const std::string& m) { remote.push_back(m); };
    EngineBridge::setRemotePolicy(RemoteLevelPolicy::lowerOnly);
    bridge->setVolumeDB(-30);
    bridge->recallRefFromRemote(1);
    EXPECT_EQ(bridge->requestedVolumeDB(), -30);
    EXPECT_EQ(remote, std::vector<std::string>{"osc: REF 2 (-24.0 dB) is above the remote ceiling"});
    EXPECT_EQ(bridge->oscMessage(), "osc: REF 2 (-24.0 dB) is above the remote ceiling");
    // Out-of-range indices are ignored without a message, so the list still holds a single entry.
    bridge->recallRefFromRemote(3);
    bridge->recallRefFromRemote(-1);
    EXPECT_EQ(remote.size(), 1u) << "an index beyond the references does nothing";
    // From -10, -24 dB is a decrease that stays under the -20 ceiling, so it is applied. Reference
    // 2 at -12 dB would pass the ceiling and is refused with its own message. Under full control
    // the same recall goes through.
    bridge->setVolumeDB(-10);
    bridge->recallRefFromRemote(1);
    EXPECT_EQ(bridge->requestedVolumeDB(), -24) << "below the −20 dB ceiling";
    bridge->recallRefFromRemote(2);
    EXPECT_EQ(bridge->requestedVolumeDB(), -24) << "−12 dB is above the ceiling";
    EXPECT_EQ(remote.back(), "osc: REF 3 (-12.0 dB) is above the remote ceiling");
    EngineBridge::setRemotePolicy(RemoteLevelPolicy::fullControl);
    bridge->recallRefFromRemote(2);
    EXPECT_EQ(bridge->requestedVolumeDB(), -12);
}

TEST_F(MainControlsTest, ARemoteReleasesCutOnlyOnASilentLoopbackUnderLowerOnly) {
    startStudio();
    // Full control always allows an uncut. Lower-only allows it only when the output device name
    // is the first entry of the safe-sink whitelist. It refuses when there is no output device at
    // all.
    EXPECT_TRUE(bridge->remoteMayUncut());
    EngineBridge::setRemotePolicy(RemoteLevelPolicy::lowerOnly);
    EXPECT_FALSE(bridge->remoteMayUncut()) << "a physical interface";
    model->routingConfig().outputBus.device->name = AggregateKit::safeSinkWhitelist().front();
    EXPECT_TRUE(bridge->remoteMayUncut());
    model->routingConfig().outputBus.device.reset();
    EXPECT_FALSE(bridge->remoteMayUncut()) << "no output device";
}

TEST_F(MainControlsTest, TheTalkbackLevelFollowsTheSameRemoteLimits) {
    startStudio();
    // NaN is rejected and returns false, and +5 clamps to 0. A lower-only remote asking for -10
    // from 0 stops at -20. From -40 the same request leaves -40, since it would raise the level. A
    // full-control remote reaches -10, which is saved to preferences.
    EXPECT_FALSE(bridge->applyTalkbackLevel(kNaN, RemoteOrigin::native));
    EXPECT_TRUE(bridge->applyTalkbackLevel(5, RemoteOrigin::native));
    EXPECT_EQ(bridge->talkbackState().levelDB, 0);
    EXPECT_TRUE(bridge->applyTalkbackLevel(-10, RemoteOrigin::remoteLowerOnly));
    EXPECT_EQ(bridge->talkbackState().levelDB, -20) << "from 0 dB a lower-only remote stops at −20 dB";
    bridge->applyTalkbackLevel(-40, RemoteOrigin::native);
    bridge->applyTalkbackLevel(-10, RemoteOrigin::remoteLowerOnly);
    EXPECT_EQ(bridge->talkbackState().levelDB, -40);
    EXPECT_EQ(engine->talkbackLevelDB, -40);
    bridge->applyTalkbackLevel(-10, RemoteOrigin::remoteFullControl);
    EXPECT_EQ(bridge->talkbackState().levelDB, -10);
    EXPECT_EQ(TalkbackState::load(*preferences).levelDB, -10);
}

TEST_F(MainControlsTest, ARemoteLayoutGoesToTheWindows) {
    startStudio();
    std::vector<std::string> recalled;
    bridge->onLayoutRecalled = [&](const SpeakerLayout& layout) { recalled.push_back(layout.name); };
    // A layout sent through setLayout is passed to onLayoutRecalled and notifies OSC once. The
    // routing config keeps "2.0".
    bridge->setLayout(*SpeakerLayout::layout("5.1"));
    EXPECT_EQ(recalled, std::vector<std::string>{"5.1"});
    EXPECT_EQ(seamCalls("notifyOscStateChanged"), 1u);
    EXPECT_EQ(model->routingConfig().outputBus.monitors[0].layoutName, "2.0") << "the bridge changes nothing itself";
}

// The one limit function every remote path uses.
TEST(RemoteLimitsTest, LowerOnlyNeverRaisesAndStaysUnderTheCeiling) {
    struct Case {
        float current;
        float requested;
        float expected;
    };
    // Each row is current, request and expected result. A NaN current still caps a request at -20
    // and lets -30 through. A NaN request keeps the current -30. A current of -96 is never raised.
    // A native origin returns -3 whatever the current value.
    for (const Case& c : {Case{-30, -10, -30}, Case{-10, -5, -20}, Case{-10, -25, -25}, Case{0, 0, -20},
                          Case{kNaN, -5, -20}, Case{kNaN, -30, -30}, Case{-30, kNaN, -30}, Case{-96, -10, -96}}) {
        EXPECT_EQ(RemoteLimits::level(RemoteLevelPolicy::lowerOnly, c.current, c.requested), c.expected)
            << c.current << " → " << c.requested;
        EXPECT_EQ(RemoteLimits::level(RemoteOrigin::native, c.current, -3), -3);
    }
    EXPECT_EQ(RemoteLimits::level(RemoteLevelPolicy::fullControl, -30, 0), 0);
    // The origin is native for any request that is not remote, whatever the policy. A remote
    // request takes its origin from the policy.
    EXPECT_EQ(RemoteLimits::origin(false, RemoteLevelPolicy::lowerOnly), RemoteOrigin::native);
    EXPECT_EQ(RemoteLimits::origin(true, RemoteLevelPolicy::lowerOnly), RemoteOrigin::remoteLowerOnly);
    EXPECT_EQ(RemoteLimits::origin(true, RemoteLevelPolicy::fullControl), RemoteOrigin::remoteFullControl);
    // The message takes a zero-based index, prints it one-based and gives the level to one decimal
    // place.
    EXPECT_EQ(RemoteLimits::referenceAboveCeilingMessage(1, -24), "osc: REF 2 (-24.0 dB) is above the remote ceiling");
}

}  // namespace
}  // namespace zevro
