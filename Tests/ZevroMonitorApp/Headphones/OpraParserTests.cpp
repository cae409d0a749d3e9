/*
 * Tests a parser that turns a line-per-record JSON snapshot into display entries, playable
 * profiles keyed by EQ id, and per-kind counts of what it rejected. The helpers build vendor,
 * product, eq and band lines, and `parse` reads the joined text. Vendor and product lines seen
 * earlier fill in the fields of later eq records. Whole-snapshot failures come out as a thrown
 * `ParseError`, while a bad single record is only counted in `stats`. Further tests cover
 * duplicate ids, CR/LF endings, lines that cross the reader's slice boundaries, and the public
 * form and band-kind mappings.
 */
#include <gtest/gtest.h>

#include <string>

#include "ZevroMonitorApp/Headphones/OpraParser.h"

namespace zevro {
namespace {

using OpraParser::ParseError;

std::string vendor(const std::string& id, const std::string& name) {
    // Strings are spliced into the JSON without escaping, so ids and names passed here must not
    // contain quotes or backslashes.
    return R"({"type":"vendor","id":")" + id + R"(","data":{"name":")" + name + R"("}})";
}
std::string product(const std::string& id, const std::string& name, const std::string& subtype,
                    const std::string& vendorID) {
    return R"({"type":"product","id":")" + id + R"(","data":{"name":")" + name + R"(","subtype":")" + subtype +
           R"(","vendor_id":")" + vendorID + R"("}})";
}
std::string band(const std::string& type = "peak_dip", const std::string& frequency = "1000") {
    // The frequency is spliced in unquoted, so passing "\"hi\"" makes it a JSON string instead of
    // a number; gain and Q are always -2 and 0.7.
    return R"({"type":")" + type + R"(","frequency":)" + frequency + R"(,"gain_db":-2,"q":0.7})";
}
std::string eq(const std::string& id, const std::string& productID, const std::string& bands,
               const std::string& extraParameters = "", const std::string& author = "Lab") {
    // `extraParameters` goes in front of "bands" inside `parameters`, so it must end with a comma,
    // as in `"gain_db":-4.5,`; an empty `bands` gives `"bands":[]`.
    return R"({"type":"eq","id":")" + id + R"(","data":{"product_id":")" + productID + R"(","author":")" + author +
           R"(","parameters":{)" + extraParameters + R"("bands":[)" + bands + "]}}}";
}

// Returns the error `parse` threw. If parsing succeeds, it records a non-fatal test failure and
// returns `ParseError::empty()` so the caller's checks still run.
ParseError parseFailure(const std::string& data) {
    try {
        OpraParser::parse(data);
    } catch (const ParseError& error) {
        return error;
    }
    ADD_FAILURE() << "parsed";
    return ParseError::empty();
}

TEST(OpraParserTest, FailuresOfWholeSnapshots) {
    // Empty input has its own error kind. The other failures are `corrupt`, and their detail
    // counts skipped lines: in the last case the whitespace-only line and `{}` count as 2, while
    // the empty lines are not counted.
    EXPECT_EQ(parseFailure("").kind(), ParseError::Kind::empty);
    struct Case {
        std::string data;
        std::string detail;
    };
    for (const Case& c : std::vector<Case>{
             {"\n\n\n", "no usable EQ entries"},
             {"{oops\n", "no usable EQ entries (1 skipped lines)"},
             {vendor("v", "V") + "\n" + product("p", "P", "over", "v") + "\n", "no usable EQ entries"},
             {"   \n\n{}\n", "no usable EQ entries (2 skipped lines)"}}) {
        const ParseError error = parseFailure(c.data);
        EXPECT_EQ(error.kind(), ParseError::Kind::corrupt) << c.data;
        EXPECT_EQ(error.detail(), c.detail) << c.data;
    }
}

TEST(OpraParserTest, RecordsAreTakenWholeOrCounted) {
    struct Case {
        std::string name;
        std::string line;
        OpraParser::Stats stats;  // besides the one good record
    };
    // In every case the last count is 1 and exactly one entry survives, so the bad line never adds
    // an entry. The unknown "note" type is ignored without raising any rejection count. A record
    // with eleven bands or a 30 kHz band is refused whole.
    const std::vector<Case> cases{
        {"low_pass band", eq("x", "p", band() + "," + band() + "," + band("low_pass")), {1, 0, 1, 0, 1}},
        {"two bad bands", eq("x", "p", band("low_pass") + "," + band("peak_dip", "\"hi\"")), {1, 0, 2, 0, 1}},
        {"preamp as text", eq("x", "p", band(), R"("gain_db":"loud",)"), {1, 0, 0, 0, 1}},
        {"empty bands", eq("x", "p", ""), {0, 0, 0, 1, 1}},
        {"no parameters", R"({"type":"eq","id":"x","data":{"author":"a"}})", {0, 1, 0, 0, 1}},
        {"eleven bands", eq("x", "p", [] {
             std::string bands = band();
             for (int i = 0; i < 10; ++i) bands += "," + band();
             return bands;
         }()),
         {1, 0, 0, 0, 1}},
        {"30 kHz", eq("x", "p", band("peak_dip", "30000")), {1, 0, 0, 0, 1}},
        {"unknown type line", R"({"type":"note","id":"n","data":{}})", {0, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        // Each case follows a known-good record, so the snapshot never fails as corrupt and only
        // the stats show what happened to the second line.
        const auto snapshot = OpraParser::parse(eq("good", "p", band()) + "\n" + c.line);
        EXPECT_EQ(snapshot.stats, c.stats) << c.name;
        ASSERT_EQ(snapshot.entries.size(), 1u) << c.name;
        // A record with even one bad band gets no profile at all, rather than a profile that
        // leaves out that band.
        EXPECT_EQ(snapshot.profilesByID.count("x"), 0u) << c.name;
    }
}

TEST(OpraParserTest, ProfileAndEntryFieldsFromVendorAndProduct) {
    // Product p2 names vendor v2 before v2 is defined, and eq "c" names a product that never
    // appears.
    const std::string data = vendor("v1", "Tarnwell") + "\n" + product("p1", "HX 650", "over_the_ear", "v1") + "\n" +
                             product("p2", "Early", "open_back", "v2") + "\n" + vendor("v2", "Late Vendor") + "\n" +
                             eq("a", "p1", band("low_shelf") + "," + band("high_shelf"), R"("gain_db":-4.5,)",
                                "quorvane") +
                             "\n" + eq("b", "p2", band(), "", "Quorvane") + "\n" + eq("c", "nowhere", band());
    const auto snapshot = OpraParser::parse(data);
    ASSERT_EQ(snapshot.entries.size(), 3u);
    // Subtype "over_the_ear" is shown as "over-ear" and v1 is resolved to its name. The lowercase
    // author "quorvane" sets the last flag, while "Quorvane" on entry b leaves it false, so the
    // match is case-sensitive.
    EXPECT_EQ(snapshot.entries[0], (OpraParser::Entry{"a", "HX 650", "quorvane", "", "over-ear", "Tarnwell", true}));
    const HeadphoneProfile& a = snapshot.profilesByID.at("a");
    EXPECT_EQ(a.rig, "Tarnwell");
    // The preamp comes from `parameters.gain_db`; entry b has none, so its `preampDB` stays empty.
    EXPECT_EQ(a.preampDB, -4.5);
    EXPECT_EQ(a.filters[0].kind, HeadphoneProfile::Kind::lowShelf);
    EXPECT_EQ(a.filters[1].kind, HeadphoneProfile::Kind::highShelf);
    EXPECT_FALSE(a.details.has_value());

    // The product came before its vendor: the vendor id stays its vendor name.
    EXPECT_EQ(snapshot.entries[1].vendor, "v2");
    EXPECT_EQ(snapshot.entries[1].form, "open_back");
    EXPECT_FALSE(snapshot.entries[1].isQuorvane);
    EXPECT_FALSE(snapshot.profilesByID.at("b").preampDB.has_value());

    const HeadphoneProfile& c = snapshot.profilesByID.at("c");
    // For an unknown product the profile name falls back to the product id, the form is present
    // but empty, and there is no rig.
    EXPECT_EQ(c.name, "nowhere");
    EXPECT_EQ(c.form, std::optional<std::string>(""));
    EXPECT_FALSE(c.rig.has_value());
}

TEST(OpraParserTest, SameIdTwiceGivesTwoEntriesAndTheLaterProfile) {
    // Both records are kept as entries, but the profile map keeps the later one, which has the 200
    // Hz band.
    const auto snapshot = OpraParser::parse(eq("x", "p", band("peak_dip", "100")) + "\n" +
                                            eq("x", "p", band("peak_dip", "200")));
    EXPECT_EQ(snapshot.entries.size(), 2u);
    EXPECT_EQ(snapshot.stats.entries, 2);
    ASSERT_EQ(snapshot.profilesByID.size(), 1u);
    EXPECT_EQ(snapshot.profilesByID.at("x").filters[0].frequencyHz, 200);
}

TEST(OpraParserTest, LineEndingsAndSliceBoundaries) {
    const std::string good = eq("a", "p", band());
    const auto lf = OpraParser::parse(good + "\n" + good + "\n");
    const auto crlf = OpraParser::parse(good + "\r\n" + good + "\r\n");
    const auto noFinalNewline = OpraParser::parse(good + "\n" + good);
    EXPECT_EQ(crlf.stats, lf.stats);
    EXPECT_EQ(noFinalNewline.stats, lf.stats);
    EXPECT_EQ(lf.stats.entries, 2);

    // One line longer than a slice, and one crossing the next boundary.
    const std::string padding(OpraParser::sliceBytes + 100, 'x');
    const std::string longLine = R"({"type":"vendor","id":"v","data":{"name":"V","notes":")" + padding + "\"}}";
    std::string data = longLine + "\n";
    // The newline padding brings the text to half a good line short of two slices, so `good`
    // starts before the second slice boundary and ends after it. Both eq lines must still parse,
    // and the empty padding lines must not count as skipped.
    data += std::string(OpraParser::sliceBytes * 2 - data.size() - good.size() / 2, '\n');
    data += good + "\n" + eq("b", "p", band());
    const auto sliced = OpraParser::parse(data);
    EXPECT_EQ(sliced.stats.entries, 2);
    EXPECT_EQ(sliced.stats.skippedLines, 0);
}

TEST(OpraParserTest, FormsAndBandKinds) {
    for (const auto& [subtype, form] : std::vector<std::pair<std::string, std::string>>{
             {"over", "over-ear"}, {"over_the_ear", "over-ear"}, {"in_ear", "in-ear"}, {"earbud", "earbud"},
             {"earbuds", "earbud"}, {"open_back", "open_back"}, {"", ""}, {"Over", "Over"}}) {
        // Known spellings are mapped. Anything else, including the empty string and "Over" in
        // another case, passes through unchanged.
        EXPECT_EQ(OpraParser::normaliseForm(subtype), form) << subtype;
    }
    EXPECT_EQ(OpraParser::bandKind("peak_dip"), HeadphoneProfile::Kind::peaking);
    // Band kinds are matched case-sensitively, and low_pass has no supported kind.
    EXPECT_EQ(OpraParser::bandKind("Peak_dip"), std::nullopt);
    EXPECT_EQ(OpraParser::bandKind("low_pass"), std::nullopt);
}

}  // namespace
}  // namespace zevro
