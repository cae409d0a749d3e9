#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "Platform/RealTime/AllocationGuard.h"
#include "Support/RealtimeAssertions.h"
#include "ZevroCore/DSP/PartitionedConvolver.h"

using namespace zevro;
using zevro::testing_support::heapOperationsInRealtime;

namespace {

constexpr int B = 512;

std::vector<float> randomTaps(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> taps(count);
    for (float& t : taps) t = uniform(random);
    return taps;
}

/// Writes one filter per (source, ear) and commits the bank.
void writeBank(PartitionedConvolver& convolver, const std::vector<std::vector<float>>& filters,
               std::optional<std::int64_t> used = std::nullopt) {
    const auto bank = convolver.beginBankWrite();
    ASSERT_TRUE(bank.has_value());
    convolver.resetBankPartitions(*bank);
    for (int s = 0; s < convolver.sources(); ++s) {
        for (int ear = 0; ear < 2; ++ear) {
            convolver.clearFilter(*bank, s, ear);
            const auto& taps = filters[static_cast<std::size_t>(s * 2 + ear)];
            convolver.accumulateFilter(*bank, s, ear, taps.data(), static_cast<std::int64_t>(taps.size()), 1.0f);
        }
    }
    convolver.commitBankWrite(*bank, used);
}

struct Block {
    std::vector<float> l = std::vector<float>(B), r = std::vector<float>(B);
};

/// One block with `inputs` (one pointer per source), checked for heap use.
Block run(PartitionedConvolver& convolver, const std::vector<const float*>& inputs) {
    Block out;
    EXPECT_EQ(heapOperationsInRealtime([&] { convolver.processBlock(inputs.data(), out.l.data(), out.r.data()); }), 0u);
    return out;
}

TEST(PartitionedConvolver, RefusesDimensionsOutOfRange) {
    struct Case {
        int sources, blockSize, partitions;
        bool made;
    };
    for (const Case& c : {Case{0, B, 1, false}, Case{65, B, 1, false}, Case{1, B, 0, false}, Case{1, B, 65, false},
                          Case{1, 32, 1, false}, Case{1, 48, 1, false}, Case{1, 96, 1, false}, Case{1, 4096, 1, false},
                          Case{1, 64, 1, true}, Case{64, 64, 64, true}, Case{1, 2048, 1, true}}) {
        const auto convolver = PartitionedConvolver::make(c.sources, c.blockSize, c.partitions);
        EXPECT_EQ(convolver != nullptr, c.made) << c.sources << " " << c.blockSize << " " << c.partitions;
        if (convolver) {
            EXPECT_EQ(convolver->fftSize(), 2 * c.blockSize);
            EXPECT_EQ(convolver->partitions(), c.partitions);
        }
    }
}

TEST(PartitionedConvolver, StartsCalibratedAndSilent) {
    const auto convolver = PartitionedConvolver::make(2, B, 2);
    ASSERT_NE(convolver, nullptr);
    // FFTW's chain gain is the transform size.
    EXPECT_FLOAT_EQ(convolver->normalization(), 1.0f / static_cast<float>(convolver->fftSize()));
    const std::vector<float> noise = randomTaps(B, 1);
    const Block out = run(*convolver, {noise.data(), noise.data()});
    for (int k = 0; k < B; ++k) ASSERT_EQ(out.l[static_cast<std::size_t>(k)], 0.0f);
    for (int k = 0; k < B; ++k) ASSERT_EQ(out.r[static_cast<std::size_t>(k)], 0.0f);
}

// Two sources with their own two-partition filters: an impulse on each
// reproduces the sum of its filters over two blocks, then silence.
TEST(PartitionedConvolver, ReproducesTwoPartitionFiltersExactly) {
    const auto convolver = PartitionedConvolver::make(2, B, 2);
    ASSERT_NE(convolver, nullptr);
    std::vector<std::vector<float>> filters;
    for (unsigned i = 0; i < 4; ++i) filters.push_back(randomTaps(2 * B, 10 + i));
    writeBank(*convolver, filters);
    const std::vector<float> silence(B, 0.0f);
    run(*convolver, {silence.data(), silence.data()});  // adopts the bank

    std::vector<float> impulse(B, 0.0f);
    impulse[0] = 1.0f;
    std::vector<float> gotL, gotR;
    for (int block = 0; block < 3; ++block) {
        const Block out = run(*convolver, {block == 0 ? impulse.data() : nullptr, block == 0 ? impulse.data() : nullptr});
        gotL.insert(gotL.end(), out.l.begin(), out.l.end());
        gotR.insert(gotR.end(), out.r.begin(), out.r.end());
    }
    for (std::size_t k = 0; k < 3 * B; ++k) {
        const float wantL = k < 2 * B ? filters[0][k] + filters[2][k] : 0.0f;
        const float wantR = k < 2 * B ? filters[1][k] + filters[3][k] : 0.0f;
        ASSERT_NEAR(gotL[k], wantL, 2e-6f) << k;
        ASSERT_NEAR(gotR[k], wantR, 2e-6f) << k;
    }
}

/// A filter set of single taps of `gain` for every source and ear.
std::vector<std::vector<float>> oneTap(int sources, float gain) {
    return std::vector<std::vector<float>>(static_cast<std::size_t>(sources * 2), std::vector<float>{gain});
}

TEST(PartitionedConvolver, CrossFadesANewBankOverOneBlock) {
    const auto convolver = PartitionedConvolver::make(1, B, 1);
    ASSERT_NE(convolver, nullptr);
    const std::vector<float> ones(B, 1.0f);
    writeBank(*convolver, oneTap(1, 1.0f));
    run(*convolver, {ones.data()});
    run(*convolver, {ones.data()});

    // Two commits before the audio thread runs: the second write gets the
    // pending bank back, and only its filters are ever heard.
    writeBank(*convolver, oneTap(1, 2.0f));
    writeBank(*convolver, oneTap(1, 3.0f));
    const Block fade = run(*convolver, {ones.data()});
    for (int k = 0; k < B; ++k) {
        const float t = static_cast<float>(k) / B;
        ASSERT_NEAR(fade.l[static_cast<std::size_t>(k)], 1.0f * (1 - t) + 3.0f * t, 1e-5f) << k;
        ASSERT_NEAR(fade.r[static_cast<std::size_t>(k)], 1.0f * (1 - t) + 3.0f * t, 1e-5f) << k;
    }
    EXPECT_NEAR(fade.l[0], 1.0f, 1e-6f);
    const Block steady = run(*convolver, {ones.data()});
    for (float v : steady.l) ASSERT_NEAR(v, 3.0f, 1e-5f);
}

TEST(PartitionedConvolver, HandsOutOneBankAtATime) {
    const auto convolver = PartitionedConvolver::make(1, B, 1);
    ASSERT_NE(convolver, nullptr);
    const auto first = convolver->beginBankWrite();
    ASSERT_TRUE(first);
    EXPECT_FALSE(convolver->beginBankWrite());
    convolver->commitBankWrite(*first, 0);
    const auto again = convolver->beginBankWrite();
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *first);  // the pending bank, taken back
}

// An absent input is silence, but the delay line keeps moving, so earlier
// input rings out through the later partitions.
TEST(PartitionedConvolver, AbsentInputsStillRingOut) {
    const auto convolver = PartitionedConvolver::make(1, B, 2);
    ASSERT_NE(convolver, nullptr);
    std::vector<float> taps(2 * B, 0.0f);
    taps[B + 7] = 0.5f;  // a tap in the second partition only
    writeBank(*convolver, {taps, taps});
    run(*convolver, {nullptr});
    std::vector<float> impulse(B, 0.0f);
    impulse[0] = 1.0f;
    const Block first = run(*convolver, {impulse.data()});
    const Block second = run(*convolver, {nullptr});
    for (float v : first.l) ASSERT_NEAR(v, 0.0f, 1e-6f);
    EXPECT_NEAR(second.l[7], 0.5f, 1e-6f);
    EXPECT_NEAR(second.r[7], 0.5f, 1e-6f);
}

TEST(PartitionedConvolver, ABankWithNoUsedPartitionsIsSilent) {
    const auto convolver = PartitionedConvolver::make(1, B, 2);
    ASSERT_NE(convolver, nullptr);
    writeBank(*convolver, oneTap(1, 1.0f), 0);
    const std::vector<float> ones(B, 1.0f);
    run(*convolver, {ones.data()});
    const Block out = run(*convolver, {ones.data()});
    for (float v : out.l) ASSERT_EQ(v, 0.0f);
}

// The control thread commits banks of gain 1 or 2 while the audio thread
// renders a constant input as fast as it can: every sample lies between the
// two gains (a torn or half-written bank would fall outside), both gains are
// heard, and the audio thread touches no heap.
TEST(PartitionedConvolver, BankCommitsRaceRenderingSafely) {
    const auto convolver = PartitionedConvolver::make(4, 256, 8);
    ASSERT_NE(convolver, nullptr);
    // Long filters keep each write open for a while.
    std::vector<float> gain1(2000, 0.0f), gain2(2000, 0.0f);
    gain1[0] = 1.0f;
    gain2[0] = 2.0f;
    const auto commit = [&](const std::vector<float>& taps) {
        const auto bank = convolver->beginBankWrite();
        if (!bank) return;
        for (int s = 0; s < 4; ++s) {
            for (int ear = 0; ear < 2; ++ear) {
                convolver->clearFilter(*bank, s, ear);
                convolver->accumulateFilter(*bank, s, ear, taps.data(), static_cast<std::int64_t>(taps.size()), 0.25f);
            }
        }
        convolver->commitBankWrite(*bank, std::nullopt);
    };
    commit(gain1);
    std::atomic<bool> stop{false};
    std::atomic<int> outside{0};
    std::atomic<int> heardTwo{0};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        const std::vector<float> ones(256, 1.0f);
        const float* inputs[4] = {ones.data(), ones.data(), ones.data(), ones.data()};
        std::vector<float> l(256), r(256);
        platform::RealtimeScope realtime;
        int after = 0;
        for (int block = 0; after < 4; ++block) {
            if (stop.load()) ++after;
            convolver->processBlock(inputs, l.data(), r.data());
            blocks.fetch_add(1);
            if (block < 2) continue;  // the first bank fading in
            if (l[255] > 1.999f) heardTwo.fetch_add(1);
            for (std::size_t k = 0; k < 256; ++k) {
                if (!(l[k] > 0.999f && l[k] < 2.001f && r[k] > 0.999f && r[k] < 2.001f)) outside.fetch_add(1);
            }
        }
    });
    while (blocks.load() < 3) std::this_thread::yield();  // the first bank is in
    for (int i = 0; i < 400; ++i) {
        commit(i % 2 == 0 ? gain2 : gain1);
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    stop = true;
    audio.join();
    EXPECT_EQ(outside.load(), 0);
    EXPECT_GT(heardTwo.load(), 0);
    EXPECT_EQ(platform::allocation_guard::takeViolations(), 0u);
}

}  // namespace
