/*
 * Runs capture and render engines against the simulated hardware from the capture test support and
 * checks whole paths. It covers a routed source tone reaching one output channel, a rate mismatch
 * that holds the programme silent while the ring keeps filling, satellite lanes playing at a
 * shared GainStage's level, continuous talkback resampling, and repeated start and stop while
 * another thread reads. Studio adds a render engine over the rig's ring, and startBoth starts
 * render first because capture is configured from render's sample rate and programme channel
 * count. Tests prefill with runCycles, record output, begin the render pull, advance the simulated
 * clock and wait for completions before reading the recording.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cmath>
#include <limits>
#include <vector>

#include "CaptureTestSupport.h"
#include "Platform/Foundation/SystemLog.h"
#include "ZevroCore/DSP/GainStage.h"

using namespace zevro;
using namespace zevro::testing_support;
using Strategy = CaptureEngine::FormatStrategy;

namespace {

/// A capture engine and a render engine over one ring, as the controller
/// wires them: the render side starts first and sets the programme width.
struct Studio : CaptureRig {
    // Built over the rig's own ring, so the frames capture writes are the frames render pulls.
    std::shared_ptr<RenderEngine> render = RenderEngine::create(ring);
    // Stops both engines when a test ends, capture first, so neither is left running against the
    // rig.
    ~Studio() {
        capture->stop();
        render->stop();
    }
    void startBoth(hal::ObjectID output, const std::string& outputName, hal::ObjectID input, const std::string& inputName) {
        // Render must start before capture: the next two lines read its sample rate and programme
        // width.
        render->start(output, outputName, true, false);
        capture->setProgrammeRate(render->sampleRate());
        capture->start(input, inputName, render->programmeChannels(), Strategy::acceptPostBind, std::nullopt, std::nullopt);
    }
};

// Largest absolute sample, 0 for an empty vector; for {0.2, -0.7} it returns 0.7. A NaN sample
// never raises the peak, because std::max keeps the first argument when the comparison with NaN is
// false.
float peakOf(const std::vector<float>& samples) {
    float peak = 0.0f;
    for (float v : samples) peak = std::max(peak, std::fabs(v));
    return peak;
}

// True only when every sample of every channel is finite; also true for no channels.
bool allFinite(const std::vector<std::vector<float>>& channels) {
    for (const auto& channel : channels) {
        if (!std::all_of(channel.begin(), channel.end(), [](float v) { return std::isfinite(v); })) return false;
    }
    return true;
}

}  // namespace

TEST(CaptureEndToEnd, ASourceToneReachesTheRoutedOutputChannel) {
    Studio studio;
    // Clears every output's route, so only output 5 plays anything, and it plays source 3.
    studio.controls.route.fill(-1);
    studio.controls.route[5] = 3;
    studio.capture->setProviders(studio.controls.providers());
    // Source 3 is a constant 0.25 except frame 700, which is NaN; source 0's 0.5 must not appear
    // on any output.
    studio.hw->io().setInputSignal(kPre16, 3, hal::InputSignal::dc(0.25f).replacing(700, std::numeric_limits<float>::quiet_NaN()));
    studio.hw->io().setInputSignal(kPre16, 0, hal::InputSignal::dc(0.5f));
    studio.startBoth(kLoopback16, "FENTO 16", kPre16, "Preamp 16");
    // The route's highest source, 3, is what the negotiation must cover.
    EXPECT_EQ(studio.capture->lastNegotiation().requiredSourceIndex, 3);

    studio.hw->io().runCycles(kPre16, 16);  // prefill 8,192 frames: the pull's eight buffers
    // Records twice the prefill, but only the first 8,192 frames of output 5 are checked in order.
    studio.hw->io().recordOutput(kLoopback16, 16384);
    studio.render->beginPull();
    studio.hw->io().advance(0.3);
    studio.render->avEngine()->waitForCompletions();

    const auto out = studio.hw->io().recordedOutput(kLoopback16);
    ASSERT_EQ(out.size(), 16u);
    ASSERT_GE(out[5].size(), 8192u);
    EXPECT_TRUE(allFinite(out));  // the NaN sample leaves as 0
    // Exactly 0.25 shows output 5 carries source 3 unscaled and never source 0's 0.5.
    EXPECT_EQ(peakOf(out[5]), 0.25f);
    // The prefilled frames play in order; only the NaN frame is silent.
    for (std::size_t f = 0; f < 8192; ++f) ASSERT_EQ(out[5][f], f == 700 ? 0.0f : 0.25f) << "frame " << f;
    // Every other output must stay silent, since its route entry is −1.
    for (std::size_t c = 0; c < out.size(); ++c) {
        if (c != 5) {
            EXPECT_EQ(peakOf(out[c]), 0.0f) << "channel " << c;
        }
    }
}

TEST(CaptureEndToEnd, ARateMismatchHoldsTheProgrammeSilent) {
    Studio studio;
    // kSlow is the device whose rate differs from the programme rate, as the test name says.
    studio.hw->io().setInputSignal(kSlow, 0, hal::InputSignal::dc(0.5f));
    platform::ScopedSystemLogCapture log;
    studio.startBoth(kLoopback2, "FENTO 2", kSlow, "Old Interface");
    EXPECT_TRUE(studio.capture->isProgrammeHeld());
    const auto lines = log.lines();
    // The hold is logged once per start, not once per cycle.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("holding the programme silent") != std::string::npos; }),
              1);
    studio.hw->io().runCycles(kSlow, 4);
    const auto out = studio.drain();
    // 4 cycles × 512 frames × 2 programme channels = 4,096 samples, all of them zero.
    EXPECT_EQ(out.size(), 4u * 512u * 2u);  // the ring stays fed
    EXPECT_EQ(peakOf(out), 0.0f);
}

TEST(CaptureEndToEnd, LanesPlayTheRoutedSourceAtTheMasterGain) {
    Studio studio;
    studio.hw->io().setInputSignal(kPre16, 3, hal::InputSignal::dc(0.5f));
    auto gain = std::make_shared<GainStage>();
    gain->setVolumeDB(-6.0f);
    // The lane's spec sends source 3 to lane channels 0 and 2 and leaves channel 1 empty.
    auto lane = std::make_shared<SatelliteLane>(SatelliteSpec{kInterface, "Studio Interface", {3, -1, 3}},
                                                RingBridge::kProgrammeCapacity);
    // Render starts alone here so the lane can take its sample rate before capture starts.
    studio.render->start(kLoopback16, "FENTO 16", true, false);
    ASSERT_TRUE(lane->startRender(studio.render->sampleRate(), gain));
    EXPECT_EQ(lane->channels(), 8);
    // Lanes are set before capture starts, so the capture callback feeds them from its first
    // cycle.
    studio.capture->setSatelliteLanes({lane});
    studio.capture->start(kPre16, "Preamp 16", studio.render->programmeChannels(), Strategy::acceptPostBind,
                          std::nullopt, std::nullopt);
    studio.hw->io().runCycles(kPre16, 16);
    studio.hw->io().recordOutput(kInterface, 8192);
    lane->render().beginPull();
    studio.hw->io().advance(0.2);
    lane->render().avEngine()->waitForCompletions();

    auto out = studio.hw->io().recordedOutput(kInterface);
    ASSERT_EQ(out.size(), 8u);
    // −6 dB is 10^(−6/20) ≈ 0.501, so the expected level is about 0.2506.
    const float expected = 0.5f * static_cast<float>(std::pow(10.0, -6.0 / 20.0));
    ASSERT_GT(out[0].size(), 4096u);
    // Frame 4000 lies inside the prefilled frames, so it holds the steady level.
    EXPECT_NEAR(out[0][4000], expected, 1e-6f);
    EXPECT_NEAR(out[2][4000], expected, 1e-6f);
    EXPECT_EQ(peakOf(out[1]), 0.0f);
    for (std::size_t c = 3; c < 8; ++c) EXPECT_EQ(peakOf(out[c]), 0.0f) << c;

    gain->setMuted(true);  // CUT silences the lanes too, once the buffers in flight have played
    studio.hw->io().recordOutput(kInterface, 16384);
    studio.hw->io().advance(0.4);
    lane->render().avEngine()->waitForCompletions();
    out = studio.hw->io().recordedOutput(kInterface);
    // Frame 16000 is checked because the buffers already in flight still play at the old gain.
    ASSERT_GT(out[0].size(), 16000u);
    EXPECT_EQ(out[0][16000], 0.0f);
    EXPECT_EQ(out[2][16000], 0.0f);
    lane->render().stop();
}

// Talkback runs its own engine over its own ring, sized by the talkback processor.
TEST(CaptureEndToEnd, TalkbackConvertsTheMicrophoneContinuously) {
    CaptureRig rig;
    auto talkbackRing = RingBridge::create(TalkbackCaptureProcessor::ringCapacity);
    auto talkback = CaptureEngine::create(talkbackRing, 4096);
    rig.hw->io().setInputSignal(kSlow, 1, hal::InputSignal::sine(440.0, 0.5f));
    // Configuration {1, 48000} selects one source channel, which the later talkback test shows as
    // route entry 1, and asks for 48 kHz output.
    talkback->start(kSlow, "Old Interface", 1, Strategy::acceptPostBind, std::nullopt,
                    TalkbackCaptureConfiguration{1, 48000});
    ASSERT_TRUE(talkback->talkbackProcessor());
    EXPECT_TRUE(talkback->talkbackProcessor()->hasConverter());
    std::vector<float> out;
    for (int second = 0; second < 2; ++second) {
        rig.hw->io().runCycles(kSlow, 86);  // 86 × 512 ≈ one second at 44.1 kHz
        std::vector<float> chunk(static_cast<std::size_t>(talkbackRing->snapshot().availableNow));
        talkbackRing->read(chunk.data(), static_cast<std::int64_t>(chunk.size()));
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    const auto snapshot = talkback->talkbackProcessor()->snapshot();
    EXPECT_TRUE(snapshot.healthy);
    EXPECT_EQ(snapshot.inputFrames, 2u * 86u * 512u);
    EXPECT_EQ(snapshot.outputFrames, out.size());
    // 2 × 86 × 512 = 88,064 input frames at 44.1 kHz convert to about 95,852 frames at 48 kHz; 600
    // frames of slack allow for converter latency.
    EXPECT_NEAR(static_cast<double>(out.size()), 2.0 * 86 * 512 * 48000.0 / 44100.0, 600.0);
    EXPECT_EQ(rig.ring->snapshot().writes, 0u);  // the main ring is not the talkback's
    // A 0.5-amplitude 440 Hz sine changes by at most 0.5·2π·440/48,000 ≈ 0.0288 per output sample;
    // 5% headroom gives about 0.0302, and any larger jump is a discontinuity.
    const double maxStep = 0.5 * 2 * M_PI * 440.0 / 48000.0 * 1.05;
    // Checks only from sample 2000 on.
    for (std::size_t i = 2000; i + 1 < out.size(); ++i) ASSERT_LE(std::fabs(out[i + 1] - out[i]), maxStep) << i;
    talkback->stop();
}

TEST(CaptureEndToEnd, StartAndStopAgainstRunningTaps) {
    SimulatedHardware hw(captureStudio());
    hw->setDefaultOutputDevice(kSpare);
    // Real-time clock: the simulated device calls back on its own thread, concurrently with the
    // reader and with the start/stop loop.
    hw->io().setClockMode(hal::ClockMode::realTime);
    hw->io().setInputSignal(kPre16, 0, hal::InputSignal::sine(1000.0, 0.5f));
    auto ring = RingBridge::create(RingBridge::kProgrammeCapacity);
    auto capture = CaptureEngine::create(ring, CaptureEngine::mainScratchCapacity);
    auto accumulator = std::make_shared<CaptureAccumulator>();
    capture->setAccumulator(accumulator);
    auto lane = std::make_shared<SatelliteLane>(SatelliteSpec{kSpare, "Spare Outs", {0, 1}}, 1 << 16);
    lane->testArm(2);
    capture->setSatelliteLanes({lane});
    std::atomic<bool> running{true};
    // Reads the main ring, the lane ring and the accumulator every millisecond, so each start and
    // stop races against live readers.
    std::thread reader([&] {
        std::vector<float> sink(4096);
        float peaks[64];
        while (running.load()) {
            ring->read(sink.data(), 2048);
            lane->ring()->read(sink.data(), 2048);
            accumulator->snapshot();
            accumulator->channelPeaksAndReset(peaks, 64);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::uint64_t before = 0;
    for (int round = 0; round < 10; ++round) {
        capture->start(kPre16, "Preamp 16", 2, Strategy::acceptPostBind, std::nullopt, std::nullopt);
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        capture->stop();
        const auto after = accumulator->snapshot().callbacks;
        // The callback count must never go backwards across a stop and restart.
        EXPECT_GE(after, before);
        before = after;
    }
    running = false;
    reader.join();
    EXPECT_GT(accumulator->snapshot().callbacks, 0u);
    // After the last stop no tap may remain on the input node.
    EXPECT_FALSE(capture->avEngine()->inputNode().hasTap());
}
