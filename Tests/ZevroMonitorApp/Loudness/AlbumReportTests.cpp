#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/JsonAccess.h"
#include "ZevroMonitorApp/Loudness/AlbumReport.h"

using namespace zevro;

namespace {

constexpr float inf = std::numeric_limits<float>::infinity();
const LoudnessPlatform apple{"Apple Music", -16.0, -1.0};
const LoudnessReport::TargetInfo desk{"Desk", "Rovoruv", "Stereo", "Default Output", "1-2"};
const platform::SystemTime noon = platform::SystemTime(std::chrono::seconds(1788436800));

std::vector<LoudnessSample> run(double start, int count, float integrated, float truePeak) {
    std::vector<LoudnessSample> samples;
    for (int i = 0; i < count; ++i) {
        samples.push_back({start + 0.2 * i, integrated, integrated, integrated, truePeak, truePeak, "monitor", i + 1});
    }
    return samples;
}

TEST(AlbumReport, WeightsTracksByLengthAndDropsEmptySegments) {
    const std::vector<AlbumReport::Segment> segments{
        {"Intro (lead-in)", run(0.0, 50, -20.0f, -2.0f)},
        {"Song", run(10.0, 50, -14.0f, -1.0f)},
        {"Last", {}},
    };
    const auto album = AlbumReport::build(segments, desk, apple, noon);
    ASSERT_TRUE(album);
    ASSERT_EQ(album->tracks.size(), 2u);
    EXPECT_EQ(album->tracks[0].report.measurements.blocks, 98);  // 9.8 s in 100 ms steps
    EXPECT_NEAR(*album->albumIntegrated, 10 * std::log10((std::pow(10, -2.0) + std::pow(10, -1.4)) / 2), 1e-9);
    EXPECT_NEAR(*album->albumIntegrated, -16.04, 0.005);
    EXPECT_EQ(album->albumTruePeakMax, -1.0);
    EXPECT_FALSE(album->passed);  // the -20 LUFS lead-in is 4 LU under
    EXPECT_EQ(album->tracks[1].name, "Song");
    EXPECT_EQ(album->tracks[1].startT, 10.0);
    EXPECT_EQ(album->tracks[0].report.measurements.loudnessRangeLU, 0.0);
}

TEST(AlbumReport, TextMatchesTheLineTablesForAOneSampleTrack) {
    const auto album = AlbumReport::build({{"Sting", run(5.0, 1, -16.0f, -1.5f)}}, desk, apple, noon);
    ASSERT_TRUE(album);
    EXPECT_EQ(album->tracks[0].report.measurements.blocks, 1);
    EXPECT_EQ(album->tracks[0].report.measurements.durationSeconds, 0.1);
    EXPECT_EQ(*album->albumIntegrated, -16.0);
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
        "Album Integrated: -16.0 LUFS\n"
        "Album True Peak Max: -1.5 dBTP\n"
        "Album Result: PASS\n"
        "\n"
        "--- Tracks (1) ---\n"
        "\n"
        "Track 1: Sting\n"
        "  Duration: 0.0 s\n"
        "  Integrated: -16.0 LUFS\n"
        "  Loudness Range: 0.0 LU\n"
        "  Short-term Max: -16.0 LUFS\n"
        "  Momentary Max: -16.0 LUFS\n"
        "  True Peak: -1.5 dBTP\n"
        "  Evaluation: Result: PASS\n";
    EXPECT_EQ(AlbumReportRenderer::makeText(*album), expected);
}

TEST(AlbumReport, SilentTracksFailAndLeaveTheAlbumFiguresOut) {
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
    EXPECT_EQ(json.find("albumIntegrated"), std::string::npos);
    EXPECT_EQ(json.find("albumTruePeakMax"), std::string::npos);
    EXPECT_NE(json.find("\"integratedLUFS\": null"), std::string::npos);
    EXPECT_EQ(AlbumReport::fromJSON(json), *album);
}

TEST(AlbumReport, UnmeasurableSpansAreSkippedAndNumberingClosesUp) {
    auto huge = run(0, 2, -16, -2);
    huge.back().t = 1e300;  // beyond any 64-bit count of 100 ms steps
    const auto album =
        AlbumReport::build({{"Huge", huge}, {"Fine", run(0, 5, -16, -2)}}, desk, apple, noon);
    ASSERT_TRUE(album);
    ASSERT_EQ(album->tracks.size(), 1u);
    EXPECT_NE(AlbumReportRenderer::makeText(*album).find("Track 1: Fine\n"), std::string::npos);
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
    const auto album = AlbumReport::build({{"A/B", run(0, 5, -16, -2)}}, desk, apple, noon);
    ASSERT_TRUE(album);
    const std::string json = album->jsonText();
    EXPECT_NE(json.find("\"A\\/B\""), std::string::npos);
    EXPECT_LT(json.find("\"albumIntegrated\""), json.find("\"appName\""));
    EXPECT_LT(json.find("\"passed\""), json.find("\"platform\""));
    EXPECT_EQ(AlbumReport::fromJSON(json), *album);

    nlohmann::json sparse = nlohmann::json::parse(json);
    sparse.erase("passed");
    sparse.erase("appName");
    sparse.erase("appVersion");
    const auto decoded = AlbumReport::fromJSON(sparse.dump());
    EXPECT_FALSE(decoded.passed);
    EXPECT_EQ(decoded.appName, "FENTO Rovoruv");
    EXPECT_EQ(decoded.appVersion, "dev");
    sparse.erase("tracks");
    EXPECT_THROW(AlbumReport::fromJSON(sparse.dump()), platform::JsonShapeError);
}

}  // namespace
