/*
 * Races control-thread changes to output stages against a render thread. raceRenderAgainst runs
 * the render lambda over and over on its own thread and sums the heap operations it makes, while
 * the control lambda reconfigures, resets or reads status. Each render lambda fills a fresh block
 * and counts every output value that no consistent plan could produce. That lets a torn or
 * half-applied plan show up as a violation. Bass management, calibration, headphone EQ and latency
 * compensation are each raced this way.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cmath>
#include <thread>
#include <vector>

#include "Support/RealtimeAssertions.h"
#include "ZevroCore/DSP/OutputBassManagementTargets.h"
#include "ZevroCore/DSP/OutputCalibrationProcessor.h"
#include "ZevroCore/DSP/OutputHeadphoneEQTargets.h"
#include "ZevroCore/DSP/OutputLatencyCompensation.h"

namespace zevro {
namespace {

// Runs `render` on its own thread until `control` returns; every pass must
// satisfy the render function's own checks and, busy gate or not, never
// touch the heap.
template <typename Control, typename Render>
void raceRenderAgainst(Control control, Render render) {
    // done is stored with release and loaded with acquire. That pairing makes the stop signal
    // reach the render loop.
    std::atomic<bool> done{false};
    std::atomic<long> passes{0};
    std::atomic<std::uint64_t> heapOperations{0};
    std::thread audio([&] {
        while (!done.load(std::memory_order_acquire)) {
            // Each pass is measured on its own, and any heap use during render adds to the total,
            // which must end at zero.
            heapOperations.fetch_add(testing_support::heapOperationsInRealtime(render), std::memory_order_relaxed);
            passes.fetch_add(1, std::memory_order_relaxed);
        }
    });
    control();
    while (passes.load() < 10) std::this_thread::yield();
    done.store(true, std::memory_order_release);
    audio.join();
    EXPECT_EQ(heapOperations.load(), 0u);
}

// Owned channels are either processed by a prepared plan or silent, never
// played unprocessed, while plans change and get refused on another thread.
TEST(SignalStageConcurrency, BassManagementOwnedChannelsAreProcessedOrSilent) {
    // Builds one target: channel 0 is an LFE channel sent at sendDB, with one sub on output 1. The
    // id changes the plan's state identity.
    auto plan = [](const char* id, float sendDB) {
        OutputBassManagementTarget t;
        t.id = "main";
        t.configuration.stateIdentity = id;
        t.configuration.enabled = true;
        BMChannelConfig lfe;
        lfe.isLFE = true;
        lfe.lfeSendDB = sendDB;
        t.configuration.channels.push_back({0, lfe});
        BMSubConfig sub;
        sub.outCh = 1;
        t.configuration.subs.push_back(sub);
        return std::vector<OutputBassManagementTarget>{t};
    };
    // These are the linear gains of -6 dB (about 0.501) and -12 dB (about 0.251). With input 1.0,
    // the sub output may only read one of these or exactly 0.
    const float a = static_cast<float>(std::pow(10.0, -6.0 / 20.0));
    const float b = static_cast<float>(std::pow(10.0, -12.0 / 20.0));
    OutputBassManagementTargets targets(4);
    // A plan is in place before the race, so the first render passes already have one.
    targets.configure(plan("v1", -6.0f), 48000.0, 2, 0);
    std::atomic<int> violations{0};
    std::vector<float> buffer(2 * 64);
    raceRenderAgainst(
        [&] {
            for (int i = 0; i < 300; ++i) {
                targets.configure(plan(i % 2 ? "v1" : "v2", i % 2 ? -6.0f : -12.0f), 48000.0, 2, 0);
                if (i % 7 == 0) {
                    // A channel count of 0 must be refused with a throw. Render must keep to the
                    // last accepted plan.
                    EXPECT_THROW(targets.configure(plan("v3", 0.0f), 48000.0, 0, 0), OutputBassManagementPlanError);
                }
            }
        },
        [&] {
            std::fill(buffer.begin(), buffer.end(), 1.0f);
            targets.processOutcome(buffer.data(), 64, 2);
            for (int f = 0; f < 64; ++f) {
                // The buffer is interleaved, so frame f of the sub, on output 1, is at index
                // f*2+1.
                const float sub = buffer[static_cast<std::size_t>(f) * 2 + 1];
                if (sub != 0.0f && sub != a && sub != b) violations.fetch_add(1);
            }
        });
    EXPECT_EQ(violations.load(), 0);
}

TEST(SignalStageConcurrency, CalibrationNeverPlaysAChannelUncorrected) {
    // A single calibration channel on output 0 with the given gain.
    auto config = [](float gainDB) {
        CalChannel ch;
        ch.outCh = 0;
        ch.gainDB = gainDB;
        return CalConfig{true, {ch}};
    };
    const float a = static_cast<float>(std::pow(10.0, -6.0 / 20.0));
    const float b = static_cast<float>(std::pow(10.0, -12.0 / 20.0));
    OutputCalibrationProcessor processor;
    processor.configure(config(-6.0f), 48000.0);
    std::vector<float> warm(64, 1.0f);
    // One block is processed at -6 dB before the race begins.
    processor.process(warm.data(), 64, 1);
    std::atomic<int> violations{0};
    std::vector<float> buffer(64);
    raceRenderAgainst(
        [&] {
            for (int i = 0; i < 300; ++i) {
                processor.configure(config(i % 2 ? -6.0f : -12.0f), 48000.0);
                // History resets and snapshots are interleaved with the gain changes.
                processor.requestSourceHistoryReset(1);
                (void)processor.snapshot();
            }
        },
        [&] {
            std::fill(buffer.begin(), buffer.end(), 1.0f);
            processor.process(buffer.data(), 64, 1);
            for (float v : buffer) {
                // Stricter than the bass test: a 0 or an untouched 1.0 also counts as a violation,
                // so every sample must carry one of the two gains.
                if (v != a && v != b) violations.fetch_add(1);
            }
        });
    EXPECT_EQ(violations.load(), 0);
}

TEST(SignalStageConcurrency, HeadphoneAndLatencyPlansChangeUnderRendering) {
    OutputHeadphoneEQTargets headphones;
    OutputLatencyCompensation latency;
    auto pair = [](float preampDB) {
        return std::vector<OutputHeadphoneEQTarget>{
            OutputHeadphoneEQTarget{"hp", "out", HeadphoneEQConfig{true, 0, 1, preampDB, {}, "k"}}};
    };
    // Two branches: "a" on channel 0 in the main domain, delayed frames/48000 seconds, and "b" on
    // channel 1 in the dry domain with no delay.
    auto branches = [](double frames) {
        return std::vector<OutputLatencyTarget>{
            OutputLatencyTarget::make("a", "o", {0}, frames / 48000.0, OutputLatencyTarget::Domain::main, std::nullopt),
            OutputLatencyTarget::make("b", "p", {1}, 0.0, OutputLatencyTarget::Domain::dry, std::nullopt)};
    };
    headphones.configure(pair(3.0f), 48000.0, 2, 0);
    latency.configure(branches(8), 48000.0, 2, 0);
    std::atomic<int> violations{0};
    std::vector<float> buffer(2 * 64);
    raceRenderAgainst(
        [&] {
            for (int i = 0; i < 200; ++i) {
                // The preamp alternates between +3 and -3 dB. The last argument also changes on
                // every fifth call, and latency's changes on every fourth.
                headphones.configure(pair(i % 2 ? 3.0f : -3.0f), 48000.0, 2, i % 5 == 0 ? 1 : 0);
                latency.configure(branches(i % 3 == 0 ? 8 : 16), 48000.0, 2, i % 4 == 0 ? 2 : 0);
                (void)latency.errors();
                (void)headphones.status("hp");
            }
        },
        [&] {
            std::fill(buffer.begin(), buffer.end(), 0.5f);
            // The returned mask may only use bits 0 and 1, one for each of the two channels
            // processed.
            const std::uint64_t cut = latency.processOutcome(buffer.data(), 64, 2, std::nullopt, 0);
            headphones.process(buffer.data(), 64, 2);
            for (float v : buffer) {
                // Delay and EQ changes make exact values vary, so only finiteness is checked.
                if (!std::isfinite(v)) violations.fetch_add(1);
            }
            if ((cut & ~std::uint64_t{0b11}) != 0) violations.fetch_add(1);
        });
    EXPECT_EQ(violations.load(), 0);
}

}  // namespace
}  // namespace zevro
