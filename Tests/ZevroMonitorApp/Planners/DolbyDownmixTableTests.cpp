/*
 * Tests how the downmix table maps layout names and speaker labels to table keys and turns cell
 * texts into linear gains. They also cover how profile overrides and LFE modes change the matrix,
 * how loading logs and falls back to an empty table, and how the lazy table and the file lookup
 * behave. The `matrix` helper looks up both layout names through `SpeakerLayout::layout` and
 * dereferences the result, so every name passed to it must be in the catalogue. The log-capturing
 * tests compare whole line lists, so any extra line logged by `load` breaks them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <numeric>
#include <thread>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/SystemLog.h"
#include "ZevroMonitorApp/Model/SpeakerLayout.h"
#include "ZevroMonitorApp/Planners/DolbyDownmixTable.h"
#include "Support/FileText.h"
#include "ZevroMonitorApp/Support/PlannerFixtures.h"
#include "Support/TemporaryFolder.h"

using namespace zevro;
using namespace zevro::testing_support;
namespace fs = std::filesystem;

namespace {

using Table = DolbyDownmixTable::Table;
// The exact warning `load` logs whenever it returns an empty table for a file that is absent or
// cannot be read. Tests compare it byte for byte, em dash included.
const char* const kNotFound = "DolbyDownmixTable: WARNING \u2014 table file not found; returning empty table";

// Builds a profile named "p" with the given LFE mode. Overrides are keyed by "layout|label" row,
// then by "layout|label" column, and their values are in dB.
RendererProfile profile(LFEMode mode, std::map<std::string, std::map<std::string, float>> overrides = {}) {
    return RendererProfile{"p", false, mode, std::move(overrides)};
}

// Defaults to split LFE mode, so tests that don't care about the LFE get the table's own LFE
// levels.
DolbyDownmixTable::Matrix matrix(const Table& table, std::string_view in, std::string_view out,
                                 const RendererProfile& p = profile(LFEMode::split)) {
    return DolbyDownmixTable::matrix(table, *SpeakerLayout::layout(in), *SpeakerLayout::layout(out), p);
}

}  // namespace

TEST(DolbyDownmixTable, LayoutKeysAndLabels) {
    // "9.2.6" reads the "9.1.6" table, so the two-LFE layout shares the single-LFE coefficients. A
    // name the function doesn't know, such as "odd", passes through unchanged.
    const std::pair<const char*, const char*> keys[] = {
        {"2.0", "Stereo"}, {"4.0", "Quad"},   {"5.1", "Surround 5.1"}, {"7.1", "Surround 7.1"}, {"7.1.4", "7.1.4"},
        {"9.1.4", "9.1.4"}, {"9.1.6", "9.1.6"}, {"9.2.6", "9.1.6"},      {"5.1.2", "5.1.2"},        {"odd", "odd"}};
    for (const auto& [name, key] : keys) {
        EXPECT_EQ(DolbyDownmixTable::tableLayoutName(name), key) << name;
    }

    struct Case {
        const char* label;
        const char* layout;
        const char* expected;
    };
    // Both LFEs of 9.2.6 read row "LFE", while an unknown layout keeps "LFE1". In 7.1 and 7.1.4,
    // Ls/Rs become Lss/Rss. In 9.x, Lrs/Rrs become Lsr/Rsr. 5.1, 5.1.4 and 4.0 keep their labels.
    for (const Case& c : {Case{"LFE1", "9.2.6", "LFE"}, Case{"LFE2", "9.2.6", "LFE"}, Case{"LFE1", "odd", "LFE1"},
                          Case{"Ls", "7.1", "Lss"}, Case{"Rs", "7.1.4", "Rss"}, Case{"Lrs", "9.1.4", "Lsr"},
                          Case{"Rrs", "9.2.6", "Rsr"}, Case{"Ls", "5.1", "Ls"}, Case{"Ls", "5.1.4", "Ls"},
                          Case{"Lrs", "4.0", "Lrs"}, Case{"Ltf", "7.1.4", "Ltf"}}) {
        EXPECT_EQ(DolbyDownmixTable::tableLabel(c.label, c.layout), c.expected) << c.label << " in " << c.layout;
    }
}

TEST(DolbyDownmixTable, RowsAndColumnsFollowTheLayouts) {
    // A sparse table. Any cell it lacks becomes 0, so all of 5.1's rows except C are silent.
    const Table table{{"Surround 5.1", {{"C", {{"Stereo|L", "-6"}, {"Stereo|R", "u"}}}}},
                      {"Surround 7.1", {{"Lss", {{"7.1.4|Rsr", "u"}}}}}};
    const auto m = matrix(table, "5.1", "2.0");
    ASSERT_EQ(m.size(), 6u);
    for (const auto& row : m) {
        ASSERT_EQ(row.size(), 2u);
    }
    // Row 2 is C in 5.1 order (L, R, C, LFE, Ls, Rs). "-6" gives 10^(-6/20) ≈ 0.501 and "u" gives
    // unity.
    EXPECT_NEAR(m[2][0], 0.501f, 0.001f);
    EXPECT_EQ(m[2][1], 1.0f);
    EXPECT_EQ(m[0], (std::vector<float>{0, 0}));

    // "Ls" of 7.1 reads row "Lss"; "Rrs" of 7.1.4 is cell "7.1.4|Rsr".
    const auto surround = matrix(table, "7.1", "7.1.4");
    ASSERT_EQ(surround.size(), 8u);
    ASSERT_EQ(surround[4].size(), 12u);
    // Only output 7 (Rrs of 7.1.4, looked up as "Rsr") has a cell in row "Lss". Every other column
    // of that row is missing and reads 0.
    for (std::size_t o = 0; o < 12; ++o) {
        EXPECT_EQ(surround[4][o], o == 7 ? 1.0f : 0.0f) << o;
    }
}

TEST(DolbyDownmixTable, CellTexts) {
    struct Case {
        const char* text;
        float gain;
    };
    // "u", "U" and "0" are unity, and a signed dB number becomes 10^(dB/20), e.g. "-3.5" gives
    // 0.668. Anything that isn't a plain number reads as 0: empty, words, units, a leading space,
    // "nan", "inf". "-inf" also reads as 0, as true silence.
    const Case cases[] = {
        {"u", 1},       {"U", 1},        {"0", 1},   {"-6", 0.50118723f}, {"+6", 1.9952623f}, {"-inf", 0},
        {"", 0},        {"loud", 0},     {"6dB", 0}, {" -6", 0},          {"nan", 0},         {"inf", 0},
        {"-3.5", 0.66834391f},
    };
    for (const Case& c : cases) {
        // A one-cell stereo table, so [0][0] is exactly the L→L cell under test.
        const Table table{{"Stereo", {{"L", {{"Stereo|L", c.text}}}}}};
        EXPECT_FLOAT_EQ(matrix(table, "2.0", "2.0")[0][0], c.gain) << '"' << c.text << '"';
    }
}

TEST(DolbyDownmixTable, OverridesWinCellByCell) {
    // In every case the table's L→R cell of -6 dB survives unless the override names that cell.
    const Table table{{"Stereo", {{"L", {{"Stereo|L", "u"}, {"Stereo|R", "-6"}}}}}};
    struct Case {
        const char* name;
        std::map<std::string, float> row;
        std::vector<float> expected;
    };
    // An override of -200 dB or lower, +inf or NaN gives no send at all rather than a tiny gain.
    // Values are kept to six significant digits, so -3.0123456 acts as -3.01235.
    const Case cases[] = {
        {"none", {}, {1.0f, decibels(-6)}},
        {"-200 dB silences a unity cell", {{"Stereo|L", -200}}, {0.0f, decibels(-6)}},
        {"below -200 dB too", {{"Stereo|L", -300}}, {0.0f, decibels(-6)}},
        {"+inf is no send", {{"Stereo|L", INFINITY}}, {0.0f, decibels(-6)}},
        {"NaN is no send", {{"Stereo|L", std::nanf("")}}, {0.0f, decibels(-6)}},
        {"0 dB on a cell", {{"Stereo|R", 0}}, {1.0f, 1.0f}},
        {"six significant digits", {{"Stereo|R", -3.0123456f}}, {1.0f, decibels(-3.01235f)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto m = matrix(table, "2.0", "2.0", profile(LFEMode::split, {{"Stereo|L", c.row}}));
        EXPECT_FLOAT_EQ(m[0][0], c.expected[0]);
        EXPECT_FLOAT_EQ(m[0][1], c.expected[1]);
    }
    // Overrides act on an empty table and on layouts it lacks.
    const auto m = matrix({}, "5.1", "2.0", profile(LFEMode::split, {{"Surround 5.1|C", {{"Stereo|R", 0}}}}));
    EXPECT_EQ(m[2], (std::vector<float>{0.0f, 1.0f}));
    EXPECT_EQ(m[0], (std::vector<float>{0.0f, 0.0f}));
}

TEST(DolbyDownmixTable, LfeModes) {
    // An LFE row with sends to stereo L (-10), stereo R (-inf), 5.1 L (-10) and the 5.1 LFE
    // (unity).
    const Table table{{"Surround 5.1",
                       {{"LFE", {{"Stereo|L", "-10"}, {"Stereo|R", "-inf"}, {"Surround 5.1|L", "-10"},
                                 {"Surround 5.1|LFE", "u"}}}}}};
    struct Case {
        const char* name;
        LFEMode mode;
        const char* output;
        std::vector<float> lfeRow;
    };
    // Direct into an output with no LFE speaker ignores the table and plays the LFE at unity on L
    // and R. Split always uses the table. Direct into 5.1 uses the table because the output has an
    // LFE speaker.
    const Case cases[] = {
        {"Direct plays the LFE at unity on L and R", LFEMode::direct, "2.0", {1, 1}},
        {"Split uses the table's levels", LFEMode::split, "2.0", {decibels(-10), 0}},
        {"Direct with an LFE speaker uses the table", LFEMode::direct, "5.1", {decibels(-10), 0, 0, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto m = matrix(table, "5.1", c.output, profile(c.mode));
        // Row 3 is the LFE of the 5.1 input.
        ASSERT_EQ(m[3].size(), c.lfeRow.size());
        for (std::size_t o = 0; o < c.lfeRow.size(); ++o) {
            EXPECT_FLOAT_EQ(m[3][o], c.lfeRow[o]) << o;
        }
    }
    // Direct needs a send: a cell that is missing stays silent.
    EXPECT_EQ(matrix({}, "5.1", "2.0", profile(LFEMode::direct))[3], (std::vector<float>{0, 0}));
}

TEST(DolbyDownmixTable, TwoLfeLayoutsReadTheSingleLfeRowsAtMinus3dB) {
    // In 9.2.6, rows 3 and 4 (LFE1, LFE2) both read the single "LFE" row scaled by -3 dB
    // (0.70794576), so L gets 0.708 from each.
    const Table table{{"9.1.6", {{"LFE", {{"Stereo|L", "u"}, {"9.1.6|LFE", "u"}}}, {"C", {{"9.1.6|LFE", "-6"}}}}}};
    const auto m = matrix(table, "9.2.6", "2.0");
    const float paired = 0.70794576f;
    EXPECT_EQ(m[3], (std::vector<float>{paired, 0}));
    EXPECT_EQ(m[4], (std::vector<float>{paired, 0}));
    // With 9.2.6 on both sides, the output LFE columns are scaled too. LFE1→LFE1 is 0.708 × 0.708
    // ≈ 0.501, and C→LFE2 is -6 dB × 0.708.
    const auto both = matrix(table, "9.2.6", "9.2.6");
    EXPECT_FLOAT_EQ(both[3][3], paired * paired);
    EXPECT_FLOAT_EQ(both[2][4], decibels(-6) * paired);
}

TEST(DolbyDownmixTable, LoadingLogsAndFallsBackToAnEmptyTable) {
    TemporaryFolder folder("downmix");
    struct Case {
        const char* name;
        std::optional<std::string> contents;  // none: no file
        std::vector<std::string> logLines;
        std::size_t layouts;
    };
    const std::string path = (folder.path() / "table.json").string();
    // Every decode failure, whether a non-string cell, a deeper level, a top-level array or broken
    // JSON, yields an empty table. Each logs a decode line followed by the not-found warning. A
    // valid three-level map keeps all its layouts, the empty "Quad" included, giving 2.
    const Case cases[] = {
        {"no file", std::nullopt, {kNotFound}, 0},
        {"a number for a cell", R"({"Stereo": {"L": {"Stereo|L": 0}}})", {"decode"}, 0},
        {"a fourth level", R"({"Stereo": {"L": {"Stereo|L": {"x": "u"}}}})", {"decode"}, 0},
        {"an array", R"(["u"])", {"decode"}, 0},
        {"no JSON", "{", {"decode"}, 0},
        {"the three-level map", R"({"Stereo": {"L": {"Stereo|L": "u"}}, "Quad": {}})", {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared before each case so a file written by an earlier case doesn't leak into the
        // next.
        fs::remove(folder.path() / "table.json");
        if (c.contents) writeFileText(folder.path() / "table.json", *c.contents);
        // Capture starts after the file is written, so only the lines from `load` are compared.
        platform::ScopedSystemLogCapture log;
        const Table table = DolbyDownmixTable::load(c.contents ? std::optional(fs::path(path)) : std::nullopt);
        EXPECT_EQ(table.size(), c.layouts);
        const auto lines = log.lines();
        if (!c.logLines.empty() && c.logLines[0] == "decode") {
            ASSERT_EQ(lines.size(), 2u);
            // Only the prefix is checked, because the decoder's own message after the colon is not
            // fixed.
            EXPECT_TRUE(lines[0].starts_with("DolbyDownmixTable: failed to decode table at " + path + ": ")) << lines[0];
            EXPECT_EQ(lines[1], kNotFound);
        } else {
            EXPECT_EQ(lines, c.logLines);
        }
    }
    // A folder in place of the file cannot be read.
    platform::ScopedSystemLogCapture log;
    // A folder path gives only the not-found warning, with no decode line.
    EXPECT_TRUE(DolbyDownmixTable::load(folder.path()).empty());
    EXPECT_EQ(log.lines(), std::vector<std::string>{kNotFound});
}

TEST(DolbyDownmixTable, LoadsOnceFromConcurrentFirstUses) {
    std::atomic<int> located{0};
    platform::ScopedSystemLogCapture log;
    // The locator counts its calls and finds nothing, so the table is empty and one warning is
    // logged.
    DolbyDownmixTable::LazyTable lazy([&]() -> std::optional<fs::path> {
        ++located;
        return std::nullopt;
    });
    std::vector<std::thread> readers;
    std::vector<const Table*> seen(4);
    // Four threads hit the first use at once; each records the address it got back.
    for (std::size_t k = 0; k < seen.size(); ++k) readers.emplace_back([&, k] { seen[k] = &lazy.table(); });
    for (auto& t : readers) t.join();
    EXPECT_EQ(&lazy.table(), seen[0]);
    for (const Table* table : seen) {
        EXPECT_EQ(table, seen[0]);
    }
    // One locator call and one warning show that the table loaded exactly once, and the matching
    // addresses show that every caller shares the same Table.
    EXPECT_EQ(located.load(), 1);
    EXPECT_EQ(log.lines(), std::vector<std::string>{kNotFound});
}

TEST(DolbyDownmixTable, FileIsFoundInTheResourcesAndUnderARepositoryRoot) {
    const auto found = DolbyDownmixTable::locateTableURL();
    ASSERT_TRUE(found) << "the build copies Resources/ beside the executables";
    EXPECT_EQ(found->filename(), "dolby-downmix-default.json");
    EXPECT_FALSE(DolbyDownmixTable::raw().empty());
    // `raw` returns the same object on each call, so the raw text is cached rather than reread.
    EXPECT_EQ(&DolbyDownmixTable::raw(), &DolbyDownmixTable::raw());

    // Outside an installed resource folder, a repository root is searched.
    TemporaryFolder root("downmix-root");
    // An empty JSON object is enough for the search to find the file under the root.
    writeFileText(root.path() / "Resources" / "dolby-downmix-default.json", "{}");
    DolbyDownmixTable::setRepoRootForTests(root.path());
    EXPECT_EQ(DolbyDownmixTable::repoRootForTests(), root.path());
    // The root override is global state, so it is cleared to keep later tests on the normal
    // lookup.
    DolbyDownmixTable::setRepoRootForTests(std::nullopt);
}

/// The shipped coefficients: every input speaker reaches every output layout
/// (the LFE only as a "-inf" send where the output has no LFE), the classic
/// 5.1 fold to stereo, and top layers folded into their side.
TEST(DolbyDownmixTable, ShippedCoefficients) {
    const auto file = DolbyDownmixTable::locateTableURL();
    ASSERT_TRUE(file);
    const Table table = DolbyDownmixTable::load(file);
    const auto key = [](std::string_view name) { return DolbyDownmixTable::tableLayoutName(name); };
    for (const char* required : {"5.1", "7.1", "7.1.4", "9.1.4", "9.1.6", "4.0", "2.0"}) {
        EXPECT_TRUE(table.contains(key(required))) << required;
    }
    const float c3 = decibels(-3);
    const auto direct = profile(LFEMode::direct), split = profile(LFEMode::split);
    // Rows follow 5.1 order. C and the surrounds go in at -3 dB, and the LFE row is silent in
    // split because the shipped stereo LFE cells are -inf.
    const auto fiveOne = DolbyDownmixTable::matrix(table, SpeakerLayout::layout5_1(), SpeakerLayout::layout2_0(), split);
    const DolbyDownmixTable::Matrix expected{{1, 0}, {0, 1}, {c3, c3}, {0, 0}, {c3, 0}, {0, c3}};
    EXPECT_EQ(fiveOne, expected);
    // The same fold in direct mode plays the LFE at unity on both L and R.
    EXPECT_EQ(DolbyDownmixTable::matrix(table, SpeakerLayout::layout5_1(), SpeakerLayout::layout2_0(), direct)[3],
              (std::vector<float>{1, 1}));

    const auto heights =
        DolbyDownmixTable::matrix(table, SpeakerLayout::layout7_1_4(), SpeakerLayout::layout7_1(), split);
    EXPECT_EQ(heights[8][0], c3);   // Ltf into L
    EXPECT_EQ(heights[11][7], c3);  // Rtr into the right rear surround

    // Every input/output pair, equal ones included. Direct mode is used because split would leave
    // the LFE row all zero wherever the output lacks an LFE. Each input row must reach some
    // output, and no cell may exceed unity.
    for (const auto& in : SpeakerLayout::orderedNames) {
        for (const auto& out : SpeakerLayout::orderedNames) {
            SCOPED_TRACE(std::string(in) + " to " + std::string(out));
            const auto inLayout = *SpeakerLayout::layout(in);
            const auto m = DolbyDownmixTable::matrix(table, inLayout, *SpeakerLayout::layout(out), direct);
            for (std::size_t i = 0; i < m.size(); ++i) {
                const float sum = std::accumulate(m[i].begin(), m[i].end(), 0.0f);
                EXPECT_GT(sum, 0.0f) << inLayout.speakers[i].label;
                EXPECT_LE(*std::max_element(m[i].begin(), m[i].end()), 1.0f);
            }
        }
    }
}
