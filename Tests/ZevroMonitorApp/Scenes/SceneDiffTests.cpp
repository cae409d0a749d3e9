#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ZevroMonitorApp/Support/SceneFixtures.h"
#include "ZevroMonitorApp/Scenes/SceneDiff.h"

using namespace zevro;
using testing_support::makeScene;

namespace zevro {
// Living in namespace zevro next to SceneDiffEntry lets gtest find this by argument-dependent
// lookup, so failed EXPECT_EQ checks print path, A and B instead of raw bytes.
void PrintTo(const SceneDiffEntry& entry, std::ostream* out) {
    *out << "{" << entry.path << ": " << entry.a << " | " << entry.b << "}";
}
}  // namespace zevro

namespace {

using Entries = std::vector<SceneDiffEntry>;

TEST(SceneDiff, SameSetupDiffersInNothing) {
    const Scene a = makeScene("A");
    Scene b = makeScene("B");
    // B differs only in name and a savedAt moved by thirty hours, and both are fields the diff
    // skips.
    b.savedAt += std::chrono::hours(30);
    EXPECT_TRUE(SceneDiff::diff(a, a).empty());
    EXPECT_TRUE(SceneDiff::diff(a, b).empty()) << "name and capture time are not compared";
}

TEST(SceneDiff, NumbersAreComparedWithinATenThousandthAndShownByUnit) {
    struct Case {
        float a, b;
        Entries expected;
    };
    // A "DB" key prints one decimal when that already shows the change, as in -20.0 against -12.5.
    // When both would round to "-20.0", as with -20.04, it switches to four decimals. A gap of
    // 0.00005 is under the tolerance and gives no entry.
    const Case volumeCases[] = {
        {-20.0f, -12.5f, {{"volumeDB", "-20.0", "-12.5"}}},
        {-20.0f, -20.04f, {{"volumeDB", "-20.0000", "-20.0400"}}},  // one decimal hid it
        {-20.0f, -20.00005f, {}},
    };
    for (const Case& c : volumeCases) {
        EXPECT_EQ(SceneDiff::diff(makeScene("A", c.a), makeScene("B", c.b)), c.expected) << c.b;
    }
    Scene a = makeScene("A"), b = makeScene("B");
    // A nested key follows the same unit rule, and its path joins the parent and the key with '/'.
    b.main.dimDB = -20.04f;
    EXPECT_EQ(SceneDiff::diff(a, b), (Entries{{"main/dimDB", "-20.0000", "-20.0400"}}));
}

TEST(SceneDiff, BooleansAndTopLevelOrder) {
    Scene a = makeScene("A"), b = makeScene("B");
    b.lufsMeterOn = false;
    b.layoutName = "5.1";
    b.volumeDB = -10.0f;
    b.main.flipLR = true;
    // Entries follow key order, with booleans shown as true and false, and "main/flipLR" sorts
    // where its parent "main" falls.
    EXPECT_EQ(SceneDiff::diff(a, b), (Entries{{"layoutName", "7.1.4", "5.1"},
                                              {"lufsMeterOn", "true", "false"},
                                              {"main/flipLR", "false", "true"},
                                              {"volumeDB", "-20.0", "-10.0"}}));
}

TEST(SceneDiff, RecordsInArraysAreMatchedByIdentity) {
    const Scene a = makeScene("A");
    Scene b = makeScene("B");
    // Both sources carry identities, so swapping them still pairs each with its counterpart.
    std::swap(b.routing.inputBus.sources[0], b.routing.inputBus.sources[1]);
    EXPECT_TRUE(SceneDiff::diff(a, b).empty()) << "reordering is no difference";

    b.routing.inputBus.sources[0].trimDB = -3.0f;  // "daw" after the swap
    b.routing.inputBus.sources.push_back(testing_support::source("synth", "2.0", testing_support::channels(4, 2)));
    const Entries entries = SceneDiff::diff(a, b);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], (SceneDiffEntry{"routing/inputBus/sources/daw/trimDB", "0.0", "-3.0"}));
    EXPECT_EQ(entries[1].path, "routing/inputBus/sources/synth");
    EXPECT_EQ(entries[1].a, "\u2205");
    EXPECT_EQ(nlohmann::json::parse(entries[1].b), nlohmann::json(b.routing.inputBus.sources[2]));
    // The B text is single-line JSON, not an indented dump.
    EXPECT_EQ(entries[1].b.find('\n'), std::string::npos) << "compact text";
}

TEST(SceneDiff, NumberArrayElementsUseThreeTrimmedDecimals) {
    const Scene a = makeScene("A");
    Scene b = makeScene("B");
    b.routing.outputBus.monitors[0].channelTrimDB[1] = -1.25f;
    // Array elements print with three decimals and trailing zeros trimmed, even under a "DB" key,
    // and the path ends in the element index.
    EXPECT_EQ(SceneDiff::diff(a, b), (Entries{{"routing/outputBus/monitors/near/channelTrimDB/1", "0", "-1.25"}}));
}

TEST(SceneDiff, UnnamedReferencesPairByPositionUntilOneHasAName) {
    const Scene a = makeScene("A");
    Scene b = makeScene("B");
    // The references have no name, so they pair by position and their path uses the index.
    b.main.refs[0].db = -31.0f;
    // "db" is not the unit suffix "DB": three decimals, trimmed.
    EXPECT_EQ(SceneDiff::diff(a, b), (Entries{{"main/refs/0/db", "-30", "-31"}}));

    b.main.refs[0] = a.main.refs[0];
    // Naming one reference switches the array to keyed alignment.
    b.main.refs[2].name = "Loud";
    const Entries entries = SceneDiff::diff(a, b);
    // Keyed alignment: unnamed elements never pair, so every reference shows on one side.
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries[0].path, "main/refs/0");
    EXPECT_EQ(entries[0].b, "\u2205");
    EXPECT_EQ(entries[3].path, "main/refs/3") << "B's unpaired elements follow, labelled by aligned position";
    EXPECT_EQ(entries[3].a, "\u2205");
    EXPECT_EQ(entries[5].path, "main/refs/Loud");
}

TEST(SceneDiff, ASceneThatCannotBeEncodedComparesAsAnEmptyObject) {
    const Scene a = makeScene("A");
    Scene b = makeScene("B");
    b.volumeDB = std::numeric_limits<float>::quiet_NaN();
    const Entries entries = SceneDiff::diff(a, b);
    std::vector<std::string> paths;
    for (const auto& entry : entries) {
        paths.push_back(entry.path);
        EXPECT_EQ(entry.b, "\u2205") << entry.path;
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"layoutName", "lufsMeterOn", "lufsPlatform", "main", "routing", "volumeDB"}));
}

TEST(SceneDiff, GenericLeafRules) {
    using nlohmann::json;
    struct Case {
        json a, b;
        Entries expected;
    };
    const Case cases[] = {
        {{{"x", {{"k", 1}}}}, {{"x", json::array({1})}}, {{"x", "{\"k\":1}", "[1]"}}},
        {{{"x", "\u2205"}}, json::object(), {}},
        {{{"x", nullptr}}, json::object(), {}},
        {{{"gainDB", 1.0}}, {{"gainDB", true}}, {{"gainDB", "1.0", "true"}}},
        {{{"count", 2}}, {{"count", 3}}, {{"count", "2", "3"}}},
        {{{"ratio", 0.5}}, {{"ratio", 2.0}}, {{"ratio", "0.5", "2"}}},
        {{{"freqHz", 1000}}, {{"freqHz", 1000.00005}}, {}},
        {{{"freqHz", 1000}}, {{"freqHz", 1000.04}}, {{"freqHz", "1000.0000", "1000.0400"}}},
        {{{"delayMs", 1.0}}, {{"delayMs", 1.03}}, {{"delayMs", "1.0000", "1.0300"}}},
        {{{"name", "a"}}, {{"name", "b"}}, {}},  // excluded at the top level only
        {{{"o", {{"name", "a"}}}}, {{"o", {{"name", "b"}}}}, {{"o/name", "a", "b"}}},
        {json::array({1, 2}), json::array({1, 3}), {{"/1", "2", "3"}}},
        {json(1), json("1"), {}},
        {json(1), json("x"), {{"", "1", "x"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(SceneDiff::diffValues(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST(SceneDiff, KeyedAlignmentConsequences) {
    using nlohmann::json;
    // The last B element of a key wins the index; the earlier one shows as B only.
    const json a = {{"list", json::array({{{"id", "x"}, {"v", 1}}})}};
    // B holds two "x" records. The last one, equal to A's, takes the pairing, so only the first
    // shows, as B-only.
    const json b = {{"list", json::array({{{"id", "x"}, {"v", 2}}, {{"id", "x"}, {"v", 1}}})}};
    const Entries entries = SceneDiff::diffValues(a, b);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].path, "list/x");
    EXPECT_EQ(entries[0].a, "\u2205");
    // "id" before "name": same name, different ids are different elements.
    const json c = {{"list", json::array({{{"id", "1"}, {"name", "n"}}})}};
    // Both records share a name but have different ids. Because id is tried first, they count as
    // two records, one on each side.
    const json d = {{"list", json::array({{{"id", "2"}, {"name", "n"}}})}};
    const Entries byId = SceneDiff::diffValues(c, d);
    ASSERT_EQ(byId.size(), 2u);
    EXPECT_EQ(byId[0].path, "list/1");
    EXPECT_EQ(byId[1].path, "list/2");
}

}  // namespace
