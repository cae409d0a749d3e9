/*
 * Checks that CUT drives two things at once: the engine's master mute and the hardware mute of the
 * sink device. It also checks that the bridge remembers which device mutes it set itself and which
 * were already on. Each case starts a stereo studio config, calls setMuted, toggleMuted or
 * syncSinkHardwareMute, and then reads back engine state, the hardware mute through AudioSystem,
 * log lines, the UID set persisted in preferences and the recorded seam calls. A move of the sink
 * is simulated by rewriting both bus devices in the model before a sync. The last case rebuilds
 * the bridge over seams that report an insert rack, to check that a changed chain starts muted.
 */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "ZevroMonitorApp/Bridge/BridgeFixture.h"

namespace zevro {
namespace {

using testing_support::BridgeTest;
using testing_support::studioConfig;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class SystemMuteTest : public BridgeTest {
protected:
    // value_or(false) counts a device whose mute cannot be read as unmuted, so a removed device
    // never reads as muted.
    static bool hardwareMuted(std::uint32_t id) { return AudioSystem::outputHardwareMute(id).value_or(false); }
    std::set<std::string> persisted() const { return bridge->persistedMonitorMutedUIDs(); }
    // Both the output and the input bus point at the new device, so the next syncSinkHardwareMute
    // treats the old device as no longer a sink.
    void moveSinkTo(const AudioDeviceInfo& device) {
        model->routingConfig().outputBus.device = device;
        model->routingConfig().inputBus.device = device;
    }
    // rfind(prefix, 0) == 0 is a starts-with test; rest must also occur somewhere in the same
    // line, and its empty default matches any line, so a one-argument call checks only the prefix.
    bool loggedStartingWith(const std::string& prefix, const std::string& rest = {}) const {
        return std::any_of(logLines.begin(), logLines.end(), [&](const std::string& l) {
            return l.rfind(prefix, 0) == 0 && l.find(rest) != std::string::npos;
        });
    }
};

TEST_F(SystemMuteTest, CutMutesTheInterfaceAndUnCutReleasesIt) {
    // Stereo in and out on channels 0 and 1 of the interface, which becomes the sink.
    start(studioConfig("2.0", "2.0", {0, 1}));
    bridge->setMuted(true);
    EXPECT_TRUE(engine->masterMuted);
    EXPECT_TRUE(hardwareMuted(kInterfaceID));
    EXPECT_TRUE(loggedStartingWith("CUT: system mute on 'Interface' → on (elements ["));
    // The interface was unmuted before CUT, so its prior-state record is false and un-CUT may
    // release it.
    EXPECT_EQ(bridge->sinkMuteWasSetBeforeMonitor().at(kInterfaceID), false);
    EXPECT_EQ(persisted(), std::set<std::string>{"Interface-UID"});
    // The same UIDs are written to preferences under mutedUIDsKey, so mutes left behind can be
    // found after a relaunch.
    EXPECT_EQ(*preferences->stringArrayValue(EngineBridge::mutedUIDsKey), std::vector<std::string>{"Interface-UID"});

    bridge->setMuted(false);
    EXPECT_FALSE(engine->masterMuted);
    EXPECT_FALSE(hardwareMuted(kInterfaceID));
    EXPECT_TRUE(loggedStartingWith("un-CUT: system mute on 'Interface' → off (elements ["));
    EXPECT_TRUE(bridge->sinkMutedByMonitor().empty());
    EXPECT_TRUE(persisted().empty());
    EXPECT_EQ(bridge->lastErrorMessage(), std::nullopt) << "our own mute is no foreign mute";
    const auto calls = seams->calls();
    // Each setMuted call sends one OSC state notification, two in all here.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "notifyOscStateChanged"), 2);
}

// The operator's own mute is remembered as prior: moving the sink leaves it
// on and drops the records.
TEST_F(SystemMuteTest, CutOnAnOperatorMutedDeviceIsRecordedAsPrior) {
    start(studioConfig("2.0", "2.0", {0, 1}));
    AudioSystem::setOutputHardwareMute(kInterfaceID, true);
    bridge->setMuted(true);
    // The operator's mute was already on, so the prior record is true.
    EXPECT_EQ(bridge->sinkMuteWasSetBeforeMonitor().at(kInterfaceID), true);
    moveSinkTo(otherInfo());
    // The sync drops the old device's records but leaves its mute on, because its prior state was
    // muted; only the new sink is muted and persisted.
    bridge->syncSinkHardwareMute(true, "engine start");
    EXPECT_TRUE(hardwareMuted(kInterfaceID)) << "the operator's mute stays";
    EXPECT_TRUE(hardwareMuted(kOtherID));
    EXPECT_FALSE(bridge->sinkMutedByMonitor().contains(kInterfaceID));
    EXPECT_EQ(persisted(), std::set<std::string>{"Other-UID"});
}

TEST_F(SystemMuteTest, UnCutWhileStillTheSinkUnmutesAnOperatorMutedDevice) {
    start(studioConfig("2.0", "2.0", {0, 1}));
    AudioSystem::setOutputHardwareMute(kInterfaceID, true);
    bridge->setMuted(true);
    // While the interface is still the sink, un-CUT clears its hardware mute even though the prior
    // record says it was muted.
    bridge->setMuted(false);
    EXPECT_FALSE(hardwareMuted(kInterfaceID));
    // The mute being lifted belongs to the bridge's own CUT, so no foreign-unmute message appears.
    EXPECT_EQ(bridge->lastErrorMessage(), std::nullopt);
}

// Moving the sink while CUT: the new interface is muted at the start and
// the old one released, by its UID, with the release line.
TEST_F(SystemMuteTest, MovingTheSinkWhileCutReleasesTheOldDevice) {
    start(studioConfig("2.0", "2.0", {0, 1}));
    bridge->setMuted(true);
    moveSinkTo(otherInfo());
    // The reason string passed here becomes the prefix of the release log line checked below.
    bridge->syncSinkHardwareMute(true, "engine start");
    EXPECT_TRUE(hardwareMuted(kOtherID));
    EXPECT_FALSE(hardwareMuted(kInterfaceID));
    EXPECT_TRUE(loggedStartingWith("engine start: released system mute on 'Interface' — no longer a Rovoruv output (elements ["));
    // Only the new sink remains in the bridge's own-mute set.
    EXPECT_EQ(bridge->sinkMutedByMonitor(), std::set<std::uint32_t>{kOtherID});
    EXPECT_EQ(persisted(), std::set<std::string>{"Other-UID"});
}

// A mute recorded under an id whose device has gone is not released by
// that id: the interface is released when it returns, under its new id.
TEST_F(SystemMuteTest, ReleaseFollowsTheDeviceUIDNotItsOldID) {
    start(studioConfig("2.0", "2.0", {0, 1}));
    bridge->setMuted(true);
    moveSinkTo(otherInfo());
    // The interface disappears before the sync, so its recorded id cannot be released and the
    // record is kept.
    hardware->removeDevice(kInterfaceID);
    bridge->syncSinkHardwareMute(true, "engine start");
    EXPECT_TRUE(bridge->sinkMutedByMonitor().contains(kInterfaceID)) << "absent: kept for later";
    // The device returns under a new id, 12, with its mute still on; release is matched by UID, so
    // it is unmuted despite the changed id.
    auto returned = testing_support::mutableDevice(12, "Interface", 16, 16);
    returned.outputMuted = true;
    hardware->addDevice(returned);
    bridge->syncSinkHardwareMute(true, "CUT");
    EXPECT_FALSE(hardwareMuted(12));
    EXPECT_FALSE(bridge->sinkMutedByMonitor().contains(kInterfaceID));
    EXPECT_TRUE(loggedStartingWith("CUT: released system mute on 'Interface' — no longer a Rovoruv output"));
}

// Lifting a mute someone else set shows it for 4 s, then the line returns.
TEST_F(SystemMuteTest, LiftingAForeignMuteShowsItForFourSeconds) {
    start(studioConfig("2.0", "2.0", {0, 1}));
    // A prior message is set so the test can see it come back once the timed message expires.
    bridge->setLastErrorMessage(std::string("earlier"));
    // The mute is set outside the bridge, so lifting it counts as a foreign unmute.
    AudioSystem::setOutputHardwareMute(kInterfaceID, true);
    bridge->setMuted(false);
    EXPECT_FALSE(hardwareMuted(kInterfaceID));
    EXPECT_EQ(bridge->lastErrorMessage(), "UNMUTED Interface");
    // 3.9 s is still inside the 4 s window; the further 0.2 s brings the total to 4.1 s, past it.
    loop.advance(3.9);
    EXPECT_EQ(bridge->lastErrorMessage(), "UNMUTED Interface");
    loop.advance(0.2);
    EXPECT_EQ(bridge->lastErrorMessage(), "earlier");
}

TEST_F(SystemMuteTest, DuringASwitchOnlyACutActs) {
    start(studioConfig("2.0", "2.0", {0, 1}));
    // During a switch an un-CUT is dropped: no engine setMuted call and no OSC notification as the
    // last seam call.
    bridge->setSwitching(true);
    bridge->setMuted(false);
    EXPECT_TRUE(engine->callsStartingWith("setMuted").empty());
    EXPECT_TRUE(seams->calls().empty() || seams->calls().back() != "notifyOscStateChanged");
    // A CUT still acts during a switch, is flagged on the bridge and is logged with the "during
    // switch" wording.
    bridge->setMuted(true);
    EXPECT_TRUE(bridge->operatorCutDuringSwitch());
    EXPECT_TRUE(engine->masterMuted);
    EXPECT_TRUE(hardwareMuted(kInterfaceID));
    EXPECT_TRUE(loggedStartingWith("CUT during switch: system mute on 'Interface' → on"));
    // With the engine muted, this toggle would mean un-CUT, which a switch drops.
    bridge->toggleMuted();
    EXPECT_TRUE(engine->masterMuted) << "a toggle never un-CUTs a switch";
}

TEST_F(SystemMuteTest, ToggleFlipsTheEngineState) {
    start(studioConfig("2.0", "2.0", {0, 1}));
    // The toggle reads the engine state: unmuted becomes CUT, and the second toggle un-CUTs,
    // following the hardware mute both ways.
    bridge->toggleMuted();
    EXPECT_TRUE(engine->masterMuted);
    EXPECT_TRUE(hardwareMuted(kInterfaceID));
    bridge->toggleMuted();
    EXPECT_FALSE(engine->masterMuted);
    EXPECT_FALSE(hardwareMuted(kInterfaceID));
}

// A changed main insert chain starts behind CUT.
class InsertSeams final : public BridgeSeams {
public:
    // The rack reported to the bridge; the test changes it between passes.
    AudioUnitRackConfiguration rack;
    // Ignores the routing and device list and returns whatever rack is currently stored.
    AudioUnitRackConfiguration mainRackConfiguration(const RoutingConfig&, const std::vector<AudioDeviceInfo>&) override {
        return rack;
    }
};

TEST_F(SystemMuteTest, AChangedMainInsertChainStartsBehindCut) {
    // Shared, so the test keeps a handle to change the rack after the bridge holds the seams.
    auto inserts = std::make_shared<InsertSeams>();
    start(studioConfig("2.0", "2.0", {0, 1}));
    // Rebuild the bridge over seams that report a rack.
    EngineBridge::Dependencies d;
    d.engine = engine;
    d.model = model.get();
    d.engineQueue = engineQueue;
    d.system = SystemAudioAccess::live();
    d.seams = inserts;
    d.preferences = [store = preferences] { return store; };
    d.log = [this](DiagCategory, std::string_view line) { logLines.emplace_back(line); };
    bridge = EngineBridge::create(std::move(d));
    // The first pass records the empty chain as the baseline, so no CUT follows.
    pass();
    EXPECT_FALSE(engine->masterMuted);
    // Adding an insert changes the chain, so the next pass CUTs.
    inserts->rack.inserts.push_back(testing_support::insert("eq"));
    pass();
    EXPECT_TRUE(engine->masterMuted);
    // Clearing the mute directly on the engine makes any CUT from the next pass visible.
    engine->setMuted(false);
    // Only the insert's saved state changes; the chain counts as the same one.
    inserts->rack.inserts[0].state = platform::Bytes{1, 2, 3};
    pass();
    EXPECT_FALSE(engine->masterMuted) << "a new saved state alone is no new chain";
}

}  // namespace
}  // namespace zevro
