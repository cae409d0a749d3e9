/*
 * Exercises TargetSet, which keeps a current plan of shared entries behind a gate and publishes
 * snapshot views of it for pollers. Reads through view and render passes through tryRender must
 * not block on a held gate. adopt swaps in a new plan, returns the replaced one and adjusts an
 * ownership bitmask around the swap. amend edits the plan and publishes only when the edit is
 * accepted. Replaced views are freed by releaseRetiredViews on the writer's thread, never by a
 * poller dropping its last reference.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Support/TargetSetTestAccess.h"
#include "ZevroCore/DSP/TargetSet.h"

namespace zevro {
namespace {

struct Entry {
    std::string target;
};
using Set = TargetSet<Entry>;

// Builds a plan whose entries are freshly allocated, each holding one target name.
Set::Plan planOf(std::initializer_list<const char*> targets) {
    Set::Plan plan;
    for (const char* target : targets) plan.entries.push_back(std::make_shared<Entry>(Entry{target}));
    return plan;
}

TEST(TargetSet, ReadsAndRenderPassesNeverWaitForAHeldGate) {
    Set set;
    (void)set.adopt(planOf({"a"}));
    // The test thread holds the gate through TargetSetTestAccess while a view and a render pass
    // are attempted from other threads.
    std::unique_lock held(TargetSetTestAccess::gate(set));
    auto view = std::async(std::launch::async, [&] { return set.view()->targets; });
    auto render = std::async(std::launch::async, [&] { return set.tryRender([](const Set::Plan&) {}); });
    // Ten seconds only bounds a hang; both calls are expected to finish while the gate is still
    // held.
    const bool viewDone = view.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    const bool renderDone = render.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    held.unlock();
    EXPECT_TRUE(viewDone);
    EXPECT_TRUE(renderDone);
    EXPECT_EQ(view.get(), std::vector<std::string>{"a"});
    // A render pass that finds the gate held returns false without running its callback; once the
    // gate is free, the next one runs with the current plan and returns true.
    EXPECT_FALSE(render.get());
    EXPECT_TRUE(set.tryRender([](const Set::Plan& plan) { EXPECT_EQ(plan.entries.size(), 1u); }));
}

TEST(TargetSet, AdoptWidensOwnershipBeforeTheSwapAndNarrowsInsideIt) {
    struct Case {
        const char* label;
        std::uint64_t claim;
        std::optional<std::uint64_t> owned;
        std::uint64_t duringSwap;
        std::uint64_t after;
    };
    // Ownership starts at 0b0011 from the old plan. During the swap it reads old | claim.
    // Afterwards it becomes owned when owned is given, or stays widened when owned is nullopt.
    // With claim 0 nothing is added, and owned 0 clears it.
    const Case cases[] = {
        {"narrowed to the new plan", 0b1100, 0b1000, 0b1111, 0b1000},
        {"kept widened", 0b1100, std::nullopt, 0b1111, 0b1111},
        {"cleared", 0, 0, 0b0011, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Set set;
        (void)set.adopt(planOf({"old"}), 0b0011, 0b0011);
        const auto oldEntry = set.current().entries.at(0);
        std::uint64_t seen = 0;
        std::string inForce;
        // The callback runs inside the swap: it receives the incoming plan and the plan still in
        // force, and reads ownership at that moment.
        Set::Plan replaced = set.adopt(planOf({"new"}), c.claim, c.owned, [&](Set::Plan&, const Set::Plan& current) {
            seen = set.ownership().load();
            inForce = current.entries.at(0)->target;
        });
        EXPECT_EQ(seen, c.duringSwap);
        EXPECT_EQ(inForce, "old");
        EXPECT_EQ(set.ownership().load(), c.after);
        ASSERT_EQ(replaced.entries.size(), 1u);
        // adopt hands back the replaced plan holding the same entry object, not a copy.
        EXPECT_EQ(replaced.entries[0], oldEntry);
        EXPECT_EQ(set.view()->targets, std::vector<std::string>{"new"});
    }
}

TEST(TargetSet, AmendPublishesOnlyAcceptedEditsAndLeavesOlderViewsAlone) {
    Set set;
    Set::Plan plan = planOf({"a", "b"});
    plan.error = "refused";
    (void)set.adopt(std::move(plan));
    const auto before = set.view();

    // The edit writes through the shared entry even though amend returns false, so the next
    // accepted amend publishes it; a false return only withholds a new view.
    EXPECT_FALSE(set.amend([](Set::Plan& p) {
        p.entries[0]->target = "edited but refused";
        return false;
    }));
    // Same view pointer: an amend whose callback returns false publishes nothing.
    EXPECT_EQ(set.view(), before);

    EXPECT_TRUE(set.amend([](Set::Plan& p) {
        p.entries[1]->target = "b2";
        return true;
    }));
    const auto after = set.view();
    EXPECT_EQ(after->targets, (std::vector<std::string>{"edited but refused", "b2"}));
    EXPECT_EQ(after->plan.error, std::optional<std::string>("refused"));
    // A poller still holding the older view keeps reading what it was given.
    EXPECT_EQ(before->targets, (std::vector<std::string>{"a", "b"}));
}

// A plan's entries hold racks and plug-ins: they must never be freed by the
// poller that happens to drop the last view of a replaced plan.
TEST(TargetSet, ReplacedPlansAreFreedByTheWriterNeverByAPoller) {
    struct Recorded {
        std::mutex lock;
        std::vector<std::thread::id> freedOn;
    } recorded;
    // Each destructor records the thread it ran on, so the test can tell which thread freed the
    // replaced entry.
    struct Tracked {
        std::string target;
        Recorded* recorded;
        ~Tracked() {
            std::lock_guard guard(recorded->lock);
            recorded->freedOn.push_back(std::this_thread::get_id());
        }
    };
    using TrackedSet = TargetSet<Tracked>;
    auto planWith = [&](const char* target) {
        TrackedSet::Plan plan;
        plan.entries.push_back(std::make_shared<Tracked>(target, &recorded));
        return plan;
    };
    auto freed = [&] {
        std::lock_guard guard(recorded.lock);
        return recorded.freedOn;
    };
    TrackedSet set;
    (void)set.adopt(planWith("old"));

    std::promise<void> holding;
    std::promise<void> letGo;
    // The poller takes a view of the old plan, signals that it holds it, then waits to be let go;
    // its view goes out of scope when the thread body returns.
    std::thread poller([&, letGoSignal = letGo.get_future()]() mutable {
        auto view = set.view();
        EXPECT_EQ(view->targets.at(0), "old");
        holding.set_value();
        letGoSignal.wait();
    });  // the view is dropped as the poller ends
    holding.get_future().wait();
    (void)set.adopt(planWith("new"));  // the replaced plan returned here is dropped at once
    EXPECT_TRUE(freed().empty()) << "the poller's view still holds the old entry";
    // While the poller still holds the old view, releaseRetiredViews returns 1 and nothing has
    // been freed.
    EXPECT_EQ(set.releaseRetiredViews(), 1u);
    const std::thread::id pollerID = poller.get_id();
    letGo.set_value();
    poller.join();
    EXPECT_TRUE(freed().empty()) << "the poller freed the replaced plan";

    // Called again after the poller is gone, it returns 0, and the old entry's destructor has run
    // here on the test thread.
    EXPECT_EQ(set.releaseRetiredViews(), 0u);
    const std::vector<std::thread::id> after = freed();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0], std::this_thread::get_id());
    EXPECT_NE(after[0], pollerID);
    EXPECT_EQ(set.view()->targets.at(0), "new");
}

}  // namespace
}  // namespace zevro
