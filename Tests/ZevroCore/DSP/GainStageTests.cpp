/*
 * Tests GainStage's gain law and its read-back methods. The law covers volume, DIM, CUT,
 * per-channel mute, solo, trim and phase, cue domains 1 to 4, stereo fold pairs and talkback. Each
 * case builds a fresh stage, calls setters in the order shown, and reads the result through
 * copyGains, copyMasterGain or the snapshot methods. Most gains are compared with exact float
 * equality against decibelsToGain, so the stage must convert dB the same way. The render-side
 * copies are also checked for heap operations.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "Support/RealtimeAssertions.h"
#include "ZevroCore/DSP/GainStage.h"

using namespace zevro;
using testing_support::heapOperationsInRealtime;

namespace {

using Gains = std::array<float, GainStage::maxChannels>;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Prefilling with −99 makes any slot that copyGains failed to write stand out against every real
// gain.
Gains gainsOf(GainStage& stage) {
    Gains gains;
    gains.fill(-99.0f);
    stage.copyGains(gains.data(), GainStage::maxChannels);
    return gains;
}

// The conversion is done in double and rounded once to float. Exact comparisons elsewhere depend
// on the stage producing this same value.
float decibelsToGain(double db) { return static_cast<float>(std::pow(10.0, db / 20.0)); }

TEST(GainStage, FreshStagePassesEveryChannelAtUnity) {
    GainStage stage;
    for (float g : gainsOf(stage)) EXPECT_EQ(g, 1.0f);
    EXPECT_FALSE(stage.soloActive());
    EXPECT_FALSE(stage.monoEnabledSnapshot());
    EXPECT_EQ(stage.dimDBSnapshot(), -20.0f);
    EXPECT_EQ(stage.talkbackLevelDBSnapshot(), -12.0f);
    EXPECT_FLOAT_EQ(stage.talkbackLinearGainSnapshot(), decibelsToGain(-12.0));
    float master = 0.0f;
    stage.copyMasterGain(&master, 1);
    EXPECT_EQ(master, 1.0f);
    // All four cue domains start muted.
    for (std::int64_t domain = 1; domain <= 4; ++domain) EXPECT_TRUE(stage.cueMutedSnapshot(domain));
    // The default fold is mode 0 on channels 0 and 1.
    EXPECT_EQ(stage.stereoFoldSnapshot(), (GainStage::FoldPair{0, 0, 1}));
}

TEST(GainStage, VolumeIsExactAtEveryHalfDecibelAndTouchesOnlyTheMainDomain) {
    GainStage stage;
    // Channels 0–9 main, 10–11 cue A, everything after silent.
    std::vector<std::int64_t> domains(10, 0);
    // The list holds 13 entries: main for 0 to 9, cue A for 10 and 11, and −1 (silent) for 12.
    // Channels 13 to 63 lie past the list and must be silent too.
    domains.insert(domains.end(), {1, 1, -1});
    stage.setGainDomains(domains);
    stage.setCueMuted(1, false);
    stage.setCueVolumeDB(1, -6.0f);
    const float cue = decibelsToGain(-6.0);
    // There are 145 steps, from −72 dB to 0 dB in 0.5 dB increments, each checked for exact
    // equality.
    for (int step = 0; step <= 144; ++step) {
        const float db = -72.0f + 0.5f * static_cast<float>(step);
        stage.setVolumeDB(db);
        const Gains gains = gainsOf(stage);
        for (int c = 0; c < 10; ++c) EXPECT_EQ(gains[c], decibelsToGain(db)) << db;
        EXPECT_EQ(gains[10], cue) << db;
        EXPECT_EQ(gains[11], cue) << db;
        // Every channel from 12 to 63 must be exactly 0, covering both the −1 entry and the
        // entries past the list.
        for (int c = 12; c < 64; ++c) ASSERT_EQ(gains[c], 0.0f) << db;
    }
}

TEST(GainStage, VolumeAndDimClampTheirInput) {
    struct Row {
        float volumeIn;
        float dimIn;
        double gainDB;   // volume + dim with DIM on
        float storedDim;
    };
    // The rows show volume clamped to [−72, 0] with NaN going to −72, and DIM clamped to [−60, 0]
    // with NaN going to −60. With DIM on, the dB values add: −10 volume with −6 DIM gives −16 dB.
    const Row rows[] = {
        {+6.0f, -20.0f, -20.0, -20.0f},  // no boost
        {-90.0f, 0.0f, -72.0, 0.0f},     // floor, never silence
        {kNaN, 0.0f, -72.0, 0.0f},
        {-10.0f, -6.0f, -16.0, -6.0f},
        {-10.0f, -10.0f, -20.0, -10.0f},
        {-10.0f, -12.0f, -22.0, -12.0f},
        {-10.0f, -20.0f, -30.0, -20.0f},  // DIM stacks on the volume
        {-10.0f, -30.0f, -40.0, -30.0f},
        {0.0f, -80.0f, -60.0, -60.0f},
        {0.0f, +3.0f, 0.0, 0.0f},
        {0.0f, kNaN, -60.0, -60.0f},
    };
    for (const Row& row : rows) {
        GainStage stage;
        stage.setVolumeDB(row.volumeIn);
        stage.setDimDB(row.dimIn);
        stage.setDimmed(true);
        EXPECT_EQ(stage.dimDBSnapshot(), row.storedDim) << row.volumeIn << " " << row.dimIn;
        // The tolerance is relative (1e-6 of the expected gain), plus a tiny absolute term for the
        // quietest rows.
        EXPECT_NEAR(gainsOf(stage)[0], decibelsToGain(row.gainDB), 1e-6f * decibelsToGain(row.gainDB) + 1e-9f)
            << row.volumeIn << " " << row.dimIn;
        float master = 0.0f;
        stage.copyMasterGain(&master, 1);
        // A fresh stage has no trims or domains set, so the master gain must equal channel 0's
        // gain.
        EXPECT_EQ(master, gainsOf(stage)[0]);
        stage.setDimmed(false);
        // With DIM off, only the clamped volume remains, which is the row's gain minus the stored
        // DIM.
        EXPECT_NEAR(gainsOf(stage)[0], decibelsToGain(row.gainDB - row.storedDim), 1e-5);
    }
    // At full volume every DIM step is the exact gain.
    for (float dim : {-6.0f, -10.0f, -12.0f, -20.0f, -30.0f}) {
        GainStage stage;
        stage.setDimDB(dim);
        stage.setDimmed(true);
        // At 0 dB volume the DIM step alone sets the gain, so equality is exact.
        EXPECT_EQ(gainsOf(stage)[0], decibelsToGain(dim)) << dim;
    }
}

struct LawCase {
    const char* name;
    std::function<void(GainStage&)> setUp;
    // Each listed channel is checked for its value and its sign bit. Channels not listed are not
    // checked.
    std::vector<std::pair<int, float>> expected;  // channel, exact gain
};

TEST(GainStage, CutSoloMuteAndDomainsInteractAsTheLawSays) {
    const float cueB = decibelsToGain(-12.0);
    // Channels 0–3 main, 4–5 cue A (unmuted, 0 dB), 6–7 cue B (unmuted, −12 dB).
    const auto routed = [](GainStage& s) {
        s.setGainDomains(std::vector<std::int64_t>{0, 0, 0, 0, 1, 1, 2, 2});
        s.setCueMuted(1, false);
        s.setCueMuted(2, false);
        s.setCueVolumeDB(2, -12.0f);
    };
    // Solo works inside each domain: soloing a main channel silences the other main channels but
    // no cue, and soloing a cue channel silences only its own cue. Solo overrides a per-channel
    // mute but not CUT.
    const std::vector<LawCase> cases = {
        {"CUT zeroes main only", [&](GainStage& s) { routed(s); s.setMuted(true); },
         {{0, 0.0f}, {3, 0.0f}, {4, 1.0f}, {6, cueB}}},
        {"inverted channel under CUT is +0", [&](GainStage& s) { routed(s); s.setPhaseInverted(1, true); s.setMuted(true); },
         {{1, 0.0f}}},
        {"inverted channel plays negated", [&](GainStage& s) { routed(s); s.setPhaseInverted(1, true); },
         {{1, -1.0f}, {0, 1.0f}}},
        {"solo acts inside its domain", [&](GainStage& s) { routed(s); s.setOutputSoloed(2, true); },
         {{0, 0.0f}, {1, 0.0f}, {2, 1.0f}, {3, 0.0f}, {4, 1.0f}, {5, 1.0f}, {6, cueB}}},
        {"solo cannot lift CUT", [&](GainStage& s) { routed(s); s.setOutputSoloed(2, true); s.setMuted(true); },
         {{2, 0.0f}, {4, 1.0f}}},
        {"muted and soloed plays", [&](GainStage& s) { routed(s); s.setOutputMuted(2, true); s.setOutputSoloed(2, true); s.setChannelGain(2, 0.5f); },
         {{2, 0.5f}, {0, 0.0f}}},
        {"mute without solo", [&](GainStage& s) { routed(s); s.setOutputMuted(3, true); },
         {{3, 0.0f}, {2, 1.0f}}},
        {"cue solo leaves main alone", [&](GainStage& s) { routed(s); s.setOutputSoloed(7, true); },
         {{6, 0.0f}, {7, cueB}, {0, 1.0f}, {4, 1.0f}}},
        {"muted cue domain", [&](GainStage& s) { routed(s); s.setCueMuted(1, true); },
         {{4, 0.0f}, {5, 0.0f}, {0, 1.0f}}},
        {"volume and DIM never reach cues", [&](GainStage& s) { routed(s); s.setVolumeDB(-40.0f); s.setDimmed(true); },
         {{4, 1.0f}, {6, cueB}}},
        {"trim scales the base", [&](GainStage& s) { routed(s); s.setVolumeDB(-6.0f); s.setChannelGain(0, 2.0f); },
         {{0, 2.0f * decibelsToGain(-6.0f)}}},
        {"clearAllSolo", [&](GainStage& s) { routed(s); s.setOutputSoloed(2, true); s.clearAllSolo(); },
         {{0, 1.0f}, {2, 1.0f}}},
        {"short domain list silences the rest", [&](GainStage& s) { routed(s); },
         {{8, 0.0f}, {63, 0.0f}}},
        {"out-of-range domains are silent", [](GainStage& s) { s.setGainDomains(std::vector<std::int64_t>{0, 5, -2, 0}); },
         {{0, 1.0f}, {1, 0.0f}, {2, 0.0f}, {3, 1.0f}}},
        {"channels outside 0…63 are ignored", [](GainStage& s) {
             // Indices 64 and −1 are out of range, so every setter call here must leave all gains
             // at unity.
             s.setOutputMuted(64, true); s.setOutputSoloed(-1, true); s.setChannelGain(64, 0.0f); s.setPhaseInverted(-1, true); },
         {{0, 1.0f}, {63, 1.0f}}},
        {"non-finite trims are ignored", [](GainStage& s) {
             // A non-finite trim keeps the previous value: channel 0 stays at 0.5, and channels 1
             // and 2 stay at 1.
             s.setChannelGain(0, 0.5f); s.setChannelGain(0, kNaN); s.setChannelGain(1, kInf); s.setChannelGain(2, -kInf); },
         {{0, 0.5f}, {1, 1.0f}, {2, 1.0f}}},
        {"cue volume ignores bad input", [&](GainStage& s) {
             // Infinite or NaN levels leave cue B at −12 dB, and domains 0 and 5 are not cues, so
             // they change nothing.
             routed(s); s.setCueVolumeDB(2, kInf); s.setCueVolumeDB(2, kNaN); s.setCueVolumeDB(0, -6.0f); s.setCueVolumeDB(5, -6.0f); },
         {{6, cueB}, {0, 1.0f}}},
        {"cue volume clamps to −72", [&](GainStage& s) { routed(s); s.setCueVolumeDB(2, -100.0f); },
         {{6, decibelsToGain(-72.0)}}},
    };
    for (const LawCase& c : cases) {
        GainStage stage;
        c.setUp(stage);
        const Gains gains = gainsOf(stage);
        for (const auto& [channel, expected] : c.expected) {
            EXPECT_EQ(gains[channel], expected) << c.name << " channel " << channel;
            // The sign check separates +0 from −0, so an inverted channel under CUT must come out
            // as +0.
            EXPECT_EQ(std::signbit(gains[channel]), std::signbit(expected)) << c.name << " channel " << channel;
        }
    }
}

TEST(GainStage, ChangingDomainsMutesTouchedCuesAndClearsSolo) {
    GainStage stage;
    stage.setGainDomains(std::vector<std::int64_t>{0, 1, 2, 3});
    for (std::int64_t d = 1; d <= 4; ++d) stage.setCueMuted(d, false);
    stage.setOutputSoloed(1, true);
    stage.setOutputSoloed(3, true);
    // Channel 1 moves from cue A to cue B; channel 3 stays in cue C.
    stage.setGainDomains(std::vector<std::int64_t>{0, 2, 2, 3});
    EXPECT_TRUE(stage.cueMutedSnapshot(1));
    EXPECT_TRUE(stage.cueMutedSnapshot(2));
    EXPECT_FALSE(stage.cueMutedSnapshot(3));
    EXPECT_FALSE(stage.cueMutedSnapshot(4));
    const std::vector<bool> soloed = stage.outputSoloedSnapshot(4);
    // Only the moved channel loses its solo. Channel 3's solo survives, so soloActive stays true.
    EXPECT_EQ(soloed, (std::vector<bool>{false, false, false, true}));
    EXPECT_TRUE(stage.soloActive());
    const auto domains = stage.gainDomainsSnapshot();
    EXPECT_EQ(domains[1], 2);
    // Index 4 lies past the four-entry list and reads back as −1.
    EXPECT_EQ(domains[4], -1);
    // Indices 0 and 5 are not cue domains, and both read back as muted.
    EXPECT_TRUE(stage.cueMutedSnapshot(0));
    EXPECT_TRUE(stage.cueMutedSnapshot(5));
}

TEST(GainStage, CopiesRespectTheirCounts) {
    GainStage stage;
    stage.setVolumeDB(-6.0f);
    struct Row {
        std::int64_t count;
        std::size_t written;
    };
    // A count of zero or below writes nothing, and counts above 64 stop at 64. The snapshot sizes
    // follow the same rule.
    for (const Row row : {Row{0, 0}, Row{-4, 0}, Row{3, 3}, Row{100, 64}}) {
        std::vector<float> gains(70, -5.0f);
        std::vector<float> master(70, -5.0f);
        stage.copyGains(gains.data(), row.count);
        stage.copyMasterGain(master.data(), row.count);
        for (std::size_t i = 0; i < gains.size(); ++i) {
            const float expected = i < row.written ? decibelsToGain(-6.0) : -5.0f;
            EXPECT_FLOAT_EQ(gains[i], expected) << row.count << " " << i;
            EXPECT_FLOAT_EQ(master[i], expected) << row.count << " " << i;
        }
        EXPECT_EQ(stage.snapshot(row.count).values.size(), row.written);
        EXPECT_EQ(stage.outputMutedSnapshot(row.count).size(), row.written);
        EXPECT_EQ(stage.phaseInvertedSnapshot(row.count).size(), row.written);
    }
    std::array<std::uint8_t, 25> modes;
    std::array<std::int64_t, 25> lefts;
    std::array<std::int64_t, 25> rights;
    modes.fill(7);
    lefts.fill(-9);
    rights.fill(-9);
    // A negative count leaves the arrays untouched.
    stage.copyStereoFoldPairs(modes.data(), lefts.data(), rights.data(), -1);
    EXPECT_EQ(modes[0], 7);
    // The fold table holds 20 pairs. Index 19 holds the default pair, and index 20 is left as
    // prefilled.
    stage.copyStereoFoldPairs(modes.data(), lefts.data(), rights.data(), 25);
    EXPECT_EQ(modes[19], 0);
    EXPECT_EQ(rights[19], 1);
    EXPECT_EQ(modes[20], 7);
    EXPECT_EQ(stage.stereoFoldPairsSnapshot(25).size(), 20u);
}

TEST(GainStage, FoldTableKeepsOnlyValidPairs) {
    using Pair = GainStage::FoldPair;
    GainStage stage;
    const std::vector<Pair> pairs = {
        {1, 0, 1},    // mono
        {9, 2, 3},    // mode out of range
        {2, 4, 64},   // channel out of range
        {3, 5, 5},    // same channel twice
        {3, 6, 7},    // sides
    };
    stage.setStereoFoldPairs(pairs);
    // Each rejected entry becomes the default {0, 0, 1}, and so does index 5, which lies past the
    // given list.
    const std::vector<Pair> expected = {{1, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {3, 6, 7}, {0, 0, 1}};
    EXPECT_EQ(stage.stereoFoldPairsSnapshot(6), expected);
    // Entry 0 has mode 1, and storing it turns mono on.
    EXPECT_TRUE(stage.monoEnabledSnapshot());

    // The main fold follows the mono flag, switching between {0, 0, 1} and {1, 0, 1}. Entry 4 is
    // not affected.
    stage.setMonoEnabled(false);
    EXPECT_EQ(stage.stereoFoldSnapshot(), (Pair{0, 0, 1}));
    EXPECT_EQ(stage.stereoFoldPairSnapshot(4), (Pair{3, 6, 7}));
    stage.setMonoEnabled(true);
    EXPECT_EQ(stage.stereoFoldSnapshot(), (Pair{1, 0, 1}));
    EXPECT_EQ(stage.stereoFoldPairSnapshot(4), (Pair{3, 6, 7}));

    // With 25, mono stays on. With 3, entry 4 (mode 3) drops to mode 0 but keeps its channels 6
    // and 7. With −5, mono turns off.
    stage.clearStereoFoldPairs(25);
    EXPECT_TRUE(stage.monoEnabledSnapshot());
    stage.clearStereoFoldPairs(3);
    EXPECT_EQ(stage.stereoFoldPairSnapshot(4), (Pair{0, 6, 7}));
    EXPECT_TRUE(stage.monoEnabledSnapshot());
    stage.clearStereoFoldPairs(-5);
    EXPECT_FALSE(stage.monoEnabledSnapshot());

    // The single-pair setter stores the mode unchecked but refuses bad channels.
    stage.setStereoFoldPair(2, 9, 10, 11);
    // Using the same channel twice is refused, so the slot keeps its default pair.
    stage.setStereoFoldPair(3, 1, 10, 10);
    // Slot 20 is outside the 20-entry table, so the call is ignored.
    stage.setStereoFoldPair(20, 1, 10, 11);
    EXPECT_EQ(stage.stereoFoldPairSnapshot(2), (Pair{9, 10, 11}));
    EXPECT_EQ(stage.stereoFoldPairSnapshot(3), (Pair{0, 0, 1}));
    EXPECT_EQ(stage.stereoFoldPairSnapshot(20), (Pair{0, 0, 1}));
    // Setting the main fold with mode 1 also turns mono on.
    stage.setStereoFold(1, 2, 3);
    EXPECT_EQ(stage.stereoFoldSnapshot(), (Pair{1, 2, 3}));
    EXPECT_TRUE(stage.monoEnabledSnapshot());
    // Fold changes never enter the gain vector.
    for (float g : gainsOf(stage)) EXPECT_EQ(g, 1.0f);
}

TEST(GainStage, TalkbackLevelClampsAndConverts) {
    struct Row {
        float in;
        float stored;
    };
    // The talkback level is clamped to [−60, 0] dB with NaN going to −60, and the linear gain is
    // derived from the stored dB value.
    for (const Row row : {Row{-6.0f, -6.0f}, Row{-80.0f, -60.0f}, Row{5.0f, 0.0f}, Row{kNaN, -60.0f}}) {
        GainStage stage;
        stage.setTalkbackLevelDB(row.in);
        EXPECT_EQ(stage.talkbackLevelDBSnapshot(), row.stored);
        EXPECT_FLOAT_EQ(stage.talkbackLinearGainSnapshot(), decibelsToGain(row.stored));
    }
    GainStage stage;
    stage.setTalkbackEnabled(true);
    EXPECT_TRUE(stage.talkbackEnabledSnapshot());
}

TEST(GainStage, RenderSideCopiesNeverAllocate) {
    GainStage stage;
    float gains[64];
    float master[64];
    std::uint8_t modes[20];
    std::int64_t lefts[20];
    std::int64_t rights[20];
    // Everything inside the lambda is the render-side read path, and it must perform no heap
    // operation.
    const auto uses = heapOperationsInRealtime([&] {
        stage.copyGains(gains, 64);
        stage.copyMasterGain(master, 64);
        stage.copyStereoFoldPairs(modes, lefts, rights, 20);
        (void)stage.stereoFoldSnapshot();
        (void)stage.talkbackEnabledSnapshot();
        (void)stage.talkbackLinearGainSnapshot();
    });
    EXPECT_EQ(uses, 0u);
}

}  // namespace
