/*
 * Tests the manually driven time layer: a run loop whose advance, runUntilDeadline and
 * runUntilIdle move time and run the main-queue work due by then, a clock whose time moves only
 * when advanced, the system clock pair, and serial queues in manual mode that run only when
 * drained. The run-loop tests post through MainQueue::shared() and read time with Clock::now(),
 * and their expectations show the loop they create governs both. Sleepers and deadline waits on
 * other threads stay blocked until the test itself moves the clock.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/ManualRunLoop.h"
#include "Platform/Dispatch/SerialQueue.h"
#include "Platform/Dispatch/Timer.h"

namespace zevro::platform {
namespace {

// Due items run in time order, items due together in the order posted, and
// an item scheduled from an item keeps its exact due time.
TEST(ManualRunLoop, AdvanceRunsDueItemsInTimeOrderThenFIFO) {
    ManualRunLoop loop;
    const double t0 = loop.now();
    std::vector<std::string> ran;
    auto& queue = MainQueue::shared();
    // std::to_string prints six decimals, so substr(0, 3) turns an elapsed 0.1 into "0.1" and
    // substr(0, 4) below turns 0.15 into "0.15".
    queue.after(0.2, [&] { ran.push_back("b@" + std::to_string(Clock::now() - t0).substr(0, 3)); });
    queue.after(0.1, [&] {
        ran.push_back("a@" + std::to_string(Clock::now() - t0).substr(0, 3));
        queue.after(0.05, [&] { ran.push_back("a2@" + std::to_string(Clock::now() - t0).substr(0, 4)); });
    });
    queue.after(0.2, [&] { ran.push_back("c"); });
    queue.async([&] { ran.push_back("now"); });
    // At 0.12 the immediate task and the 0.1 task have run; the follow-up posted by "a" is due at
    // 0.15, not yet reached.
    EXPECT_EQ(loop.advance(0.12), 2u);
    EXPECT_EQ(ran, (std::vector<std::string>{"now", "a@0.1"}));
    // Reaching 0.22 runs a2 at 0.15, then b and c, both due at 0.2, in the order posted; a2
    // reports 0.15 rather than 0.12, so the clock stood at each item's due time while it ran.
    loop.advance(0.1);
    EXPECT_EQ(ran, (std::vector<std::string>{"now", "a@0.1", "a2@0.15", "b@0.2", "c"}));
    // Afterwards the loop sits at the full advanced time, not at the last item's due time.
    EXPECT_NEAR(loop.now() - t0, 0.22, 1e-9);
}

TEST(ManualRunLoop, CancelledItemsNeverRun) {
    ManualRunLoop loop;
    int ran = 0;
    auto handle = MainQueue::shared().after(0.3, [&] { ++ran; });
    loop.advance(0.2);
    // Cancelled with 0.1 left; the next advance passes its due time without running it.
    handle.cancel();
    loop.advance(1.0);
    EXPECT_EQ(ran, 0);
    EXPECT_TRUE(handle.isCancelled());
}

TEST(ManualRunLoop, TimersRepeatOrFireOnce) {
    ManualRunLoop loop;
    int repeating = 0;
    int once = 0;
    Timer every(0.25, true, [&] { ++repeating; });
    Timer single(0.3, false, [&] { ++once; });
    loop.advance(1.0);
    // One second covers ticks at 0.25, 0.5, 0.75 and 1.0; the one-shot at 0.3 fires once.
    EXPECT_EQ(repeating, 4);
    EXPECT_EQ(once, 1);
    every.invalidate();
    loop.advance(1.0);
    EXPECT_EQ(repeating, 4);
}

TEST(ManualRunLoop, RunUntilIdleAndUntilDeadline) {
    ManualRunLoop loop;
    const double t0 = loop.now();
    std::vector<int> ran;
    MainQueue::shared().after(5, [&] { ran.push_back(5); });
    MainQueue::shared().after(2, [&] { ran.push_back(2); });
    // Only the 2-second item is due by the deadline, and time is left exactly at the deadline.
    EXPECT_EQ(loop.runUntilDeadline(t0 + 3), 1u);
    EXPECT_EQ(ran, std::vector<int>{2});
    EXPECT_DOUBLE_EQ(loop.now(), t0 + 3);
    // The run skips straight to the 5-second item and stops there, since nothing else is pending.
    EXPECT_EQ(loop.runUntilIdle(), 1u);
    EXPECT_EQ(ran, (std::vector<int>{2, 5}));
    EXPECT_DOUBLE_EQ(loop.now(), t0 + 5);
    EXPECT_EQ(loop.pendingCount(), 0u);
    // A repeating timer never lets the queue empty: the limit ends the run.
    int ticks = 0;
    Timer every(1.0, true, [&] { ++ticks; });
    // Ten one-second ticks fit in the 10.0 limit.
    loop.runUntilIdle(10.0);
    EXPECT_EQ(ticks, 10);
}

// Time moves only by hand: a sleeper on another thread waits for it.
TEST(ManualClock, SleepersWaitForTheTest) {
    ScopedManualClock scoped;
    ManualClock& clock = scoped.clock();
    const double start = clock.now();
    std::atomic<bool> woke{false};
    std::thread sleeper([&] {
        Clock::sleepFor(1.0);
        woke = true;
    });
    // Real pauses give the sleeper a chance to wake if it were wrongly released.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(woke);
    clock.advance(0.5);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(woke);
    clock.advance(0.5);
    sleeper.join();
    EXPECT_TRUE(woke);
    EXPECT_DOUBLE_EQ(clock.now(), start + 1.0);
    // Both scales moved by the same second: their difference is still the fixed value the test
    // expects.
    EXPECT_DOUBLE_EQ(clock.wallNow() - clock.monotonicNow(), 1.7e9 - 1000.0);
}

TEST(ManualClock, DeadlineWaitsEndOnReadinessOrTime) {
    ScopedManualClock scoped;
    std::mutex mutex;
    std::condition_variable cv;
    bool ready = false;
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::lock_guard guard(mutex);
        ready = true;
        cv.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        // The setter makes the predicate true within about 10 ms of real time; the manual clock
        // never reaches the deadline, so only readiness can end this wait.
        EXPECT_TRUE(Clock::waitUntil(lock, cv, Clock::now() + 10, [&] { return ready; }));
    }
    setter.join();
    std::thread mover([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        scoped.clock().advance(2);
    });
    std::unique_lock lock(mutex);
    // Nothing notifies cv and the predicate never holds; the mover's advance of 2 past the 1-unit
    // deadline alone ends the wait, which reports false.
    EXPECT_FALSE(Clock::waitUntil(lock, cv, Clock::now() + 1, [] { return false; }));
    lock.unlock();
    mover.join();
}

TEST(Clocks, SystemClocksReadBothScales) {
    auto clocks = Clocks::system();
    const double wall = clocks->wallNow();
    // The wall clock counts seconds since the Unix epoch.
    EXPECT_GT(wall, 1.6e9);  // after 2020
    const double before = Clock::now();
    const double monotonic = clocks->monotonicNow();
    const double after = Clock::now();
    // Reading monotonicNow between two Clock::now reads places it on the same scale as Clock::now.
    EXPECT_LE(before, monotonic);
    EXPECT_LE(monotonic, after);
}

// A manual serial queue runs nothing until drained, on the draining thread,
// which counts as the queue's own; `sync` first runs what was queued.
TEST(SerialQueueManual, DrainRunsQueuedWorkOnTheCallingThread) {
    ScopedManualClock scoped;
    SerialQueue queue("test.manual", SerialQueue::Mode::manual);
    std::vector<std::string> ran;
    queue.async([&] {
        ran.push_back(queue.isCurrent() ? "first on queue" : "first elsewhere");
        queue.async([&] { ran.push_back("queued by first"); });
    });
    auto later = queue.after(0.5, [&] { ran.push_back("later"); });
    EXPECT_TRUE(ran.empty());
    EXPECT_FALSE(queue.isCurrent());
    // The first task and the one it queued run in this drain; the delayed task is not yet due.
    EXPECT_EQ(queue.drain(), 2u);
    EXPECT_EQ(ran, (std::vector<std::string>{"first on queue", "queued by first"}));
    queue.async([&] { ran.push_back("before sync"); });
    // sync runs the queued "before sync" task first, then its own work, on this thread.
    queue.sync([&] { ran.push_back("sync"); });
    EXPECT_EQ(ran.back(), "sync");
    EXPECT_EQ(ran[ran.size() - 2], "before sync");
    scoped.clock().advance(0.5);
    // After the advance the delayed task is due, and it runs in this drain.
    EXPECT_EQ(queue.drain(), 1u);
    EXPECT_EQ(ran.back(), "later");
    // A nested sync is refused here as on a worker queue.
    EXPECT_THROW(queue.sync([&] { queue.sync([] {}); }), std::logic_error);
    SerialQueue worker("test.worker");
    // A queue in the default mode cannot be drained by hand.
    EXPECT_THROW(worker.drain(), std::logic_error);
    (void)later;
}

}  // namespace
}  // namespace zevro::platform
