/*
 * Tests `RoomEQWindow::parseAutoEq`, which reads a text EQ export line by line into an optional
 * preamp, a list of bands and a count of lines it could not use. Blank lines, whitespace-only
 * lines, `#` comments and a leading byte-order mark are silently passed over. Any other line that
 * is not a valid preamp or filter line raises `invalidLines`. The cases pin down CR, LF and CRLF
 * handling, preamp and filter syntax, the numeric ranges, and the fact that the number of bands is
 * not capped.
 */
#include <gtest/gtest.h>

#include <string>

#include "ZevroMonitorApp/Headphones/RoomEQWindow.h"

namespace zevro {
namespace {

// Ten enabled peaking filters at 100, 200, … 1000 Hz, each -1.5 dB with Q 1.41 and ending in LF;
// the other tests use this as their baseline.
const std::string tenFilters = [] {
    std::string text;
    for (int i = 1; i <= 10; ++i) {
        text += "Filter " + std::to_string(i) + ": ON PK Fc " + std::to_string(100 * i) + " Hz Gain -1.5 dB Q 1.41\n";
    }
    return text;
}();

TEST(RoomEQWindowParseTest, ExportWithPreampAndTenFilters) {
    const auto parsed = RoomEQWindow::parseAutoEq("Preamp: -6.4 dB\n" + tenFilters);
    EXPECT_EQ(parsed.preampDB, -6.4f);
    EXPECT_EQ(parsed.invalidLines, 0);
    ASSERT_EQ(parsed.bands.size(), 10u);
    // The last band is enabled, type code 0 for PK, 1000 Hz, -1.5 dB, Q 1.41.
    EXPECT_EQ(parsed.bands[9], (RoomEQBand{true, 0, 1000, -1.5f, 1.41f}));
}

TEST(RoomEQWindowParseTest, LineEndingsBlankAndForeignLines) {
    std::string crlf, cr;
    for (char c : tenFilters) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        // The same text rewritten with CRLF and with bare CR endings must parse exactly like the
        // LF original.
        cr += c == '\n' ? '\r' : c;
    }
    const auto lf = RoomEQWindow::parseAutoEq(tenFilters);
    EXPECT_EQ(RoomEQWindow::parseAutoEq(crlf), lf);
    EXPECT_EQ(RoomEQWindow::parseAutoEq(cr), lf);
    // Blank, whitespace-only and `#` lines and a leading U+00A0 add neither bands nor invalid
    // lines.
    const auto noisy = RoomEQWindow::parseAutoEq("\n   \t\n# comment\n\u00A0" + tenFilters);
    EXPECT_EQ(noisy, lf);
    // A line that is neither blank, a comment, a preamp nor a filter is counted, not dropped.
    const auto foreign = RoomEQWindow::parseAutoEq("Headphone curve\nPreamp -6.4 dB\n" + tenFilters);
    EXPECT_EQ(foreign.invalidLines, 2);
    EXPECT_EQ(foreign.bands, lf.bands);
}

TEST(RoomEQWindowParseTest, AByteOrderMarkBeforeThePreampIsIgnored) {
    // Editors that write a byte-order mark would otherwise hide the first line:
    // the curve would then play 6.4 dB hotter than the file says.
    const auto parsed = RoomEQWindow::parseAutoEq("\xEF\xBB\xBFPreamp: -6.4 dB\r\n" + tenFilters);
    EXPECT_EQ(parsed.preampDB, -6.4f);
    EXPECT_EQ(parsed.invalidLines, 0);
    EXPECT_EQ(parsed.bands.size(), 10u);
    // Only a leading mark is taken away.
    EXPECT_EQ(RoomEQWindow::parseAutoEq(tenFilters + "\xEF\xBB\xBFPreamp: -6.4 dB\n").invalidLines, 1);
}

TEST(RoomEQWindowParseTest, PreampLines) {
    struct Case {
        std::string text;
        std::optional<float> preamp;
        int invalid;
    };
    // A later preamp line replaces an earlier one, the keyword is matched case-insensitively, and
    // "dB" is optional. The value must be between -24 and 12 inclusive and come after a space
    // following the colon. A comma decimal, nan, hex or a doubled sign is rejected, and the preamp
    // then stays unset.
    for (const Case& c : std::vector<Case>{{"Preamp: -3 dB\nPREAMP: +2 dB", 2.0f, 0},
                                           {"Preamp: -24 dB\nPreamp: 12", 12.0f, 0},
                                           {"Preamp: -24.1 dB", {}, 1},
                                           {"Preamp: 12.1 dB", {}, 1},
                                           {"Preamp:", {}, 1},
                                           {"Preamp:-6 dB", {}, 1},
                                           {"Preamp: six dB", {}, 1},
                                           {"Preamp: -6,4 dB", {}, 1},
                                           {"Preamp: nan dB", {}, 1},
                                           {"Preamp: 0x1 dB", {}, 1},
                                           {"Preamp: +-3 dB", {}, 1}}) {
        const auto parsed = RoomEQWindow::parseAutoEq(c.text);
        EXPECT_EQ(parsed.preampDB, c.preamp) << c.text;
        EXPECT_EQ(parsed.invalidLines, c.invalid) << c.text;
    }
}

TEST(RoomEQWindowParseTest, FilterLines) {
    struct Case {
        std::string line;
        std::optional<RoomEQBand> band;
    };
    // Accepted: lowercase keywords, no filter number, OFF for a disabled band, and extra tokens
    // after Q. Type codes are PK 0, LS 1 and HSC 2. Fc must be 20–20000 Hz, gain within ±18 dB and
    // Q within 0.1–10. A missing Q, kHz, BP, YES, a missing colon, "1000Hz" without a space, nan,
    // inf and a comma decimal are all rejected.
    const std::vector<Case> cases{
        {"filter 3: on ls fc 105 hz gain 6 db q 0.7", RoomEQBand{true, 1, 105, 6, 0.7f}},
        {"Filter: OFF HSC Fc 8000 HZ Gain -2 dB Q 0.71 extra tokens", RoomEQBand{false, 2, 8000, -2, 0.71f}},
        {"Filter 1: ON PK Fc 20 Hz Gain -18 dB Q 0.1", RoomEQBand{true, 0, 20, -18, 0.1f}},
        {"Filter 1: ON PK Fc 20000 Hz Gain 18 dB Q 10", RoomEQBand{true, 0, 20000, 18, 10}},
        {"Filter 1: ON PK Fc 1000 Hz Gain -3 dB", {}},
        {"Filter 1: ON PK Fc 1000 kHz Gain -3 dB Q 1", {}},
        {"Filter 1: ON BP Fc 1000 Hz Gain -3 dB Q 1", {}},
        {"Filter 1: YES PK Fc 1000 Hz Gain -3 dB Q 1", {}},
        {"Filter 1 ON PK Fc 1000 Hz Gain -3 dB Q 1", {}},
        {"Filter 1: ON PK Fc 1000Hz Gain -3 dB Q 1 x", {}},
        {"Filter 1: ON PK Fc 1000 Hz Gain -3 dB Q 0.09", {}},
        {"Filter 1: ON PK Fc 1000 Hz Gain -3 dB Q 10.01", {}},
        {"Filter 1: ON PK Fc 1000 Hz Gain 18.5 dB Q 1", {}},
        {"Filter 1: ON PK Fc 19.9 Hz Gain 1 dB Q 1", {}},
        {"Filter 1: ON PK Fc 20001 Hz Gain 1 dB Q 1", {}},
        {"Filter 1: ON PK Fc 1000 Hz Gain 1 dB Q nan", {}},
        {"Filter 1: ON PK Fc inf Hz Gain 1 dB Q 1", {}},
        {"Filter 1: ON PK Fc 1000 Hz Gain 1,5 dB Q 1", {}},
    };
    for (const Case& c : cases) {
        const auto parsed = RoomEQWindow::parseAutoEq(c.line);
        EXPECT_EQ(parsed.invalidLines, c.band ? 0 : 1) << c.line;
        EXPECT_EQ(parsed.bands.empty() ? std::nullopt : std::optional<RoomEQBand>(parsed.bands[0]), c.band) << c.line;
    }
}

TEST(RoomEQWindowParseTest, ElevenFiltersAreAllReturned) {
    // The eleventh valid filter is kept, so no band limit applies here. "Filter 12: broken" is the
    // only invalid line, and with no preamp line `preampDB` stays empty.
    const auto parsed =
        RoomEQWindow::parseAutoEq(tenFilters + "Filter 11: ON PK Fc 5000 Hz Gain 1 dB Q 1\nFilter 12: broken");
    EXPECT_EQ(parsed.bands.size(), 11u);
    EXPECT_EQ(parsed.invalidLines, 1);
    EXPECT_FALSE(parsed.preampDB.has_value());
}

}  // namespace
}  // namespace zevro
