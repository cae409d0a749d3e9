/*
 * Tests AlbumReport::build, which turns named segments of LoudnessSample into per-track reports
 * and album figures, along with its text rendering and its JSON round trip. Samples come either
 * from run, which makes flat synthetic readings 0.2 s apart, or from MeteredProgramme, which feeds
 * the same sine audio to a LoudnessMeter and to a libebur128 reference. The expectations pin
 * several rules: empty segments are dropped; blocks are counted in 100 ms steps; the album
 * loudness is gated over the whole programme when the samples allow it and is otherwise a
 * length-weighted energy mean, flagged as such. Missing figures print as an em dash and are left
 * out of the JSON.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <cstdio>
#include <string>
#include <vector>

#include <ebur128.h>
#include <nlohmann/json.hpp>

#include "Platform/Foundation/JsonAccess.h"
#include "ZevroCore/DSP/LoudnessMeter.h"
#include "ZevroMonitorApp/Loudness/AlbumReport.h"
#include "ZevroMonitorApp/Loudness/LoudnessHistory.h"

using namespace zevro;

namespace {

// Negative infinity serves as the reading of a silent, ungated signal.
constexpr float inf = std::numeric_limits<float>::infinity();
// The platform standard used in most tests: a target of -16 LUFS and a true-peak ceiling of -1
// dBTP.
const LoudnessPlatform apple{"Apple Music", -16.0, -1.0};
const LoudnessReport::TargetInfo desk{"Desk", "Rovoruv", "Stereo", "Default Output", "1-2"};
// A fixed time, so the timestamp in the rendered text is the same on every run.
const platform::SystemTime noon = platform::SystemTime(std::chrono::seconds(1788436800));

// Formats to one decimal with "%.1f", the same form the report text is compared against.
std::string loudnessText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// Builds count samples 0.2 s apart from start. Every loudness field is set to integrated and both
// peak fields to truePeak, the target is "monitor", and the last field counts from 1.
std::vector<LoudnessSample> run(double start, int count, float integrated, float truePeak) {
    std::vector<LoudnessSample> samples;
    for (int i = 0; i < count; ++i) {
        samples.push_back({start + 0.2 * i, integrated, integrated, integrated, truePeak, truePeak, "monitor", i + 1});
    }
    return samples;
}

TEST(AlbumReport, WeightsTracksByLengthAndDropsEmptySegments) {
    // A quiet lead-in at -20 and a song at -14, both 10 s long, plus a third segment with no
    // samples.
    const std::vector<AlbumReport::Segment> segments{
        {"Intro (lead-in)", run(0.0, 50, -20.0f, -2.0f)},
        {"Song", run(10.0, 50, -14.0f, -1.0f)},
        {"Last", {}},
    };
    const auto album = AlbumReport::build(segments, desk, apple, noon);
    ASSERT_TRUE(album);
    // The empty "Last" segment produces no track.
    ASSERT_EQ(album->tracks.size(), 2u);
    // 50 samples 0.2 s apart stand for 10 s, not the 9.8 s between the first and the last.
    EXPECT_EQ(album->tracks[0].report.measurements.blocks, 100);
    // Equal lengths give equal weights: the energies 10^(-20/10) = 0.01 and 10^(-14/10) ≈ 0.0398
    // average to ≈ 0.0249, and 10·log10 of that is ≈ -16.04 LUFS.
    EXPECT_NEAR(*album->albumIntegrated, 10 * std::log10((std::pow(10, -2.0) + std::pow(10, -1.4)) / 2), 1e-9);
    EXPECT_NEAR(*album->albumIntegrated, -16.04, 0.005);
    // The album true peak is the larger of -2 and -1.
    EXPECT_EQ(album->albumTruePeakMax, -1.0);
    EXPECT_FALSE(album->passed);  // the -20 LUFS lead-in is 4 LU under
    EXPECT_EQ(album->tracks[1].name, "Song");
    // A track's start time is the t of its first sample.
    EXPECT_EQ(album->tracks[1].startT, 10.0);
    // Samples carry no loudness range: none is reported rather than 0.
    EXPECT_FALSE(album->tracks[0].report.measurements.loudnessRangeLU);
    // A missing range prints as an em dash in the text.
    EXPECT_NE(AlbumReportRenderer::makeText(*album).find("  Loudness Range: \u2014 LU\n"), std::string::npos);
    // Samples 0.2 s apart are close enough to give a gated album figure rather than a mean of
    // tracks.
    EXPECT_FALSE(album->albumIntegratedIsTrackMean);
}

/// A mono sine programme fed to a real meter in 0.2 s ticks, each tick's
/// snapshot appended to a history on a scripted clock; a marker resets the
/// meter, as the bridge does. The reference meter measures the same samples.
struct MeteredProgramme {
    // At 48 kHz, one 0.2 s tick is 9600 mono frames.
    static constexpr double rate = 48'000.0;
    LoudnessMeter meter{1};
    double now = 0;
    // The lambda captures this, so every history timestamp reads the scripted now rather than the
    // wall clock.
    LoudnessHistory history{"monitor", std::nullopt, [this] { return now; }};
    // The reference runs in integrated mode, and the test checks it for null before trusting its
    // result.
    ebur128_state* reference = ebur128_init(1, static_cast<unsigned long>(rate), EBUR128_MODE_I);
    std::int64_t n = 0;

    // One channel at weight 1.
    MeteredProgramme() {
        const LoudnessMeter::ChannelWeight mono[] = {{0, 1.0f}};
        meter.setChannels(mono, rate);
    }
    ~MeteredProgramme() { ebur128_destroy(&reference); }

    // Level is in dBFS, so the amplitude is 10^(level/20): -10 gives ≈ 0.316. The tick count
    // rounds seconds/0.2, so 20 s gives 100 ticks. n carries on across calls, which keeps the
    // sine's phase continuous between tracks.
    void play(double level, double seconds) {
        const double gain = std::pow(10.0, level / 20.0);
        std::vector<float> tick(static_cast<std::size_t>(rate * 0.2));
        for (int k = 0; k < std::lround(seconds / 0.2); ++k) {
            for (float& sample : tick) sample = static_cast<float>(gain * std::sin(2.0 * 3.14159265358979323846 * 997.0 * static_cast<double>(n++) / rate));
            // The same buffer reaches both the meter and the reference.
            meter.processInterleaved(tick.data(), static_cast<std::int64_t>(tick.size()), 1);
            ebur128_add_frames_float(reference, tick.data(), tick.size());
            // The clock advances before the append, so each snapshot is stamped at the end of its
            // own tick.
            now += 0.2;
            history.append(meter.snapshot());
        }
    }
    // The marker comes before the meter reset, so the next track starts fresh while the reference
    // keeps measuring the whole programme.
    void mark(const std::string& name) {
        history.markTrack(name);
        meter.reset();
    }
    double referenceIntegrated() {
        double value = 0;
        ebur128_loudness_global(reference, &value);
        return value;
    }
};

TEST(AlbumReport, AlbumLoudnessIsGatedOverEveryTrackAsOneProgramme) {
    // 20 s loud, then 60 s 20 dB quieter: the quiet track's blocks fall under
    // the relative gate of the whole, as the reference meter measures it.
    MeteredProgramme programme;
    // The first marker precedes any audio, so samplesSinceMarker(0) holds the whole loud track.
    programme.mark("Loud");
    programme.play(-10.0, 20.0);
    programme.mark("Quiet");
    programme.play(-30.0, 60.0);
    ASSERT_NE(programme.reference, nullptr);
    const std::vector<AlbumReport::Segment> segments{{"Loud", programme.history.samplesSinceMarker(0)},
                                                     {"Quiet", programme.history.samplesSinceMarker(1)}};
    const auto album = AlbumReport::build(segments, desk, apple, noon);
    ASSERT_TRUE(album && album->albumIntegrated);
    EXPECT_FALSE(album->albumIntegratedIsTrackMean);
    // Must match the reference's gated figure over all 80 s to within 0.1 LU.
    EXPECT_NEAR(*album->albumIntegrated, programme.referenceIntegrated(), 0.1);
    // Each track weighs its whole length.
    EXPECT_EQ(album->tracks[0].report.measurements.blocks, 200);
    EXPECT_EQ(album->tracks[1].report.measurements.blocks, 600);
    const std::string text = AlbumReportRenderer::makeText(*album);
    // A gated album figure carries no "(mean of tracks)" label.
    EXPECT_NE(text.find("\nAlbum Integrated: " + loudnessText(*album->albumIntegrated) + " LUFS\n"), std::string::npos)
        << text;
}

TEST(AlbumReport, WithoutTheTracksWindowsTheAlbumFigureIsLabelledAMeanOfTracks) {
    // Samples a second apart do not hold the 400 ms windows of the programme.
    const auto sparse = [](double start, int count, float lufs) {
        std::vector<LoudnessSample> samples;
        for (int i = 0; i < count; ++i) {
            samples.push_back({start + i, lufs, lufs, lufs, -3.0f, -3.0f, "monitor", 10 * (i + 1)});
        }
        return samples;
    };
    // Worked value: (20·10^-1 + 60·10^-3) / 80 = 2.06 / 80 = 0.02575, and 10·log10 of that is ≈
    // -15.89 LUFS, weighted by track length.
    const auto album = AlbumReport::build({{"A", sparse(0, 20, -10.0f)}, {"B", sparse(20, 60, -30.0f)}}, desk, apple, noon);
    ASSERT_TRUE(album && album->albumIntegrated);
    EXPECT_TRUE(album->albumIntegratedIsTrackMean);
    // 20 samples 1 s apart stand for 20 s, which is 200 blocks.
    EXPECT_EQ(album->tracks[0].report.measurements.blocks, 200);
    EXPECT_NEAR(*album->albumIntegrated, 10 * std::log10((20 * std::pow(10, -1.0) + 60 * std::pow(10, -3.0)) / 80), 1e-9);
    const std::string text = AlbumReportRenderer::makeText(*album);
    EXPECT_NE(text.find("\nAlbum Integrated (mean of tracks): " + loudnessText(*album->albumIntegrated) + " LUFS\n"),
              std::string::npos)
        << text;
    const std::string json = album->jsonText();
    EXPECT_NE(json.find("\"albumIntegratedIsTrackMean\": true"), std::string::npos);
    // Decoding the JSON must give back a report equal to the built one.
    EXPECT_EQ(AlbumReport::fromJSON(json), *album);
    // Documents written before the label held the mean of the tracks.
    nlohmann::json older = nlohmann::json::parse(json);
    // With the key removed, decoding assumes the figure is a mean of tracks.
    older.erase("albumIntegratedIsTrackMean");
    EXPECT_TRUE(AlbumReport::fromJSON(older.dump()).albumIntegratedIsTrackMean);
}

TEST(AlbumReport, TextMatchesTheLineTablesForAOneSampleTrack) {
    // A single sample counts as one 100 ms block.
    const auto album = AlbumReport::build({{"Sting", run(5.0, 1, -16.0f, -1.5f)}}, desk, apple, noon);
    ASSERT_TRUE(album);
    EXPECT_EQ(album->tracks[0].report.measurements.blocks, 1);
    EXPECT_EQ(album->tracks[0].report.measurements.durationSeconds, 0.1);
    // With one track, the album figure is that track's own value.
    EXPECT_EQ(*album->albumIntegrated, -16.0);
    // The whole rendered text is compared exactly, so any change to labels, order or spacing
    // breaks this test.
    const std::string expected =
        "=== FENTO Rovoruv Album Batch Report ===\n"
        "App: FENTO Rovoruv " + reportAppVersion() + "\n"
        "Timestamp: 2026-09-03T12:00:00Z\n"
        "\n"
        "--- Platform Standard ---\n"
        "Platform: Apple Music\n"
        "Target Loudness: -16.0 LUFS\n"
        "Max True Peak: -1.0 dBTP\n"
        "\n"
        "Album Integrated (mean of tracks): -16.0 LUFS\n"
        "Album True Peak Max: -1.5 dBTP\n"
        "Album Result: PASS\n"
        "\n"
        "--- Tracks (1) ---\n"
        "\n"
        "Track 1: Sting\n"
        "  Duration: 0.0 s\n"
        "  Integrated: -16.0 LUFS\n"
        "  Loudness Range: \u2014 LU\n"
        "  Short-term Max: -16.0 LUFS\n"
        "  Momentary Max: -16.0 LUFS\n"
        "  True Peak: -1.5 dBTP\n"
        "  Evaluation: Result: PASS\n";
    EXPECT_EQ(AlbumReportRenderer::makeText(*album), expected);
}

TEST(AlbumReport, SilentTracksFailAndLeaveTheAlbumFiguresOut) {
    // Every reading is -inf, so neither track has a signal above the gate.
    const auto album =
        AlbumReport::build({{"A", run(0, 3, -inf, -inf)}, {"B", run(1, 2, -inf, -inf)}}, desk, apple, noon);
    ASSERT_TRUE(album);
    EXPECT_FALSE(album->passed);
    EXPECT_FALSE(album->albumIntegrated);
    EXPECT_FALSE(album->albumTruePeakMax);
    const std::string text = AlbumReportRenderer::makeText(*album);
    EXPECT_NE(text.find("Album Integrated: \u2014 LUFS\nAlbum True Peak Max: \u2014 dBTP\nAlbum Result: FAIL\n"),
              std::string::npos);
    EXPECT_NE(text.find("Track 2: B\n"), std::string::npos);
    EXPECT_NE(text.find("  Evaluation: Result: FAIL (no signal above gate)\n"), std::string::npos);
    const std::string json = album->jsonText();
    // The absent album figures are left out of the JSON, while a track's missing integrated value
    // is written as null; both forms still round-trip.
    EXPECT_EQ(json.find("albumIntegrated"), std::string::npos);
    EXPECT_EQ(json.find("albumTruePeakMax"), std::string::npos);
    EXPECT_NE(json.find("\"integratedLUFS\": null"), std::string::npos);
    EXPECT_EQ(AlbumReport::fromJSON(json), *album);
}

TEST(AlbumReport, UnmeasurableSpansAreSkippedAndNumberingClosesUp) {
    // The second sample's t is pushed to 1e300.
    auto huge = run(0, 2, -16, -2);
    huge.back().t = 1e300;  // beyond any 64-bit count of 100 ms steps
    const auto album =
        AlbumReport::build({{"Huge", huge}, {"Fine", run(0, 5, -16, -2)}}, desk, apple, noon);
    ASSERT_TRUE(album);
    // The unmeasurable track is skipped, and "Fine" becomes Track 1.
    ASSERT_EQ(album->tracks.size(), 1u);
    EXPECT_NE(AlbumReportRenderer::makeText(*album).find("Track 1: Fine\n"), std::string::npos);
    // If nothing measurable is left, or no segments are given, build returns nothing.
    EXPECT_FALSE(AlbumReport::build({{"Huge", huge}, {"Empty", {}}}, desk, apple, noon));
    EXPECT_FALSE(AlbumReport::build({}, desk, apple, noon));
}

TEST(AlbumReport, ANonFiniteFigureHasNoJsonAndFailsItsTracks) {
    const auto album =
        AlbumReport::build({{"A", run(0, 5, -16, -2)}}, desk, {"Broken", std::nan(""), -1.0}, noon);
    ASSERT_TRUE(album);
    EXPECT_FALSE(album->passed);
    EXPECT_THROW(album->jsonText(), platform::JsonShapeError);
}

TEST(AlbumReport, JsonSortsKeysAndDecodesWithDefaults) {
    // A track name with a slash checks the escaping in the JSON.
    const auto album = AlbumReport::build({{"A/B", run(0, 5, -16, -2)}}, desk, apple, noon);
    ASSERT_TRUE(album);
    const std::string json = album->jsonText();
    // The slash is written escaped as \/.
    EXPECT_NE(json.find("\"A\\/B\""), std::string::npos);
    // Keys come out in sorted order.
    EXPECT_LT(json.find("\"albumIntegrated\""), json.find("\"appName\""));
    EXPECT_LT(json.find("\"passed\""), json.find("\"platform\""));
    EXPECT_EQ(AlbumReport::fromJSON(json), *album);

    nlohmann::json sparse = nlohmann::json::parse(json);
    sparse.erase("passed");
    sparse.erase("appName");
    sparse.erase("appVersion");
    const auto decoded = AlbumReport::fromJSON(sparse.dump());
    // Missing passed, appName and appVersion decode to defaults, but a missing tracks array is an
    // error.
    EXPECT_FALSE(decoded.passed);
    EXPECT_EQ(decoded.appName, "FENTO Rovoruv");
    EXPECT_EQ(decoded.appVersion, "dev");
    sparse.erase("tracks");
    EXPECT_THROW(AlbumReport::fromJSON(sparse.dump()), platform::JsonShapeError);
}

}  // namespace
