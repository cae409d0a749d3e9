/*
 * Tests PropertyList reading and writing at its edges. Strings with NUL bytes or invalid UTF-8
 * must round-trip byte for byte, and numbers and containers must keep their values across size
 * boundaries. Binary and XML input produced by other writers must parse. Malformed, hostile or
 * unrepresentable input must be refused with one error domain and code. Binary cases are built by
 * hand with binaryList, which lays out the objects, an offset table and a trailer, so each case
 * differs from a well-formed file only where it means to.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "Platform/AudioUnits/PropertyList.h"

using namespace zevro::platform;

namespace {

// Turns each pair of hex digits into a byte; a trailing odd digit is dropped, and a pair that is
// not hex makes stoi throw.
Bytes fromHex(std::string_view hex) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

void appendBigEndian(Bytes& out, std::uint64_t value, int width) {
    // Writes the low width bytes of value, most significant first: 0x0102 at width 2 gives 01 02.
    for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

/// A binary property list made of the given encoded objects (object 0 on
/// top) whose references are `refWidth` bytes wide.
Bytes binaryList(const std::vector<Bytes>& objects, std::uint64_t top = 0, std::uint8_t refWidth = 1) {
    Bytes out{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<std::uint64_t> offsets;
    for (const Bytes& object : objects) {
        offsets.push_back(out.size());
        out.insert(out.end(), object.begin(), object.end());
    }
    // The offset table starts right after the last object, and the trailer records where.
    const auto tableOffset = out.size();
    // Offsets are one byte wide unless the table starts past 255, then two; every object offset
    // lies below the table offset, so it fits.
    const int offsetWidth = tableOffset > 0xFF ? 2 : 1;
    for (const std::uint64_t offset : offsets) appendBigEndian(out, offset, offsetWidth);
    // The trailer is 32 bytes: six zero bytes, the offset width, the reference width, then the
    // object count, the top object index and the table offset as 8-byte big-endian values.
    out.insert(out.end(), 6, 0);
    out.push_back(static_cast<std::uint8_t>(offsetWidth));
    out.push_back(refWidth);
    appendBigEndian(out, objects.size(), 8);
    appendBigEndian(out, top, 8);
    appendBigEndian(out, tableOffset, 8);
    return out;
}

// Writes and then reads back; a failed read is reported as a test failure with the error text, and
// a default-constructed value is returned in its place.
PropertyListValue roundTrip(const PropertyListValue& value) {
    const PropertyListReadResult read = PropertyList::read(PropertyList::writeBinary(value));
    if (!read.ok()) ADD_FAILURE() << read.error().localizedDescription;
    return read.ok() ? read.value() : PropertyListValue();
}

// Written state must read back byte for byte, whatever its strings hold.
TEST(PropertyList, StringsAndKeysSurviveWriteAndRead) {
    // Covers empty, embedded NUL, invalid, overlong and surrogate UTF-8, a four-byte sequence, and
    // runs of 40 and 300 bytes.
    const std::string texts[] = {
        "",
        "plain",
        std::string("cut\0here", 8),
        std::string("\0\xc3\xa9", 3),
        "\xff\xfe broken \xc3",
        "\xc0\xaf overlong",
        "\xed\xa0\x80 surrogate",
        "Solo \xc2\xb7 Mute \xe2\x86\x92",
        "\xf0\x9d\x84\x9e clef",
        std::string(40, 'x'),
        std::string(300, '\xe9'),
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(testing::PrintToString(text));
        // Each text is used both as a key and as a value, in the dictionary and inside an array,
        // so keys and string values are checked alike.
        const PropertyListValue value(PropertyDictionary{{text, text}, {"list", PropertyListValue::Array{text}}});
        EXPECT_EQ(roundTrip(value), value);
        // Writing what was read gives the same bytes again.
        EXPECT_EQ(PropertyList::writeBinary(roundTrip(value)), PropertyList::writeBinary(value));
    }
}

TEST(PropertyList, NumbersAndSizesSurviveWriteAndRead) {
    // Values on both sides of the 1-, 2-, 4- and 8-byte limits, negatives, and both int64
    // extremes.
    const std::int64_t integers[] = {0,          1,          255,        256,
                                     65535,      65536,      4294967295, 4294967296,
                                     -1,         -256,       std::numeric_limits<std::int64_t>::min(),
                                     std::numeric_limits<std::int64_t>::max()};
    PropertyListValue::Array values;
    for (const std::int64_t integer : integers) values.emplace_back(integer);
    for (const double real : {0.0, -0.5, 1e300, std::numeric_limits<double>::denorm_min(),
                              std::numeric_limits<double>::infinity()}) {
        values.emplace_back(real);
    }
    // 70000 bytes of data and an empty blob; below, 300 keys need a count wider than one byte.
    values.emplace_back(Bytes(70000, 7));
    values.emplace_back(Bytes{});
    PropertyDictionary wide;
    for (int i = 0; i < 300; ++i) wide.emplace("key" + std::to_string(i), i);
    values.emplace_back(std::move(wide));
    values.emplace_back(PropertyListValue::Array(20, PropertyListValue(true)));
    const PropertyListValue value(values);
    EXPECT_EQ(roundTrip(value), value);
}

TEST(PropertyList, ReadsWhatOtherWritersProduce) {
    struct Case {
        const char* what;
        Bytes data;
        PropertyListValue expected;
    };
    // Holds an empty array written as <array/> and an empty dictionary written as <dict />, two
    // self-closing forms.
    const std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>gain</key>"
                            "<real>0.5</real><key>none</key><array/><key>empty</key><dict /></dict></plist>";
    // 500 levels, each also holding empty elements, which open no level.
    std::string deepXml = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    PropertyListValue deepValue(PropertyListValue::Array{});
    for (int i = 0; i < 500; ++i) {
        deepXml += "<array><dict/><array/>";
        // deepValue is built in step with the text: each level holds an empty dictionary, an empty
        // array and then the previous level, in the same order as the XML.
        deepValue = PropertyListValue::Array{PropertyDictionary{}, PropertyListValue::Array{}, deepValue};
    }
    // The innermost element is an empty array, matching the starting deepValue.
    deepXml += "<array/>";
    for (int i = 0; i < 500; ++i) deepXml += "</array>";
    deepXml += "</plist>";
    const Case cases[] = {
        // {"\u0000é": 1}: a key holding NUL, as UTF-16; it once aborted the process.
        {"key with NUL", fromHex("62706c6973743030d1010262000000e9100108"
                                 "0b100000000000000101000000000000000300000000000000000000000000000012"),
         PropertyDictionary{{std::string("\0\xc3\xa9", 3), 1}}},
        {"shared objects", binaryList({{0xA3, 1, 1, 2}, {0x09}, {0x10, 7}}),
         PropertyListValue::Array{true, true, 7}},
        {"32-bit real", binaryList({{0x22, 0x3f, 0xc0, 0, 0}}), PropertyListValue(1.5)},
        {"16-byte integer", binaryList({{0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}}),
         PropertyListValue(std::int64_t{-1})},
        {"surrogate pair", binaryList({{0x62, 0xd8, 0x34, 0xdd, 0x1e}}), PropertyListValue("\xf0\x9d\x84\x9e")},
        {"XML", Bytes(xml.begin(), xml.end()),
         PropertyDictionary{{"gain", 0.5}, {"none", PropertyListValue::Array{}}, {"empty", PropertyDictionary{}}}},
        {"XML nested 500 deep", Bytes(deepXml.begin(), deepXml.end()), deepValue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PropertyListReadResult read = PropertyList::read(c.data);
        ASSERT_TRUE(read.ok()) << read.error().localizedDescription;
        EXPECT_EQ(read.value(), c.expected);
    }
}

TEST(PropertyList, RefusesWhatItCannotRepresentOrTrust) {
    std::vector<Bytes> levels;  // each array holds the next: 600 levels
    for (int i = 0; i < 599; ++i) {
        levels.push_back({0xA1});
        // References are two bytes wide because 599 does not fit in one; binaryList is told
        // refWidth 2 below.
        appendBigEndian(levels.back(), static_cast<std::uint64_t>(i + 1), 2);
    }
    levels.push_back({0xA0});
    std::vector<Bytes> laughs;  // every array holds the next one twice: 2^40 leaves
    // 41 objects, so one-byte references are enough.
    for (int i = 0; i < 40; ++i) laughs.push_back({0xA2, static_cast<std::uint8_t>(i + 1), static_cast<std::uint8_t>(i + 1)});
    laughs.push_back({0x09});
    // Wraps a single <true/> in depth copies of open, then closes with depth copies of close.
    const auto nestedXml = [](int depth, std::string_view open, std::string_view close) {
        std::string text = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
        for (int i = 0; i < depth; ++i) text += open;
        text += "<true/>";
        for (int i = 0; i < depth; ++i) text += close;
        return text + "</plist>";
    };
    // 600 nested dictionaries, each holding key a; 500 levels read fine above, 600 do not.
    const std::string nested = nestedXml(600, "<dict><key>a</key>", "</dict>");
    // Deep enough to overflow the stack inside the library if it were parsed.
    const std::string abyss = nestedXml(1'000'000, "<array>", "</array>");
    // The date is refused even though a valid entry follows it.
    const std::string xmlDate = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>when</key>"
                                "<date>2020-01-01T00:00:00Z</date><key>x</key><integer>1</integer></dict></plist>";
    struct Case {
        const char* what;
        Bytes data;
    };
    // Covers types with no PropertyListValue counterpart, keys that are not strings, cycles,
    // nesting too deep, exponential sharing, out-of-range references and lengths, bad UTF-16, and
    // truncated or foreign data.
    const Case cases[] = {
        {"date in a dictionary", binaryList({{0xD1, 1, 2}, {0x51, 'd'}, {0x33, 0, 0, 0, 0, 0, 0, 0, 0}})},
        {"date in XML", Bytes(xmlDate.begin(), xmlDate.end())},
        {"UID", binaryList({{0x80, 1}})},
        {"null", binaryList({{0x00}})},
        {"key that is no string", binaryList({{0xD1, 1, 1}, {0x10, 1}})},
        {"array holding itself", binaryList({{0xA1, 0}})},
        {"nested 600 deep", binaryList(levels, 0, 2)},
        {"XML nested 600 deep", Bytes(nested.begin(), nested.end())},
        {"XML nested 1,000,000 deep", Bytes(abyss.begin(), abyss.end())},
        {"shared arrays expanding to 2^40 values", binaryList(laughs)},
        {"reference out of range", binaryList({{0xA1, 9}})},
        {"top object out of range", binaryList({{0x09}}, 1)},
        {"string longer than the data", binaryList({{0x5F, 0x13, 0x7f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}})},
        {"length with a bad marker", binaryList({{0x5F, 0x22, 0, 0, 0, 0}})},
        {"integer of 32 bytes", binaryList({{0x15, 0}})},
        {"unpaired surrogate", binaryList({{0x61, 0xdc, 0x00}})},
        {"truncated trailer", Bytes{'b', 'p', 'l', 'i', 's', 't', '0', '0', 1, 2}},
        {"empty", Bytes{}},
        {"garbage", Bytes{0xff, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PropertyListReadResult read = PropertyList::read(c.data);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error().domain, kPropertyListErrorDomain);
        // Every refusal, whatever its cause, reports the same domain and code 3840.
        EXPECT_EQ(read.error().code, 3840);
    }
}

}  // namespace
