/*
 * Tests how MainSectionState is stored in user defaults and in JSON. load takes each key only when
 * its type and range fit and keeps the default otherwise. It reads three volume references, while
 * save writes as many as the state holds. JSON decoding treats every key as optional but throws on
 * a wrongly shaped value, and encoding writes exactly six keys that round-trip.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>

#include <nlohmann/json.hpp>

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Foundation/JsonAccess.h"
#include "Support/TemporaryFolder.h"
#include "ZevroMonitorApp/Model/MainSectionState.h"

using namespace zevro;
using platform::DefaultsValue;
using platform::UserDefaults;
namespace fs = std::filesystem;

namespace {

class MainSectionStore : public ::testing::Test {
protected:
    // Members initialise in declaration order, so temporary exists before folder binds a reference
    // to its path; swapping the two would bind to an unbuilt object.
    zevro::testing_support::TemporaryFolder temporary{"zevro-main-section"};
    const fs::path& folder = temporary.path();
};

MainSectionState withRefs(std::vector<VolumeRef> refs) {
    MainSectionState state;
    state.refs = std::move(refs);
    return state;
}

}  // namespace

TEST_F(MainSectionStore, LoadTakesValidKeysAndDefaultsTheRest) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, DefaultsValue>> stored;
        MainSectionState expected;
    };
    MainSectionState fold3;
    fold3.foldMode = 3;
    MainSectionState flags;
    flags.flipLR = true;
    flags.phaseR = true;
    MainSectionState dim;
    dim.dimDB = -15.5f;
    // Reference 1 keeps the default level -30 because its level is stored as text. Reference 2
    // keeps an empty name because its name is a number, yet its -18 stored as a 64-bit integer is
    // accepted.
    MainSectionState named = withRefs({{"Mix", -30.0f}, {"", -18.0f}, {"Loud", -6.0f}});

    const std::vector<Case> cases = {
        {"empty store", {}, MainSectionState{}},
        {"fold 4 is out of range", {{"mainFoldMode", 4}}, MainSectionState{}},
        {"fold -1 is out of range", {{"mainFoldMode", -1}}, MainSectionState{}},
        {"fold as text", {{"mainFoldMode", "2"}}, MainSectionState{}},
        {"fold 3", {{"mainFoldMode", 3}}, fold3},
        {"flags", {{"mainFlipLR", true}, {"mainPhaseL", false}, {"mainPhaseR", true}}, flags},
        {"dim as 64-bit", {{"dimDB", -15.5}}, dim},
        {"dim as string", {{"dimDB", "-15.5"}}, MainSectionState{}},
        {"only level of reference 2",
         {{"volumeRef2_db", -18.0f}},
         withRefs({{"", -30.0f}, {"", -18.0f}, {"", -12.0f}})},
        {"names and levels, mistyped ignored",
         {{"volumeRef1_name", "Mix"},
          {"volumeRef1_db", "loud"},
          {"volumeRef2_db", std::int64_t{-18}},
          {"volumeRef2_name", 5},
          {"volumeRef3_name", "Loud"},
          {"volumeRef3_db", -6.0},
          {"volumeRef4_name", "never read"}},
         named},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        // Each case gets a differently named store in the shared folder, so values set in one case
        // don't leak into the next.
        UserDefaults store("case" + std::to_string(i), folder);
        for (const auto& [key, value] : c.stored) store.set(key, value);
        EXPECT_EQ(MainSectionState::load(store), c.expected);
    }
}

TEST_F(MainSectionStore, SaveWritesEveryKeyAndLoadReadsThreeReferences) {
    MainSectionState state;
    state.foldMode = 2;
    state.flipLR = true;
    state.phaseL = true;
    state.dimDB = -33.25f;
    state.refs = {{"A", -40.0f}, {"B", -20.0f}, {"C", -10.0f}, {"D", -3.0f}};
    {
        UserDefaults store("main", folder);
        state.save(store);
        const auto keys = store.dictionaryRepresentation();
        for (const char* key :
             {"mainFoldMode", "mainFlipLR", "mainPhaseL", "mainPhaseR", "dimDB", "volumeRef4_name", "volumeRef4_db"})
            EXPECT_TRUE(keys.contains(key)) << key;
        // save keeps native types, the fold mode as an integer and the flags as booleans, which is
        // what load accepts back.
        EXPECT_TRUE(store.object("mainFoldMode")->isInteger());
        EXPECT_TRUE(store.object("mainPhaseR")->isBool());
        EXPECT_EQ(store.stringValue("volumeRef4_name"), "D");
    }
    UserDefaults reopened("main", folder);
    MainSectionState expected = state;
    // All four references were saved, but load reads only three, so the expectation drops the
    // fourth.
    expected.refs.resize(3);
    EXPECT_EQ(MainSectionState::load(reopened), expected);

    // Keys of references beyond the current count stay as they were.
    MainSectionState fewer = state;
    fewer.refs.resize(1);
    fewer.save(reopened);
    // save writes reference keys only up to its own count, so the name of reference 2 from the
    // earlier save survives.
    EXPECT_EQ(reopened.stringValue("volumeRef2_name"), "B");
}

TEST(MainSectionJson, DecodingTakesEveryKeyAsOptional) {
    MainSectionState fold7;
    fold7.foldMode = 7;
    MainSectionState full;
    full.foldMode = 1;
    full.phaseR = true;
    full.dimDB = -10.0f;
    full.refs = {{"x", -1.5f}};
    struct Case {
        const char* json;
        MainSectionState expected;
    };
    const Case cases[] = {
        {R"({})", MainSectionState{}},
        {R"({"foldMode": 7})", fold7},
        {R"({"foldMode": 1, "flipLR": false, "phaseL": false, "phaseR": true, "dimDB": -10, "refs": [{"name": "x", "db": -1.5}]})",
         full},
        {R"({"refs": []})", withRefs({})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(nlohmann::json::parse(c.json).get<MainSectionState>(), c.expected);
    }
    for (const char* bad : {R"({"refs": [{"name": "x"}]})", R"({"refs": [{"db": 1}]})", R"({"flipLR": 1})",
                            R"({"dimDB": "-3"})", R"({"foldMode": 2.5})", R"({"refs": {}})"}) {
        SCOPED_TRACE(bad);
        // Each bad document has one key of the wrong shape, such as a reference without a level or
        // a fractional fold mode, and decoding throws instead of defaulting that key.
        EXPECT_THROW((void)nlohmann::json::parse(bad).get<MainSectionState>(), platform::JsonShapeError);
    }
}

TEST(MainSectionJson, EncodingWritesAllSixKeysAndRoundTrips) {
    MainSectionState state;
    state.foldMode = 3;
    state.flipLR = true;
    state.dimDB = -7.5f;
    state.refs = {{"Ref · 1", -24.0f}, {"", -12.5f}};
    const nlohmann::json encoded = state;
    for (const char* key : {"foldMode", "flipLR", "phaseL", "phaseR", "dimDB", "refs"})
        EXPECT_TRUE(encoded.contains(key)) << key;
    // Exactly six keys, so no extra field appears in the encoding.
    EXPECT_EQ(encoded.size(), 6u);
    EXPECT_EQ(encoded.get<MainSectionState>(), state);

    // Floats keep their shortest text, as in every other file of ours.
    state.dimDB = -23.1f;
    state.refs[1].db = -12.3f;
    // -23.1f printed with its shortest round-trip digits gives -23.1 rather than a longer
    // expansion of the float.
    const std::string text = nlohmann::json(state).dump();
    EXPECT_NE(text.find("\"dimDB\":-23.1,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"db\":-12.3,"), std::string::npos) << text;
}
