/*
 * Checks the configuration archive format at both of its layers: preference dictionaries go to a
 * binary property list and back, and the archive itself is encoded as sorted, pretty-printed JSON.
 * In that JSON the scene date is a count of seconds from the archive's reference date, and the
 * preferences travel as base64. sampleArchive builds a fully populated archive that the encoding
 * and refusal tests share. The refusal test breaks that valid encoding one field at a time, so
 * each rejected input differs from an accepted one in a single way.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/AudioUnits/PropertyList.h"
#include "ZevroMonitorApp/Model/RoutingModel.h"
#include "ZevroMonitorApp/Shell/ConfigurationArchive.h"

using namespace zevro;
using platform::DefaultsDictionary;
using platform::DefaultsValue;

namespace {

// Every scene field gets a non-default value, so a field that encode or decode dropped would make
// the round-trip equality fail.
ConfigurationArchive sampleArchive() {
    ConfigurationArchive archive;
    archive.scene.name = "Configuration backup";
    // 2001-01-01T00:01:40.5Z: 100.5 s after the archive's reference date.
    archive.scene.savedAt = platform::SystemTime(std::chrono::milliseconds(978307300500LL));
    archive.scene.routing = RoutingModel::makeDefaultConfig({}, std::nullopt);
    archive.scene.volumeDB = -23.5f;
    archive.scene.layoutName = "5.1";
    // The archive holds preferences already serialized, as binary property-list bytes, not as a
    // dictionary.
    archive.preferences = ConfigurationArchive::serializePreferences({{"pref.alwaysOnTop", DefaultsValue(true)}});
    return archive;
}

TEST(ConfigurationArchive, PreferencesSurviveTheBinaryPropertyList) {
    // The entries cover edges where one kind could fold into another: both int64 extremes, small
    // and large negatives, both booleans, a whole-number real, the smallest subnormal double,
    // non-ASCII UTF-8 text, raw bytes, and a dictionary holding an array.
    const DefaultsDictionary preferences{
        {"negative", DefaultsValue(std::int64_t{-1})},
        {"most negative", DefaultsValue(std::numeric_limits<std::int64_t>::min())},
        {"negative small", DefaultsValue(std::int64_t{-200})},
        {"largest", DefaultsValue(std::numeric_limits<std::int64_t>::max())},
        {"true", DefaultsValue(true)},
        {"false", DefaultsValue(false)},
        {"real", DefaultsValue(-0.1)},
        {"tiny real", DefaultsValue(5e-324)},
        {"whole real", DefaultsValue(3.0)},
        {"text", DefaultsValue("Größe \xE2\x86\x92 5.1")},
        {"bytes", DefaultsValue(platform::Bytes{0, 255, 7})},
        {"nested", DefaultsValue(DefaultsDictionary{{"list", DefaultsValue(platform::DefaultsArray{
                                                                   DefaultsValue(std::int64_t{-3}), DefaultsValue(false)})}})},
    };
    const platform::Bytes data = ConfigurationArchive::serializePreferences(preferences);
    ASSERT_GE(data.size(), 8u);
    // The first eight bytes must be the binary property-list magic, so the output is the binary
    // form of the format.
    EXPECT_EQ(std::string(data.begin(), data.begin() + 8), "bplist00");
    const auto read = ConfigurationArchive::deserializePreferences(data);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, preferences) << "kinds stay apart: 3.0 stays real, false stays a bool, -1 stays an integer";
    // Besides the equality, the two values most easily confused with another kind have their kind
    // checked directly.
    EXPECT_TRUE(read->at("whole real").isReal());
    EXPECT_TRUE(read->at("false").isBool());
}

TEST(ConfigurationArchive, ARootThatIsNoDictionaryIsNoPreferences) {
    const platform::Bytes array = platform::PropertyList::writeBinary(
        platform::PropertyListValue(platform::PropertyListValue::Array{platform::PropertyListValue(1)}));
    // A property list whose root is an array reads as no preferences: the result is empty and
    // nothing is thrown.
    EXPECT_FALSE(ConfigurationArchive::deserializePreferences(array));
    // Data that starts like a binary property list but ends after a few bytes is a read error
    // thrown as std::runtime_error. This keeps it apart from the valid but wrong-rooted case
    // above.
    EXPECT_THROW(ConfigurationArchive::deserializePreferences(platform::Bytes{'b', 'p', 'l', 'i', 's', 't'}),
                 std::runtime_error);
}

TEST(ConfigurationArchive, EncodesSortedWithReferenceDateSecondsAndReadsBack) {
    const ConfigurationArchive archive = sampleArchive();
    const std::string text = archive.encode();

    // Finding the quoted keys in the raw text checks their order, which is alphabetical:
    // preferences, then scene, then version.
    const auto preferences = text.find("\"preferences\"");
    const auto scene = text.find("\"scene\"");
    const auto version = text.find("\"version\"");
    ASSERT_NE(preferences, std::string::npos);
    EXPECT_LT(preferences, scene);
    EXPECT_LT(scene, version);
    const nlohmann::json document = nlohmann::json::parse(text);
    EXPECT_EQ(document.at("version"), 1);
    // savedAt is a plain JSON number of seconds, 100.5 for the sample, and not a date string.
    EXPECT_DOUBLE_EQ(document.at("scene").at("savedAt").get<double>(), 100.5);
    // The preferences appear as one base64 string of the serialized bytes.
    EXPECT_EQ(document.at("preferences").get<std::string>(), platform::base64Encode(archive.preferences));
    // A newline followed by two spaces appears only when the JSON is indented.
    EXPECT_NE(text.find("\n  "), std::string::npos) << "pretty-printed";

    // Decoding the encoded text gives back an archive equal to the original in every field.
    EXPECT_EQ(ConfigurationArchive::decode(text), archive);
}

TEST(ConfigurationArchive, RefusesWhatIsNotAnArchive) {
    const std::string valid = sampleArchive().encode();
    // Each variant starts from the valid encoding and breaks exactly one thing, so a throw can
    // only come from that change.
    nlohmann::json savedAtText = nlohmann::json::parse(valid);
    savedAtText["scene"]["savedAt"] = "2026-01-01T00:00:00Z";
    nlohmann::json badBase64 = nlohmann::json::parse(valid);
    badBase64["preferences"] = "***";
    nlohmann::json noScene = nlohmann::json::parse(valid);
    noScene.erase("scene");
    // Dates the clock cannot hold, in seconds since 2001: never converted.
    std::vector<std::string> outOfRange;
    for (const double seconds : {5e12, -5e12, 8.3e9, -1.03e10}) {
        nlohmann::json farDate = nlohmann::json::parse(valid);
        farDate["scene"]["savedAt"] = seconds;
        outOfRange.push_back(farDate.dump());
    }
    // Truncated JSON, an array root, a text date, preferences that are not base64, a missing scene
    // and the four out-of-range dates must all throw. EXPECT_ANY_THROW accepts an exception of any
    // type.
    for (const std::string& text : {std::string("{"), std::string("[]"), savedAtText.dump(), badBase64.dump(),
                                     noScene.dump(), outOfRange[0], outOfRange[1], outOfRange[2], outOfRange[3]}) {
        // Only the first 60 characters are traced, which is enough to tell the cases apart without
        // printing whole archives.
        SCOPED_TRACE(text.substr(0, 60));
        EXPECT_ANY_THROW(ConfigurationArchive::decode(text));
    }
}

}  // namespace
