#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ControllerTestSupport.h"
#include "ZevroCore/DSP/OutputLatencyCompensation.h"
#include "ZevroCore/Hosting/PluginLatencyChanges.h"
#include "ZevroCore/Hosting/SourceAudioUnitRacks.h"

using namespace zevro;
using namespace zevro::testing_support;

namespace {

OutputLatencyTarget dryBranch(std::string id, std::vector<std::int64_t> channels) {
    OutputLatencyTarget t;
    t.id = std::move(id);
    t.ownerIdentity = "owner";
    t.channels = std::move(channels);
    return t;
}

std::vector<std::int64_t> identity() {
    std::vector<std::int64_t> route;
    for (std::int64_t i = 0; i < 64; ++i) route.push_back(i);
    return route;
}

}  // namespace

TEST(MonitorControllerPublication, HoldsOnlyTheChannelsThatChange) {
    ControllerRig rig;
    auto& c = *rig.controller;
    auto& faults = c.sourceAudioUnitRacks().outputFaults();
    EXPECT_EQ(c.holdForProgrammePublication(std::nullopt, {}, {}, identity(), {}), 0u);
    EXPECT_EQ(faults.pendingPhysicalChannels(), 0u);

    auto route = identity();
    route[3] = 7;
    const auto mask = c.holdForProgrammePublication(std::nullopt, {}, {}, route, {{5, {1.0f}}});
    EXPECT_EQ(mask, (1u << 3) | (1u << 5));
    EXPECT_EQ(faults.pendingPhysicalChannels() & mask, mask);
}

TEST(MonitorControllerPublication, OutputLatencyHandOverPublishesTheScopeAndCachesLatencies) {
    ControllerRig rig;
    auto& c = *rig.controller;
    EXPECT_FALSE(c.cachedLatencyReports());
    c.configureOutputLatency({dryBranch("main:dry", {0, 1}), dryBranch("cue", {4})}, 48000, 8, true);
    EXPECT_EQ(c.pluginLatencyChanges().physicalScope(), 0b10011u);
    EXPECT_EQ(c.outputLatencyCompensation().targets().size(), 2u);
    EXPECT_TRUE(c.renderEngine().stagedPlans().outputLatencyPlanStaged);
    ASSERT_TRUE(c.cachedLatencyReports());
    EXPECT_TRUE(c.cachedLatencyReports()->main.empty());
    EXPECT_FALSE(c.pluginLatencyRefreshPending());

    c.configureOutputLatency({}, 0, 0, true);  // no device: the alignment is cleared
    EXPECT_TRUE(c.outputLatencyCompensation().targets().empty());
    EXPECT_EQ(c.pluginLatencyChanges().physicalScope(), 0u);

    c.pluginLatencyChanges().beginAnnouncedChange();  // while a change is pending nothing is cached
    EXPECT_TRUE(c.pluginLatencyRefreshPending());
}

TEST(MonitorControllerPublication, LatencyReportsTreatNaNAsEqual) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    MonitorController::LatencyReports a{{{"s", nan}}, {{"m", 0.01}}, {}};
    MonitorController::LatencyReports b = a;
    EXPECT_EQ(a, b);
    b.main["m"] = 0.02;
    EXPECT_NE(a, b);
    b = a;
    b.cue["extra"] = 0.0;
    EXPECT_NE(a, b);
}
