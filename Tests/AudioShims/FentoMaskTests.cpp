/*
 * Tests the fento_mask C API, a 64-bit unsigned word reached through an opaque handle that is
 * created, loaded, stored, added to and decremented on a condition. Single-threaded cases check
 * wrapping addition and the floor at zero. Two threaded tests check that try_decrement never takes
 * more than was put in.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <thread>

#include "AudioShims/FentoMask.h"

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Owns one handle for the scope of a test and destroys it when the Word goes out of scope.
struct Word {
    fento_mask_handle handle = fento_mask_create();
    ~Word() { fento_mask_destroy(handle); }
};

TEST(FentoMask, NewWordReadsZeroAndIsLockFree) {
    Word w;
    ASSERT_NE(w.handle, nullptr);
    EXPECT_EQ(fento_mask_load(w.handle), 0u);
    EXPECT_TRUE(fento_mask_is_lock_free());
}

TEST(FentoMask, StoreThenLoad) {
    Word w;
    fento_mask_store(w.handle, 0x8000'0000'0000'0001ull);
    EXPECT_EQ(fento_mask_load(w.handle), 0x8000'0000'0000'0001ull);
}

// fetch_add returns the old value and wraps modulo 2^64. For example, kMax - 1 plus 3 returns kMax
// - 1 and leaves 1.
TEST(FentoMask, FetchAddReturnsPreviousAndWraps) {
    struct Case {
        std::uint64_t start, addend, returned, after;
    };
    const Case cases[] = {
        {0, 1, 0, 1},
        {41, 1, 41, 42},
        {kMax, 1, kMax, 0},
        {kMax - 1, 3, kMax - 1, 1},
        {5, kMax, 5, 4},  // adding 2^64-1 is subtracting one
    };
    for (const auto& c : cases) {
        Word w;
        fento_mask_store(w.handle, c.start);
        EXPECT_EQ(fento_mask_fetch_add(w.handle, c.addend), c.returned) << c.start;
        EXPECT_EQ(fento_mask_load(w.handle), c.after) << c.start;
    }
}

// A decrement succeeds only on a nonzero word and lowers it by exactly one; on zero it reports
// false and leaves 0.
TEST(FentoMask, TryDecrementNeverGoesBelowZero) {
    struct Case {
        std::uint64_t start;
        bool taken;
        std::uint64_t after;
    };
    const Case cases[] = {{0, false, 0}, {1, true, 0}, {kMax, true, kMax - 1}, {2, true, 1}};
    for (const auto& c : cases) {
        Word w;
        fento_mask_store(w.handle, c.start);
        EXPECT_EQ(fento_mask_try_decrement(w.handle), c.taken) << c.start;
        EXPECT_EQ(fento_mask_load(w.handle), c.after) << c.start;
    }
}

// Each thread increments ready and spins until both have, so the two decrements of the value 1
// start close together. The 2000 rounds give a double win many chances to appear.
TEST(FentoMask, TwoThreadsRaceOnOneExactlyOneWins) {
    for (int round = 0; round < 2000; ++round) {
        Word w;
        fento_mask_store(w.handle, 1);
        std::atomic<int> ready{0};
        std::atomic<int> wins{0};
        auto contender = [&] {
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            if (fento_mask_try_decrement(w.handle)) wins.fetch_add(1);
        };
        std::thread a(contender), b(contender);
        a.join();
        b.join();
        ASSERT_EQ(wins.load(), 1);
        ASSERT_EQ(fento_mask_load(w.handle), 0u);
    }
}

// The taker loops until it has taken kPerThread units, so it finishes only once the adder's
// increments have been seen. The final zero shows that no unit was lost or taken twice.
TEST(FentoMask, ConcurrentAddsAndDecrementsBalance) {
    Word w;
    constexpr int kPerThread = 20000;
    std::atomic<int> taken{0};
    std::thread adder([&] {
        for (int i = 0; i < kPerThread; ++i) fento_mask_fetch_add(w.handle, 1);
    });
    std::thread taker([&] {
        int got = 0;
        while (got < kPerThread) {
            if (fento_mask_try_decrement(w.handle)) ++got;
        }
        taken = got;
    });
    adder.join();
    taker.join();
    EXPECT_EQ(taken.load(), kPerThread);
    EXPECT_EQ(fento_mask_load(w.handle), 0u);
}

// Destroying a null handle must return without effect.
TEST(FentoMask, DestroyNullDoesNothing) { fento_mask_destroy(nullptr); }

}  // namespace
