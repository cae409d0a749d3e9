/*
 * Checks RoutingEngine::buildRoute one source and one output layout at a time, comparing the
 * routed positions with a map of output channel to capture channel. Each case changes one thing:
 * channels past the given input or output width, unassigned (-1) speakers, short channel maps,
 * unknown layout names, the flip flag, or two output speakers on one channel.
 */
#include <gtest/gtest.h>

#include <map>

#include "ZevroMonitorApp/Planners/RoutingEngine.h"
#include "ZevroMonitorApp/Support/RoutingFixtures.h"

using namespace zevro;
using namespace zevro::testing_support;

namespace {

/// Output channel → capture channel of the routed positions only.
std::map<int, int> routed(const RoutingEngine::Route& r) {
    // Walks every position up to maxChannels and keeps only those set in routedMask. Any position
    // outside the mask must hold capture channel 0, so a leftover value there fails the test
    // instead of being dropped.
    std::map<int, int> result;
    for (int c = 0; c < RoutingEngine::maxChannels; ++c) {
        if (r.routedMask[static_cast<std::size_t>(c)])
            result[c] = r.route[static_cast<std::size_t>(c)];
        else
            EXPECT_EQ(r.route[static_cast<std::size_t>(c)], 0) << "unrouted channel " << c;
    }
    return result;
}

}  // namespace

TEST(RoutingEngineRoute, SpeakersMeetByLabel) {
    using M = std::map<int, int>;
    struct Case {
        const char* name;
        Source src;
        Rovoruv out;
        int inputs, outputs;
        bool flip;
        M expected;
    };
    // In the LFE case, capture channel 4 appears nowhere in the expected map, while output
    // channels 4 and 5 take capture 5 and 6. In the last case both output speakers sit on channel
    // 5; the later one asks for capture 99, which is beyond the 64 inputs, so nothing is routed.
    const Case cases[] = {
        {"7.1.4 into 7.1.4 on 3-14", source("s", "7.1.4", channels(0, 12)), output("m", "7.1.4", channels(3, 12)), 64,
         64, false,
         M{{3, 0}, {4, 1}, {5, 2}, {6, 3}, {7, 4}, {8, 5}, {9, 6}, {10, 7}, {11, 8}, {12, 9}, {13, 10}, {14, 11}}},
        {"2.0 into 7.1.4 feeds L and R only", source("s", "2.0", {4, 5}), output("m", "7.1.4", channels(0, 12)), 64, 64,
         false, M{{0, 4}, {1, 5}}},
        {"7.1.4 into 2.0 on 33-34", source("s", "7.1.4", channels(10, 12)), output("m", "2.0", {33, 34}), 64, 64, false,
         M{{33, 10}, {34, 11}}},
        {"capture channel beyond the width", source("s", "2.0", {0, 70}), output("m", "2.0", {0, 1}), 64, 16, false,
         M{{0, 0}}},
        {"output channel beyond the width", source("s", "2.0", {0, 1}), output("m", "2.0", {0, 20}), 64, 16, false,
         M{{0, 0}}},
        {"unassigned source speaker", source("s", "2.0", {-1, 1}), output("m", "2.0", {0, 1}), 64, 64, false,
         M{{1, 1}}},
        {"unassigned and out-of-space output speakers", source("s", "2.0", {0, 1}), output("m", "2.0", {-1, 64}), 64,
         64, false, M{}},
        {"LFE1 meets LFE, LFE2 meets nothing", source("s", "9.2.6", channels(0, 17)),
         output("m", "5.1", channels(0, 6)), 64, 64, false, M{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 5}, {5, 6}}},
        {"short channel maps", source("s", "5.1", {0, 1}), output("m", "5.1", {8, 9, 10}), 64, 64, false,
         M{{8, 0}, {9, 1}}},
        {"unknown layouts read as 2.0", source("s", "weird", {6, 7, 8}), output("m", "odd", {0, 1, 2}), 64, 64, false,
         M{{0, 6}, {1, 7}}},
        {"flip exchanges L and R", source("s", "5.1", channels(0, 6)), output("m", "5.1", channels(10, 6)), 64, 64,
         true, M{{10, 1}, {11, 0}, {12, 2}, {13, 3}, {14, 4}, {15, 5}}},
        {"flip needs both sides routed", source("s", "2.0", {0, 1}), output("m", "2.0", {0, 20}), 64, 16, true,
         M{{0, 0}}},
        {"a later speaker on the same channel wins, even unrouted", source("s", "2.0", {0, 99}),
         output("m", "2.0", {5, 5}), 64, 64, false, M{}},
    };
    // All cases share one EXPECT_EQ, so SCOPED_TRACE tags each failure with the case name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(routed(RoutingEngine::buildRoute(c.src, c.out, c.inputs, c.outputs, c.flip)), c.expected);
    }
}
