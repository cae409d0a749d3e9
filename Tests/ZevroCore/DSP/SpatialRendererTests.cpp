/*
 * Exercises SpatialRenderer, which drives a spatial mixer unit from planar bed input to stereo
 * output. Configuration rules are covered: the maxFrames clamp, the 1 to 16 bed limit, layout
 * matching, a missing component, and how configureCount counts only configurations that succeed.
 * Unit lifetime is tracked through AudioUnitCounters across configure, render and reset.
 * loggingRender stands in as the unit's render callback to record chunk sizes and sample times,
 * and to inject silence, errors, replaced buffers or a short buffer. Later tests read back
 * options, logging and timing, check that reprepare keeps the settings, and race reconfiguration
 * against a real-time render thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "Platform/AudioUnits/SpatialMixerUnit.h"
#include "Platform/Foundation/SystemLog.h"
#include "Platform/RealTime/AllocationGuard.h"
#include "Support/RealtimeAssertions.h"
#include "ZevroCore/DSP/SpatialRenderer.h"

using namespace zevro;
using namespace zevro::platform;
using zevro::testing_support::heapOperationsInRealtime;

namespace {

constexpr std::uint32_t kStereo = kLayoutTagStereo;

// The two output planes of one render call and what render returned.
struct Rendered {
    std::vector<float> l, r;
    bool ok = false;
};

/// One render call over planar input, checked for heap use.
Rendered renderOnce(SpatialRenderer& renderer, const std::vector<std::vector<float>>& planes, int frames,
                    SpatialRenderer::UnitRender replacement = {}) {
    // Outputs start at 9.0, so a test expecting zeros proves the renderer wrote every sample.
    Rendered out{std::vector<float>(static_cast<std::size_t>(frames), 9.0f), std::vector<float>(static_cast<std::size_t>(frames), 9.0f)};
    std::vector<const float*> pointers;
    for (const auto& p : planes) pointers.push_back(p.data());
    // The render call itself must make no heap operations.
    EXPECT_EQ(heapOperationsInRealtime([&] {
                  out.ok = renderer.render(pointers.data(), static_cast<int>(pointers.size()), frames, out.l.data(),
                                           out.r.data(), replacement);
              }),
              0u);
    return out;
}

std::vector<std::vector<float>> constantPlanes(std::size_t channels, std::size_t frames, float value) {
    return std::vector<std::vector<float>>(channels, std::vector<float>(frames, value));
}

bool allZero(const std::vector<float>& v) {
    return std::all_of(v.begin(), v.end(), [](float x) { return x == 0.0f; });
}

TEST(SpatialRenderer, ClampsMaxFrames) {
    struct Case {
        std::int64_t given, used;
    };
    // Below 64 and negative values clamp up to 64, 100000 clamps down to 16384, and 4096 is kept.
    for (const Case& c : {Case{10, 64}, Case{100000, 16384}, Case{4096, 4096}, Case{-5, 64}}) {
        EXPECT_EQ(SpatialRenderer(c.given).maxFrames(), c.used) << c.given;
    }
}

TEST(SpatialRenderer, RefusesBedsOutsideOneToSixteen) {
    SpatialRenderer renderer(4096);
    ASSERT_TRUE(renderer.configure(48000, kStereo, {0, 1}));
    const SpatialRenderer::Snapshot before = renderer.snapshot();
    EXPECT_FALSE(renderer.configure(48000, kStereo, {}));
    EXPECT_FALSE(renderer.configure(48000, kLayoutTagAtmos_9_1_6, std::vector<std::int64_t>(17, 0)));
    // Refused configurations change neither the snapshot nor configureCount.
    EXPECT_EQ(renderer.snapshot(), before);
    EXPECT_EQ(renderer.configureCount(), 1u);
    EXPECT_TRUE(renderer.configure(48000, kLayoutTagMono, {0}));
    std::vector<std::int64_t> sixteen(16);
    for (std::size_t i = 0; i < 16; ++i) sixteen[i] = static_cast<std::int64_t>(i);
    EXPECT_TRUE(renderer.configure(48000, kLayoutTagAtmos_9_1_6, sixteen));
    // With channels 0 to 15, the highest source channel is 15.
    EXPECT_EQ(renderer.highestBedSourceChannel(), 15);
    // A tag whose channels do not match the bed cannot be set up.
    EXPECT_FALSE(renderer.configure(48000, kLayoutTagAtmos_7_1_4, {0, 1}));
    // Three configurations succeeded: stereo, mono and the 16-channel bed. The refused 7.1.4 is
    // not counted.
    EXPECT_EQ(renderer.configureCount(), 3u);
}

TEST(SpatialRenderer, FailsWithoutTheComponent) {
    // With no spatial mixer registered, configure fails and nothing is configured.
    AudioComponentRegistry empty;
    SpatialRenderer renderer(512, empty);
    EXPECT_FALSE(renderer.configure(48000, kStereo, {0, 1}));
    EXPECT_FALSE(renderer.isConfigured());
}

// Superseded units are disposed by later configurations or resets, never
// the one a render call may still hold.
TEST(SpatialRenderer, ReconfiguresAndDisposesRetiredUnits) {
    AudioComponentRegistry registry;
    auto counters = std::make_shared<AudioUnitCounters>();
    registerSpatialMixer(registry, counters);
    SpatialRenderer renderer(1024, registry);
    const auto planes = constantPlanes(2, 256, 0.1f);
    ASSERT_TRUE(renderer.configure(48000, kStereo, {0, 1}));
    ASSERT_TRUE(renderer.configure(44100, kStereo, {0, 1}));
    EXPECT_TRUE(renderer.isConfigured());
    EXPECT_EQ(renderer.configureCount(), 2u);
    // The second configure leaves the first unit alive, so two units exist at once.
    EXPECT_EQ(counters->live.load(), 2);
    EXPECT_TRUE(renderOnce(renderer, planes, 256).ok);  // adopts the second
    EXPECT_EQ(renderer.snapshot().sampleRate, 44100.0);

    renderer.reset();
    EXPECT_EQ(counters->live.load(), 1);  // the first is gone, the held one stays
    const Rendered after = renderOnce(renderer, planes, 256);
    // After reset, render has no unit. It returns false, zeroes both outputs and counts a failure.
    EXPECT_FALSE(after.ok);
    EXPECT_TRUE(allZero(after.l) && allZero(after.r));
    EXPECT_FALSE(renderer.snapshot().configured);
    EXPECT_EQ(renderer.snapshot().failures, 1u);
    renderer.reset();
    // The second reset disposes the unit the earlier render held, so none are left.
    EXPECT_EQ(counters->live.load(), 0);
    EXPECT_TRUE(renderer.reprepareProcessingHistory());  // nothing configured, nothing to redo
}

TEST(SpatialRenderer, RendersSilenceWithoutAUnit) {
    SpatialRenderer renderer(512);
    const auto planes = constantPlanes(2, 100, 0.5f);
    // A never-configured renderer zeroes the output, returns false and counts one failure. All
    // readbacks are empty.
    const Rendered out = renderOnce(renderer, planes, 100);
    EXPECT_FALSE(out.ok);
    EXPECT_TRUE(allZero(out.l) && allZero(out.r));
    EXPECT_EQ(renderer.renderFailures(), 1u);
    EXPECT_FALSE(renderer.snapshot().configured);
    EXPECT_EQ(renderer.highestBedSourceChannel(), -1);
    EXPECT_FALSE(renderer.preparedTiming());
    EXPECT_EQ(renderer.spatialStatus(), SpatialStatus{});
    EXPECT_FALSE(renderer.optionsReadback());
    EXPECT_FALSE(renderer.debugReadback());
    EXPECT_TRUE(renderOnce(renderer, planes, 0).ok);  // no frames: nothing to do
}

struct CallLog {
    CallLog() {
        // The loggingRender calls record into these vectors during the measured render. Reserving
        // room for 16 entries keeps those recordings from allocating.
        frames.reserve(16);  // recorded on the audio thread
        sampleTimes.reserve(16);
    }
    std::vector<std::uint32_t> frames;
    std::vector<double> sampleTimes;
    // Call indexes start at 0; -1 means no call is affected.
    int silentCall = -1;   // this call flags silence
    int failingCall = -1;  // this call returns an error
    bool replaceBuffers = false;
    bool shortBuffer = false;
    // Left uses the first 4096 samples and right the rest, all 0.25.
    std::vector<float> own = std::vector<float>(8192, 0.25f);
};

// Records every call before acting on it, so a failing call is still logged. A failing call
// returns -50 without rendering. The silent call sets the silence flag and writes 7.0, which the
// renderer must discard. replaceBuffers points both outputs at own. shortBuffer leaves the right
// buffer room for one float.
AudioUnitStatus loggingRender(void* context, AudioUnit& unit, RenderActionFlags& flags, const RenderTimeStamp& ts,
                              int bus, std::uint32_t frames, SampleBufferList& output) {
    auto* log = static_cast<CallLog*>(context);
    const int call = static_cast<int>(log->frames.size());
    log->frames.push_back(frames);
    log->sampleTimes.push_back(ts.sampleTime);
    if (call == log->failingCall) return -50;
    const AudioUnitStatus status = unit.render(flags, ts, frames, bus, output, PullInput{});
    if (call == log->silentCall) {
        flags |= kRenderActionOutputIsSilence;
        static_cast<float*>(output.buffers[0].data)[0] = 7.0f;  // ignored: the chunk is silent
    }
    if (log->replaceBuffers) {
        output.buffers[0].data = log->own.data();
        output.buffers[1].data = log->own.data() + 4096;
    }
    if (log->shortBuffer) output.buffers[1].byteSize = 4;
    return status;
}

TEST(SpatialRenderer, RendersLongBuffersInUnitSizedChunks) {
    SpatialRenderer renderer(4096);
    ASSERT_TRUE(renderer.configure(48000, kStereo, {0, 1}));
    const auto planes = constantPlanes(2, 10000, 0.25f);
    CallLog log;
    const Rendered out = renderOnce(renderer, planes, 10000, {&loggingRender, &log});
    EXPECT_TRUE(out.ok);
    // With maxFrames 4096, 10000 frames split into 4096, 4096 and 10000 - 8192 = 1808. Sample
    // times advance by each chunk's size.
    EXPECT_EQ(log.frames, (std::vector<std::uint32_t>{4096, 4096, 1808}));
    EXPECT_EQ(log.sampleTimes, (std::vector<double>{0, 4096, 8192}));
    EXPECT_GT(out.l[9999], 0.1f);
    EXPECT_EQ(renderer.renderFailures(), 0u);
}

TEST(SpatialRenderer, HandlesWhatTheUnitReturns) {
    const auto planes = constantPlanes(2, 3000, 0.25f);
    struct Case {
        const char* what;
        void (*arrange)(CallLog&);
        bool ok;
        std::uint64_t silence, replacements, failures;
    };
    // With maxFrames 1024, 3000 frames make chunks of 1024, 1024 and 952. Own buffers are counted
    // once per chunk, so 3 times. A short buffer fails the render and leaves the right output
    // zero.
    const Case cases[] = {
        {"silent first chunk", [](CallLog& l) { l.silentCall = 0; }, true, 1, 0, 0},
        {"error on second chunk", [](CallLog& l) { l.failingCall = 1; }, false, 0, 0, 1},
        {"own buffers", [](CallLog& l) { l.replaceBuffers = true; }, true, 0, 3, 0},
        {"short buffer", [](CallLog& l) { l.shortBuffer = true; }, false, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SpatialRenderer renderer(1024);
        ASSERT_TRUE(renderer.configure(48000, kStereo, {0, 1}));
        CallLog log;
        c.arrange(log);
        const Rendered out = renderOnce(renderer, planes, 3000, {&loggingRender, &log});
        EXPECT_EQ(out.ok, c.ok) << c.what;
        EXPECT_EQ(renderer.silenceBlocks(), c.silence) << c.what;
        EXPECT_EQ(renderer.outputPointerReplacements(), c.replacements) << c.what;
        EXPECT_EQ(renderer.renderFailures(), c.failures) << c.what;
        if (log.silentCall == 0) {
            // The 7.0 written into the silent chunk is not passed on: all 1024 of its samples are
            // zero.
            EXPECT_TRUE(std::all_of(out.l.begin(), out.l.begin() + 1024, [](float x) { return x == 0.0f; })) << c.what;
            EXPECT_GT(out.l[2000], 0.1f) << c.what;
        }
        if (log.failingCall == 1) {
            EXPECT_GT(out.l[1000], 0.1f) << c.what;  // the first chunk stands
            // After the failing second chunk, everything from sample 1024 to the end is zero.
            EXPECT_TRUE(std::all_of(out.l.begin() + 1024, out.l.end(), [](float x) { return x == 0.0f; })) << c.what;
        }
        if (log.replaceBuffers) {
            EXPECT_EQ(out.l[5], 0.25f) << c.what;
        }
        if (log.shortBuffer) {
            EXPECT_TRUE(allZero(out.r)) << c.what;
        }
    }
}

// A bed channel beyond the source's channels feeds silence: the unit sees
// nothing and flags its output silent.
TEST(SpatialRenderer, MissingBedChannelsFeedSilence) {
    SpatialRenderer renderer(512);
    // Source channel 5 is beyond the two planes given, and -1 maps no channel. Both feed silence.
    ASSERT_TRUE(renderer.configure(48000, kStereo, {5, -1}));
    const Rendered out = renderOnce(renderer, constantPlanes(2, 1024, 0.5f), 1024);
    EXPECT_TRUE(out.ok);
    EXPECT_TRUE(allZero(out.l) && allZero(out.r));
    // 1024 frames at maxFrames 512 make two chunks, each flagged silent.
    EXPECT_EQ(renderer.silenceBlocks(), 2u);
}

TEST(SpatialRenderer, AppliesAndReadsBackOptions) {
    struct Case {
        SpatialOptions options;
        std::int32_t preset;
        std::uint32_t room;
        float reverbGainDB;
        float inputGainDB;
        double latencyFrames;
    };
    SpatialOptions movie8;
    movie8.preset = SpatialPreset::movie;
    movie8.reverbRoomType = 8;
    SpatialOptions loud;
    loud.gainDB = 20;
    loud.headTracking = true;
    loud.personalized = SpatialPersonalization::on;
    // The expected readings for each option set: preset number, room type, reverb and input gain
    // in dB, and latency in frames.
    for (const Case& c : {Case{movie8, 2, 8, 0, 0, 5}, Case{loud, 1, 0, -40, 12, 53}}) {
        SpatialRenderer renderer(512);
        ASSERT_TRUE(renderer.configure(48000, kStereo, {0, 1}, c.options));
        EXPECT_EQ(renderer.configuredOptions(), c.options);
        const auto readback = renderer.optionsReadback();
        ASSERT_TRUE(readback);
        EXPECT_TRUE(readback->reverbApplied);
        EXPECT_TRUE(readback->gainApplied);
        EXPECT_EQ(readback->failures, 0);
        const auto live = renderer.debugReadback();
        ASSERT_TRUE(live);
        EXPECT_EQ(live->presetNumber, c.preset);
        EXPECT_EQ(live->reverbRoomType, c.room);
        EXPECT_EQ(live->globalReverbGainDB, c.reverbGainDB);
        EXPECT_EQ(live->inputGainDB, c.inputGainDB);
        EXPECT_FALSE(live->headTracking);  // the unit has no tracker
        EXPECT_EQ(live->personalizedHRTFMode, 0u);
        // Asked-for features the unit lacks are reported off.
        EXPECT_EQ(renderer.spatialStatus(), (SpatialStatus{false, false, true}));
        const auto timing = renderer.preparedTiming();
        ASSERT_TRUE(timing);
        EXPECT_EQ(timing->sampleRate, 48000.0);
        // Latency is reported in seconds, frames / 48000: 53 frames is about 1.104 ms.
        EXPECT_DOUBLE_EQ(timing->latencySeconds, c.latencyFrames / 48000.0);
    }
}

TEST(SpatialRenderer, ARefusedOptionIsLoggedButDoesNotFailTheConfiguration) {
    ScopedSystemLogCapture capture;
    SpatialOptions options;
    // A NaN gain is refused by the unit. The failure is recorded and logged, but configure still
    // succeeds.
    options.gainDB = std::nanf("");
    SpatialRenderer renderer(512);
    ASSERT_TRUE(renderer.configure(48000, kStereo, {0, 1}, options));
    const auto readback = renderer.optionsReadback();
    ASSERT_TRUE(readback);
    EXPECT_FALSE(readback->gainApplied);
    EXPECT_EQ(readback->failures, 1);
    // Exactly one log line is captured, with the set, get and read results.
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"[SpatialRenderer] gain apply failed set=-10878 get=0 read=0.0"}));
}

TEST(SpatialRenderer, ReprepareStartsAFreshUnitWithTheSameSettings) {
    SpatialRenderer renderer(512);
    SpatialOptions options;
    options.preset = SpatialPreset::movie;
    ASSERT_TRUE(renderer.configure(44100, kStereo, {1, 0}, options));
    renderOnce(renderer, constantPlanes(2, 512, 0.3f), 512);
    // Reprepare counts as a configuration and keeps the options, the 44.1 kHz rate and the {1, 0}
    // bed.
    ASSERT_TRUE(renderer.reprepareProcessingHistory());
    EXPECT_EQ(renderer.configureCount(), 2u);
    EXPECT_EQ(renderer.configuredOptions(), options);
    EXPECT_EQ(renderer.snapshot().sampleRate, 44100.0);
    EXPECT_EQ(renderer.highestBedSourceChannel(), 1);
    // The fresh unit has no history: silence in, silence flagged.
    const Rendered out = renderOnce(renderer, constantPlanes(2, 512, 0.0f), 512);
    EXPECT_TRUE(out.ok);
    EXPECT_TRUE(allZero(out.l));
    // 512 frames at maxFrames 512 is one chunk, and the new unit flags it silent.
    EXPECT_EQ(renderer.silenceBlocks(), 1u);
}

// Control code reconfigures and resets while the audio thread renders:
// nothing is disposed under the audio thread (checked by the sanitizer
// builds), which never touches the heap.
TEST(SpatialRenderer, ControlChangesRaceRenderingSafely) {
    SpatialRenderer renderer(256);
    ASSERT_TRUE(renderer.configure(48000, kLayoutTagMPEG_5_1_A, {0, 1, 2, 3, 4, 5}));
    std::atomic<bool> stop{false};
    std::atomic<long> calls{0};
    // Read once before the audio thread starts. At the end it must read zero.
    platform::allocation_guard::takeViolations();
    std::thread audio([&] {
        const std::vector<float> in(700, 0.2f);
        std::vector<float> l(700), r(700);
        const float* planes[6] = {in.data(), in.data(), in.data(), in.data(), in.data(), in.data()};
        // Every render on this thread runs inside a RealtimeScope.
        platform::RealtimeScope realtime;
        while (!stop.load()) {
            // With maxFrames 256, each 700-frame call renders chunks of 256, 256 and 188.
            renderer.render(planes, 6, 700, l.data(), r.data());
            calls.fetch_add(1);
        }
    });
    for (int i = 0; i < 40; ++i) {
        SpatialOptions options;
        options.preset = i % 2 == 0 ? SpatialPreset::music : SpatialPreset::movie;
        // Iterations where i % 4 == 3 reset, 10 in all. The other 30 configure.
        if (i % 4 == 3) {
            renderer.reset();
        } else {
            renderer.configure(i % 3 == 0 ? 44100 : 48000, kLayoutTagMPEG_5_1_A, {0, 1, 2, 3, 4, 5}, options);
        }
        const long seen = calls.load();
        while (calls.load() < seen + 2) std::this_thread::yield();
    }
    stop = true;
    audio.join();
    EXPECT_EQ(platform::allocation_guard::takeViolations(), 0u);
    // The initial configure plus 30 in the loop makes 31, so every configure during the race must
    // succeed.
    EXPECT_EQ(renderer.configureCount(), 31u);
}

}  // namespace
