/*
 * Checks the JSON helpers. Floats are written in the shortest text that reads back as the same
 * float, and non-finite floats are refused. Reading a key converts to the target type only when
 * the value fits and has the right shape, throwing JsonShapeError otherwise. An absent or null key
 * leaves the default alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/JsonAccess.h"

using namespace zevro::platform;
using nlohmann::json;

namespace {

TEST(JsonFloatWriting, ShortestFormThatReadsBackExactly) {
    const std::pair<float, const char*> cases[] = {
        {-23.1f, "-23.1"},
        {0.1f, "0.1"},
        {0.3f, "0.3"},
        {6.0f, "6.0"},
        {-0.0f, "-0.0"},
        {85.3f, "85.3"},
        {std::numeric_limits<float>::max(), "3.4028235e+38"},
        {std::numeric_limits<float>::denorm_min(), "1e-45"},
        {16777217.0f, "16777216.0"},
    };
    for (const auto& [value, text] : cases) {
        const json written = json_access::floatForWriting(value, "v");
        EXPECT_EQ(written.dump(), text);
        // Each case must also read back through asFloat to the identical float, -0.0 included.
        EXPECT_EQ(json_access::asFloat(json::parse(written.dump()), "v"), value) << text;
    }
    // The shortest text of these floats, read as a double and rounded again,
    // lands one step away; they must still read back as themselves.
    for (float value : {0x1.5c87fap-84f, -0x1.5c87fap-84f}) {
        const json written = json_access::floatForWriting(value, "v");
        EXPECT_EQ(json_access::asFloat(json::parse(written.dump()), "v"), value) << written.dump();
    }
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()}) {
        EXPECT_THROW(json_access::floatForWriting(bad, "v"), JsonShapeError);
    }
    // FLT_MAX is 2^128 - 2^104, so 2^128 - 2^103 lies exactly halfway to 2^128.
    // Round-to-nearest-even takes it to infinity, making it the first double asFloat must refuse,
    // while the double just below it still rounds to FLT_MAX.
    const double firstBeyond = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);
    EXPECT_EQ(json_access::asFloat(json(std::nextafter(firstBeyond, 0.0)), "v"), std::numeric_limits<float>::max());
    EXPECT_THROW(json_access::asFloat(json(firstBeyond), "v"), JsonShapeError);
    EXPECT_THROW(json_access::asFloat(json(-3.5e38), "v"), JsonShapeError);
    const float list[] = {1.5f, std::nanf("")};
    // One NaN anywhere in the list makes the whole list refused.
    EXPECT_THROW(json_access::floatsForWriting(list, "v"), JsonShapeError);
}

TEST(JsonReading, OptionalKeysKeepDefaultsAndRefuseWrongShapes) {
    const json object = json::parse(R"({"byte": 255, "big": 256, "half": 2.5, "none": null, "text": "x", "list": [1]})");
    std::uint8_t byte = 7;
    json_access::assignIfPresent(object, "none", byte);
    json_access::assignIfPresent(object, "missing", byte);
    // Neither the null key nor the absent one touches the default of 7.
    EXPECT_EQ(byte, 7);
    json_access::assignIfPresent(object, "byte", byte);
    EXPECT_EQ(byte, 255);
    // 256 does not fit a uint8_t and 2.5 is not a whole number, so both throw rather than
    // truncate.
    EXPECT_THROW(json_access::assignIfPresent(object, "big", byte), JsonShapeError);
    std::int64_t whole = 0;
    EXPECT_THROW(json_access::assignIfPresent(object, "half", whole), JsonShapeError);
    bool flag = false;
    EXPECT_THROW(json_access::assignIfPresent(object, "text", flag), JsonShapeError);
    // optionalArray gives nullptr for null, a pointer for an array, and throws for any other type.
    EXPECT_EQ(json_access::optionalArray(object, "none"), nullptr);
    EXPECT_NE(json_access::optionalArray(object, "list"), nullptr);
    EXPECT_THROW(json_access::optionalArray(object, "text"), JsonShapeError);
    EXPECT_THROW(json_access::optionalObject(object, "list"), JsonShapeError);
    const auto values = json_access::asArrayOf(object["list"], "list", json_access::asInt64);
    EXPECT_EQ(values, std::vector<std::int64_t>{1});
    EXPECT_THROW(json_access::asArrayOf(object["text"], "text", json_access::asInt64), JsonShapeError);
}

}  // namespace
