/*
 * Exercises RealFFT plan creation, forward and inverse transforms, concurrent use, and the
 * FFTBuffer storage they work on. RealFFT::make returns null for sizes it rejects: the cases
 * accept powers of two from 128 to 4096 and reject 64, 8192, non-powers and non-positive sizes. A
 * transform takes a real input of size n and writes n/2+1 bins into separate real and imaginary
 * arrays, using a scratch buffer obtained from makeScratch. Heap activity during transforms is
 * counted with heapOperationsInRealtime and must be zero.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include "Platform/DSP/FFTBuffer.h"
#include "Platform/DSP/RealFFT.h"
#include "Support/RealtimeAssertions.h"

using namespace zevro::platform;

namespace {

TEST(RealFFT, MakesOnlyPowerOfTwoSizesInRange) {
    struct Case {
        int size;
        bool made;
    };
    for (const Case& c : {Case{0, false}, Case{64, false}, Case{100, false}, Case{129, false}, Case{8192, false},
                          Case{-128, false}, Case{128, true}, Case{1024, true}, Case{4096, true}}) {
        const auto fft = RealFFT::make(c.size);
        EXPECT_EQ(fft != nullptr, c.made) << c.size;
        if (fft) {
            EXPECT_EQ(fft->size(), c.size);
            // bins counts DC through Nyquist, so a size of 1024 gives 513.
            EXPECT_EQ(fft->bins(), c.size / 2 + 1);
        }
    }
}

// Compares with a direct DFT in double precision, and checks that forward then
// inverse gives the signal times the size, with no heap use on the way.
TEST(RealFFT, MatchesTheDirectTransformAndRoundTripsUnscaled) {
    for (int size : {128, 512, 4096}) {
        const auto fft = RealFFT::make(size);
        ASSERT_NE(fft, nullptr);
        const auto n = static_cast<std::size_t>(size);
        // The bin arrays are padded with alignedStride; for example, size 1024 gives 513 bins,
        // stored in 528 floats, as checked in the FFTBuffer test.
        FFTBuffer x(n), re(FFTBuffer::alignedStride(n / 2 + 1)), im(FFTBuffer::alignedStride(n / 2 + 1)), back(n);
        FFTBuffer scratch = fft->makeScratch();
        for (std::size_t i = 0; i < n; ++i) {
            x[i] = static_cast<float>(std::sin(0.37 * static_cast<double>(i)) + 0.25 * std::cos(1.9 * static_cast<double>(i)) +
                                      (i == 3 ? 1.0 : 0.0));
        }
        // Only work done inside the lambda is counted, so the buffers and scratch are all
        // allocated beforehand.
        std::uint64_t heap = zevro::testing_support::heapOperationsInRealtime([&] { fft->forward(x.data(), re.data(), im.data(), scratch); });
        EXPECT_EQ(heap, 0u);
        double worst = 0.0;
        // The step is (n/2)/16, so 17 bins are checked including Nyquist: for 128 these are k = 0,
        // 4, …, 64.
        for (std::size_t k = 0; k <= n / 2; k += (n / 2) / 16) {
            double sr = 0.0, si = 0.0;
            for (std::size_t i = 0; i < n; ++i) {
                // Reducing k*i modulo n keeps the angle below 2π, so cos and sin in double stay
                // accurate even for large products, since the twiddle factor has period n.
                const double w = -2.0 * std::numbers::pi * static_cast<double>(k * i % n) / static_cast<double>(n);
                sr += x[i] * std::cos(w);
                si += x[i] * std::sin(w);
            }
            worst = std::max({worst, std::abs(sr - re[k]), std::abs(si - im[k])});
        }
        // The allowed error grows with √n because rounding accumulates over more terms: 128 allows
        // about 0.011, and 4096 allows 0.064.
        EXPECT_LT(worst, 1e-3 * std::sqrt(static_cast<double>(n))) << size;
        // For real input, the DC bin has no imaginary part.
        EXPECT_FLOAT_EQ(im[0], 0.0f);

        heap = zevro::testing_support::heapOperationsInRealtime([&] { fft->inverse(re.data(), im.data(), back.data(), scratch); });
        EXPECT_EQ(heap, 0u);
        // The inverse is unscaled: forward then inverse gives the signal times n, so dividing by
        // size recovers x.
        for (std::size_t i = 0; i < n; ++i) ASSERT_NEAR(back[i] / static_cast<float>(size), x[i], 1e-5f) << size << " " << i;
    }
}

// Plans are made and destroyed on several threads while another thread
// transforms with a plan of its own: every transform stays exact.
TEST(RealFFT, PlansMadeOnManyThreadsWhileAnotherTransforms) {
    const auto fft = RealFFT::make(256);
    ASSERT_NE(fft, nullptr);
    FFTBuffer x(256), re(FFTBuffer::alignedStride(129)), im(FFTBuffer::alignedStride(129));
    FFTBuffer scratch = fft->makeScratch();
    // A unit impulse at index 0 gives every bin exactly re = 1 and im = 0, so exact comparison
    // detects any disturbance from concurrent planning.
    x[0] = 1.0f;
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::thread transformer([&] {
        while (!stop.load()) {
            fft->forward(x.data(), re.data(), im.data(), scratch);
            for (int k = 0; k < 129; ++k) {
                if (re[static_cast<std::size_t>(k)] != 1.0f || im[static_cast<std::size_t>(k)] != 0.0f) wrong.fetch_add(1);
            }
        }
    });
    std::vector<std::thread> planners;
    std::atomic<int> made{0};
    for (int t = 0; t < 4; ++t) {
        planners.emplace_back([&made, t] {
            for (int i = 0; i < 20; ++i) {
                // 128 << ((t+i) % 6) cycles through 128 to 4096, all of which are accepted sizes,
                // so all 80 calls must succeed; each plan is discarded right away.
                if (RealFFT::make(128 << ((t + i) % 6))) made.fetch_add(1);
            }
        });
    }
    for (auto& p : planners) p.join();
    // stop is set only after every planner has joined, so transforms run through the whole
    // planning period.
    stop = true;
    transformer.join();
    EXPECT_EQ(made.load(), 80);
    EXPECT_EQ(wrong.load(), 0);
}

TEST(FFTBuffer, IsZeroedAlignedAndMovable) {
    FFTBuffer a(100);
    ASSERT_NE(a.data(), nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a.data()) % 16, 0u);
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], 0.0f);
    a[5] = 2.0f;
    FFTBuffer b(std::move(a));
    // The moved-from buffer is left with a null pointer and size zero.
    EXPECT_EQ(a.data(), nullptr);
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(b[5], 2.0f);
    // alignedStride rounds up to the next multiple of 16: 513 becomes 528, and 512 stays
    // unchanged.
    EXPECT_EQ(FFTBuffer::alignedStride(513), 528u);
    EXPECT_EQ(FFTBuffer::alignedStride(512), 512u);
}

}  // namespace
