#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "CaptureTestSupport.h"

using namespace zevro;
using namespace zevro::testing_support;

namespace {

/// Frames of `channels` channels whose sample (f, k) is f × 8 + k.
std::vector<float> frames(std::int64_t first, std::int64_t count, std::int64_t channels) {
    std::vector<float> samples;
    for (std::int64_t f = first; f < first + count; ++f) {
        for (std::int64_t k = 0; k < channels; ++k) samples.push_back(static_cast<float>(f * 8 + k));
    }
    return samples;
}

}  // namespace

TEST(RingBridgeDrift, ReaderDropsToTheWatermarkOnAFrameBoundary) {
    auto ring = RingBridge::create(1 << 12);
    ring->write(frames(0, 1, 1).data(), 1);  // puts the writer off a 3-channel grid
    ring->discardUnread();                     // the grid restarts here
    ring->setDriftWatermark(100, 3);
    const auto first = frames(0, 200, 3);
    ring->write(first.data(), static_cast<std::int64_t>(first.size()));
    std::vector<float> out(30);
    ring->read(out.data(), 30);  // 200 frames is not above twice 100: no drop
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(ring->snapshot().overruns, 0u);

    const auto more = frames(200, 60, 3);
    ring->write(more.data(), static_cast<std::int64_t>(more.size()));
    ring->read(out.data(), 30);  // 250 unread frames: back to 100 behind the writer
    EXPECT_EQ(out[0], static_cast<float>(160 * 8));
    EXPECT_EQ(out[1], static_cast<float>(160 * 8 + 1));
    EXPECT_EQ(ring->snapshot().overruns, 1u);
    EXPECT_EQ(ring->snapshot().availableNow, 90u * 3u);

    ring->setDriftWatermark(0, 3);  // off
    ring->write(frames(260, 600, 3).data(), 1800);
    ring->read(out.data(), 30);
    EXPECT_EQ(out[0], static_cast<float>(170 * 8));
}

TEST(RingBridgeDrift, LatencyStaysBoundedBetweenDevicesTwoHundredPpmApart) {
    SimulatedHardware hw(captureStudio());
    hw->setDefaultOutputDevice(kSpare);
    hw->io().setClockMode(hal::ClockMode::realTime);
    hw->io().setClockOffsetPPM(kPre16, 200.0);
    hw->io().setInputSignal(kPre16, 0, hal::InputSignal::dc(0.5f));
    auto ring = RingBridge::create(RingBridge::kProgrammeCapacity);
    constexpr std::int64_t kWatermark = 2048;
    ring->setDriftWatermark(kWatermark, 2);
    auto render = RenderEngine::create(ring);
    auto capture = CaptureEngine::create(ring, CaptureEngine::mainScratchCapacity);
    render->start(kLoopback2, "FENTO 2", false, false);
    capture->start(kPre16, "Preamp 16", render->programmeChannels(), CaptureEngine::FormatStrategy::acceptPostBind,
                   std::nullopt, std::nullopt);
    // Let the capture run ahead, as minutes of drift would, until what stays
    // after the pull's eight first buffers is past twice the watermark.
    const auto ahead = static_cast<std::uint64_t>((2 * kWatermark + 8 * 1024 + 512) * 2);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (ring->snapshot().availableNow < ahead &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    render->beginPull();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_GE(ring->snapshot().overruns, 1u);
    std::uint64_t highest = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < end) {
        highest = std::max(highest, ring->snapshot().availableNow);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    capture->stop();
    render->stop();
    const auto stats = ring->snapshot();
    EXPECT_LE(stats.overruns, 3u);  // one catch-up, not a drop per pull
    // Twice the watermark plus one capture block of slack, never more.
    EXPECT_LE(highest, static_cast<std::uint64_t>((2 * kWatermark + 512 + 1024) * 2));
    EXPECT_GT(render->renderStats().nonZeroFrames, 0u);
}
