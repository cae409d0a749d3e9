/*
 * JSON tests for device records and insert records. Device records must round-trip with exactly
 * five keys and refuse missing, negative, fractional, mistyped or out-of-range values with
 * JsonShapeError. Aggregate detection is checked against the start of the UID. Inserts write
 * FourCC fields as unsigned integers, omit the state key when there is no state, encode state
 * bytes as base64 text, and refuse missing keys, bad base64 and booleans given as strings.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/FourCharCode.h"
#include "Platform/Foundation/JsonAccess.h"
#include "ZevroCore/Devices/AudioDeviceInfo.h"
#include "ZevroCore/Hosting/AudioUnitInsert.h"

using namespace zevro;
using nlohmann::json;

namespace {

TEST(AudioDeviceInfo, RoundTripsWithExactKeys) {
    AudioDeviceInfo device{73, "FENTO32ch_UID", "FENTO 32", 32, 32};
    json j = device;
    // The encoded object must match exactly, so an added or renamed key fails the test.
    EXPECT_EQ(j, json::parse(R"({"id":73,"uid":"FENTO32ch_UID","name":"FENTO 32","inputChannels":32,"outputChannels":32})"));
    EXPECT_EQ(j.get<AudioDeviceInfo>(), device);
}

TEST(AudioDeviceInfo, RefusesMissingOrMistypedKeys) {
    // In order: no id, a negative id, a fractional channel count, a numeric uid, and an id of
    // 2^32, which no 32-bit unsigned value holds.
    const char* bad[] = {
        R"({"uid":"u","name":"n","inputChannels":1,"outputChannels":2})",
        R"({"id":-1,"uid":"u","name":"n","inputChannels":1,"outputChannels":2})",
        R"({"id":1,"uid":"u","name":"n","inputChannels":1.5,"outputChannels":2})",
        R"({"id":1,"uid":7,"name":"n","inputChannels":1,"outputChannels":2})",
        R"({"id":4294967296,"uid":"u","name":"n","inputChannels":1,"outputChannels":2})",
    };
    for (const char* text : bad) {
        EXPECT_THROW(json::parse(text).get<AudioDeviceInfo>(), platform::JsonShapeError) << text;
    }
}

TEST(AudioDeviceInfo, AggregateByUidPrefix) {
    struct Row {
        const char* uid;
        bool aggregate;
    };
    const Row rows[] = {
        {"aggld://x", true},
        {"aggld://", true},
        {"FENTO-MultiOut-1", false},
        {"x-aggld://y", false},  // the prefix further in does not count
        {"aggld:/x", false},
        {"", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ((AudioDeviceInfo{1, row.uid, "", 0, 0}.isAggregate()), row.aggregate) << row.uid;
    }
}

TEST(AudioUnitInsert, RoundTripWithAndWithoutState) {
    AudioUnitInsert insert{"slot-1", "Gain", platform::fourCC("aufx"), platform::fourCC("gain"),
                           platform::fourCC("appl"), false, std::nullopt};
    json j = insert;
    // With no state the key is left out entirely rather than written as null.
    EXPECT_FALSE(j.contains("state"));
    // FourCC fields are written as unsigned integers, not as strings.
    EXPECT_EQ(j["type"], 1635083896u);
    EXPECT_EQ(j["manufacturer"], 1634758764u);
    EXPECT_EQ(j.get<AudioUnitInsert>(), insert);

    insert.state = platform::Bytes{'b', 'p', 'l', 'i', 's', 't'};
    j = insert;
    // The state bytes are stored as base64 text.
    EXPECT_EQ(j["state"], "YnBsaXN0");
    EXPECT_EQ(j.get<AudioUnitInsert>(), insert);
}

TEST(AudioUnitInsert, DecodingRules) {
    const json base = json::parse(
        R"({"id":"a","name":"n","type":1635083896,"subtype":1,"manufacturer":2,"bypassed":true})");
    EXPECT_FALSE(base.get<AudioUnitInsert>().state.has_value());
    json nullState = base;
    nullState["state"] = nullptr;
    // An explicit null state decodes like an absent one.
    EXPECT_FALSE(nullState.get<AudioUnitInsert>().state.has_value());
    // Every key except state is required; dropping any one throws.
    for (const char* key : {"id", "name", "type", "subtype", "manufacturer", "bypassed"}) {
        json missing = base;
        missing.erase(key);
        EXPECT_THROW(missing.get<AudioUnitInsert>(), platform::JsonShapeError) << key;
    }
    json badState = base;
    badState["state"] = "not base64!";
    EXPECT_THROW(badState.get<AudioUnitInsert>(), platform::JsonShapeError);
    json stringBool = base;
    // A boolean written as a string is refused, not converted.
    stringBool["bypassed"] = "true";
    EXPECT_THROW(stringBool.get<AudioUnitInsert>(), platform::JsonShapeError);
}

}  // namespace
