/*
 * Tests how RoutingModel decides which audio devices an output bus plays to, and how monitor
 * channels map onto that combined channel space. resolveOutputBinding lists the bound devices in
 * order, each with its starting channel offset, plus any missing UIDs. OutputBinding::offset gives
 * a monitor's offset, and absolute adds it to assigned channels and Sub outputs. absoluteMonitors
 * applies this to the bus monitors and drops those that cannot be placed.
 */
#include <gtest/gtest.h>

#include "ZevroMonitorApp/Model/RoutingModel.h"
#include "ZevroMonitorApp/Model/OutputBus.h"
#include "ZevroMonitorApp/Model/RoutingModelBinding.h"
#include "ZevroMonitorApp/Support/RoutingFixtures.h"

using namespace zevro;
using namespace zevro::testing_support;

namespace {

MultiOutputSpec joined(std::vector<std::string> uids, bool derived) {
    // The last argument marks the spec as derived, and a derived spec resolves as if there were no
    // multi-output.
    return MultiOutputSpec{std::move(uids), "Joined", {}, derived};
}

OutputBus bus(std::optional<AudioDeviceInfo> busDevice, std::vector<Rovoruv> monitors,
              std::optional<MultiOutputSpec> multi = std::nullopt) {
    OutputBus b;
    b.device = std::move(busDevice);
    b.monitors = std::move(monitors);
    b.multiOutput = std::move(multi);
    return b;
}

std::vector<std::string> uids(const OutputBinding& binding) {
    std::vector<std::string> result;
    for (const auto& d : binding.devices) result.push_back(d.uid);
    return result;
}

}  // namespace

TEST(OutputBindingResolve, DevicesOffsetsAndMissingUIDs) {
    using Offsets = std::map<std::string, std::int64_t>;
    using Names = std::vector<std::string>;
    // N reports -4 output channels, and the device whose UID marks a leftover multi-output is
    // never used as the bus device.
    const std::vector<AudioDeviceInfo> available{device("A", 8),  device("B", 2),   device("C", 2),
                                                 device("N", -4), device("BUS", 6), device("FENTO-MultiOut-1", 10)};
    const Rovoruv pinnedD = output("m1", "2.0", {0, 1}, "D");
    const Rovoruv pinnedA = output("m1", "2.0", {0, 1}, "A");
    const Rovoruv unpinned = output("m1", "2.0", {0, 1});
    const Rovoruv cueOnC = output("cue", "2.0", {0, 1}, "C", MonitorRole::cueA);
    struct Case {
        const char* name;
        OutputBus bus;
        std::optional<std::string> selected;
        Names devices;
        Offsets offsets;
        Names missing;
        std::int64_t total;
    };
    // In the chosen multi-output case, devices come in spec order with the duplicate A dropped,
    // then the present pinned devices of any output role are appended. Offsets add up the widths:
    // A at 0 with 8, B at 8 with 2, C at 10, 12 in all, and the absent X is reported missing.
    const Case cases[] = {
        {"pinned present device, whatever the bus device",
         bus(device("BUS", 6), {pinnedA}),
         "m1",
         {"A"},
         {{"A", 0}},
         {},
         8},
        {"pinned absent device is missing, bus not used", bus(device("BUS", 6), {pinnedD}), "m1", {}, {}, {"D"}, 0},
        {"unpinned output takes the bus device", bus(device("BUS", 6), {unpinned}), "m1", {"BUS"}, {{"BUS", 0}}, {}, 6},
        {"leftover multi-output bus device gives nothing",
         bus(device("FENTO-MultiOut-1", 10), {unpinned}),
         "m1",
         {},
         {},
         {},
         0},
        {"no bus device gives nothing", bus(std::nullopt, {unpinned}), "m1", {}, {}, {}, 0},
        {"no outputs: the bus device", bus(device("BUS", 6), {}), std::nullopt, {"BUS"}, {{"BUS", 0}}, {}, 6},
        {"unknown selection falls back to the first output",
         bus(device("BUS", 6), {pinnedA, output("m2", "2.0", {0, 1}, "B")}),
         "nobody",
         {"A"},
         {{"A", 0}},
         {},
         8},
        {"derived multi-output resolves like none",
         bus(device("BUS", 6), {pinnedA}, joined({"B", "C"}, true)),
         "m1",
         {"A"},
         {{"A", 0}},
         {},
         8},
        {"chosen multi-output, then pinned outputs of any role",
         bus(device("BUS", 6), {unpinned, cueOnC}, joined({"A", "B", "A", "X"}, false)),
         "m1",
         {"A", "B", "C"},
         {{"A", 0}, {"B", 8}, {"C", 10}},
         {"X"},
         12},
        {"negative output count adds nothing",
         bus(std::nullopt, {}, joined({"N", "B"}, false)),
         std::nullopt,
         {"N", "B"},
         {{"N", 0}, {"B", 0}},
         {},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OutputBinding b = RoutingModel::resolveOutputBinding(c.bus, available, c.selected);
        EXPECT_EQ(uids(b), c.devices);
        EXPECT_EQ(b.offsets, c.offsets);
        EXPECT_EQ(b.missingUIDs, c.missing);
        // A negative width counts as zero, so N and B both start at 0 and the total is 2.
        EXPECT_EQ(b.totalChannels(), c.total);
        // An aggregate is needed exactly when more than one device is bound.
        EXPECT_EQ(b.needsAggregate(), c.devices.size() > 1);
    }
}

TEST(OutputBindingOffset, PinnedUnpinnedAndUnbound) {
    OutputBinding binding;
    binding.devices = {device("A", 8), device("B", 2)};
    binding.offsets = {{"A", 0}, {"B", 8}};
    // An unpinned output sits at 0, a pinned one at its device's offset, and a pin to an unbound
    // device has no offset. With no devices bound, only unpinned outputs still get 0.
    EXPECT_EQ(binding.offset(output("m", "2.0", {0, 1})), 0);
    EXPECT_EQ(binding.offset(output("m", "2.0", {0, 1}, "B")), 8);
    EXPECT_EQ(binding.offset(output("m", "2.0", {0, 1}, "Z")), std::nullopt);
    EXPECT_EQ(OutputBinding{}.offset(output("m", "2.0", {0, 1}, "A")), std::nullopt);
    EXPECT_EQ(OutputBinding{}.offset(output("m", "2.0", {0, 1})), 0);
}

TEST(OutputBindingAbsolute, ShiftsAssignedChannelsOnly) {
    Rovoruv m = output("m", "2.1", {0, 1, -1});
    m.bassManagement.subs[0].outCh = -1;
    m.bassManagement.subs[1].outCh = 2;
    // Shifting by 8 moves channel 0 to 8 and the Sub on 2 to 10, while -1 stays unassigned.
    const Rovoruv shifted = RoutingModel::absolute(m, 8);
    EXPECT_EQ(shifted.channelMap, (std::vector<std::int64_t>{8, 9, -1}));
    EXPECT_EQ(shifted.bassManagement.subs[0].outCh, -1);
    EXPECT_EQ(shifted.bassManagement.subs[1].outCh, 10);
    Rovoruv expected = m;
    expected.channelMap = shifted.channelMap;
    expected.bassManagement.subs = shifted.bassManagement.subs;
    EXPECT_EQ(shifted, expected);  // nothing else changes
    EXPECT_EQ(RoutingModel::absolute(m, 0), m);
}

TEST(OutputBindingAbsoluteMonitors, MainAndCueInclusionRules) {
    OutputBinding binding;
    binding.devices = {device("A", 8), device("B", 2), device("W", 6)};
    // W sits at offset 60, not right after B, so the shifted channels must come from the binding's
    // offsets rather than from summed widths.
    binding.offsets = {{"A", 0}, {"B", 8}, {"W", 60}};
    const auto cue = [](std::string id, std::string layout, std::vector<std::int64_t> map,
                        std::optional<std::string> uid) {
        return output(std::move(id), std::move(layout), std::move(map), std::move(uid), MonitorRole::cueB);
    };
    Rovoruv cueFiveSubs = cue("cueFiveSubs", "2.0", {0, 1}, "B");
    cueFiveSubs.bassManagement.enabled = true;
    cueFiveSubs.bassManagement.subs[3].outCh = 2;  // beyond the 2-channel device
    Rovoruv cueSubOk = cue("cueSubOk", "2.0", {0, 1}, "B");
    cueSubOk.bassManagement.enabled = true;
    cueSubOk.bassManagement.subs[0].outCh = 1;
    Rovoruv cueSubOffIgnored = cue("cueSubOffIgnored", "2.0", {0, 1}, "B");
    cueSubOffIgnored.bassManagement.subs[0].outCh = 7;  // bass management off: not checked

    struct Case {
        Rovoruv monitor;
        std::optional<std::vector<std::int64_t>> expectedMap;  // none: left out
    };
    // Main outputs are kept whenever they have an offset. A cue output is left out in any of these
    // cases: left and right share a channel, or a channel is negative or past the device width;
    // the pin is unbound or unknown, or the layout is unknown; or bass management is enabled with
    // a Sub past the width.
    const Case cases[] = {
        {output("mainUnpinned", "2.0", {0, 1}), std::vector<std::int64_t>{0, 1}},
        {output("mainOnB", "2.0", {0, 1}, "B"), std::vector<std::int64_t>{8, 9}},
        {output("mainUnbound", "2.0", {0, 1}, "Z"), std::nullopt},
        {cue("cueOnBusDevice", "2.0", {2, 3}, std::nullopt), std::vector<std::int64_t>{2, 3}},
        {cue("cueOnB", "2.0", {1, 0}, "B"), std::vector<std::int64_t>{9, 8}},
        {cue("cueSameLR", "2.0", {1, 1}, "B"), std::nullopt},
        {cue("cueBeyondWidth", "2.0", {0, 2}, "B"), std::nullopt},
        {cue("cueNegative", "2.0", {-1, 1}, "B"), std::nullopt},
        {cue("cueUnbound", "2.0", {0, 1}, "Z"), std::nullopt},
        {cue("cueQuestion", "2.0", {0, 1}, "?"), std::nullopt},
        {cue("cueNoLayout", "x.y", {0, 1}, "B"), std::nullopt},
        {cue("cueOnA", "4.0", {0, 1, 2, 3}, "A"), std::vector<std::int64_t>{0, 1, 2, 3}},
        {cue("cueNarrowAtOffset60", "5.1", {0, 1, 2, 3, 4, 5}, "W"), std::vector<std::int64_t>{60, 61, 62, 63, -1, -1}},
        {cueFiveSubs, std::nullopt},
        {cueSubOk, std::vector<std::int64_t>{8, 9}},
        {cueSubOffIgnored, std::vector<std::int64_t>{8, 9}},
    };
    // The bus device is A and the binding puts A at 0, so unpinned outputs keep their channels.
    OutputBus b = bus(device("A", 8), {});
    for (const Case& c : cases) b.monitors.push_back(c.monitor);
    const std::vector<Rovoruv> result = RoutingModel::absoluteMonitors(b, binding);
    std::size_t next = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.monitor.id);
        if (!c.expectedMap) {
            // Results keep the input order, so a left-out monitor must not appear at the current
            // position, and next advances only past included ones.
            EXPECT_TRUE(next >= result.size() || result[next].id != c.monitor.id);
            continue;
        }
        ASSERT_LT(next, result.size());
        EXPECT_EQ(result[next].id, c.monitor.id);
        EXPECT_EQ(result[next].channelMap, *c.expectedMap);
        ++next;
    }
    // No extra monitors may follow the last expected one.
    EXPECT_EQ(next, result.size());
    // The Sub of an included cue output moves with it.
    EXPECT_EQ(std::find_if(result.begin(), result.end(), [](const Rovoruv& m) { return m.id == "cueSubOk"; })
                  ->bassManagement.subs[0]
                  .outCh,
              9);
}
