/*
 * Exercises the dispatch layer: a virtual clock under which sleeps and timed waits cost no real
 * time, the semaphore, serial queues that run immediate, delayed and synchronous work on their own
 * thread, and the process-wide main queue. Main-queue tests drain that queue by hand and decide
 * what is due by advancing virtual time. Because every main-queue test shares one queue, their
 * fixture empties it before and after each test and gives each test a fresh virtual clock. The
 * run-loop test puts real time back so the GLib loop can wait on it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/Semaphore.h"
#include "Platform/Dispatch/SerialQueue.h"
#include "Platform/Dispatch/Timer.h"

using namespace zevro::platform;

namespace {

// Measures elapsed time on the steady clock, which no installed virtual clock affects, so a test
// can show that a long virtual wait finished in little real time.
double realSeconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

TEST(VirtualClock, SleepsCostNoRealTime) {
    ScopedVirtualClock virtualClock;
    const double start = Clock::now();
    const auto realStart = std::chrono::steady_clock::now();
    // The 1e-9 tolerance below absorbs rounding from adding 0.025 four hundred times; the
    // one-second real bound shows no sleep actually waited.
    for (int i = 0; i < 400; ++i) Clock::sleepFor(0.025);  // ten virtual seconds
    EXPECT_NEAR(Clock::now() - start, 10.0, 1e-9);
    EXPECT_LT(realSeconds(realStart), 1.0);
    // Each sleepFor call is counted once.
    EXPECT_EQ(virtualClock.clock().sleepCount(), 400);
}

TEST(VirtualClock, SemaphoreTimeoutCostsOnlyGrace) {
    ScopedVirtualClock virtualClock;
    Semaphore never;
    const double start = Clock::now();
    const auto realStart = std::chrono::steady_clock::now();
    // Nothing ever signals, so the 20-second timeout expires in virtual time: at least 20 virtual
    // seconds pass while under one real second does.
    EXPECT_FALSE(never.waitFor(20.0));
    EXPECT_GE(Clock::now() - start, 20.0);
    EXPECT_LT(realSeconds(realStart), 1.0);
}

TEST(VirtualClock, SleeperOnAnotherThreadSignalsBeforeDeadline) {
    ScopedVirtualClock virtualClock;
    Semaphore done;
    const double start = Clock::now();
    std::thread worker([&] {
        Clock::sleepFor(5.0);
        done.signal();
    });
    // The worker's 5-second sleep ends first, so the wait succeeds and virtual time stops at 5
    // seconds instead of jumping to the 20-second deadline.
    EXPECT_TRUE(done.waitFor(20.0));
    // One count matches the worker's single sleepFor; the semaphore wait is not counted as a
    // sleep.
    EXPECT_EQ(virtualClock.clock().sleepCount(), 1);
    worker.join();
    EXPECT_NEAR(Clock::now() - start, 5.0, 1e-9);
}

TEST(VirtualClock, RestoresPreviousSourceAtScopeEnd) {
    auto before = Clock::current();
    { ScopedVirtualClock virtualClock; EXPECT_NE(Clock::current(), before); }
    EXPECT_EQ(Clock::current(), before);
}

TEST(Semaphore, SignalBeforeWaitIsKept) {
    Semaphore s;
    s.signal();
    // A signal given before any wait is stored: the first zero-timeout wait takes it and the
    // second finds nothing.
    EXPECT_TRUE(s.waitFor(0.0));
    EXPECT_FALSE(s.waitFor(0.0));
}

// The waiter owns the semaphore and frees it as soon as its wait returns;
// the signalling thread must be done with it by then. Under the sanitizers
// a late notify shows up as a use after free or a race.
TEST(Semaphore, AWaiterMayFreeItAsSoonAsItsWaitReturns) {
    // Many rounds make it likely that the signaller is still inside signal() when the waiter
    // deletes the semaphore, since the join comes only after the delete.
    for (int round = 0; round < 2000; ++round) {
        auto* semaphore = new Semaphore;
        std::thread signaller([semaphore] { semaphore->signal(); });
        semaphore->wait();
        delete semaphore;
        signaller.join();
    }
}

TEST(SerialQueue, RunsTasksInOrderOnOneThread) {
    SerialQueue queue("zevro.test");
    std::vector<int> order;
    std::thread::id worker;
    for (int i = 0; i < 100; ++i) {
        // Task 0 records the worker's thread id; every later task must see the same id.
        queue.async([&, i] {
            if (i == 0) worker = std::this_thread::get_id();
            EXPECT_EQ(std::this_thread::get_id(), worker);
            order.push_back(i);
        });
    }
    // An empty sync returns only after all earlier async tasks have run, so `order` is complete
    // when checked.
    queue.sync([] {});
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
    EXPECT_EQ(queue.label(), "zevro.test");
}

TEST(SerialQueue, SyncFromOwnThreadIsRefused) {
    SerialQueue queue("zevro.test");
    bool refused = false;
    // A sync from a task on the same queue would wait for itself; the queue throws
    // std::logic_error instead, caught inside the task so the outer sync returns normally.
    queue.sync([&] {
        try {
            queue.sync([] {});
        } catch (const std::logic_error&) {
            refused = true;
        }
    });
    EXPECT_TRUE(refused);
}

TEST(SerialQueue, DelayedTasksRunInDueOrderAfterImmediateOnesAndCanBeCancelled) {
    ScopedVirtualClock time;
    std::vector<int> order;
    SerialQueue queue("test.delayed");
    const double start = Clock::now();
    double ranAt = 0;
    queue.after(0.2, [&] {
        order.push_back(2);
        ranAt = Clock::now();
    });
    queue.after(0.1, [&] { order.push_back(1); });
    const auto cancelled = queue.after(0.15, [&] { order.push_back(99); });
    cancelled.cancel();
    // Posted after the delayed tasks, yet it runs first because it is immediate; then 0.1 and 0.2
    // run in due order, and the cancelled 0.15 task never runs.
    queue.async([&] { order.push_back(0); });
    Semaphore done;
    // This task is due last, so once it signals every earlier task has had its turn.
    queue.after(0.3, [&] { done.signal(); });
    ASSERT_TRUE(done.waitFor(10.0));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    // Measured in virtual time: the 0.2 task ran no earlier than 0.2 after posting.
    EXPECT_GE(ranAt - start, 0.2);
}

TEST(SerialQueue, ABusyQueueStillRunsDueDelayedTasks) {
    SerialQueue queue("test.delayed.busy");
    std::atomic<bool> fired{false};
    std::atomic<int> busy{0};
    std::atomic<bool> giveUp{false};
    // Real time here: the task is due after 10 ms while the queue never runs out of immediate
    // work.
    queue.after(0.01, [&] { fired = true; });
    // Every task queues the next one: the queue is never empty.
    std::function<void()> step = [&] {
        ++busy;
        if (!fired && !giveUp) queue.async(step);
    };
    queue.async(step);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fired && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(fired.load());
    // Stops the chain even if the delayed task never fired.
    giveUp = true;
    Semaphore drained;
    // Runs after every step queued before it, and those steps have seen the stop condition, so no
    // step reposts afterwards.
    queue.async([&] { drained.signal(); });
    ASSERT_TRUE(drained.waitFor(10.0));
    EXPECT_GT(busy.load(), 0);
}

TEST(SerialQueue, DelayedTasksStillWaitingAtDestructionNeverRun) {
    std::atomic<bool> ran{false};
    {
        SerialQueue queue("test.delayed.drop");
        // Due 30 seconds away; destroying the queue at the end of this scope drops it instead of
        // running it or waiting for it.
        queue.after(30.0, [&] { ran = true; });
    }
    EXPECT_FALSE(ran.load());
}

TEST(SerialQueue, SyncRethrows) {
    SerialQueue queue("zevro.test");
    // An exception thrown inside a sync task reaches the caller of sync.
    EXPECT_THROW(queue.sync([] { throw std::runtime_error("boom"); }), std::runtime_error);
}

class MainQueueTest : public ::testing::Test {
protected:
    // The queue is shared by the whole process, so tasks left by another test would change drain
    // counts and order.
    void SetUp() override { MainQueue::shared().removeAll(); }
    void TearDown() override { MainQueue::shared().removeAll(); }
    // Constructed for each test, so due times are judged against a clock that only advance()
    // moves.
    ScopedVirtualClock virtualClock;
};

TEST_F(MainQueueTest, AsyncRunsInOrderWhenDrained) {
    std::vector<int> order;
    MainQueue::shared().async([&] {
        order.push_back(1);
        // Posted during the drain, this task still runs in the same drain, after task 2, making
        // the count 3.
        MainQueue::shared().async([&] { order.push_back(3); });
    });
    MainQueue::shared().async([&] { order.push_back(2); });
    EXPECT_EQ(MainQueue::shared().drain(), 3u);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(MainQueueTest, AfterFollowsVirtualTimeAndCanBeCancelled) {
    int fired = 0;
    MainQueue::shared().after(1.0, [&] { ++fired; });
    auto cancelled = MainQueue::shared().after(0.5, [&] { fired += 100; });
    cancelled.cancel();
    // With no time advanced nothing is due.
    EXPECT_EQ(MainQueue::shared().drain(), 0u);
    virtualClock.clock().advance(0.99);
    MainQueue::shared().drain();
    EXPECT_EQ(fired, 0);
    virtualClock.clock().advance(0.02);
    MainQueue::shared().drain();
    EXPECT_EQ(fired, 1);
    // The cancelled 0.5 task was past due but never ran, and it no longer counts as pending.
    EXPECT_EQ(MainQueue::shared().pendingCount(), 0u);
}

TEST_F(MainQueueTest, DueTasksRunInTimeOrderThenFifoAfterImmediateOnes) {
    std::vector<int> order;
    auto& queue = MainQueue::shared();
    // Delayed tasks posted out of time order, two pairs sharing a due time.
    const double delays[] = {0.3, 0.1, 0.2, 0.1, 0.3, 0.05};
    std::vector<Cancellable> handles;
    // Indices 0 to 5 get delays 0.3, 0.1, 0.2, 0.1, 0.3, 0.05; index 2 is cancelled below.
    for (int i = 0; i < 6; ++i) handles.push_back(queue.after(delays[i], [&order, i] { order.push_back(10 + i); }));
    handles[2].cancel();
    queue.async([&] {
        order.push_back(1);
        queue.async([&] { order.push_back(3); });
    });
    queue.async([&] { order.push_back(2); });
    // Two immediate tasks plus all six delayed ones, the cancelled one included.
    EXPECT_EQ(queue.pendingCount(), 8u);
    virtualClock.clock().advance(0.15);
    // At 0.15 the due tasks are 5 (0.05), then 1 and 3 (both 0.1, in posting order); with
    // immediate tasks 1, 2 and 3 that is six.
    EXPECT_EQ(queue.drain(), 6u);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 15, 11, 13}));
    virtualClock.clock().advance(1.0);
    // Only 10 and 14 remain, both due at 0.3, in posting order; the cancelled 0.2 task is not run.
    EXPECT_EQ(queue.drain(), 2u);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 15, 11, 13, 10, 14}));
    EXPECT_EQ(queue.pendingCount(), 0u);
}

TEST_F(MainQueueTest, LargeBacklogDrainsInLinearTime) {
    // A flood once left six-figure backlogs that took minutes to drain; at
    // O(log n) per task this is a fraction of a second, the bound is generous.
    constexpr int immediateCount = 150000;
    constexpr int delayedCount = 50000;
    auto& queue = MainQueue::shared();
    std::uint64_t sum = 0;
    for (int i = 0; i < delayedCount; ++i) {
        // Task i is due after (50000 - i) microseconds, so later posts are due sooner and the
        // schedule must reorder all of them; all fall due within 0.05 seconds.
        queue.after(static_cast<double>(delayedCount - i) * 1e-6, [&sum, i] { sum += static_cast<std::uint64_t>(i); });
    }
    for (int i = 0; i < immediateCount; ++i) queue.async([&sum] { ++sum; });
    EXPECT_EQ(queue.pendingCount(), static_cast<std::size_t>(immediateCount + delayedCount));
    virtualClock.clock().advance(1.0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(queue.drain(), static_cast<std::size_t>(immediateCount + delayedCount));
    EXPECT_LT(realSeconds(start), 5.0);
    // 150000 immediate increments plus 0 + 1 + ... + 49999 = 1249975000, giving 1250125000.
    EXPECT_EQ(sum, static_cast<std::uint64_t>(immediateCount) +
                       static_cast<std::uint64_t>(delayedCount) * (delayedCount - 1) / 2);
    EXPECT_EQ(queue.pendingCount(), 0u);
}

TEST_F(MainQueueTest, RemoveAllDropsImmediateAndDelayedTasks) {
    int ran = 0;
    MainQueue::shared().async([&] { ++ran; });
    MainQueue::shared().after(0.1, [&] { ++ran; });
    MainQueue::shared().removeAll();
    EXPECT_EQ(MainQueue::shared().pendingCount(), 0u);
    virtualClock.clock().advance(1.0);
    // Even once the dropped delayed task's time has passed, nothing runs.
    EXPECT_EQ(MainQueue::shared().drain(), 0u);
    EXPECT_EQ(ran, 0);
}

TEST_F(MainQueueTest, RepeatingTimerFiresEachIntervalUntilInvalidated) {
    int ticks = 0;
    Timer timer(0.25, true, [&] { ++ticks; });
    for (int i = 0; i < 4; ++i) {
        virtualClock.clock().advance(0.25);
        // Each 0.25 advance makes exactly one tick due, which runs when the main queue is drained.
        MainQueue::shared().drain();
    }
    EXPECT_EQ(ticks, 4);
    timer.invalidate();
    virtualClock.clock().advance(1.0);
    MainQueue::shared().drain();
    EXPECT_EQ(ticks, 4);
}

TEST_F(MainQueueTest, IsMainThreadOnlyOnTheProcessMainThread) {
    // The test body runs on the process's main thread; a freshly started thread is never it.
    EXPECT_TRUE(MainQueue::isMainThread());
    bool other = true;
    std::thread t([&] { other = MainQueue::isMainThread(); });
    t.join();
    EXPECT_FALSE(other);
}

TEST_F(MainQueueTest, RunLoopServesTasksUntilQuit) {
    Clock::install(nullptr);  // real time for the GLib loop
    int ran = 0;
    MainQueue::shared().async([&] { ++ran; });
    MainQueue::shared().after(0.01, [&] {
        ++ran;
        // Quitting from this task makes run() return after both tasks, about 10 ms of real time
        // later.
        MainQueue::shared().quit();
    });
    MainQueue::shared().run();
    EXPECT_EQ(ran, 2);
}

}  // namespace
