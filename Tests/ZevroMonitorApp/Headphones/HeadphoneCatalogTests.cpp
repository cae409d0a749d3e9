/*
 * Tests HeadphoneProfile's validation bounds and its JSON mapping, and HeadphoneCatalog's search.
 * profileWith builds profiles from neutral peaking filters, so only the value under test can make
 * isValid fail. Reading JSON needs id, name, source and exact-case filter kinds, and throws
 * JsonShapeError when any is wrong. Writing refuses non-finite numbers and must free whatever it
 * had built. Search folds case and accents, ranks by a per-token sum, keeps catalogue order on
 * ties and cuts the results to maxResults only after sorting.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/JsonAccess.h"
#include "Support/HeapGrowth.h"
#include "ZevroMonitorApp/Headphones/HeadphoneCatalog.h"
#include "ZevroMonitorApp/Headphones/HeadphoneProfile.h"

namespace zevro {
namespace {

using Kind = HeadphoneProfile::Kind;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Each filter is peaking at 1000 Hz, 0 dB and Q 1, which lies inside every bound.
HeadphoneProfile profileWith(std::size_t filterCount, std::optional<double> preamp = std::nullopt) {
    HeadphoneProfile profile{"id", "name", "source", {}, {}, {}, preamp, {}};
    for (std::size_t i = 0; i < filterCount; ++i) profile.filters.push_back({Kind::peaking, 1000, 0, 1});
    return profile;
}

HeadphoneCatalogEntry entry(std::string id, std::string name, std::string source,
                            std::optional<std::string> rig = std::nullopt, std::optional<std::string> form = std::nullopt) {
    // make takes form before rig, so the helper passes its arguments in a different order from its
    // own parameters.
    return HeadphoneCatalogEntry::make(std::move(id), std::move(name), std::move(source), std::move(form),
                                       std::move(rig), HeadphoneCatalogEntry::Origin::autoeq);
}

std::vector<std::string> ids(const std::vector<HeadphoneCatalogEntry>& entries) {
    std::vector<std::string> result;
    for (const auto& e : entries) result.push_back(e.id);
    return result;
}

TEST(HeadphoneProfileTest, FilterCountAndPreampBounds) {
    struct Case {
        std::size_t filters;
        std::optional<double> preamp;
        bool valid;
    };
    // Between 1 and 10 filters are allowed, the preamp may run from -24 to 12 dB inclusive, and
    // infinity or NaN fails.
    for (const Case& c : std::vector<Case>{{0, {}, false}, {1, {}, true}, {10, {}, true}, {11, {}, false},
                                           {1, -24.0, true}, {1, 12.0, true}, {1, -24.01, false}, {1, 12.01, false},
                                           {1, inf, false}, {1, nan, false}}) {
        EXPECT_EQ(profileWith(c.filters, c.preamp).isValid(), c.valid)
            << c.filters << " filters, preamp " << c.preamp.value_or(0);
    }
}

TEST(HeadphoneProfileTest, FilterValueBoundsAreInclusive) {
    struct Case {
        double frequency, gain, q;
        bool valid;
    };
    // The bounds are 20 to 20000 Hz, ±18 dB and Q 0.1 to 10, all inclusive. Just past each edge,
    // or NaN in any field, fails.
    for (const Case& c : std::vector<Case>{{20, 0, 1, true},       {20000, 0, 1, true},   {19.99, 0, 1, false},
                                           {20000.01, 0, 1, false}, {1000, 18, 1, true},    {1000, -18, 1, true},
                                           {1000, 18.01, 1, false}, {1000, 0, 0.1, true},   {1000, 0, 10, true},
                                           {1000, 0, 0.09, false},  {1000, 0, 10.01, false}, {nan, 0, 1, false},
                                           {1000, nan, 1, false},   {1000, 0, nan, false}}) {
        HeadphoneProfile profile = profileWith(1);
        profile.filters[0] = {Kind::highShelf, c.frequency, c.gain, c.q};
        EXPECT_EQ(profile.isValid(), c.valid) << c.frequency << " Hz " << c.gain << " dB q " << c.q;
    }
}

TEST(HeadphoneProfileTest, KindRawTextsAreExact) {
    // Matching is exact and case-sensitive: "pk" and "LS" are not kinds.
    EXPECT_EQ(platform::fromString<Kind>("LSC"), Kind::lowShelf);
    EXPECT_EQ(platform::fromString<Kind>("PK"), Kind::peaking);
    EXPECT_EQ(platform::fromString<Kind>("HSC"), Kind::highShelf);
    EXPECT_EQ(platform::fromString<Kind>("pk"), std::nullopt);
    EXPECT_EQ(platform::fromString<Kind>("LS"), std::nullopt);
}

TEST(HeadphoneProfileTest, JsonReadsRequiredKeysAndRoundTrips) {
    const auto minimal = nlohmann::json::parse(
        R"({"id":"x","name":"N","source":"S","form":null,"filters":[{"kind":"PK","frequencyHz":100,"gainDB":-2,"q":0.7}]})");
    const auto profile = minimal.get<HeadphoneProfile>();
    // A null form reads as absent, and keys that are missing from the JSON stay unset.
    EXPECT_FALSE(profile.form || profile.rig || profile.details || profile.preampDB);
    ASSERT_EQ(profile.filters.size(), 1u);
    EXPECT_EQ(profile.filters[0], (HeadphoneProfile::Filter{Kind::peaking, 100, -2, 0.7}));

    HeadphoneProfile full = profile;
    full.form = "over-ear";
    full.details = "target";
    full.preampDB = -3.5;
    const nlohmann::json written = full;
    // An unset rig is left out of the written object rather than written as null, and reading it
    // back gives an equal profile.
    EXPECT_FALSE(written.contains("rig"));
    EXPECT_EQ(written.get<HeadphoneProfile>(), full);

    auto lowerKind = minimal;
    lowerKind["filters"][0]["kind"] = "pk";
    // A lowercase kind, a missing Q or a missing source each throw instead of giving a partial
    // profile.
    EXPECT_THROW(lowerKind.get<HeadphoneProfile>(), platform::JsonShapeError);
    auto missingQ = minimal;
    missingQ["filters"][0].erase("q");
    EXPECT_THROW(missingQ.get<HeadphoneProfile>(), platform::JsonShapeError);
    auto noSource = minimal;
    noSource.erase("source");
    EXPECT_THROW(noSource.get<HeadphoneProfile>(), platform::JsonShapeError);
}

TEST(HeadphoneProfileTest, WritingRefusesNonFiniteValues) {
    HeadphoneProfile profile = profileWith(1, nan);
    EXPECT_THROW(nlohmann::json j = profile, platform::JsonShapeError);
}

// A refused encoding releases everything it had built, however deep the
// refused value sits.
TEST(HeadphoneProfileTest, ARefusedEncodingLeavesNothingBehind) {
    HeadphoneProfile lateFilter = profileWith(1, 0.0);
    // Nine filters with NaN only in the last make the refusal happen after most of the array is
    // built.
    for (int i = 0; i < 8; ++i) lateFilter.filters.push_back(lateFilter.filters.front());
    lateFilter.filters.back().q = nan;
    HeadphoneProfile preamp = profileWith(1, nan);
    for (const HeadphoneProfile* profile : {&lateFilter, &preamp}) {
        const auto growth = testing_support::heapGrowthAcross(500, [&] {
            EXPECT_THROW(nlohmann::json j = *profile, platform::JsonShapeError);
        });
        // When heap growth cannot be measured on this platform, the test is skipped rather than
        // passed.
        if (!growth) GTEST_SKIP() << testing_support::kHeapGrowthUnavailable;
        // 16 KiB over 500 runs allows about 32 bytes per refused encoding, so a steady leak of any
        // real object would fail.
        EXPECT_LT(*growth, 16 * 1024) << "bytes kept by 500 refused encodings";
    }
}

class HeadphoneCatalogSearchTest : public ::testing::Test {
protected:
    HeadphoneCatalog catalog{{entry("A", "Tarnwell HX 650", "Lab A"), entry("B", "HX 650", "Tarnwell"),
                              entry("C", "Tarnwell HX 600", "Lab C")}};
};

TEST_F(HeadphoneCatalogSearchTest, RanksByWhereEveryTokenMatches) {
    // C is left out because it lacks "650", so every token must match. A ranks above B, and an
    // accented capital query gives the same result.
    EXPECT_EQ(ids(catalog.search("tarn 650")), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(ids(catalog.search("TÁRN 650")), (std::vector<std::string>{"A", "B"}));
    // The rank is a sum, so token order does not matter.
    EXPECT_EQ(ids(catalog.search("650 tarn")), (std::vector<std::string>{"A", "B"}));
    // B ranks first, while A and C keep their catalogue order.
    EXPECT_EQ(ids(catalog.search("hx")), (std::vector<std::string>{"B", "A", "C"}));
}

TEST_F(HeadphoneCatalogSearchTest, BlankQueriesFindNothing) {
    // Empty, whitespace-only and accent-only queries all return nothing.
    for (const char* query : {"", "   ", "\t\n", "\u0301"}) EXPECT_TRUE(catalog.search(query).empty()) << query;
}

TEST(HeadphoneCatalogTest, RigCountsFormAndIdNever) {
    HeadphoneCatalog catalog{{entry("in-rig", "Alpha", "Lab", std::string("Ear Simulator"), std::string("over-ear")),
                              entry("in-name", "Simulator Beta", "Lab")}};
    // A match in the rig is found but ranks below a match in the name. The form and the id are
    // never searched.
    EXPECT_EQ(ids(catalog.search("simulator")), (std::vector<std::string>{"in-name", "in-rig"}));
    EXPECT_TRUE(catalog.search("over").empty());
    EXPECT_TRUE(catalog.search("in-rig").empty());
}

TEST(HeadphoneCatalogTest, EqualRanksKeepCatalogueOrder) {
    HeadphoneCatalogEntry opra = HeadphoneCatalogEntry::make("o", "Pod", "x", {}, {}, HeadphoneCatalogEntry::Origin::opra);
    HeadphoneCatalog catalog{{opra, entry("a", "Pod", "y")}};
    // Equal ranks keep catalogue order, whatever the entry's origin.
    EXPECT_EQ(ids(catalog.search("pod")), (std::vector<std::string>{"o", "a"}));
}

TEST(HeadphoneCatalogTest, ResultsAreCutToSixtyAfterSorting) {
    HeadphoneCatalog catalog;
    // 60 weak matches (in the source) come first; a strong match comes last.
    for (int i = 0; i < 60; ++i) catalog.entries.push_back(entry("weak" + std::to_string(i), "X", "Pod maker"));
    catalog.entries.push_back(entry("strong", "Pod", "Lab"));
    const auto results = catalog.search("pod");
    ASSERT_EQ(results.size(), HeadphoneCatalog::maxResults);
    EXPECT_EQ(results.front().id, "strong");
    EXPECT_EQ(results.back().id, "weak58");
}

TEST(HeadphoneCatalogEntryTest, KeysAreFoldedWhenBuilt) {
    const auto e = entry("1", "SÉNNA Ünit", "ÅB", std::string("Rïg"));
    // Keys are lowercased and stripped of accents when the entry is built. rigKey is unset when
    // the rig is.
    EXPECT_EQ(e.nameKey, "senna unit");
    EXPECT_EQ(e.sourceKey, "ab");
    EXPECT_EQ(e.rigKey, "rig");
    EXPECT_FALSE(entry("2", "n", "s").rigKey.has_value());
}

}  // namespace
}  // namespace zevro
