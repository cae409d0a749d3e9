/*
 * Tests OutputHeadphoneEQPlans, which decides which outputs get a headphone EQ target. A target
 * carries the output's channel pair, owner identity and profile key. The plan also records per
 * output id its availability, settings and ownership. The Scene extends the SpeakersAndHeadphones
 * fixture with the active channel set and the quota refusals. It passes every input to
 * configurations in one call, and each test perturbs fixture fields to show which checks accept or
 * refuse an output. processingIDs is tested separately on a hand-built config.
 */
#include <gtest/gtest.h>

#include <functional>

#include "ZevroMonitorApp/Model/IdentityText.h"
#include "ZevroMonitorApp/Model/OutputBinding.h"
#include "ZevroMonitorApp/Model/PluginSettings.h"
#include "ZevroMonitorApp/Model/RoutingConfig.h"
#include "ZevroMonitorApp/Planners/OutputHeadphoneEQPlans.h"
#include "ZevroMonitorApp/Support/PlannerFixtures.h"

using namespace zevro;
using namespace zevro::testing_support;

namespace {

using Plans = std::vector<std::string>;

// Only the enabled flag varies. The catalogue fields are fixed, so the expected profile keys and
// settings can be built from the same call.
HeadphoneEQSettings curve(bool enabled) {
    HeadphoneEQSettings s;
    s.enabled = enabled;
    s.preampDB = -4.5f;
    s.bands = {RoomEQBand{true, 0, 1000, -3, 1.4f}};
    s.profileID = "cat-12";
    s.profileName = "Studio cans";
    s.catalogDatasetSource = "fixture";
    s.catalogDatasetVersion = "3";
    return s;
}

/// Both headphone outputs carry an enabled curve; the speakers a disabled one.
struct Scene : SpeakersAndHeadphones {
    // Holds the speakers' 0/1 and hp's 8/9. The cue's 10/11 are absent, yet the cue still gets a
    // target, so only main outputs are checked against this set.
    std::set<std::int64_t> active{0, 1, 8, 9};
    std::set<std::string> quotaRejected;

    Scene() {
        monitor(1).headphone = curve(true);
        monitor(2).headphone = curve(true);
    }
    // Arguments are positional, so they must follow the argument struct's field order.
    OutputHeadphoneEQPlans::Plan plan() const {
        return OutputHeadphoneEQPlans::configurations(
            {config, binding, available, owners, active, quotaRejected, pairs, epoch, busEpochs});
    }
};

Plans targetIDs(const OutputHeadphoneEQPlans::Plan& plan) {
    Plans ids;
    for (const auto& t : plan.targets) ids.push_back(t.id);
    return ids;
}

// Builds the owner identity expected for the cue target. Only the device UID and device id vary.
// The other fields are fixed to match the fixture's cue setup.
std::string cueIdentity(const std::string& uid, std::uint32_t deviceID) {
    return IdentityText::encode({"CueHeadphone", "5", "21", "cue", uid, IdentityText::number(deviceID), "4", "0", "10", "11"});
}

}  // namespace

// Targets follow the output order, and every output gets an availability entry.
TEST(OutputHeadphoneEQPlans, EveryOutputOwningAnActivePairGetsATarget) {
    const Scene scene;
    const auto plan = scene.plan();
    ASSERT_EQ(targetIDs(plan), (Plans{"spk", "hp", "cue"}));

    // A disabled curve still gets its target, switched off.
    EXPECT_FALSE(plan.targets[0].configuration.enabled);
    EXPECT_EQ(plan.availability.at("spk"), HeadphoneEQAvailability::available(0, 1));

    const auto& hp = plan.targets[1];
    // The expected hp identity is computed through PluginSettings, the same function the main
    // outputs' identities are checked against.
    const auto mainIdentity =
        PluginSettings::mainProcessingIdentity(scene.config.outputBus.monitors[1], scene.binding, scene.available, 5);
    ASSERT_TRUE(mainIdentity);
    EXPECT_EQ(hp.ownerIdentity, *mainIdentity);
    const HeadphoneEQSettings s = curve(true);
    // The profile key appends the catalogue fields and "false" for customEdited to the owner
    // identity. The profile name is not part of it.
    EXPECT_EQ(hp.configuration,
              (HeadphoneEQConfig{true, 8, 9, s.preampDB, s.bands,
                                 IdentityText::encode({*mainIdentity, "cat-12", "", "", "", "fixture", "3", "false"})}));
    EXPECT_EQ(plan.availability.at("hp"), HeadphoneEQAvailability::available(8, 9));

    const auto& cue = plan.targets[2];
    EXPECT_EQ(cue.ownerIdentity, cueIdentity("H", 9));
    EXPECT_EQ(cue.configuration.leftChannel, 10);
    EXPECT_EQ(cue.configuration.rightChannel, 11);
    EXPECT_EQ(plan.settings.at("cue"), curve(true));
    EXPECT_EQ(plan.ownership.at("cue"),
              (OutputHeadphoneEQPlans::Ownership{MonitorRole::cueA, "2.0", {2, 3}, std::string("H"), false}));
}

// Each case breaks one condition and lists the outputs that still get targets. Every other output
// must report unavailableReason. The cases show that the quota, device presence (exactly once) and
// binding apply to both kinds of output. Active channels and ownership apply to main outputs, and
// cue pairs and bus epochs apply to the cue target.
TEST(OutputHeadphoneEQPlans, RefusedOutputsAreUnavailable) {
    struct Case {
        const char* name;
        std::function<void(Scene&)> setUp;
        Plans targets;
    };
    const Case cases[] = {
        {"a main output that does not play", [](Scene& s) { s.monitor(1).isActive = false; }, {"spk", "cue"}},
        {"its L owned by another output", [](Scene& s) { s.owners[8] = "spk"; }, {"spk", "cue"}},
        {"its R not active", [](Scene& s) { s.active.erase(9); }, {"spk", "cue"}},
        {"L and R on one channel", [](Scene& s) { s.monitor(1).channelMap = {0, 0}; }, {"spk", "cue"}},
        {"a main layout that is no stereo pair", [](Scene& s) { s.monitor(1).layoutName = "5.1"; }, {"spk", "cue"}},
        {"refused by the slot quota", [](Scene& s) { s.quotaRejected = {"hp", "cue"}; }, {"spk"}},
        {"its device not present", [](Scene& s) { s.available = {s.d}; }, {"spk"}},
        {"its device present twice", [](Scene& s) { s.available.push_back(s.h); }, {"spk"}},
        {"its device not bound",
         [](Scene& s) {
             s.binding.devices = {s.d};
             s.binding.offsets.erase("H");
         },
         {"spk"}},
        {"an unreadable UID", [](Scene& s) { s.monitor(2).deviceUID = "?"; }, {"spk", "hp"}},
        {"a cue pair elsewhere than its L and R", [](Scene& s) { s.pairs[0].right = 12; }, {"spk", "hp"}},
        {"a cue pair of another cue", [](Scene& s) { s.pairs[0].cueIndex = 1; }, {"spk", "hp"}},
        {"no cue pairs (cue programme off)", [](Scene& s) { s.pairs.clear(); }, {"spk", "hp"}},
        {"no epoch of its cue bus", [](Scene& s) { s.busEpochs.resize(0); }, {"spk", "hp"}},
        {"a cue map not matching its layout", [](Scene& s) { s.monitor(2).channelMap = {2, 3, 4}; }, {"spk", "hp"}},
        {"a cue pair on one channel",
         [](Scene& s) {
             s.monitor(2).channelMap = {2, 2};
             s.pairs[0].right = 10;
         },
         {"spk", "hp"}},
        {"a cue channel beyond its device",
         [](Scene& s) {
             s.monitor(2).channelMap = {2, 4};
             s.pairs[0].right = 12;
         },
         {"spk", "hp"}},
        {"a device beyond the binding's width",
         [](Scene& s) {
             // Moves the device to offset 60 and updates the owners, active set and cue pair to
             // match. Only the binding-width check remains to refuse both hp and cue.
             s.binding.offsets["H"] = 60;
             s.owners[60] = s.owners[61] = "hp";
             s.active = {0, 1, 60, 61};
             s.pairs[0] = {"cue", 0, 62, 63, {}};
         },
         {"spk"}},
        // A joint space wider than 64 channels: the main outputs lose their
        // processing identity; a cue pair plays only below channel 64.
        {"a wide binding, the cue pair below 64",
         [](Scene& s) {
             // Widening the device to 60 channels pushes the joint space past 64. The cue target,
             // remapped so its pair lands on 63, still plays.
             s.binding.devices[1].outputChannels = s.available[1].outputChannels = 60;
             s.monitor(2).channelMap = {2, 55};
             s.pairs[0].right = 63;
         },
         {"cue"}},
        {"a wide binding, a cue channel at 64",
         [](Scene& s) {
             s.binding.devices[1].outputChannels = s.available[1].outputChannels = 60;
             s.monitor(2).channelMap = {2, 56};
             s.pairs[0].right = 64;
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        c.setUp(scene);
        const auto plan = scene.plan();
        EXPECT_EQ(targetIDs(plan), c.targets);
        for (const std::string id : {"spk", "hp", "cue"}) {
            const bool accepted = std::find(c.targets.begin(), c.targets.end(), id) != c.targets.end();
            EXPECT_EQ(plan.availability.at(id).isAvailable(), accepted) << id;
            if (!accepted) {
                EXPECT_EQ(plan.availability.at(id).reason(), std::optional<std::string>(OutputHeadphoneEQPlans::unavailableReason));
            }
        }
    }
}

// A second output reuses id "hp" with a disabled 5.1 curve. Settings and ownership keep the first
// one's values, neither output gets a target, and the duplicate adds no availability entry.
TEST(OutputHeadphoneEQPlans, TheFirstOfTwoOutputsWithOneIdIsRecordedAndNeitherPlays) {
    Scene scene;
    Rovoruv twin = scene.monitor(1);
    twin.headphone = curve(false);
    twin.layoutName = "5.1";
    scene.config.outputBus.monitors.push_back(twin);
    const auto plan = scene.plan();
    EXPECT_EQ(targetIDs(plan), (Plans{"spk", "cue"}));
    EXPECT_EQ(plan.settings.at("hp"), curve(true));
    EXPECT_EQ(plan.ownership.at("hp").layout, "2.0");
    EXPECT_EQ(plan.availability.size(), 3u);
}

// Compares the cue target's profile key against the base scene's key after one change each.
// Identity-bearing and catalogue fields change it, while the name and curve values do not.
// busEpochs[1] belongs to another cue bus, since this target's pair uses index 0.
TEST(OutputHeadphoneEQPlans, ProfileKeyFollowsOwnerAndCatalogueButNotTheName) {
    const Scene base;
    const std::string key = base.plan().targets[2].configuration.profileKey;
    EXPECT_EQ(key, IdentityText::encode({cueIdentity("H", 9), "cat-12", "", "", "", "fixture", "3", "false"}));
    struct Case {
        const char* name;
        std::function<void(Scene&)> setUp;
        bool changes;
    };
    const Case cases[] = {
        {"the profile name", [](Scene& s) { s.monitor(2).headphone.profileName = "Renamed"; }, false},
        {"the curve itself", [](Scene& s) { s.monitor(2).headphone.preampDB = -1; }, false},
        {"the profile id", [](Scene& s) { s.monitor(2).headphone.profileID = "cat-13"; }, true},
        {"the dataset version", [](Scene& s) { s.monitor(2).headphone.catalogDatasetVersion = "4"; }, true},
        {"the edited flag", [](Scene& s) { s.monitor(2).headphone.customEdited = true; }, true},
        {"the cue-routing generation", [](Scene& s) { s.epoch = 6; }, true},
        {"the cue bus epoch", [](Scene& s) { s.busEpochs[0] = 99; }, true},
        {"another cue bus epoch", [](Scene& s) { s.busEpochs[1] = 99; }, false},
        {"another device",
         [](Scene& s) {
             // The device id is changed in all three places, so the device stays present and
             // bound.
             s.h.id = 10;
             s.binding.devices[1].id = 10;
             s.available[1].id = 10;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        c.setUp(scene);
        const auto plan = scene.plan();
        ASSERT_EQ(plan.targets.size(), 3u);
        EXPECT_EQ(plan.targets[2].configuration.profileKey != key, c.changes);
    }
}

// An output counts as processing when it has an enabled headphone EQ on a 2.0 pair of distinct
// channels, a non-empty rack, or bass management. surround, same and cue are left out despite
// their enabled EQ, and cue's empty rack does not count.
TEST(OutputHeadphoneEQPlans, ProcessingOutputs) {
    RoutingConfig config;
    Rovoruv stereo = output("stereo", "2.0", {0, 1});
    stereo.headphone.enabled = true;
    Rovoruv off = output("off", "2.0", {2, 3});
    Rovoruv surround = output("surround", "5.1", channels(4, 6));
    surround.headphone.enabled = true;
    Rovoruv sameChannel = output("same", "2.0", {10, 10});
    sameChannel.headphone.enabled = true;
    Rovoruv cue = cueTarget("cue", MonitorRole::cueA, {12, 13});
    cue.headphone.enabled = true;
    Rovoruv managed = output("managed", "5.1", channels(20, 6));
    managed.bassManagement.enabled = true;
    config.outputBus.monitors = {stereo, off, surround, sameChannel, cue, managed};
    const std::map<std::string, std::vector<AudioUnitInsert>> racks{{"off", {insert("i")}},
                                                                    {"cue", {}}};
    EXPECT_EQ(OutputHeadphoneEQPlans::processingIDs(config, racks),
              (std::set<std::string>{"stereo", "off", "managed"}));
}
