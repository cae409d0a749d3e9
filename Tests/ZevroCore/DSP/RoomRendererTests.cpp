/*
 * Tests a binaural room renderer that turns planar speaker channels into a stereo pair through
 * HRTF filters, optional early reflections and late reverb, headphone EQ and level gains.
 * configure builds a context from a sample rate, a speaker list, an HRTF set and a RoomParams
 * record. setParams, setHeadPose, reset and reprepareProcessingHistory change that context
 * afterwards. render accepts chunks of any size and delays the output by 512 frames. The tests
 * compare impulse responses with the set's HRIRs, count filter-bank rebuilds to see which edits
 * reshape the responses, check that bad parameters are sanitised and bad input is survived, and
 * race control calls against a rendering thread with heap checks.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include "Platform/RealTime/AllocationGuard.h"
#include "Support/RealtimeAssertions.h"
#include "ZevroCore/DSP/HRTFTestSets.h"
#include "ZevroCore/DSP/RoomRenderer.h"

using namespace zevro;
using zevro::testing_support::defaultHRTF;
using zevro::testing_support::heapOperationsInRealtime;

namespace {

// With these values an impulse at frame 0 appears at frame 512 of the output, and preparedTiming
// reports this pair.
constexpr double kRate = 48000;
constexpr int kLatency = 512;

/// Direct sound only: no reflections, no late reverb.
RoomParams dryRoom() {
    // With reflections and reverb off only the direct sound remains, so an impulse reproduces the
    // HRIR for the speaker's direction.
    RoomParams p;
    p.earlyReflectionsEnabled = false;
    p.lateReverbEnabled = false;
    return p;
}

struct Output {
    std::vector<float> l, r;
    // Sums squares of both channels in double, so that thousands of small float terms do not lose
    // precision.
    double energy() const {
        double e = 0;
        for (std::size_t n = 0; n < l.size(); ++n) e += double(l[n]) * l[n] + double(r[n]) * r[n];
        return e;
    }
};

/// Renders `input` (planar, `channels` × frames) in calls of `chunk` frames,
/// each checked for heap use.
Output renderPlanar(RoomRenderer& room, const std::vector<std::vector<float>>& input, int chunk, bool* allOk = nullptr) {
    // input.at(0) throws on an empty list; every plane must be at least as long as the first.
    const int frames = static_cast<int>(input.at(0).size());
    Output out{std::vector<float>(static_cast<std::size_t>(frames)), std::vector<float>(static_cast<std::size_t>(frames))};
    std::vector<const float*> planes(input.size());
    // The last call takes the remainder: 2,048 frames in chunks of 1,000 are rendered as 1,000,
    // 1,000 and 48.
    for (int start = 0; start < frames; start += chunk) {
        const int n = std::min(chunk, frames - start);
        // Each plane pointer moves to `start`, so every call sees the next frames of every
        // channel.
        for (std::size_t c = 0; c < input.size(); ++c) planes[c] = input[c].data() + start;
        bool ok = false;
        EXPECT_EQ(heapOperationsInRealtime([&] {
                      ok = room.render(planes.data(), static_cast<int>(planes.size()), n, out.l.data() + start,
                                       out.r.data() + start);
                  }),
                  0u);
        // ANDs the result of every call into *allOk, so the caller must set it to true first.
        if (allOk != nullptr) *allOk = *allOk && ok;
    }
    return out;
}

/// A unit impulse at frame 0 of `channel` among `channels`.
Output renderImpulse(RoomRenderer& room, int channels, int channel, int frames, int chunk = 512) {
    std::vector<std::vector<float>> input(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(frames), 0.0f));
    input[static_cast<std::size_t>(channel)][0] = 1.0f;
    return renderPlanar(room, input, chunk);
}

/// Largest difference between `got` from frame `offset` on and `want`, and
/// the largest magnitude of `got` outside that stretch.
struct Match {
    float inside = 0, outside = 0;
};
// With offset 512, got[512 + i] is compared with want[i]; frames before 512 or past the end of
// want count as outside, which catches early output and tails that should not be there.
Match compare(const std::vector<float>& got, const std::vector<float>& want, std::size_t offset) {
    Match m;
    for (std::size_t n = 0; n < got.size(); ++n) {
        if (n >= offset && n - offset < want.size()) {
            m.inside = std::max(m.inside, std::abs(got[n] - want[n - offset]));
        } else {
            m.outside = std::max(m.outside, std::abs(got[n]));
        }
    }
    return m;
}

std::shared_ptr<const SOFAHRTF> hrtf48() { return defaultHRTF(kRate); }

// Refuses an empty list, 33 speakers (32 are accepted below) and an HRTF set whose rate differs
// from the render rate. Each refusal leaves status, params and the rendering context as they were.
TEST(RoomRenderer, ConfigureRefusesBadSpeakerListsAndForeignRates) {
    RoomRenderer room;
    const std::vector<RoomSpeaker> one{{30, 0, 0, false}};
    ASSERT_TRUE(room.configure(kRate, one, hrtf48(), dryRoom(), false));
    const RoomStatus before = room.status();
    const RoomParams paramsBefore = room.params();

    struct Case {
        const char* what;
        std::size_t speakers;
        double hrtfRate;
    };
    for (const Case& c : {Case{"no speakers", 0, kRate}, Case{"33 speakers", 33, kRate}, Case{"44.1 kHz set", 1, 44100}}) {
        RoomParams other;
        other.masterLevelDB = -20;
        const std::vector<RoomSpeaker> speakers(c.speakers, RoomSpeaker{0, 0, 0, false});
        EXPECT_FALSE(room.configure(kRate, speakers, defaultHRTF(c.hrtfRate), other, false)) << c.what;
        EXPECT_EQ(room.status(), before) << c.what;
        EXPECT_EQ(room.params(), paramsBefore) << c.what;
    }
    // The earlier context still renders.
    const Output out = renderImpulse(room, 1, 0, 2048);
    EXPECT_GT(out.energy(), 0.1);

    EXPECT_TRUE(room.configure(kRate, std::vector<RoomSpeaker>(32, RoomSpeaker{0, 0, 0, false}), hrtf48(), dryRoom(), false));
    EXPECT_TRUE(room.configure(0, one, hrtf48(), dryRoom(), false));  // 0 Hz means 48 kHz
    // Timing is reported for the rate that was actually used, so a request of 0 shows up as 48
    // kHz.
    EXPECT_EQ(room.preparedTiming(), (RoomRenderer::Timing{kRate, kLatency}));
}

// Without a context, a zero-frame render succeeds and writes nothing (l[0] stays 5). A 64-frame
// render fails, zeroes both outputs and counts one failure in both renderFailures and status.
TEST(RoomRenderer, RendersSilenceAndCountsFailuresWithoutAContext) {
    RoomRenderer room;
    std::vector<float> in(64, 1.0f), l(64, 5.0f), r(64, 5.0f);
    const float* planes[1] = {in.data()};
    EXPECT_TRUE(room.render(planes, 1, 0, l.data(), r.data()));
    EXPECT_EQ(l[0], 5.0f);
    EXPECT_FALSE(room.render(planes, 1, 64, l.data(), r.data()));
    EXPECT_EQ(l, std::vector<float>(64, 0.0f));
    EXPECT_EQ(r, std::vector<float>(64, 0.0f));
    EXPECT_EQ(room.renderFailures(), 1u);
    const RoomStatus s = room.status();
    EXPECT_FALSE(s.configured);
    EXPECT_EQ(s.latencyFrames, 0);
    EXPECT_EQ(s.renderFailures, 1u);
    EXPECT_EQ(room.highestSpeakerSourceChannel(), -1);
    // With no context there is no timing and setParams is refused, while a re-preparation succeeds
    // trivially.
    EXPECT_FALSE(room.preparedTiming());
    EXPECT_FALSE(room.setParams(RoomParams{}));
    EXPECT_TRUE(room.reprepareProcessingHistory());  // nothing to redo
}

// A single speaker with only its direct sound comes out as the HRTF set's
// impulse responses for its direction, exactly 512 frames late, whatever the
// caller's buffer size.
TEST(RoomRenderer, ASingleDrySpeakerIsItsHRIRDelayedByOneBlock) {
    const auto set = hrtf48();
    const auto want = set->filterArrays(30, 0);
    // Chunks below, above and not dividing 512 check that internal blocking never changes the
    // result.
    for (int chunk : {512, 100, 1000, 4096}) {
        RoomRenderer room;
        ASSERT_TRUE(room.configure(kRate, {{30, 0, 0, false}}, set, dryRoom(), false));
        const Output out = renderImpulse(room, 1, 0, 2048, chunk);
        const Match l = compare(out.l, want.l, kLatency);
        const Match r = compare(out.r, want.r, kLatency);
        EXPECT_LT(l.inside, 1e-5f) << chunk;
        EXPECT_LT(r.inside, 1e-5f) << chunk;
        // Nothing may come out before frame 512 or after the HRIR ends.
        EXPECT_LT(std::max(l.outside, r.outside), 1e-6f) << chunk;
        // A dry room needs no loudness make-up, so it stays at 0 dB.
        EXPECT_NEAR(room.status().loudnessMakeupDB, 0.0f, 0.01f);
    }
}

TEST(RoomRenderer, HeadYawTurnsTheRoomAndRebuildsOnce) {
    const auto set = hrtf48();
    RoomRenderer room;
    ASSERT_TRUE(room.configure(kRate, {{30, 0, 0, false}}, set, dryRoom(), false));
    // Configuring builds the filter bank once.
    EXPECT_EQ(room.bankRebuilds(), 1u);
    struct Case {
        float yaw;
        float heardAt;
    };
    std::uint64_t rebuilds = 1;
    // The speaker sits at 30°; a head yaw of 30 moves it to 0°, and a yaw of -30 moves it to 60°.
    // Each pose change must rebuild exactly once.
    for (const Case& c : {Case{30, 0}, Case{-30, 60}}) {
        ASSERT_TRUE(room.setHeadPose(c.yaw, 0, 0));
        EXPECT_EQ(room.bankRebuilds(), ++rebuilds);
        // Discarded, so that the measured render starts with the new bank fully faded in and no
        // old tail.
        renderImpulse(room, 1, 0, 2048);  // lets the cross-fade pass and the tail ring out
        const Output out = renderImpulse(room, 1, 0, 2048);
        const auto want = set->filterArrays(c.heardAt, 0);
        EXPECT_LT(compare(out.l, want.l, kLatency).inside, 1e-5f) << c.yaw;
        EXPECT_LT(compare(out.r, want.r, kLatency).inside, 1e-5f) << c.yaw;
    }
    EXPECT_EQ(room.params().headYawDeg, -30.0f);
}

TEST(RoomRenderer, OnlyFieldsThatShapeTheResponsesRebuild) {
    RoomRenderer room;
    ASSERT_TRUE(room.configure(kRate, {{30, 0, 0, false}}, hrtf48(), RoomParams{}, false));
    struct Case {
        const char* what;
        void (*edit)(RoomParams&);
        bool rebuilds;
    };
    // Levels, EQ and reverb time are expected to be applied without a rebuild, while room size,
    // LFE gain, damping and head pitch change the filters and rebuild.
    const Case cases[] = {
        {"master", [](RoomParams& p) { p.masterLevelDB = -6; }, false},
        {"ambience", [](RoomParams& p) { p.ambienceDB = -20; }, false},
        {"eq", [](RoomParams& p) { p.headphoneEQ = {RoomEQBand{true, 0, 1000, 3, 1}}; p.headphoneEQEnabled = true; }, false},
        {"reverb time", [](RoomParams& p) { p.reverbTimeSec = 1.0f; }, false},
        {"width", [](RoomParams& p) { p.roomWidthM = 7; }, true},
        {"lfe gain", [](RoomParams& p) { p.lfeGainDB = -3; }, true},
        {"damping", [](RoomParams& p) { p.dampingHigh = 0.8f; }, true},
        {"pitch", [](RoomParams& p) { p.headPitchDeg = 10; }, true},
    };
    for (const Case& c : cases) {
        RoomParams p = room.params();
        c.edit(p);
        const std::uint64_t before = room.bankRebuilds();
        ASSERT_TRUE(room.setParams(p)) << c.what;
        EXPECT_EQ(room.bankRebuilds(), before + (c.rebuilds ? 1 : 0)) << c.what;
        // Setting an identical record again must not rebuild a second time.
        EXPECT_TRUE(room.setParams(p)) << c.what;  // the same record again
        EXPECT_EQ(room.bankRebuilds(), before + (c.rebuilds ? 1 : 0)) << c.what;
    }
    // Every rebuild must have obtained a bank to write into.
    EXPECT_EQ(room.skippedBankWrites(), 0u);
}

// The LFE is heard from straight ahead at its own gain and never feeds the
// reverb; a speaker whose channel is missing is silent.
TEST(RoomRenderer, LFEComesFromAheadAndMissingChannelsAreSilent) {
    const auto set = hrtf48();
    RoomParams p = dryRoom();
    p.lateReverbEnabled = true;
    // -6.0206 dB is a gain of 0.5, which the expected HRIR below is scaled by.
    p.lfeGainDB = -6.0206f;  // half
    p.roomLoudnessCompensation = false;  // the reverb would pull the make-up below 1
    RoomRenderer room;
    // The LFE is flagged and placed at 90°, one speaker has channel -1, and one uses channel 5
    // although only two channels are rendered.
    ASSERT_TRUE(room.configure(kRate, {{90, 0, 0, true}, {30, 0, -1, false}, {-30, 0, 5, false}}, set, p, false));
    // Reports the highest channel in the list (5), even though the input provides fewer channels.
    EXPECT_EQ(room.highestSpeakerSourceChannel(), 5);
    const Output out = renderImpulse(room, 2, 0, 16384);
    // Expected response is the straight-ahead HRIR, not the 90° one, because the LFE is heard from
    // ahead.
    auto want = set->filterArrays(0, 0);
    for (float& v : want.l) v *= 0.5f;
    for (float& v : want.r) v *= 0.5f;
    const Match l = compare(out.l, want.l, kLatency);
    EXPECT_LT(l.inside, 1e-5f);
    EXPECT_LT(l.outside, 1e-6f);  // no reverb tail
    EXPECT_LT(compare(out.r, want.r, kLatency).outside, 1e-6f);

    // The two silent speakers stay silent whatever their channel carries.
    const Output other = renderImpulse(room, 2, 1, 16384);
    EXPECT_EQ(other.energy(), 0.0);
}

TEST(RoomRenderer, LoudnessMakeUpKeepsTheDirectSoundsLoudness) {
    const auto set = hrtf48();
    const std::vector<RoomSpeaker> speaker{{30, 0, 0, false}};
    RoomRenderer dry;
    ASSERT_TRUE(dry.configure(kRate, speaker, set, dryRoom(), false));
    const double direct = renderImpulse(dry, 1, 0, 8192).energy();

    RoomParams reflections = dryRoom();
    reflections.earlyReflectionsEnabled = true;
    reflections.roomLoudnessCompensation = false;
    RoomRenderer raw;
    ASSERT_TRUE(raw.configure(kRate, speaker, set, reflections, false));
    // 1.26 times the energy is about +1 dB, so the reflections clearly add level when nothing
    // compensates.
    EXPECT_GT(renderImpulse(raw, 1, 0, 8192).energy(), direct * 1.26);  // more than 1 dB louder
    EXPECT_EQ(raw.status().loudnessMakeupDB, 0.0f);

    reflections.roomLoudnessCompensation = true;
    RoomRenderer compensated;
    ASSERT_TRUE(compensated.configure(kRate, speaker, set, reflections, false));
    const double made = renderImpulse(compensated, 1, 0, 8192).energy();
    // With compensation the total energy stays within 1 dB of the direct sound, which takes a
    // make-up below -0.5 dB.
    EXPECT_NEAR(10.0 * std::log10(made / direct), 0.0, 1.0);
    EXPECT_LT(compensated.status().loudnessMakeupDB, -0.5f);
}

double toneLevelDB(RoomRenderer& room, double hz) {
    std::vector<std::vector<float>> tone(1, std::vector<float>(24000));
    // Half a second of sine at 48 kHz.
    for (std::size_t n = 0; n < tone[0].size(); ++n) tone[0][n] = static_cast<float>(std::sin(2 * std::numbers::pi * hz * double(n) / kRate));
    const Output out = renderPlanar(room, tone, 1024);
    double sum = 0;
    // Measures only the left channel's second half (from frame 12,000), past the 512-frame latency
    // and the filter onset. Mean power in dB is compared only as a difference.
    for (std::size_t n = 12000; n < out.l.size(); ++n) sum += double(out.l[n]) * out.l[n];
    return 10.0 * std::log10(sum / 12000.0);
}

TEST(RoomRenderer, HeadphoneEQShapesTheOutput) {
    const auto set = hrtf48();
    RoomRenderer room;
    ASSERT_TRUE(room.configure(kRate, {{0, 0, 0, false}}, set, dryRoom(), false));
    const double flat = toneLevelDB(room, 1000);
    RoomParams p = dryRoom();
    p.headphoneEQEnabled = true;
    p.headphoneEQ = {RoomEQBand{true, 0, 1000, 6, 1}};
    ASSERT_TRUE(room.setParams(p));
    // A 6 dB peaking band at the tone's frequency raises it by 6 dB; a -6 dB preamp then cancels
    // it.
    EXPECT_NEAR(toneLevelDB(room, 1000) - flat, 6.0, 0.1);
    p.headphonePreampDB = -6;
    ASSERT_TRUE(room.setParams(p));
    EXPECT_NEAR(toneLevelDB(room, 1000) - flat, 0.0, 0.1);

    // The pass-through coefficient set that a band which does nothing must produce.
    const std::array<float, 5> identity{1, 0, 0, 0, 0};
    struct Case {
        RoomEQBand band;
        bool identity;
    };
    // A disabled band and bands at 10 Hz and 21,600 Hz (0.45 of 48 kHz) are expected to come out
    // as pass-through. A type-1 band with Q 0 and an unknown type 7 are expected not to.
    for (const Case& c : {Case{{false, 0, 1000, 6, 1}, true}, Case{{true, 0, 10, 6, 1}, true},
                          Case{{true, 0, 21600, 6, 1}, true}, Case{{true, 1, 100, 6, 0.0f}, false},
                          Case{{true, 7, 1000, 6, 1}, false}}) {
        EXPECT_EQ(RoomRenderer::biquad(c.band, kRate) == identity, c.identity) << c.band.frequencyHz;
    }
    // An unknown type is a peaking band.
    EXPECT_EQ(RoomRenderer::biquad({true, 7, 1000, 6, 1}, kRate), RoomRenderer::biquad({true, 0, 1000, 6, 1}, kRate));
}

// After reset the status is unconfigured, and 2,048 frames in chunks of 512 make four failing
// calls that output silence.
TEST(RoomRenderer, ResetSilencesUntilTheNextConfiguration) {
    RoomRenderer room;
    ASSERT_TRUE(room.configure(kRate, {{0, 0, 0, false}}, hrtf48(), RoomParams{}, false));
    renderImpulse(room, 1, 0, 1024);
    room.reset();
    const RoomStatus s = room.status();
    EXPECT_FALSE(s.configured);
    EXPECT_EQ(s.latencyFrames, 0);
    const std::uint64_t failures = room.renderFailures();
    const Output out = renderImpulse(room, 1, 0, 2048);
    EXPECT_EQ(out.energy(), 0.0);
    EXPECT_EQ(room.renderFailures(), failures + 4);
    EXPECT_TRUE(room.reprepareProcessingHistory());
}

// A re-preparation starts a fresh context: the tail of earlier input is gone
// and a block of silence leads again.
TEST(RoomRenderer, ReprepareDropsTheProcessingHistory) {
    RoomRenderer room;
    ASSERT_TRUE(room.configure(kRate, {{0, 0, 0, false}}, hrtf48(), RoomParams{}, false));
    renderImpulse(room, 1, 0, 1024);
    const std::uint64_t rebuilds = room.bankRebuilds();
    ASSERT_TRUE(room.reprepareProcessingHistory());
    // A re-preparation counts as one bank rebuild.
    EXPECT_EQ(room.bankRebuilds(), rebuilds + 1);
    std::vector<std::vector<float>> silence(1, std::vector<float>(8192, 0.0f));
    // 8,192 frames of silence right after an impulse must carry no energy, so no reverb tail or
    // delayed input survives.
    EXPECT_EQ(renderPlanar(room, silence, 512).energy(), 0.0);
}

// Rooms that would need more than 64 partitions cannot be made: at 384 kHz
// the early-reflection window and the HRIRs need 69.
TEST(RoomRenderer, AVeryHighRateLeavesTheRoomUnavailable) {
    RoomRenderer room;
    // Refused because the room would need more partitions than the convolver allows; status and
    // timing stay empty.
    EXPECT_FALSE(room.configure(384000, {{0, 0, 0, false}}, defaultHRTF(384000), RoomParams{}, false));
    EXPECT_FALSE(room.status().configured);
    EXPECT_FALSE(room.preparedTiming());
}

// Values from outside are made safe before they reach the synthesis and the
// per-block gains: the room renders finite audio and stores the safe record.
TEST(RoomRenderer, SanitisesRoomParameters) {
    struct Case {
        const char* what;
        void (*edit)(RoomParams&);
        bool (*check)(const RoomParams&);
    };
    // Expected stored values: NaN width becomes 6, negative sizes become 2, distance is capped at
    // 50, damping is clamped to 0..1, an infinite master becomes 0 and a -infinite ambience
    // becomes -12. A NaN yaw becomes 0 and a roll of 400 is stored as 40, and an EQ band with a
    // NaN gain is disabled with its gain set to 0.
    const Case cases[] = {
        {"NaN width", [](RoomParams& p) { p.roomWidthM = std::nanf(""); }, [](const RoomParams& p) { return p.roomWidthM == 6.0f; }},
        {"negative sizes", [](RoomParams& p) { p.roomWidthM = -4; p.roomDepthM = -5; },
         [](const RoomParams& p) { return p.roomWidthM == 2.0f && p.roomDepthM == 2.0f; }},
        {"huge distance", [](RoomParams& p) { p.listeningDistanceM = 1e9f; }, [](const RoomParams& p) { return p.listeningDistanceM == 50.0f; }},
        {"damping above 1", [](RoomParams& p) { p.dampingLow = -3; p.dampingHigh = 7; },
         [](const RoomParams& p) { return p.dampingLow == 0.0f && p.dampingHigh == 1.0f; }},
        {"infinite levels", [](RoomParams& p) { p.masterLevelDB = std::numeric_limits<float>::infinity(); p.ambienceDB = -std::numeric_limits<float>::infinity(); },
         [](const RoomParams& p) { return p.masterLevelDB == 0.0f && p.ambienceDB == -12.0f; }},
        {"NaN angles", [](RoomParams& p) { p.headYawDeg = std::nanf(""); p.headRollDeg = 400; },
         [](const RoomParams& p) { return p.headYawDeg == 0.0f && std::abs(p.headRollDeg - 40.0f) < 1e-5f; }},
        {"NaN EQ band", [](RoomParams& p) { p.headphoneEQEnabled = true; p.headphoneEQ = {RoomEQBand{true, 0, 1000, std::nanf(""), 1}}; },
         [](const RoomParams& p) { return !p.headphoneEQ[0].enabled && p.headphoneEQ[0].gainDB == 0.0f; }},
    };
    std::vector<std::vector<float>> noise(1, std::vector<float>(4096));
    // Deterministic values in [-1, 0.99]: for n = 1, 7,919 mod 200 is 119, which gives 0.19.
    for (std::size_t n = 0; n < noise[0].size(); ++n) noise[0][n] = static_cast<float>((n * 7919) % 200) / 100.0f - 1.0f;
    for (const Case& c : cases) {
        RoomParams p;
        c.edit(p);
        RoomRenderer room;
        ASSERT_TRUE(room.configure(kRate, {{30, 10, 0, false}}, hrtf48(), p, false)) << c.what;
        EXPECT_TRUE(c.check(room.params())) << c.what;
        const Output out = renderPlanar(room, noise, 512);
        bool finite = true;
        for (std::size_t n = 0; n < out.l.size(); ++n) finite = finite && std::isfinite(out.l[n]) && std::isfinite(out.r[n]);
        EXPECT_TRUE(finite) << c.what;
        EXPECT_GT(out.energy(), 0.0) << c.what;
        // Passing the raw record again through setParams must store the same sanitised values as
        // configure did.
        ASSERT_TRUE(room.setParams(p)) << c.what;
        EXPECT_TRUE(c.check(room.params())) << c.what;
    }
}

// One bad input sample must not poison the reverb's feedback for good.
TEST(RoomRenderer, NonFiniteInputIsTreatedAsSilence) {
    RoomRenderer room;
    ASSERT_TRUE(room.configure(kRate, {{0, 0, 0, false}}, hrtf48(), RoomParams{}, false));
    std::vector<std::vector<float>> input(1, std::vector<float>(8192, 0.0f));
    // A NaN and an infinity early, then a unit impulse at 4,000. Finite output with energy shows
    // that the later impulse is still heard after the bad samples.
    input[0][100] = std::nanf("");
    input[0][101] = std::numeric_limits<float>::infinity();
    input[0][4000] = 1.0f;
    const Output out = renderPlanar(room, input, 256);
    bool finite = true;
    for (std::size_t n = 0; n < out.l.size(); ++n) finite = finite && std::isfinite(out.l[n]) && std::isfinite(out.r[n]);
    EXPECT_TRUE(finite);
    EXPECT_GT(out.energy(), 0.0);
}

// Control code reconfigures, changes parameters and resets while the audio
// thread renders without pause: nothing the audio thread uses is freed under
// it (checked by the sanitizer builds), it never touches the heap, and its
// output stays finite.
TEST(RoomRenderer, ControlChangesRaceRenderingSafely) {
    // Calls of 300 frames, which do not divide the 512-frame block, so that control changes land
    // mid-block.
    const auto set = hrtf48();
    RoomRenderer room;
    const std::vector<RoomSpeaker> speakers{{30, 0, 0, false}, {-30, 0, 1, false}, {0, 0, 2, true}};
    ASSERT_TRUE(room.configure(kRate, speakers, set, RoomParams{}, false));
    std::atomic<bool> stop{false};
    std::atomic<int> nonFinite{0};
    std::atomic<long> calls{0};
    // Clears violations counted earlier, so the check at the end sees only this thread's.
    platform::allocation_guard::takeViolations();
    std::thread audio([&] {
        std::vector<float> in(300, 0.25f), l(300), r(300);
        const float* planes[3] = {in.data(), in.data(), in.data()};
        platform::RealtimeScope realtime;
        while (!stop.load()) {
            room.render(planes, 3, 300, l.data(), r.data());
            for (std::size_t n = 0; n < l.size(); ++n) {
                if (!std::isfinite(l[n]) || !std::isfinite(r[n])) nonFinite.fetch_add(1);
            }
            calls.fetch_add(1);
        }
    });
    for (int i = 0; i < 30; ++i) {
        RoomParams p;
        p.headYawDeg = static_cast<float>(i * 7);
        p.masterLevelDB = -static_cast<float>(i % 5);
        // Cycles through reset, configure, setParams, setHeadPose and re-preparation, six times
        // each.
        switch (i % 5) {
            case 0: room.reset(); break;
            case 1: room.configure(kRate, speakers, set, p, i % 2 == 0); break;
            case 2: room.setParams(p); break;
            case 3: room.setHeadPose(static_cast<float>(-i), 3, 0); break;
            default: room.reprepareProcessingHistory(); break;
        }
        // Waits for two more render calls after each change, so that every state is actually
        // rendered before the next change.
        const long seen = calls.load();
        while (calls.load() < seen + 2) std::this_thread::yield();
    }
    stop = true;
    audio.join();
    EXPECT_EQ(nonFinite.load(), 0);
    EXPECT_EQ(platform::allocation_guard::takeViolations(), 0u);
    // Configures, parameter changes, pose changes and re-preparations together must have rebuilt
    // the bank more than 10 times.
    EXPECT_GT(room.bankRebuilds(), 10u);
}

}  // namespace
