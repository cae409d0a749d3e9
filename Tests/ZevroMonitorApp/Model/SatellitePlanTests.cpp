/*
 * Checks how RoutingModelBinding turns a RoutingConfig into a satellite plan, and how it keeps the
 * derived multi-output and the bus device in step with the available devices. The helpers in the
 * anonymous namespace build a config. Its selected source "src" is a 5.1 source on capture
 * channels 10 to 15, and its selected output is "main" on device MAIN. kAvailable lists the
 * devices a plan may use. Each satellitePlan case passes a config, a set of sink UIDs and a flip
 * flag, then compares each entry's device UID, per-channel route and listed output IDs, in order.
 */
#include <gtest/gtest.h>

#include "ZevroMonitorApp/Model/RoutingModelBinding.h"
#include "ZevroMonitorApp/Support/RoutingFixtures.h"

using namespace zevro;
using namespace zevro::testing_support;

namespace {

// The selected output defaults to "main", so outputs with that ID are treated as the selected one
// and left out of the plan. The selected source is always "src".
RoutingConfig config(std::vector<Rovoruv> monitors, std::optional<std::string> selected = "main") {
    RoutingConfig c;
    c.inputBus.device = device("IN", 0, 16);
    c.inputBus.sources = {source("src", "5.1", {10, 11, 12, 13, 14, 15})};
    c.outputBus.device = device("MAIN", 8);
    c.outputBus.monitors = std::move(monitors);
    c.selectedSourceID = "src";
    c.selectedMonitorID = std::move(selected);
    return c;
}

// Marks an output active. The skip case shows that an inactive output pinned to a present device
// still yields no entry.
Rovoruv active(std::string id, std::string layout, std::vector<std::int64_t> map, std::optional<std::string> uid) {
    Rovoruv m = output(std::move(id), std::move(layout), std::move(map), std::move(uid));
    m.isActive = true;
    return m;
}

// Channel counts here set route lengths. P gives a four-entry route and Q, R and S give two. Z has
// no channels and is skipped. W's 80 channels exceed the 64-channel limit.
const std::vector<AudioDeviceInfo> kAvailable{device("MAIN", 8), device("P", 4), device("Q", 2), device("R", 2),
                                              device("S", 2),    device("Z", 0), device("W", 80)};

}  // namespace

TEST(SatellitePlan, FirstClaimWinsAndThreeDevicesAtMost) {
    using Ids = std::vector<std::string>;
    using Route = std::vector<int>;
    struct Expected {
        std::string uid;
        Route route;
        Ids ids;
    };
    // sinks holds device UIDs that are treated as sinks and skipped. flip asks the plan to
    // exchange L and R.
    struct Case {
        const char* name;
        RoutingConfig config;
        std::set<std::string> sinks;
        bool flip;
        std::vector<Expected> expected;
    };
    Rovoruv mutedOnP = active("mutedOnP", "2.0", {0, 1}, "P");
    mutedOnP.muted = true;
    RoutingConfig mutedSource = config({output("main", "2.0", {0, 1}), active("onQ", "2.0", {0, 1}, "Q")});
    mutedSource.inputBus.sources[0].muted = true;
    RoutingConfig noSource = config({output("main", "2.0", {0, 1}), active("onQ", "2.0", {0, 1}, "Q")});
    noSource.selectedSourceID = "gone";
    RoutingConfig noInputDevice = config({output("main", "2.0", {0, 1}), active("onQ", "2.0", {0, 1}, "Q")});
    noInputDevice.inputBus.device.reset();
    noInputDevice.inputBus.sources[0].channelMap = {40, 41, 42, 43, 44, 45};
    // Restores the input device that config() uses. Capture channels 40 and 41 then lie beyond it
    // and stay silent, whereas with no device the capture width is 64 and they pass.
    RoutingConfig narrowCapture = noInputDevice;
    narrowCapture.inputBus.device = device("IN", 0, 16);

    // In the first case, "first" sends source L (10) to P channel 0 and R (11) to channel 1.
    // "second" wants channels 1, 2 and 3 for L, R and C, but loses channel 1 to the earlier claim.
    // It puts R (11) on 2 and C (12) on 3, giving {10, 11, 11, 12}, and both IDs stay listed. In
    // the second case, "after" maps L to channel 1 and R to channel 0, giving {11, 10, -1, -1}.
    const Case cases[] = {
        {"two outputs on one device share it, first claim wins",
         config({output("main", "2.0", {0, 1}), active("first", "2.0", {0, 1}, "P"), active("second", "5.1", {1, 2, 3, -1, -1, -1}, "P")}),
         {"MAIN"}, false, {{"P", {10, 11, 11, 12}, {"first", "second"}}}},
        {"muted output claims nothing but is listed",
         config({output("main", "2.0", {0, 1}), mutedOnP, active("after", "2.0", {1, 0}, "P")}), {"MAIN"}, false,
         {{"P", {11, 10, -1, -1}, {"mutedOnP", "after"}}}},
        {"muted source plays nothing", mutedSource, {"MAIN"}, false, {{"Q", {-1, -1}, {"onQ"}}}},
        {"no selected source: empty", noSource, {"MAIN"}, false, {}},
        {"without an input device the capture width is 64", noInputDevice, {"MAIN"}, false, {{"Q", {40, 41}, {"onQ"}}}},
        {"capture channels beyond the input device stay silent", narrowCapture, {"MAIN"}, false, {{"Q", {-1, -1}, {"onQ"}}}},
        {"four devices: only the first three",
         config({output("main", "2.0", {0, 1}), active("p", "2.0", {0, 1}, "P"), active("q", "2.0", {0, 1}, "Q"),
                 active("r", "2.0", {0, 1}, "R"), active("s", "2.0", {0, 1}, "S")}),
         {"MAIN"}, false,
         {{"P", {10, 11, -1, -1}, {"p"}}, {"Q", {10, 11}, {"q"}}, {"R", {10, 11}, {"r"}}}},
        {"skips the selected output, unpinned, sink, absent, silent and empty-UID devices",
         config({active("main", "2.0", {0, 1}, "P"), active("unpinned", "2.0", {0, 1}, std::nullopt),
                 active("sink", "2.0", {0, 1}, "MAIN"), active("absent", "2.0", {0, 1}, "GONE"),
                 active("silent", "2.0", {0, 1}, "Z"), active("empty", "2.0", {0, 1}, ""), output("inactive", "2.0", {0, 1}, "Q")}),
         {"MAIN"}, false, {}},
        {"flip exchanges L and R", config({output("main", "2.0", {0, 1}), active("q", "2.0", {0, 1}, "Q")}), {"MAIN"}, true,
         {{"Q", {11, 10}, {"q"}}}},
        {"a wide device is limited to 64 channels", config({output("main", "2.0", {0, 1}), active("w", "2.0", {62, 63}, "W")}),
         {"MAIN"}, false, {{"W", [] { Route r(64, -1); r[62] = 10; r[63] = 11; return r; }(), {"w"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto plan = RoutingModelBinding::satellitePlan(c.config, kAvailable, c.sinks, c.flip);
        // ASSERT ends the case on a size mismatch, so the index loop never reads past either
        // vector. SCOPED_TRACE names the failing case.
        ASSERT_EQ(plan.size(), c.expected.size());
        for (std::size_t i = 0; i < plan.size(); ++i) {
            EXPECT_EQ(plan[i].device.uid, c.expected[i].uid);
            EXPECT_EQ(plan[i].route, c.expected[i].route);
            EXPECT_EQ(plan[i].monitorIDs, c.expected[i].ids);
        }
    }
}

TEST(DerivedMultiOutput, DroppedOnceAndBusDeviceFollowsTheBinding) {
    RoutingConfig c = config({output("main", "2.0", {0, 1}, "P")});
    // The trailing true marks this spec as derived. The first sync drops it and sets the bus
    // device to the kAvailable record of P, the device "main" is pinned to. A second sync then
    // reports no change.
    c.outputBus.multiOutput = MultiOutputSpec{{"P", "Q"}, "Derived", {4, 2}, true};
    EXPECT_TRUE(RoutingModelBinding::syncDerivedMultiOutput(c, kAvailable));
    EXPECT_FALSE(c.outputBus.multiOutput.has_value());
    EXPECT_EQ(c.outputBus.device, device("P", 4));
    EXPECT_FALSE(RoutingModelBinding::syncDerivedMultiOutput(c, kAvailable));

    // A chosen multi-output is kept and nothing changes.
    RoutingConfig chosen = config({output("main", "2.0", {0, 1}, "P")});
    // This is the same spec with a trailing false. It is kept, and the whole config compares equal
    // afterwards.
    chosen.outputBus.multiOutput = MultiOutputSpec{{"P", "Q"}, "Chosen", {4, 2}, false};
    const RoutingConfig before = chosen;
    EXPECT_FALSE(RoutingModelBinding::syncDerivedMultiOutput(chosen, kAvailable));
    EXPECT_EQ(chosen, before);

    // No multi-output: true only when the bus device record changes.
    RoutingConfig stale = config({output("main", "2.0", {0, 1})});
    // The UID matches kAvailable's MAIN entry but the other fields differ, so the sync replaces
    // the record and reports a change.
    stale.outputBus.device = AudioDeviceInfo{7, "MAIN", "old name", 0, 8};
    EXPECT_TRUE(RoutingModelBinding::syncDerivedMultiOutput(stale, kAvailable));
    EXPECT_EQ(stale.outputBus.device, device("MAIN", 8));

    // An empty binding keeps the bus device.
    RoutingConfig absent = config({output("main", "2.0", {0, 1}, "GONE")});
    EXPECT_FALSE(RoutingModelBinding::syncDerivedMultiOutput(absent, kAvailable));
    EXPECT_EQ(absent.outputBus.device, device("MAIN", 8));
}
