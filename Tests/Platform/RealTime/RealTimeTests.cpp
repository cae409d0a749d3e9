/*
 * Checks the real-time helpers. The allocation guard counts heap operations made inside a
 * RealtimeScope section, for the marking thread only. DenormalGuard turns flush-to-zero on for its
 * scope and restores the earlier setting afterwards. UnfairLock is checked for exclusion through
 * tryLock and through a lock_guard across threads. Allocation tests are skipped when the hooks are
 * inactive.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "Platform/RealTime/AllocationGuard.h"
#include "Platform/RealTime/DenormalGuard.h"
#include "Platform/RealTime/UnfairLock.h"
#include "Support/RealtimeAssertions.h"

using namespace zevro::platform;
using zevro::testing_support::heapOperationsInRealtime;

namespace {

TEST(AllocationGuard, CountsNewAndMallocInsideSectionOnly) {
    if (!allocation_guard::hooksActive()) GTEST_SKIP() << "allocation hooks inactive (sanitizer build)";
    auto outside = std::make_unique<int>(1);  // outside any section: not counted
    EXPECT_EQ(allocation_guard::violations(), 0u);
    const auto counted = heapOperationsInRealtime([] {
        // Volatile sinks keep the compiler from eliding the pairs.
        int* volatile p = new int(2);
        delete p;
        void* volatile m = std::malloc(16);
        std::free(m);
    });
    // Four operations are counted: new, delete, malloc and free. The make_unique made outside the
    // section adds nothing.
    EXPECT_EQ(counted, 4u);
}

TEST(AllocationGuard, SectionIsPerThread) {
    if (!allocation_guard::hooksActive()) GTEST_SKIP() << "allocation hooks inactive (sanitizer build)";
    // Takes any earlier count before the section starts, so it cannot affect this test.
    allocation_guard::takeViolations();
    RealtimeScope scope;
    std::thread other([] { std::vector<int> v(100); });  // other thread, not marked
    other.join();
    // Creating and joining the thread may allocate on this thread; take those.
    allocation_guard::takeViolations();
    std::thread marked([] {
        RealtimeScope inner;
        std::vector<int> v(100);
    });
    marked.join();
    // At least the marked thread's own vector allocation and release are counted, and thread
    // start-up may add more.
    EXPECT_GE(allocation_guard::takeViolations(), 2u);
}

TEST(AllocationGuard, PlainArithmeticIsClean) {
    std::vector<float> buffer(1024, 1.0f);
    // Scaling the buffer in place makes no heap call, so the count is zero.
    EXPECT_EQ(heapOperationsInRealtime([&] {
                  for (auto& s : buffer) s *= 0.5f;
              }),
              0u);
}

TEST(DenormalGuard, FlushesDenormalsInsideScopeAndRestores) {
    const bool before = flushToZeroEnabled();
    // min() is the smallest normal float, so halving it gives a denormal, which flush-to-zero
    // turns into 0.
    volatile float tiny = std::numeric_limits<float>::min();
    {
        DenormalGuard guard;
        EXPECT_TRUE(flushToZeroEnabled());
        volatile float result = tiny * 0.5f;  // would be a denormal
        EXPECT_EQ(result, 0.0f);
    }
    EXPECT_EQ(flushToZeroEnabled(), before);
    // A nonzero result outside the scope is only expected when flush-to-zero was off before the
    // guard.
    if (!before) {
        volatile float result = tiny * 0.5f;
        EXPECT_NE(result, 0.0f);
    }
}

TEST(UnfairLock, TryLockFailsWhileHeldElsewhere) {
    UnfairLock lock;
    lock.lock();
    bool got = true;
    // While the main thread holds the lock, tryLock from another thread returns false instead of
    // blocking.
    std::thread t([&] { got = lock.tryLock(); });
    t.join();
    EXPECT_FALSE(got);
    lock.unlock();
    std::thread u([&] {
        got = lock.tryLock();
        if (got) lock.unlock();
    });
    u.join();
    EXPECT_TRUE(got);
}

TEST(UnfairLock, ProtectsCounterAcrossThreads) {
    UnfairLock lock;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                // lock_guard works because UnfairLock offers lock and unlock. Four threads of
                // 10,000 increments must total exactly 40,000.
                std::lock_guard guard(lock);
                ++counter;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 40000);
}

}  // namespace
