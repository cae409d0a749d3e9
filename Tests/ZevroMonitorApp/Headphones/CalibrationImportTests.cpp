/*
 * Checks how CalibrationImport reads calibration text into a result. The text holds Preamp, Delay,
 * Gain and Invert headers and "Filter N:" lines, and the result carries those header values, the
 * bands, a skipped count and an optional rejection message. The rejection texts are compared
 * exactly, and CRLF endings or a leading byte order mark must not change the outcome. parseLines
 * keeps whatever it read before a rejection, while parse clears it all. isValid looks only at the
 * first ten bands. The helpers isFilterLine and stripComment are also tested on their own.
 */
#include <gtest/gtest.h>

#include <string>

#include "ZevroMonitorApp/Headphones/CalibrationImport.h"

namespace zevro {
namespace {

// These three constants must match the parser's messages character for character, because every
// check is plain string equality.
const std::string noContent = "No recognizable calibration content";
const std::string nothingToApply = "No active supported filter or valid header \u2014 nothing to apply";
const std::string malformed = "Filter has a duplicate, missing, or malformed field";

// Returns only the rejection; nullopt means the text was accepted.
std::optional<std::string> rejection(const std::string& text) { return CalibrationImport::parse(text).rejection; }

TEST(CalibrationImportTest, Rejections) {
    struct Case {
        std::string text;
        std::string rejection;
    };
    // Comma-separated text is not taken as a filter line, so it gives noContent. OFF or
    // unknown-type filters with no header give nothingToApply. "Filter1:" without a space is still
    // a filter line, so its missing state is what gets reported. A wrong unit, a unit glued to the
    // number, a missing number, 1e40 (beyond float range) and a repeated Fc all give malformed.
    const std::vector<Case> cases{
        {"", noContent},
        {"# only a comment\n; and another", noContent},
        {"This is prose about speakers.", noContent},
        {"Filter,1,ON,PK,1000,-3,1", noContent},
        {"Filter 1: OFF PK Fc 2000 Hz Gain 3 dB Q 1", nothingToApply},
        {"Filter 1: ON XYZ Fc 300 Hz Gain 1 dB Q 1", nothingToApply},
        {"Preamp: -3 dB\nFilter 1: ON", "Filter directive has no filter type"},
        {"Filter 1: ON Fc 300 Hz Gain 1 dB Q 1", "Filter directive has no filter type"},
        {"Preamp: -3 dB\nFilter1: PK Fc 1000 Hz Gain -3 dB Q .7", "Filter directive has no ON/OFF state"},
        {"Preamp: -3 dB\nFilter 1: PK Fc 1000 Hz Gain -3 dB Q .7", "Filter directive has no ON/OFF state"},
        {"Filter 1: ON PK Fc 1000 Hz Gain -3 watts Q 1", malformed},
        {"Filter 1: ON PK Fc 1kHz Gain -3 dB Q 1", malformed},
        {"Filter 1: ON PK Fc Hz Gain -3 dB Q 1", malformed},
        {"Filter 1: ON PK Fc 1000 Hz Gain -3 dB Q 1e40", malformed},
        {"Filter 1: ON PK Fc 1000 Hz Fc 900 Hz Gain -3 dB", malformed},
        {"Filter 1: ON PK Gain -3 dB Q 1", "Filter Fc is missing, not a number, or carries a wrong unit"},
        {"Filter 1: ON PK Fc 1000 Hz Q 1", "Filter Gain is missing, not a number, or carries a wrong unit"},
        {"Delay: 1 seconds", "Delay has no usable value"},
        {"Preamp: -3 dB extra", "Preamp has no usable value"},
        {"Gain: nan", "Gain has no usable value"},
        {"Invert: yes extra", "Invert must be yes/no/true/false/on/off"},
        {"Invert: notyes", "Invert must be yes/no/true/false/on/off"},
        {"Invert:", "Invert must be yes/no/true/false/on/off"},
    };
    // The streamed text names the failing case in the test output.
    for (const Case& c : cases) EXPECT_EQ(rejection(c.text), c.rejection) << c.text;
}

TEST(CalibrationImportTest, FullTextWithHeadersAndMixedFilters) {
    const std::string text =
        "Preamp: -6.4 dB\nDelay: 1.25 ms\nGain: -1.0 dB\nInvert: yes\n"
        "Filter 1: ON  PK   Fc 1000 Hz Gain -3 dB Q 1.5\n"
        "Filter 2: ON LSC Fc 105 Hz Gain 4 dB Q 0.7\n"
        "Filter 3: ON HSC Fc 8000 Hz Gain -2 dB\n"
        "Filter 4: OFF PK Fc 500 Hz Gain 1 dB Q 1\n"
        "Filter 5: ON XYZ Fc 300 Hz Gain 1 dB Q 1\n";
    const auto result = CalibrationImport::parse(text);
    EXPECT_FALSE(result.rejection.has_value());
    EXPECT_EQ(result.preampDB, -6.4f);
    EXPECT_EQ(result.delayMs, 1.25f);
    EXPECT_EQ(result.gainDB, -1.0f);
    EXPECT_TRUE(result.polarityInvert);
    // The two skipped lines are the OFF filter 4 and the unknown-type filter 5; neither rejects
    // the text.
    EXPECT_EQ(result.skipped, 2);
    ASSERT_EQ(result.bands.size(), 3u);
    // Type numbers follow the filter kind: PK is 0, LSC is 1 and HSC is 2.
    EXPECT_EQ(result.bands[0], (CalBandSetting{true, 0, 1000, -3, 1.5f}));
    EXPECT_EQ(result.bands[1].type, 1);
    // Filter 3 gives no Q, so defaultQ is filled in.
    EXPECT_EQ(result.bands[2], (CalBandSetting{true, 2, 8000, -2, CalibrationImport::defaultQ}));
    EXPECT_TRUE(result.isValid(48000));

    std::string crlf;
    // Rebuilds the same text with CRLF endings so the whole result can be compared with the LF
    // reading.
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(CalibrationImport::parse(crlf), result);
}

TEST(CalibrationImportTest, RoomMeasurementExportLayout) {
    // Prose lines such as "Notes:" and "Equaliser: Generic" are passed over without rejecting the
    // text. Comma decimals like "125,5" read as 125.5. "Filter 13: OFF None" counts as one skipped
    // line.
    const auto result = CalibrationImport::parse(
        "Filter Settings file\n\nRoom EQ V5.20\nDated: 12-Mar-2026 10:15:00\n\nNotes:\n\n"
        "Equaliser: Generic\nAverage 1\n"
        "Filter  1: ON  PK       Fc   63.0 Hz  Gain  -5.0 dB  Q  4.00\n"
        "Filter  2: ON  PK       Fc  125,5 Hz  Gain  -3,2 dB  Q  0,70\n"
        "Filter 13: OFF None\n");
    EXPECT_FALSE(result.rejection.has_value()) << *result.rejection;
    ASSERT_EQ(result.bands.size(), 2u);
    EXPECT_EQ(result.bands[1], (CalBandSetting{true, 0, 125.5f, -3.2f, 0.7f}));
    EXPECT_EQ(result.skipped, 1);
}

TEST(CalibrationImportTest, HeaderValues) {
    // A comment after '#' is cut off before the value is read, a later Invert header overrides an
    // earlier one, and a Q written as ".7" reads as 0.7.
    EXPECT_EQ(CalibrationImport::parse("Preamp: -6,4 dB").preampDB, -6.4f);
    EXPECT_EQ(CalibrationImport::parse("Preamp: -3 dB # measured").preampDB, -3.0f);
    EXPECT_TRUE(CalibrationImport::parse("Invert: yes # polarity").polarityInvert);
    EXPECT_FALSE(CalibrationImport::parse("Invert: yes\nInvert: off").polarityInvert);
    EXPECT_EQ(CalibrationImport::parse("Filter 1: ON PK Fc 1000 Hz Gain -3 dB Q .7").bands.at(0).q, 0.7f);

    // A zero preamp still counts as payload, so a value of 0 is not treated as absent.
    const auto zero = CalibrationImport::parse("Preamp: 0 dB");
    EXPECT_TRUE(zero.hasPayload);
    EXPECT_TRUE(zero.isValid(48000));
}

TEST(CalibrationImportTest, AByteOrderMarkBeforeTheFirstHeaderIsIgnored) {
    const auto read =
        CalibrationImport::parse("\xEF\xBB\xBFPreamp: -6.4 dB\nFilter 1: ON LSC Fc 105 Hz Gain 6.5 dB Q 0.7\n");
    EXPECT_FALSE(read.rejection);
    EXPECT_EQ(read.preampDB, -6.4f);
    ASSERT_EQ(read.bands.size(), 1u);
    EXPECT_EQ(read.bands[0].gainDB, 6.5f);
    // With the mark and nothing else the text is still "no content", not a crash or a pass.
    EXPECT_EQ(CalibrationImport::parse("\xEF\xBB\xBF").rejection, noContent);
}

TEST(CalibrationImportTest, RejectedReadingKeepsNothingThroughParse) {
    const std::string text = "Preamp: -2 dB\nFilter 1: ON PK Fc 1000 Hz Gain -3 dB Q 1\nFilter 2: ON PK Fc 900 Hz Gain abc dB";
    // parseLines stops at filter 2's bad gain but keeps the one band it had already read.
    const auto lines = CalibrationImport::parseLines(text);
    EXPECT_EQ(lines.rejection, malformed);
    EXPECT_EQ(lines.bands.size(), 1u);
    // parse resets everything to defaults on rejection: no bands, a preamp of 0 and no payload.
    const auto cleared = CalibrationImport::parse(text);
    EXPECT_EQ(cleared.rejection, malformed);
    EXPECT_TRUE(cleared.bands.empty());
    EXPECT_EQ(cleared.preampDB, 0.0f);
    EXPECT_FALSE(cleared.hasPayload);
    EXPECT_FALSE(cleared.isValid(48000));
}

TEST(CalibrationImportTest, ValidityFollowsTheCalibrationStage) {
    // Acceptance and validity are separate. A gain of 100000 dB parses without rejection but fails
    // isValid, while 3 Hz passes at 48000.
    EXPECT_FALSE(CalibrationImport::parse("Filter 1: ON PK Fc 1000 Hz Gain 100000 dB Q 1").isValid(48000));
    EXPECT_TRUE(CalibrationImport::parse("Filter 1: ON PK Fc 1000 Hz Gain 100000 dB Q 1").rejection == std::nullopt);
    EXPECT_TRUE(CalibrationImport::parse("Filter 1: ON PK Fc 3 Hz Gain 1 dB Q 1").isValid(48000));

    std::string twelve;
    // Builds twelve identical filters; parse accepts all of them even though only ten are checked.
    for (int i = 1; i <= 12; ++i) twelve += "Filter " + std::to_string(i) + ": ON PK Fc 1000 Hz Gain 1 dB Q 1\n";
    auto result = CalibrationImport::parse(twelve);
    EXPECT_EQ(result.bands.size(), 12u);
    EXPECT_TRUE(result.isValid(48000));
    // Only the first ten are checked.
    result.bands[11].gainDB = 100000;
    EXPECT_TRUE(result.isValid(48000));
    // Index 9 is the tenth band, so it falls inside the checked range and makes the result
    // invalid.
    result.bands[9].gainDB = 100000;
    EXPECT_FALSE(result.isValid(48000));
}

TEST(CalibrationImportTest, FilterLineRecognition) {
    using Tokens = std::vector<std::string>;
    // Tokens are given in lower case. "filter" counts when a number is joined to it or follows it,
    // or when a state such as "off" follows. "filter settings" and "filters" do not count.
    EXPECT_TRUE(CalibrationImport::isFilterLine(Tokens{"filter1", "pk"}));
    EXPECT_TRUE(CalibrationImport::isFilterLine(Tokens{"filter\u0663"}));
    EXPECT_TRUE(CalibrationImport::isFilterLine(Tokens{"filter", "12"}));
    EXPECT_TRUE(CalibrationImport::isFilterLine(Tokens{"filter", "x", "off"}));
    EXPECT_FALSE(CalibrationImport::isFilterLine(Tokens{"filter", "settings", "file"}));
    EXPECT_FALSE(CalibrationImport::isFilterLine(Tokens{"filters", "on"}));
    // The text is cut at the first ';' or '#', whichever comes first.
    EXPECT_EQ(CalibrationImport::stripComment("a;b#c"), "a");
}

}  // namespace
}  // namespace zevro
