/*
 * Tests the rules that decide whether headphone EQ can run on an output, and the message given for
 * each refusal. Each row breaks exactly one rule, checked against HeadphoneEQAvailability
 * equality.
 */
#include <gtest/gtest.h>

#include "ZevroMonitorApp/Model/HeadphoneEQIntegration.h"
#include "ZevroMonitorApp/Support/RoutingFixtures.h"

using namespace zevro;
using namespace zevro::testing_support;

// The rows cover each refusal in turn. There is no output, or it is a cue target, or the layout is
// unknown or not stereo, or the map is short. A channel above 63 or below 0 is out of range. Both
// channels can be the same. The index can reach the device width, as with channel 8 on 8 channels.
// A nullopt width skips that check. Cue overlap lists both channels in ascending order ("2/3"), or
// just the one that clashes. An accepted map keeps its given order, so {9,4} stays 9, 4.
TEST(HeadphoneEQIntegration, AvailabilityReasons) {
    struct Case {
        const char* name;
        std::optional<Rovoruv> monitor;
        std::set<std::int64_t> cueChannels;
        std::optional<std::int64_t> width;
        HeadphoneEQAvailability expected;
    };
    using A = HeadphoneEQAvailability;
    const Case cases[] = {
        {"no output", std::nullopt, {}, std::nullopt, A::unavailable("No monitor selected")},
        {"a cue target", output("c", "2.0", {0, 1}, std::nullopt, MonitorRole::cueA), {}, std::nullopt,
         A::unavailable("Headphone EQ applies to the main monitor only")},
        {"an unknown layout", output("m", "odd", {0, 1}), {}, std::nullopt,
         A::unavailable("Unknown output layout \"odd\"")},
        {"a 7.1.4 layout", output("m", "7.1.4", channels(0, 12)), {}, std::nullopt,
         A::unavailable("Output is 12-channel; headphone EQ needs a stereo pair")},
        {"a short map", output("m", "2.0", {0}), {}, std::nullopt, A::unavailable("Rovoruv has no stereo channel map")},
        {"a channel beyond 63", output("m", "2.0", {64, 1}), {}, std::nullopt,
         A::unavailable("Channel map 64/1 is out of range")},
        {"an unassigned channel", output("m", "2.0", {0, -1}), {}, std::nullopt,
         A::unavailable("Channel map 0/-1 is out of range")},
        {"one channel", output("m", "2.0", {5, 5}), {}, std::nullopt,
         A::unavailable("Left and right map to the same channel (5)")},
        {"beyond the device", output("m", "2.0", {6, 8}), {}, 8,
         A::unavailable("Channel map 6/8 exceeds the device's 8 channels")},
        {"a cue on both", output("m", "2.0", {3, 2}), {1, 2, 3}, std::nullopt,
         A::unavailable("Cue is live on channel 2/3")},
        {"a cue on one", output("m", "2.0", {3, 2}), {3, 9}, std::nullopt, A::unavailable("Cue is live on channel 3")},
        {"apart and unordered", output("m", "2.0", {9, 4}), {5}, 10, A::available(9, 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HeadphoneEQIntegration::availability(c.monitor ? &*c.monitor : nullptr, c.cueChannels, c.width),
                  c.expected);
    }
}
