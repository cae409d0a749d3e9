/*
 * Checks what a single pull produces: ring reads with underrun counting and concealment, stereo
 * fold and mono mix, gain ramps, holds and cuts from staged stages, removal of non-finite samples,
 * talkback mixing, and the limits an offline pull enforces. Most tests use OfflineRig, which calls
 * processOfflinePull directly on an engine that is not installed, with Controls supplying provider
 * callbacks through a void* context. Device tests instead run a RenderRig against simulated
 * hardware and read the recorded output. Providers and stages are set before the pull that should
 * see them, and gain changes ramp linearly over 240 frames, which is 5 ms at 48 kHz.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "RenderTestSupport.h"
#include "Support/RealtimeAssertions.h"
#include "Support/RenderStageSet.h"
#include "ZevroCore/DSP/OutputBassManagementTargets.h"
#include "ZevroCore/Hosting/PluginLatencyChanges.h"
#include "ZevroCore/Hosting/SourceOutputFaults.h"

using namespace zevro;
using namespace zevro::testing_support;

namespace {

/// Plain control state behind the providers, with a hook that runs inside
/// the pull (at the gain law) to change things while the pull is under way.
struct Controls {
    // One gain for each programme channel, read by the gain snapshot; all start at unity.
    std::array<float, 64> gains{};
    // Twenty fold-pair slots, each a mode plus a left and a right channel index; in these tests
    // mode 2 folds to mid, mode 3 to side, and 0 leaves the pair neutral.
    std::array<std::uint8_t, 20> modes{};
    std::array<std::int64_t, 20> lefts{};
    std::array<std::int64_t, 20> rights{};
    RenderEngine::StereoFold fold;
    bool mono = false;
    RenderEngine::TalkbackMix talkback;
    std::array<bool, 64> mask{};
    std::function<void()> duringPull;

    // Unity gains, and rights of 1 with lefts of 0, so every default pair is (0, 1) with mode 0.
    Controls() {
        gains.fill(1.0f);
        rights.fill(1);
    }
    // Recovers the Controls from the provider context, which holds only while the Controls
    // outlives the engine's use of the providers.
    static Controls& of(void* context) { return *static_cast<Controls*>(context); }

    RenderEngine::Providers gainOnly() {
        RenderEngine::Providers p;
        p.context = this;
        // Copies count gains, so count must be at most 64, the size of the array.
        p.gainSnapshot = [](void* c, float* into, std::int64_t count) {
            auto& self = of(c);
            if (self.duringPull) self.duringPull();
            std::copy_n(self.gains.begin(), count, into);
        };
        return p;
    }
    RenderEngine::Providers withFoldPairs() {
        auto p = gainOnly();
        // Fills all twenty slots on every call.
        p.stereoFoldPairs = [](void* c, std::uint8_t* m, std::int64_t* l, std::int64_t* r) {
            std::copy_n(of(c).modes.begin(), 20, m);
            std::copy_n(of(c).lefts.begin(), 20, l);
            std::copy_n(of(c).rights.begin(), 20, r);
        };
        p.monoEnabled = [](void* c) { return of(c).mono; };
        return p;
    }
    // masked adds a mask provider; without one, talkback reaches every channel.
    RenderEngine::Providers withTalkback(bool masked) {
        auto p = gainOnly();
        p.talkbackMix = [](void* c) { return of(c).talkback; };
        if (masked) p.talkbackMask = [](void* c, bool* into, std::int64_t count) { std::copy_n(of(c).mask.begin(), count, into); };
        return p;
    }
};

struct OfflineRig {
    SimulatedHardware hw{renderStudio()};
    std::shared_ptr<RingBridge> ring = RingBridge::create(RingBridge::kProgrammeCapacity);
    std::shared_ptr<RenderEngine> render = RenderEngine::create(ring);

    void write(const std::vector<float>& samples) {
        ring->write(samples.data(), static_cast<std::int64_t>(samples.size()));
    }
    // Prefills the output with fill (9 by default) so a test can tell which samples the pull
    // wrote; result receives the frame count returned, which is empty when the pull is refused.
    std::vector<float> pull(std::int64_t frames, std::int64_t channels, std::optional<std::int64_t>* result = nullptr,
                            float fill = 9.0f) {
        std::vector<float> out(static_cast<std::size_t>(frames * channels), fill);
        const auto read = render->processOfflinePull(out.data(), frames, channels, 48000.0);
        if (result) *result = read;
        return out;
    }
};

// Reads one sample of an interleaved block at frame times channels plus channel.
float at(const std::vector<float>& block, std::int64_t channels, std::int64_t frame, std::int64_t channel) {
    return block[static_cast<std::size_t>(frame * channels + channel)];
}

}  // namespace

// With nothing in the ring the pull reads zero frames, overwrites the whole 9-filled output with
// zeros and counts one underrun.
TEST(RenderEnginePull, AnEmptyRingGivesSilenceAndOneUnderrun) {
    OfflineRig rig;
    std::optional<std::int64_t> read;
    const auto out = rig.pull(1024, 2, &read);
    EXPECT_EQ(read, 0);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; }));
    EXPECT_EQ(rig.render->renderStats().underruns, 1u);
}

// A partial read of at least 256 samples is repeated to fill the pull, looping over the samples
// read, while a shorter one is followed by silence; neither counts as an underrun. For 300
// samples, output sample 1000 repeats sample 1000 % 300 = 100, so its value is 0.101.
TEST(RenderEnginePull, AShortReadIsConcealedFrom256SamplesOn) {
    struct Case {
        std::int64_t samples;
        std::int64_t frames;
        bool concealed;
    };
    for (const Case c : {Case{300, 150, true}, Case{200, 100, false}, Case{256, 128, true}, Case{255, 127, false}}) {
        OfflineRig rig;
        // A one-channel block numbers the samples across both output channels, so each sample
        // carries its own position.
        rig.write(block(c.samples, 1, [](auto f, auto) { return 0.001f * static_cast<float>(f + 1); }));
        std::optional<std::int64_t> read;
        const auto out = rig.pull(1024, 2, &read);
        EXPECT_EQ(read, c.frames) << c.samples;
        for (std::int64_t k = 0; k < 2048; ++k) {
            const float expected = k < c.samples ? 0.001f * static_cast<float>(k + 1)
                                   : c.concealed ? 0.001f * static_cast<float>(k % c.samples + 1)
                                                 : 0.0f;
            ASSERT_EQ(out[static_cast<std::size_t>(k)], expected) << c.samples << " samples, sample " << k;
        }
        EXPECT_EQ(rig.render->renderStats().underruns, 0u);
    }
}

// applyStereoFoldPairs returns the number of distinct pairs it folded: mode 2 writes the mid (L +
// R) / 2 to both channels, mode 3 writes the side (L - R) / 2 to both, and a pair naming channels
// already folded, even swapped, is skipped. Channels 2 and 3, named by no pair, keep the source
// values.
TEST(RenderEnginePull, FoldPairsFoldOncePerDistinctPair) {
    auto source = block(4, 6, [](auto f, auto c) { return static_cast<float>(c + 1) + 0.1f * static_cast<float>(f); });
    auto folded = source;
    const std::uint8_t modes[] = {2, 3, 2};
    const std::int64_t lefts[] = {0, 4, 1};
    const std::int64_t rights[] = {1, 5, 0};
    EXPECT_EQ(RenderEngine::applyStereoFoldPairs(folded.data(), 4, 6, modes, lefts, rights, 3), 2)
        << "the third pair names the first pair's channels";
    for (int f = 0; f < 4; ++f) {
        const float mid = (at(source, 6, f, 0) + at(source, 6, f, 1)) * 0.5f;
        const float side = (at(source, 6, f, 4) - at(source, 6, f, 5)) * 0.5f;
        EXPECT_EQ(at(folded, 6, f, 0), mid);
        EXPECT_EQ(at(folded, 6, f, 1), mid);
        EXPECT_EQ(at(folded, 6, f, 2), at(source, 6, f, 2));
        EXPECT_EQ(at(folded, 6, f, 3), at(source, 6, f, 3));
        EXPECT_EQ(at(folded, 6, f, 4), side);
        EXPECT_EQ(at(folded, 6, f, 5), side);
    }
    std::vector<float> pair{1.0f, 0.0f, 1.0f, 0.0f};
    // Mode 2 on an alternating pair of 1 and 0 gives 0.5 in every sample.
    RenderEngine::stereoFold(pair.data(), 2, 2, 0, 1, 2);
    EXPECT_EQ(pair, (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f}));
    std::vector<float> mono{1.0f, 0.0f, 7.0f};
    // monoMix averages the first two channels of the frame, (1 + 0) / 2 = 0.5, and leaves the
    // third channel at 7.
    RenderEngine::monoMix(mono.data(), 1, 3);
    EXPECT_EQ(mono, (std::vector<float>{0.5f, 0.5f, 7.0f}));
}

// Once a fold-pair provider is set, the mono flag mixes nothing: at frame 250, past the first
// pull's ramp, left stays 1 and right 0.
TEST(RenderEnginePull, WithAFoldPairProviderMonoIsNeverApplied) {
    OfflineRig rig;
    Controls controls;
    controls.mono = true;  // every pair stays neutral
    rig.render->setProviders(controls.withFoldPairs());
    rig.write(block(256, 2, [](auto, auto c) { return c == 0 ? 1.0f : 0.0f; }));
    const auto out = rig.pull(256, 2);
    EXPECT_EQ(at(out, 2, 0, 0), 0.0f) << "the first pull still ramps up from silence";
    EXPECT_EQ(at(out, 2, 250, 0), 1.0f);
    EXPECT_EQ(at(out, 2, 250, 1), 0.0f);
}

// A gain step from 0 to 1 ramps over 240 frames with mixing precision off and on: frame 0 is 0,
// frame 120 is 0.5, and from frame 240 on it is 1.
TEST(RenderEnginePull, AGainStepRampsOver5Milliseconds) {
    for (const bool precise : {false, true}) {
        OfflineRig rig;
        Controls controls;
        controls.gains.fill(0.0f);
        rig.render->setProviders(controls.gainOnly());
        auto precision = std::make_shared<MixingPrecision>();
        precision->setEnabled(precise);
        RenderEngine::Stages stages;
        stages.mixingPrecision = precision;
        rig.render->setStages(stages);
        rig.write(block(2048, 2, [](auto, auto) { return 1.0f; }));
        // This pull settles the engine at gain 0, so the next pull starts its ramp from there.
        const auto silent = rig.pull(1024, 2);
        EXPECT_EQ(at(silent, 2, 1000, 0), 0.0f);
        controls.gains.fill(1.0f);
        const auto out = rig.pull(1024, 2);
        EXPECT_EQ(at(out, 2, 0, 0), 0.0f);
        EXPECT_EQ(at(out, 2, 120, 1), 0.5f);
        for (int f = 240; f < 1024; ++f) ASSERT_EQ(at(out, 2, f, 0), 1.0f) << f;
    }
}

// The hold is read at the start of the pull: a reset requested before it silences channel 0 for
// all 1024 frames, even though it is withdrawn during the pull. In these masks 0b01 names channel
// 0 and 0b10 channel 1.
TEST(RenderEnginePull, AHoldSeenAtTheStartSilencesTheWholePull) {
    OfflineRig rig;
    auto faults = std::make_shared<SourceOutputFaults>();
    RenderEngine::Stages stages;
    stages.sourceOutputFaults = faults;
    rig.render->setStages(stages);
    Controls controls;
    rig.render->setProviders(controls.gainOnly());
    rig.write(block(4096, 2, [](auto, auto) { return 0.5f; }));
    rig.pull(1024, 2);  // the gains have ramped up

    faults->requestHistoryReset(0b01);
    controls.duringPull = [&] { faults->clearWhileStopped(); };  // withdrawn mid-pull
    const auto out = rig.pull(1024, 2);
    for (int f = 0; f < 1024; ++f) {
        ASSERT_EQ(at(out, 2, f, 0), 0.0f) << f;
        ASSERT_EQ(at(out, 2, f, 1), 0.5f) << f;
    }
    // A claim arriving during the pull silences the channel at the end.
    controls.duringPull = [&] { faults->requestHistoryReset(0b10); };
    const auto late = rig.pull(1024, 2);
    EXPECT_EQ(at(late, 2, 500, 0), 0.5f);
    EXPECT_EQ(at(late, 2, 500, 1), 0.0f);
}

// A physical scope of 0b0001 with an announced change holds channel 0, and a bass management
// target on channel 2, refused by the planner or rejected by configure, cuts channel 2; channels 1
// and 3 pass at 0.25.
TEST(RenderEnginePull, CutChannelsOfEveryStageStaySilent) {
    OfflineRig rig;
    auto latency = std::make_shared<PluginLatencyChanges>();
    latency->setPhysicalScope(0b0001);
    latency->beginAnnouncedChange();
    auto cueBM = std::make_shared<OutputBassManagementTargets>(16);
    BMConfig config;
    config.enabled = true;
    config.channels.push_back({2, BMChannelConfig{}});
    try {
        cueBM->configure({OutputBassManagementTarget{"cue", config, std::string("refused by the planner")}}, 48000, 4,
                         0);
    } catch (const OutputBassManagementPlanError&) {
        // Refused or rejected, the target's channel is cut either way.
    }
    RenderEngine::Stages stages;
    stages.pluginLatencyChanges = latency;
    stages.cueBassManagement = cueBM;
    rig.render->setStages(stages);
    rig.write(block(1024, 4, [](auto, auto) { return 0.25f; }));
    const auto out = rig.pull(1024, 4);
    EXPECT_EQ(at(out, 4, 700, 0), 0.0f) << "held for a plug-in latency change";
    EXPECT_EQ(at(out, 4, 700, 1), 0.25f);
    EXPECT_EQ(at(out, 4, 700, 2), 0.0f) << "cut by bass management";
    EXPECT_EQ(at(out, 4, 700, 3), 0.25f);
}

// NaN and infinity read from the ring never reach the output, and a zero gain still gives exactly
// 0.0 rather than the NaN that multiplying a NaN by zero would give.
TEST(RenderEnginePull, NonFiniteSamplesNeverLeaveAPull) {
    OfflineRig rig;
    Controls controls;
    controls.gains[0] = 0.0f;  // CUT on channel 0 must stay absolute
    rig.render->setProviders(controls.gainOnly());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    rig.write(block(1024, 2, [&](auto f, auto) { return f % 3 == 0 ? nan : f % 3 == 1 ? inf : 0.5f; }));
    const auto out = rig.pull(1024, 2);
    for (int f = 0; f < 1024; ++f) {
        ASSERT_EQ(at(out, 2, f, 0), 0.0f) << f;
        ASSERT_TRUE(std::isfinite(at(out, 2, f, 1))) << f;
    }
}

// Talkback ramps from silence up to its level of 0.5 over 240 frames, so frame 120 is 0.25.
// Switched off, it starts a down ramp; switched on again after 100 frames, it ramps up from the
// gain reached, 0.5 x (1 - 100/240), about 0.29.
TEST(RenderEnginePull, TalkbackRampsInAndOutFromTheGainReached) {
    OfflineRig rig;
    Controls controls;
    controls.talkback = {true, 0.5f};
    rig.render->setProviders(controls.withTalkback(false));
    auto talkback = RingBridge::create(RingBridge::kTalkbackCapacity);
    const auto ones = block(8192, 1, [](auto, auto) { return 1.0f; });
    talkback->write(ones.data(), 8192);
    rig.render->setTalkbackRing(talkback);

    auto out = rig.pull(1024, 2);
    EXPECT_EQ(at(out, 2, 0, 0), 0.0f);
    EXPECT_EQ(at(out, 2, 120, 0), 0.25f);
    EXPECT_EQ(at(out, 2, 240, 1), 0.5f);
    EXPECT_EQ(at(out, 2, 1023, 1), 0.5f);

    // Off in the middle of a new ramp: down from the gain reached.
    controls.talkback = {false, 0.5f};
    out = rig.pull(100, 2);
    // The programme ring stays empty, so the output is talkback alone, and frame 0 of the down
    // ramp still carries the full 0.5.
    const float reached = at(out, 2, 0, 0);
    EXPECT_EQ(reached, 0.5f);
    controls.talkback = {true, 0.5f};
    out = rig.pull(300, 2);  // back on after 100 of 240 frames
    const float fromGain = 0.5f * (1.0f - 100.0f / 240.0f);
    EXPECT_FLOAT_EQ(at(out, 2, 0, 0), fromGain);
    // Frame 120 lies halfway along the new 240-frame ramp from the gain reached up to 0.5.
    EXPECT_FLOAT_EQ(at(out, 2, 120, 0), fromGain + (0.5f - fromGain) * 120.0f / 240.0f);
}

// talkbackMix adds talkback to the masked channels along a 240-frame ramp from the start gain to
// the target and returns the gain reached. A non-finite target returns the start gain of 0, and
// zero talkback frames return the start gain of 0.25 unchanged.
TEST(RenderEnginePull, TalkbackStaticsRampAndRespectTheMask) {
    std::vector<float> program(8 * 300, 0.0f);
    std::vector<float> talkback(300, 1.0f);
    std::array<bool, 64> mask{};
    mask[2] = true;
    const float end = RenderEngine::talkbackMix(program.data(), 8, 300, talkback.data(), 300, 0.0f, 0.5f, 240,
                                                mask.data());
    EXPECT_EQ(end, 0.5f);
    for (int f = 0; f < 300; ++f) {
        for (int c = 0; c < 8; ++c) {
            const float expected = c == 2 ? 0.5f * static_cast<float>(std::min(f, 240)) / 240.0f : 0.0f;
            ASSERT_EQ(program[static_cast<std::size_t>(f * 8 + c)], expected) << f << "/" << c;
        }
    }
    EXPECT_EQ(RenderEngine::talkbackMix(program.data(), 8, 300, talkback.data(), 300, 0.0f,
                                        std::numeric_limits<float>::infinity(), 240, nullptr),
              0.0f);
    EXPECT_EQ(RenderEngine::talkbackMix(program.data(), 8, 300, talkback.data(), 0, 0.25f, 0.5f, 240, nullptr), 0.25f);

    // Through the pull: an eight-channel block where only channel 2 listens.
    OfflineRig rig;
    Controls controls;
    controls.talkback = {true, 1.0f};
    controls.mask[2] = true;
    rig.render->setProviders(controls.withTalkback(true));
    auto ring = RingBridge::create(RingBridge::kTalkbackCapacity);
    ring->write(talkback.data(), 300);
    rig.render->setTalkbackRing(ring);
    // Frame 299 lies past the 240-frame ramp, so channel 2 carries the full talkback of 1 and
    // every other channel stays silent.
    const auto out = rig.pull(300, 8);
    for (int c = 0; c < 8; ++c) EXPECT_EQ(at(out, 8, 299, c), c == 2 ? 1.0f : 0.0f) << c;
}

// A ring replaced while a pull is reading it is retired rather than freed: the swap happens inside
// the talkback provider during the pull, the engine keeps the old ring alive, and the next
// setTalkbackRing call from control code releases it.
TEST(RenderEnginePull, AReplacedTalkbackRingOutlivesThePullUsingIt) {
    OfflineRig rig;
    Controls controls;
    controls.talkback = {true, 1.0f};
    auto first = RingBridge::create(RingBridge::kTalkbackCapacity);
    std::weak_ptr<RingBridge> watch = first;
    rig.render->setTalkbackRing(first);
    // Now only the engine holds the first ring, so watch expiring shows that the engine released
    // it.
    first.reset();
    auto providers = controls.withTalkback(false);
    // Replaced by control code while the pull is already reading it.
    struct Swap {
        Controls* controls;
        RenderEngine* render;
        bool done = false;
    } swap{&controls, rig.render.get()};
    // The context now points at Swap, so the gain snapshot from gainOnly, which reads a Controls,
    // has to be replaced as well.
    providers.context = &swap;
    providers.gainSnapshot = [](void*, float* into, std::int64_t count) { std::fill_n(into, count, 1.0f); };
    providers.talkbackMix = [](void* c) {
        auto* s = static_cast<Swap*>(c);
        if (!s->done) {
            s->done = true;
            s->render->setTalkbackRing(RingBridge::create(RingBridge::kTalkbackCapacity));
        }
        return s->controls->talkback;
    };
    rig.render->setProviders(providers);
    rig.pull(256, 2);
    EXPECT_EQ(rig.render->retiredTalkbackRings(), 1u);
    EXPECT_FALSE(watch.expired()) << "kept for the pull that was reading it";
    rig.render->setTalkbackRing(nullptr);
    EXPECT_TRUE(watch.expired()) << "freed by control code once no pull can use it";
}

// Each refused pull returns empty and leaves the output untouched: more than 64 channels, zero
// channels or frames, more than 8192 frames, and rates of 4000, NaN or 384001. An engine that is
// installed on a device refuses offline pulls too.
TEST(RenderEnginePull, OfflinePullsRefuseWhatAPullCannotBe) {
    struct Case {
        std::int64_t frames;
        std::int64_t channels;
        double rate;
    };
    OfflineRig rig;
    for (const Case c : {Case{1024, 65, 48000}, Case{1024, 0, 48000}, Case{1024, 2, 4000}, Case{0, 2, 48000},
                         Case{8193, 2, 48000}, Case{1024, 2, std::numeric_limits<double>::quiet_NaN()},
                         Case{1024, 2, 384001}}) {
        // At least one element, so out[0] exists even when frames times channels is zero.
        std::vector<float> out(static_cast<std::size_t>(std::max<std::int64_t>(c.frames * c.channels, 1)), 7.0f);
        EXPECT_FALSE(rig.render->processOfflinePull(out.data(), c.frames, c.channels, c.rate).has_value());
        EXPECT_EQ(out[0], 7.0f) << "untouched";
    }
    RenderRig running;
    running.start();
    std::vector<float> out(2048, 7.0f);
    EXPECT_FALSE(running.render->processOfflinePull(out.data(), 1024, 2, 48000).has_value()) << "while installed";
    EXPECT_EQ(out[0], 7.0f);
}

// With every stage installed by RenderStageSet, a full 1024-frame pull at 2, 16 and 64 channels
// makes no heap operations, reads all 1024 frames and gives output that is not all silence.
TEST(RenderEnginePull, AFullChainPullNeverTouchesTheHeap) {
    for (const int channels : {2, 16, 64}) {
        OfflineRig rig;
        RenderStageSet set(channels);
        set.install(*rig.render);
        const auto talk = block(8192, 1, [](auto f, auto) { return 0.01f * static_cast<float>(f % 7); });
        set.talkback->write(talk.data(), 8192);
        rig.write(block(4096, channels, [](auto f, auto c) { return 0.001f * static_cast<float>((f + c) % 97); }));
        std::vector<float> out(static_cast<std::size_t>(1024 * channels));
        std::optional<std::int64_t> read;
        EXPECT_EQ(heapOperationsInRealtime([&] { read = rig.render->processOfflinePull(out.data(), 1024, channels, 48000); }),
                  0u)
            << channels << " channels";
        EXPECT_EQ(read, 1024);
        EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](float v) { return v != 0.0f; }));
    }
}

// On a device, the ring's counter signal arrives folded to mid at gain 0.5, with the first 240
// frames of the first pull ramping up from zero. Eight cycles record 4096 frames on each channel
// without an underrun, because the ring was prefilled with 16 x 1024 frames.
TEST(RenderEngineDevice, ARingSignalReachesTheDeviceThroughTheChain) {
    RenderRig rig;
    Controls controls;
    controls.gains.fill(0.5f);
    controls.modes[0] = 2;  // mid on (0, 1)
    controls.lefts[0] = 0;
    controls.rights[0] = 1;
    rig.render->setProviders(controls.withFoldPairs());
    const auto programme = block(16 * 1024, 2, [](auto f, auto c) {
        return hal::InputSignal::counterValue(static_cast<std::uint32_t>(c), f);
    });
    rig.write(programme);  // prefilled, as the controller waits for
    rig.hw->io().recordOutput(kLoopback2, 4096);
    rig.startPulling();
    rig.cycles(kLoopback2, 8);
    const auto out = rig.hw->io().recordedOutput(kLoopback2);
    ASSERT_EQ(out[0].size(), 4096u);
    for (int f = 0; f < 4096; ++f) {
        const float l = programme[static_cast<std::size_t>(f * 2)];
        const float r = programme[static_cast<std::size_t>(f * 2 + 1)];
        const float mid = (l + r) * 0.5f;
        // The first pull ramps from silence; then the gain law holds 0.5.
        const int frameInPull = f % 1024;
        // For example, frame 120 of the first pull gets 0.5 x 120/240 = 0.25, and every frame from
        // 240 on gets 0.5.
        const float gain = f < 1024 && frameInPull < 240 ? 0.5f * static_cast<float>(frameInPull) / 240.0f : 0.5f;
        ASSERT_EQ(out[0][static_cast<std::size_t>(f)], mid * gain) << "frame " << f;
        ASSERT_EQ(out[1][static_cast<std::size_t>(f)], mid * gain) << "frame " << f;
    }
    EXPECT_EQ(rig.render->renderStats().underruns, 0u);
}

// On a 128-channel device the programme stays at 64 channels: channel c below 64 carries 0.01 x (c
// + 1) from the first frame, and channels 64 to 127 get silence.
TEST(RenderEngineDevice, ChannelsBeyondTheSixtyFourthGetSilence) {
    RenderRig rig;
    rig.write(block(8 * 1024, 64, [](auto, auto c) { return 0.01f * static_cast<float>(c + 1); }));
    rig.hw->io().recordOutput(kWide, 1024);
    rig.startPulling(kWide, "Wide Rig", true);
    EXPECT_EQ(rig.render->negotiatedChannels(), 128u);
    EXPECT_EQ(rig.render->programmeChannels(), 64);
    rig.cycles(kWide, 2);
    const auto out = rig.hw->io().recordedOutput(kWide);
    ASSERT_EQ(out.size(), 128u);
    for (int c = 0; c < 128; ++c) {
        const float expected = c < 64 ? 0.01f * static_cast<float>(c + 1) : 0.0f;
        for (int f = 0; f < 1024; ++f) ASSERT_EQ(out[static_cast<std::size_t>(c)][static_cast<std::size_t>(f)], expected) << c;
    }
}
