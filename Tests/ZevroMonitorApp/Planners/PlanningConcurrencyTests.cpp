#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Platform/Paths/Paths.h"
#include "Support/TemporaryFolder.h"
#include "ZevroMonitorApp/Support/PlanningPass.h"

using namespace zevro;
using namespace zevro::testing_support;

/// Two routing passes on two threads at once, each with its own table, must
/// each see exactly their own plans; the process-wide fallback list holds one
/// run's list or the other's, never a mixture. Under the thread sanitizer a
/// reader of that list and of the shared profile store runs beside them.
TEST(PlanningConcurrency, TwoPassesAtOnceKeepTheirOwnResults) {
    TemporaryFolder root("planning-threads");
    platform::ScopedIsolatedPaths paths(root.path());

    const PlanningStudio shipped = busyStudio();
    PlanningStudio folded = busyStudio();
    DolbyDownmixTable::Table small = smallDownmixTable();
    folded.table = &small;
    const PlanningResult expectedShipped = runPlanningPass(shipped);
    const PlanningResult expectedFolded = runPlanningPass(folded);
    ASSERT_TRUE(expectedShipped.slots.cueFallbackLayouts.empty());
    const std::vector<std::string> foldedLayouts{"7.1.4"};
    ASSERT_EQ(expectedFolded.slots.cueFallbackLayouts, foldedLayouts);
    ASSERT_EQ(expectedShipped.slots.cuePairs.size(), 16u);
    ASSERT_TRUE(expectedShipped.sources.targets);
    ASSERT_EQ(expectedShipped.sources.targets->size(), 8u);

    constexpr int kPasses = 40;
    std::atomic<bool> running{true};
    std::atomic<int> mismatches{0}, mixedLists{0};
    const auto worker = [&](const PlanningStudio& studio, const PlanningResult& expected) {
        for (int k = 0; k < kPasses; ++k) {
            if (!(runPlanningPass(studio) == expected)) ++mismatches;
        }
    };
    std::thread reader([&] {
        while (running) {
            const auto names = RoutingEngine::lastCueFallbackLayouts();
            if (!names.empty() && names != foldedLayouts) ++mixedLists;
            (void)RoutingEngine::resolvedProfile("Dolby Split LFE", nullptr);
        }
    });
    std::thread a(worker, std::cref(shipped), std::cref(expectedShipped));
    std::thread b(worker, std::cref(folded), std::cref(expectedFolded));
    a.join();
    b.join();
    running = false;
    reader.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(mixedLists.load(), 0);
}

TEST(PlanningPass, BusyStudioPlansEveryStage) {
    const PlanningResult r = runPlanningPass(busyStudio());
    // A bass-managed 7.1.4 main output: every speaker routed, its Sub on the LFE channel.
    for (std::size_t c = 0; c < 12; ++c) {
        EXPECT_TRUE(r.main.mask[c]) << c;
        EXPECT_EQ(r.route[c], static_cast<int>(c));
    }
    EXPECT_EQ(r.mainBassManagement.targets.size(), 1u);
    EXPECT_TRUE(r.mainBassManagement.errors.empty());
    EXPECT_EQ(r.slots.slots.size(), 32u);
    EXPECT_TRUE(r.slots.rejectedCues.empty());
    EXPECT_TRUE(r.cueBassManagement.empty());
    // One dry branch for the main output, one per cue target.
    EXPECT_EQ(r.latency.size(), 17u);
    EXPECT_FALSE(r.sources.allowRawSourceConsumers);
    EXPECT_TRUE(r.sources.errors.empty());
    // Each cue target owns a physical pair, so each gets a headphone target, its curve off.
    ASSERT_EQ(r.headphones.targets.size(), 16u);
    for (const auto& t : r.headphones.targets) {
        EXPECT_FALSE(t.configuration.enabled) << t.id;
    }
    EXPECT_FALSE(r.headphones.availability.at("main").isAvailable());
}
