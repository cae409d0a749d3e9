/*
 * Tests LoudnessReport, which turns target info, a LoudnessSnapshot, a platform and a time into a
 * report: makeReport returns the report object and make returns its rendered text and JSON, both
 * empty when the snapshot has no blocks or holds content that cannot be rendered. Cases cover the
 * pass/fail summary against the platform's target and true-peak ceiling, the exact text layout,
 * JSON formatting and its round trip through fromJSON, programmes longer than the meter keeps, and
 * decoding of sparse or broken documents.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/JsonAccess.h"
#include "ZevroCore/DSP/LoudnessMeter.h"
#include "ZevroMonitorApp/Loudness/LoudnessReport.h"

using namespace zevro;

namespace {

constexpr float inf = std::numeric_limits<float>::infinity();
const LoudnessPlatform ebu{"EBU R128", -23.0, -1.0};
// The second field shows in parentheses after the name in the text; the others fill Layout, Device
// and Channels.
const LoudnessReport::TargetInfo stage{"Stage A/B", "Source", "5.1", "Desk", "1-6"};
// 2026-09-03T12:00:00Z
const platform::SystemTime noon = platform::SystemTime(std::chrono::seconds(1788436800));

// Each block counts 0.1 s, so the default 600 blocks print as a 60.0 s duration.
LoudnessSnapshot snapshotWith(float integrated, float truePeak, std::int64_t blocks = 600) {
    LoudnessSnapshot s;
    s.integrated = integrated;
    s.truePeakDBTP = truePeak;
    s.range = 5.5f;
    s.shortTermMax = -20.0f;
    s.momentaryMax = -18.5f;
    s.samplePeakDBFS = -3.0f;
    s.momentary = -30.0f;
    s.shortTerm = -31.0f;
    s.blocks = blocks;
    return s;
}

TEST(LoudnessReport, NoBlocksNoReport) {
    // A snapshot without blocks gives neither a rendered report nor a report object.
    EXPECT_FALSE(LoudnessReport::make(stage, snapshotWith(-23, -2, 0), ebu, noon));
    EXPECT_FALSE(LoudnessReport::makeReport(stage, snapshotWith(-23, -2, 0), ebu, noon));
}

TEST(LoudnessReport, SummaryFollowsTheThresholds) {
    struct Case {
        float integrated;
        float truePeak;
        const char* summary;
    };
    // -22 is exactly 1.0 LU over and passes, while -21.96 is 1.04 over and fails though it prints
    // as +1.0; a true peak equal to the -1.0 ceiling passes, and a report failing both ways lists
    // integrated then true peak.
    const Case cases[] = {
        {-23.0f, -2.0f, "Result: PASS"},
        {-22.0f, -1.0f, "Result: PASS"},  // exactly 1.0 LU over, peak at the ceiling
        {-21.96f, -2.0f, "Result: FAIL (Integrated +1.0 LU over)"},
        {-27.0f, -2.0f, "Result: FAIL (Integrated 4.0 LU under)"},
        {-inf, -inf, "Result: FAIL (no signal above gate)"},
        {-23.0f, -0.5f, "Result: FAIL (True Peak +0.5 dB over)"},
        {-30.0f, 0.0f, "Result: FAIL (Integrated 7.0 LU under, True Peak +1.0 dB over)"},
    };
    for (const Case& c : cases) {
        const auto report = LoudnessReport::makeReport(stage, snapshotWith(c.integrated, c.truePeak), ebu, noon);
        ASSERT_TRUE(report);
        EXPECT_EQ(report->evaluation.summary, c.summary) << c.integrated;
        // passed is true exactly when the summary is the PASS line.
        EXPECT_EQ(report->evaluation.passed, std::string(c.summary) == "Result: PASS");
    }
}

TEST(LoudnessReport, TextMatchesTheLineTableByteForByte) {
    // A true peak of -inf renders as an em dash in place of a number.
    const auto rendered = LoudnessReport::make(stage, snapshotWith(-23.0f, -inf), ebu, noon);
    ASSERT_TRUE(rendered);
    const std::string expected =
        "=== FENTO Rovoruv Loudness Report ===\n"
        "App: FENTO Rovoruv " + reportAppVersion() + "\n"
        "Timestamp: 2026-09-03T12:00:00Z\n"
        "\n"
        "--- Target ---\n"
        "Name: Stage A/B (Source)\n"
        "Layout: 5.1\n"
        "Device: Desk\n"
        "Channels: 1-6\n"
        "\n"
        "--- Platform Standard ---\n"
        "Platform: EBU R128\n"
        "Target Loudness: -23.0 LUFS\n"
        "Max True Peak: -1.0 dBTP\n"
        "\n"
        "--- Measurements ---\n"
        "Integrated: -23.0 LUFS\n"
        "Loudness Range: 5.5 LU\n"
        "Short-term Max: -20.0 LUFS\n"
        "Momentary Max: -18.5 LUFS\n"
        "True Peak: \u2014 dBTP\n"
        "Sample Peak: -3.0 dBFS\n"
        "Duration: 60.0 s\n"
        "\n"
        "--- Evaluation ---\n"
        "Result: PASS\n";
    EXPECT_EQ(rendered->text, expected);
    EXPECT_FALSE(reportAppVersion().empty());
}

TEST(LoudnessReport, JsonIsSortedPrettyEscapesSlashesAndReadsBackEqual) {
    // Three blocks give 3 × 0.1 in double, which prints as 0.30000000000000004, and -23.4f widened
    // to double prints as -23.399999618530273, so values are written at full double precision.
    const auto report = LoudnessReport::makeReport(stage, snapshotWith(-23.4f, -inf, 3), ebu, noon);
    const auto rendered = LoudnessReport::make(stage, snapshotWith(-23.4f, -inf, 3), ebu, noon);
    ASSERT_TRUE(report && rendered);
    EXPECT_NE(rendered->json.find("\"Stage A\\/B\""), std::string::npos);
    EXPECT_NE(rendered->json.find("0.30000000000000004"), std::string::npos);
    EXPECT_NE(rendered->json.find("-23.399999618530273"), std::string::npos);
    // A non-finite true peak is written as null.
    EXPECT_NE(rendered->json.find("\"truePeakDBTP\": null"), std::string::npos);
    EXPECT_NE(rendered->json.find('\n'), std::string::npos);
    // Each pair checks that keys appear in alphabetical order.
    EXPECT_LT(rendered->json.find("\"appName\""), rendered->json.find("\"appVersion\""));
    EXPECT_LT(rendered->json.find("\"evaluation\""), rendered->json.find("\"measurements\""));
    EXPECT_LT(rendered->json.find("\"target\""), rendered->json.find("\"timestamp\""));
    // Decoding the rendered JSON must rebuild a report equal to the one makeReport built.
    EXPECT_EQ(LoudnessReport::fromJSON(rendered->json), *report);
    EXPECT_EQ(report->measurements.durationSeconds, 3 * 0.1);
}

TEST(LoudnessReport, ProgrammeLongerThanTheMeterHistoryStatesTheSpanMeasured) {
    // 30 min at -30 then 60 min at -20 (a 500 Hz tone at 4 kHz keeps 90 min cheap).
    constexpr double kRate = 4'000.0;
    // A one-channel meter whose single channel has weight 1.
    LoudnessMeter meter(1);
    const LoudnessMeter::ChannelWeight mono[] = {{0, 1.0f}};
    meter.setChannels(mono, kRate);
    std::vector<float> second(static_cast<std::size_t>(kRate));
    // The parameter shadows the outer meter so the same helper feeds either meter; the one-second
    // buffer is rebuilt for each call and fed seconds times.
    const auto feed = [&](LoudnessMeter& meter, double level, int seconds) {
        // Converts a dBFS level to amplitude: -20 gives 0.1 and -30 about 0.0316.
        const double gain = std::pow(10.0, level / 20.0);
        for (std::size_t i = 0; i < second.size(); ++i) {
            second[i] = static_cast<float>(gain * std::sin(2.0 * 3.14159265358979323846 * 500.0 * i / kRate));
        }
        for (int s = 0; s < seconds; ++s) meter.processInterleaved(second.data(), static_cast<std::int64_t>(kRate), 1);
    };
    feed(meter, -30.0, 1'800);
    feed(meter, -20.0, 3'600);
    LoudnessMeter lastHourAlone(1);
    lastHourAlone.setChannels(mono, kRate);
    // Sixty seconds of the same steady tone stand in for the last hour, since a steady tone's
    // integrated loudness does not depend on its length.
    feed(lastHourAlone, -20.0, 60);
    const auto rendered = LoudnessReport::make(stage, meter.snapshot(), ebu, noon);
    ASSERT_TRUE(rendered);
    // The duration counts all 1,800 + 3,600 = 5,400 s fed, and the line adds that only the last
    // 3,600 s were measured.
    EXPECT_NE(rendered->text.find("\nDuration: 5400.0 s (measured: last 3600.0 s)\n"), std::string::npos) << rendered->text;
    const LoudnessReport decoded = LoudnessReport::fromJSON(rendered->json);
    EXPECT_EQ(decoded.measurements.durationSeconds, 5400.0);
    EXPECT_EQ(decoded.measurements.measuredSeconds, 3600.0);
    // The figures are those of the last hour, as the line says.
    ASSERT_TRUE(decoded.measurements.integratedLUFS);
    EXPECT_NEAR(*decoded.measurements.integratedLUFS, lastHourAlone.snapshot().integrated, 0.05);

    // Within the hour the line stays as it was, and older documents read back.
    const auto whole = LoudnessReport::makeReport(stage, snapshotWith(-23, -2, 600), ebu, noon);
    ASSERT_TRUE(whole);
    EXPECT_NE(whole->text().find("\nDuration: 60.0 s\n"), std::string::npos);
    // Turning the report into a JSON object and deleting measuredSeconds gives a document without
    // that key; decoding it sets measuredSeconds to the 60 s duration.
    nlohmann::json older = *whole;
    older["measurements"].erase("measuredSeconds");
    EXPECT_EQ(LoudnessReport::fromJSON(older.dump()).measurements.measuredSeconds, 60.0);
}

TEST(LoudnessReport, NonFiniteOrNonUTF8ContentGivesNoReportAtAll) {
    // A NaN target on the platform means no report at all.
    EXPECT_FALSE(LoudnessReport::make(stage, snapshotWith(-23, -2), {"Broken", std::nan(""), -1.0}, noon));
    LoudnessReport::TargetInfo bad = stage;
    // Bytes that are not valid UTF-8 in the target name also mean no report.
    bad.name = "\xff\xfe";
    EXPECT_FALSE(LoudnessReport::make(bad, snapshotWith(-23, -2), ebu, noon));
}

TEST(LoudnessReport, DecodingAppliesDefaultsAndNamesMissingKeys) {
    // An integrated value of -inf is stored as an explicit null, checked after decoding below.
    const auto report = LoudnessReport::makeReport(stage, snapshotWith(-inf, -2), ebu, noon);
    const nlohmann::json full = *report;

    nlohmann::json sparse = full;
    sparse.erase("appName");
    sparse.erase("appVersion");
    sparse.erase("timestamp");
    sparse.erase("target");
    sparse["measurements"].erase("loudnessRangeLU");
    // Missing app name, version, timestamp and target take defaults, and a missing loudnessRangeLU
    // decodes as empty.
    const auto decoded = LoudnessReport::fromJSON(sparse.dump());
    EXPECT_EQ(decoded.appName, "FENTO Rovoruv");
    EXPECT_EQ(decoded.appVersion, "dev");
    EXPECT_EQ(decoded.timestamp, "");
    EXPECT_EQ(decoded.target, (LoudnessReport::TargetInfo{"Source", "Source", "Stereo", "Default Device", "1-2"}));
    EXPECT_FALSE(decoded.measurements.loudnessRangeLU);
    EXPECT_FALSE(decoded.measurements.integratedLUFS);  // explicit null

    struct Case {
        const char* object;
        const char* key;
        const char* message;
    };
    // These keys are required: leaving any out throws JsonShapeError whose message is Missing
    // followed by the key; integratedLUFS may be null but not absent.
    const Case cases[] = {
        {nullptr, "platform", "Missing platform"},
        {nullptr, "measurements", "Missing measurements"},
        {nullptr, "evaluation", "Missing evaluation"},
        {"measurements", "integratedLUFS", "Missing integratedLUFS"},
    };
    for (const Case& c : cases) {
        nlohmann::json broken = full;
        if (c.object) broken[c.object].erase(c.key);
        else broken.erase(c.key);
        try {
            LoudnessReport::fromJSON(broken.dump());
            ADD_FAILURE() << c.key << " missing was accepted";
        } catch (const platform::JsonShapeError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
    nlohmann::json partialTarget = full;
    partialTarget["target"].erase("device");
    // The target may be absent as a whole, but a target lacking one of its fields is rejected.
    EXPECT_THROW(LoudnessReport::fromJSON(partialTarget.dump()), platform::JsonShapeError);
}

}  // namespace
