/*
 * Tests how `MainBassManagement` turns a routing scene into a bass-management plan: targets,
 * refusals carrying the bypass message, outputs left out, offsets in a joint multi-device channel
 * space, and source trims added to sends. They also cover the settings helpers for default sends,
 * padding, preparing to enable, migration, LFE and blocked channels, and processing ids. `Scene`
 * builds a config that agrees with a route plan, and each case changes one thing, so any refusal
 * traces to that change. `plan()` passes 11 as the last argument, and the same 11 goes to
 * `mainProcessingIdentity` in the identity check.
 */
#include <gtest/gtest.h>

#include <functional>

#include "ZevroMonitorApp/Planners/MainBassManagement.h"
#include "ZevroMonitorApp/Model/OutputBinding.h"
#include "ZevroMonitorApp/Model/PluginSettings.h"
#include "ZevroMonitorApp/Model/RoutingModelBinding.h"
#include "ZevroMonitorApp/Model/SpeakerLayout.h"
#include "ZevroMonitorApp/Support/RoutingFixtures.h"

using namespace zevro;
using namespace zevro::testing_support;

namespace {

using Channels = std::set<std::int64_t>;

/// A bass-managed 5.1 main output on channels 0-5 of device "D" (8 outputs),
/// the route planner having given it exactly those channels.
struct Scene {
    RoutingConfig config;
    // Device "D" has the 8 outputs of the scene's main output; "A" is a second device used by the
    // multi-output test.
    std::vector<AudioDeviceInfo> available{device("D", 8, 0, 7), device("A", 4, 0, 8)};
    // Indexed by channel: the output id the route planner gave each channel, nullopt where nobody
    // owns it.
    std::vector<std::optional<std::string>> owners;
    // Channels that carry the route; a bass-managed channel missing from here causes a refusal.
    Channels active;
    // Output ids refused for quota; a listed output is refused with the bypass message.
    std::set<std::string> quotaRejected;
    bool flipLR = false;

    Scene() {
        Rovoruv m = output("m", "5.1", channels(0, 6));
        m.bassManagement.enabled = true;
        m.bassManagement.subs[0].outCh = 3;  // on the LFE speaker's channel
        config.outputBus.device = device("D", 8, 0, 7);
        config.outputBus.monitors = {m};
        config.selectedMonitorID = "m";
        Source s = source("src", "5.1", channels(0, 6));
        // Distinct trims per speaker, so a test can tell which trim landed on which output
        // channel.
        s.channelTrimDB = {-1, -2, -3, -4, -5, -6};
        config.inputBus.sources = {s};
        config.selectedSourceID = "src";
        // Gives the output exactly its six channels, as the route planner would.
        own("m", channels(0, 6));
    }
    Rovoruv& monitor() { return config.outputBus.monitors[0]; }
    // Grows `owners` with nullopt gaps as needed; a later call overwrites an earlier owner of the
    // same channel.
    void own(const std::string& id, const std::vector<std::int64_t>& channelList) {
        for (const std::int64_t c : channelList) {
            if (owners.size() <= static_cast<std::size_t>(c)) owners.resize(static_cast<std::size_t>(c) + 1);
            owners[static_cast<std::size_t>(c)] = id;
            active.insert(c);
        }
    }
    OutputBinding binding() const {
        return RoutingModelBinding::resolveOutputBinding(config.outputBus, available, config.selectedMonitorID);
    }
    // The binding is resolved anew on every call, so changes a case makes to the config take
    // effect.
    MainBassManagement::Plan plan() const {
        const OutputBinding b = binding();
        return MainBassManagement::configurations(
            {config, config.inputBus.sources[0], b, available, owners, active, quotaRejected, flipLR, 11});
    }
};

// The whole expected errors map: only this id, with the bypass message.
const std::map<std::string, std::string> bypassed(const std::string& id) {
    return {{id, MainBassManagement::bypassMessage}};
}

}  // namespace

TEST(MainBassManagementPlan, AcceptedOutputBecomesATarget) {
    Scene scene;
    const auto plan = scene.plan();
    ASSERT_EQ(plan.targets.size(), 1u);
    EXPECT_TRUE(plan.errors.empty());
    const OutputBassManagementTarget& t = plan.targets[0];
    EXPECT_EQ(t.id, "m");
    EXPECT_EQ(t.rejection, std::nullopt);
    // The state identity matches the one `PluginSettings` computes for the same output, binding,
    // devices and 11.
    EXPECT_EQ(t.configuration.stateIdentity,
              PluginSettings::mainProcessingIdentity(scene.monitor(), scene.binding(), scene.available, 11));
    EXPECT_TRUE(t.configuration.enabled);
    EXPECT_EQ(t.configuration.lfeFilterOn, scene.monitor().bassManagement.lfeFilterOn);
    ASSERT_EQ(t.configuration.channels.size(), 6u);
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(t.configuration.channels[static_cast<std::size_t>(k)].outCh, k);
        EXPECT_EQ(t.configuration.channels[static_cast<std::size_t>(k)].cfg.isLFE, k == 3);
        // With no renderer and matching 5.1 layouts, each channel's LFE send is the source trim of
        // its speaker: -1 for channel 0 down to -6 for channel 5.
        EXPECT_EQ(t.configuration.channels[static_cast<std::size_t>(k)].cfg.lfeSendDB, -1.0f - static_cast<float>(k));
    }
    // Four Sub slots are always present; an unassigned slot is -1.
    ASSERT_EQ(t.configuration.subs.size(), 4u);
    EXPECT_EQ(t.configuration.subs[0].outCh, 3);
    EXPECT_EQ(t.configuration.subs[1].outCh, -1);
    // A Sub on the LFE speaker's channel counts as an LFE Sub channel.
    EXPECT_EQ(plan.lfeSubChannels, Channels{3});
    // Sub channels on LFE speakers are reported only in `lfeSubChannels`, not here.
    EXPECT_TRUE(plan.subChannels.empty());
}

TEST(MainBassManagementPlan, RefusalsCarryTheBypassMessage) {
    struct Case {
        const char* name;
        std::function<void(Scene&)> change;
    };
    // Each case breaks one precondition, and all give the same result: no target, only "m" in the
    // errors with the bypass message, and no Sub channels. Channel 8 equals the device's count of
    // 8 and so is out of range. -1 means unassigned, so -2 is below the allowed range. Channel 7
    // is free but has no owner.
    const Case cases[] = {
        {"two Subs on one channel",
         [](Scene& s) {
             s.monitor().bassManagement.subs[1].outCh = 6;
             s.monitor().bassManagement.subs[2].outCh = 6;
             s.own("m", {6});
         }},
        {"a Sub on a speaker channel", [](Scene& s) { s.monitor().bassManagement.subs[1].outCh = 2; }},
        {"a Sub at the device's channel count", [](Scene& s) { s.monitor().bassManagement.subs[1].outCh = 8; }},
        {"a Sub below -1", [](Scene& s) { s.monitor().bassManagement.subs[1].outCh = -2; }},
        {"channel map longer than the layout",
         [](Scene& s) {
             s.monitor().channelMap.push_back(6);
             s.own("m", {6});
         }},
        {"channel map shorter than the layout", [](Scene& s) { s.monitor().channelMap.pop_back(); }},
        {"pinned device not bound",
         [](Scene& s) {
             // A multi-output on "D" alone while the output pins device "Z", which isn't in it.
             s.config.outputBus.multiOutput = MultiOutputSpec{{"D"}, "Chosen", {8}, false};
             s.config.outputBus.monitors.push_back(output("other", "2.0", {0, 1}));
             s.monitor().deviceUID = "Z";
         }},
        {"quota rejected", [](Scene& s) { s.quotaRejected.insert("m"); }},
        {"layout not in the catalogue", [](Scene& s) { s.monitor().layoutName = "5.1 custom"; }},
        {"a channel the route planner gave to another output", [](Scene& s) { s.own("other", {4}); }},
        {"a channel not carrying the route", [](Scene& s) { s.active.erase(5); }},
        {"a Sub channel nobody owns", [](Scene& s) { s.monitor().bassManagement.subs[1].outCh = 7; }},
        {"two main outputs with one id",
         [](Scene& s) {
             // A second output with the same id is refused even though its own bass management is
             // off.
             Rovoruv twin = s.monitor();
             twin.bassManagement.enabled = false;
             s.config.outputBus.monitors.push_back(twin);
         }},
        {"no bound device", [](Scene& s) { s.config.outputBus.device.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        c.change(s);
        const auto plan = s.plan();
        EXPECT_TRUE(plan.targets.empty());
        EXPECT_EQ(plan.errors, bypassed("m"));
        EXPECT_TRUE(plan.subChannels.empty());
        EXPECT_TRUE(plan.lfeSubChannels.empty());
    }
}

TEST(MainBassManagementPlan, OutputsThatAreNotPlanned) {
    struct Case {
        const char* name;
        std::function<void(Scene&)> change;
    };
    const Case cases[] = {
        {"bass management off", [](Scene& s) { s.monitor().bassManagement.enabled = false; }},
        {"a cue role", [](Scene& s) { s.monitor().role = MonitorRole::cueA; }},
        {"neither selected nor active", [](Scene& s) { s.config.selectedMonitorID = "nobody"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        c.change(s);
        EXPECT_EQ(s.plan(), MainBassManagement::Plan{});
    }
}

TEST(MainBassManagementPlan, JointSpaceOffsetsAndSubSets) {
    Scene s;
    // Joint space lists A (4 channels) before D (8), so D's local channel n is joint channel n +
    // 4.
    s.config.outputBus.multiOutput = MultiOutputSpec{{"A", "D"}, "Chosen", {4, 8}, false};
    s.monitor().deviceUID = "D";
    // Local 6 of D becomes joint 10; Sub 0's local 3 becomes joint 7.
    s.monitor().bassManagement.subs[1].outCh = 6;  // a free channel of D
    s.owners.clear();
    s.active.clear();
    s.own("m", channels(4, 6));
    // Joint 10 is the second Sub of "m" (local 6 of D), owned so it isn't refused as unowned.
    s.own("m", {10});
    // A second, active main output on A, bass-managed in the same plan.
    Rovoruv stereo = output("st", "2.0", {0, 1}, "A");
    stereo.isActive = true;
    stereo.bassManagement.enabled = true;
    stereo.bassManagement.subs[0].outCh = 2;
    s.config.outputBus.monitors.push_back(stereo);
    // Channel 2 of A is the stereo output's Sub, outside its two speakers.
    s.own("st", {0, 1, 2});
    const auto plan = s.plan();
    ASSERT_EQ(plan.targets.size(), 2u);
    EXPECT_EQ(plan.targets[0].id, "m");
    EXPECT_EQ(plan.targets[1].id, "st");
    EXPECT_EQ(plan.targets[0].configuration.channels[0].outCh, 4);
    EXPECT_EQ(plan.targets[0].configuration.subs[0].outCh, 7);
    EXPECT_EQ(plan.targets[0].configuration.subs[1].outCh, 10);
    EXPECT_EQ(plan.targets[1].configuration.subs[0].outCh, 2);
    // 7 is "m"'s LFE speaker channel, so its Sub counts as an LFE Sub. Channels 2 and 10 sit
    // outside any LFE speaker.
    EXPECT_EQ(plan.lfeSubChannels, Channels{7});
    EXPECT_EQ(plan.subChannels, (Channels{2, 10}));
    EXPECT_TRUE(plan.errors.empty());
}

TEST(MainBassManagementPlan, SourceTrimsRaiseTheSendsOfTheirSpeakers) {
    struct Case {
        const char* name;
        bool flip;
        MonitorRenderer renderer;
        std::string sourceLayout;
        std::vector<float> expected;  // per output speaker: the raised send and lfeSendDB
    };
    // Flip swaps the L and R trims, and the downmix renderer adds no trim. A source layout the
    // catalogue lacks reads as 2.0, so only its first two trims reach L and R.
    const Case cases[] = {
        {"plain", false, MonitorRenderer::none, "5.1", {-1, -2, -3, -4, -5, -6}},
        {"flip exchanges the L and R trims", true, MonitorRenderer::none, "5.1", {-2, -1, -3, -4, -5, -6}},
        {"downmix renderer adds no trim", false, MonitorRenderer::dolbyDownmix, "5.1", {0, 0, 0, 0, 0, 0}},
        {"unknown source layout reads as 2.0", false, MonitorRenderer::none, "strange", {-1, -2, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        s.flipLR = c.flip;
        s.monitor().renderer = c.renderer;
        s.config.inputBus.sources[0].layoutName = c.sourceLayout;
        for (BMChannelSetting& setting : s.monitor().bassManagement.channels) {
            // Only slots 0 and 2 send, so only they are raised. For plain channel 0 the sends
            // become 0.5-1 = -0.5 and -1-1 = -2.
            setting.sendOn = {true, false, true, false};
            setting.sendDB = {0.5f, 0.25f, -1.0f, 0};
        }
        const auto plan = s.plan();
        ASSERT_EQ(plan.targets.size(), 1u);
        const auto& channelsOut = plan.targets[0].configuration.channels;
        for (std::size_t k = 0; k < c.expected.size(); ++k) {
            SCOPED_TRACE(k);
            const BMChannelConfig& cfg = channelsOut[k].cfg;
            EXPECT_EQ(cfg.sendDB, (std::array<float, 4>{0.5f + c.expected[k], 0.25f, -1.0f + c.expected[k], 0}));
            EXPECT_EQ(cfg.lfeSendDB, c.expected[k]);
        }
    }
}

TEST(MainBassManagementSettings, DefaultSendsPaddingAndEnabling) {
    using Flags = std::array<bool, 4>;
    MonitorBassManagement twoSubs = MonitorBassManagement::defaultForLayout("5.1");
    twoSubs.subs[1].outCh = 6;
    twoSubs.subs[2].outCh = 7;
    for (BMChannelSetting& c : twoSubs.channels) c.on = true;
    // With Subs on slots 1 and 2 the default flags pick those slots. A default-constructed setting
    // with no Subs set falls back to slot 0 alone.
    EXPECT_EQ(MainBassManagement::defaultSendFlags(twoSubs), (Flags{false, true, true, false}));
    EXPECT_EQ(MainBassManagement::defaultSendFlags(MonitorBassManagement{}), (Flags{true, false, false, false}));

    const Rovoruv fiveOne = output("m", "5.1", channels(0, 6));
    // Default flags go to every channel except the LFE speaker (index 3), which keeps its own
    // `sendOn`.
    const auto sent = MainBassManagement::withDefaultSends(twoSubs, fiveOne);
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sent.channels[i].sendOn, i == 3 ? twoSubs.channels[3].sendOn : (Flags{false, true, true, false}));
    }
    MonitorBassManagement alreadySends = twoSubs;
    alreadySends.channels[4].sendOn[3] = true;
    // Left unchanged once any channel already sends.
    EXPECT_EQ(MainBassManagement::withDefaultSends(alreadySends, fiveOne), alreadySends);
    MonitorBassManagement noneHighPassed = twoSubs;
    for (BMChannelSetting& c : noneHighPassed.channels) c.on = false;
    noneHighPassed.channels[3].on = true;  // the LFE speaker does not count
    // Left unchanged when no speaker but the LFE is high-passed.
    EXPECT_EQ(MainBassManagement::withDefaultSends(noneHighPassed, fiveOne), noneHighPassed);

    RoutingConfig config;
    Rovoruv needsSends = fiveOne;
    needsSends.name = "Needs sends";
    needsSends.bassManagement = twoSubs;
    Rovoruv fine = output("f", "5.1", channels(0, 6));
    config.outputBus.monitors = {fine, needsSends};
    // Migration returns the names of the outputs it changed, touches only those, and a second run
    // finds nothing to do.
    EXPECT_EQ(MainBassManagement::migrateDefaultSends(config), std::vector<std::string>{"Needs sends"});
    EXPECT_EQ(config.outputBus.monitors[1].bassManagement, sent);
    EXPECT_EQ(config.outputBus.monitors[0], fine);
    EXPECT_TRUE(MainBassManagement::migrateDefaultSends(config).empty());

    const Rovoruv atmos = output("a", "7.1.4", channels(0, 12));
    // An empty list is padded to the layout's defaults, while a longer list (13 for 12 speakers)
    // is kept as it is.
    EXPECT_EQ(MainBassManagement::paddedChannels({}, atmos), MonitorBassManagement::defaultForLayout("7.1.4").channels);
    const std::vector<BMChannelSetting> long13(13);
    EXPECT_EQ(MainBassManagement::paddedChannels(long13, atmos), long13);

    MonitorBassManagement off = MonitorBassManagement{};
    const auto enabled = MainBassManagement::preparedForEnable(off, fiveOne);
    // Enabling puts the first Sub on the LFE speaker's channel (3) and resets channels to the
    // layout defaults, but leaves the `enabled` flag itself alone.
    EXPECT_EQ(enabled.subs[0].outCh, 3);
    EXPECT_EQ(enabled.channels, MonitorBassManagement::defaultForLayout("5.1").channels);
    EXPECT_EQ(enabled.enabled, off.enabled);
    MonitorBassManagement assigned = off;
    assigned.subs[2].outCh = 9;
    // Subs already assigned are kept, and a layout without an LFE leaves the Subs untouched.
    EXPECT_EQ(MainBassManagement::preparedForEnable(assigned, fiveOne).subs, assigned.subs);
    EXPECT_EQ(MainBassManagement::preparedForEnable(off, output("s", "2.0", {0, 1})).subs, off.subs);
}

TEST(MainBassManagementSettings, LfeChannelsBlockedChannelsAndProcessingIds) {
    // The channel-map entries at the LFE speakers' positions (3 and 4 of 9.2.6 on 20..36) give 23
    // and 24. A map too short to reach the LFE, or a layout the catalogue lacks, gives none.
    EXPECT_EQ(MainBassManagement::lfeLocalChannels(output("w", "9.2.6", channels(20, 17))), (Channels{23, 24}));
    EXPECT_EQ(MainBassManagement::lfeLocalChannels(output("s", "5.1", {0, 1, 2})), Channels{});
    EXPECT_EQ(MainBassManagement::lfeLocalChannels(output("u", "odd", channels(0, 6))), Channels{});
    // The map without its LFE entry (position 3, channel 2), in map order.
    EXPECT_EQ(MainBassManagement::subBlockedChannels(output("m", "5.1", {5, 4, 3, 2, 1, 0})),
              (std::vector<std::int64_t>{5, 4, 3, 1, 0}));

    RoutingConfig config;
    Rovoruv managed = output("managed", "2.0", {0, 1});
    managed.bassManagement.enabled = true;
    Rovoruv cue = output("cue", "2.0", {0, 1}, std::nullopt, MonitorRole::cueA);
    cue.bassManagement.enabled = true;
    config.outputBus.monitors = {managed, cue, output("plain", "2.0", {0, 1})};
    const std::map<std::string, std::vector<AudioUnitInsert>> racks{{"racked", {AudioUnitInsert{}}}, {"emptyRack", {}}};
    // Bass-managed outputs that aren't cue roles, plus rack ids with at least one insert.
    // "emptyRack" is left out, and "racked" need not be an output.
    EXPECT_EQ(MainBassManagement::processingIDs(config, racks), (std::set<std::string>{"managed", "racked"}));
}
