/*
 * Tests the OSC codec: argument equality, message and bundle encoding with 4-byte padding,
 * splitting message lists into bundle runs, refusal of malformed packets and unusable floats, the
 * nesting depth limit, and the helpers that read arguments as integers or presses. The helpers
 * assemble wire bytes by hand: big-endian words, length-prefixed bundle elements, and a bundle
 * header with time tag 0,1. This lets `parse` be checked against layouts written independently of
 * its own encoder.
 */
#include "ZevroMonitorApp/Remote/OSC.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace zevro {
namespace {

OSCBytes bytes(std::string_view text) { return OSCBytes(text.begin(), text.end()); }

OSCBytes concat(std::initializer_list<OSCBytes> parts) {
    OSCBytes out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Writes the value big-endian, so be32(5) gives the bytes 00 00 00 05.
OSCBytes be32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

// A bundle element is a 4-byte content length followed by the content.
OSCBytes element(const OSCBytes& content) {
    return concat({be32(static_cast<std::uint32_t>(content.size())), content});
}

OSCBytes bundleOf(std::initializer_list<OSCBytes> contents) {
    // The 8-byte "#bundle" header is followed by a 64-bit time tag written as the words 0 and 1,
    // giving 16 bytes before the first element.
    OSCBytes out = concat({bytes({"#bundle\0", 8}), be32(0), be32(1)});
    for (const auto& content : contents) out = concat({out, element(content)});
    return out;
}

OSCBytes floatMessage(std::uint32_t bits) {
    // The address "/a" and the type tags ",f" each fill 4 bytes, and any raw float bit pattern
    // follows, including values the tests expect `parse` to refuse.
    return concat({bytes({"/a\0\0,f\0\0", 8}), be32(bits)});
}

OSCMessage sampleMessage() {
    // Covers all four argument kinds: a negative int, a string with a multi-byte UTF-8 character,
    // and a 5-byte blob that needs padding.
    return {"/FENTO/inputA_Name",
            {OSCArg::int32(-7), OSCArg::float32(0.25f), OSCArg::string("Mix ü"),
             OSCArg::blob({1, 2, 3, 4, 5})}};
}

TEST(OSCArg, EqualityIsByKindAndIEEEValue) {
    EXPECT_NE(OSCArg::int32(1), OSCArg::float32(1.0f));
    // Floats compare as IEEE values, so 0 equals -0 and NaN never equals itself. Arguments of
    // different kinds are always unequal.
    EXPECT_EQ(OSCArg::float32(0.0f), OSCArg::float32(-0.0f));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_NE(OSCArg::float32(nan), OSCArg::float32(nan));
    EXPECT_EQ(OSCArg::blob({1, 2}), OSCArg::blob({1, 2}));
    EXPECT_NE(OSCArg::string("a"), OSCArg::blob({'a'}));
}

TEST(OSCCodec, MessageRoundTripsWithEveryArgumentKind) {
    const auto message = sampleMessage();
    const auto wire = message.encode();
    EXPECT_EQ(wire.size() % 4, 0u);
    // The element size adds the 4-byte length prefix a bundle element carries.
    EXPECT_EQ(wire.size() + 4, OSC::encodedElementSize(message));
    EXPECT_EQ(OSC::encode(message), wire);
    const auto decoded = OSC::parse(wire);
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_EQ(decoded[0], message);
}

TEST(OSCCodec, PaddingOfStringsAndBlobs) {
    // A string gets a terminating NUL and is padded to a multiple of 4. "/a" plus its NUL is 3
    // bytes, rounded to 4. "/abc" plus its NUL is 5 bytes, rounded to 8.
    EXPECT_EQ(OSC::encodePaddedString("/a"), bytes({"/a\0\0", 4}));
    EXPECT_EQ(OSC::encodePaddedString("/abc"), bytes({"/abc\0\0\0\0", 8}));
    // Even with no arguments, the message still carries a type tag string holding only ",".
    EXPECT_EQ(OSCMessage({"/a", {}}).encode(), bytes({"/a\0\0,\0\0\0", 8}));

    const auto five = OSCMessage{"/a", {OSCArg::blob({1, 2, 3, 4, 5})}}.encode();
    // A blob is a big-endian length, then its data padded to 4: the 5 data bytes take 8 bytes.
    EXPECT_EQ(five, concat({bytes({"/a\0\0,b\0\0", 8}), be32(5), {1, 2, 3, 4, 5, 0, 0, 0}}));
    const auto four = OSCMessage{"/a", {OSCArg::blob({1, 2, 3, 4})}}.encode();
    // Four data bytes need no padding: 8 bytes of header, plus the 4-byte length, plus 4 bytes of
    // data.
    EXPECT_EQ(four.size(), 8u + 4u + 4u);
    const auto empty = OSCMessage{"/a", {OSCArg::blob({})}}.encode();
    // An empty blob is its length field alone, and it still decodes as an empty blob.
    EXPECT_EQ(empty.size(), 8u + 4u);
    const auto decoded = OSC::parse(empty);
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_EQ(decoded[0].args[0], OSCArg::blob({}));
}

TEST(OSCCodec, BundleEncodingAndDecodingKeepOrder) {
    const std::vector<OSCMessage> messages{sampleMessage(), {"/b", {OSCArg::int32(2)}}, {"/c", {}}};
    const auto wire = OSC::encodeBundle(messages);
    EXPECT_EQ(OSCBytes(wire.begin(), wire.begin() + 16), concat({bytes({"#bundle\0", 8}), be32(0), be32(1)}));
    EXPECT_EQ(OSC::parse(wire), messages);
    // An explicit time tag does not change the 16-byte size of an empty bundle, and parsing an
    // empty bundle gives no messages.
    EXPECT_EQ(OSC::encodeBundle({}, 0x0102030405060708ull).size(), 16u);
    EXPECT_TRUE(OSC::parse(OSC::encodeBundle({})).empty());
}

// Structural faults: the whole packet yields nothing, never a partial list.
TEST(OSCCodec, BundleRunsCutByCountAndBytesInOrder) {
    std::vector<OSCMessage> small;
    // 250 small messages are split at 100 messages per run, in order, giving runs of 100, 100 and
    // 50.
    for (int i = 0; i < 250; ++i) small.push_back({"/FENTO/x" + std::to_string(i), {OSCArg::int32(i)}});
    std::vector<std::size_t> sizes;
    std::vector<OSCMessage> back;
    for (const auto& run : OSC::encodeBundleRuns(small)) {
        const auto decoded = OSC::parse(run);
        sizes.push_back(decoded.size());
        back.insert(back.end(), decoded.begin(), decoded.end());
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{100, 100, 50}));
    EXPECT_EQ(back, small);

    // 100 long names would make one bundle of about 200 kB: never one datagram.
    std::vector<OSCMessage> long_;
    // Each message carries a 2000-character string, so the runs must be cut by byte size to stay
    // within `maxBundleBytes`.
    for (int i = 0; i < 100; ++i) long_.push_back({"/FENTO/inputA_Name", {OSCArg::string(std::string(2000, 'a' + i % 26))}});
    back.clear();
    for (const auto& run : OSC::encodeBundleRuns(long_)) {
        EXPECT_LE(run.size(), OSC::maxBundleBytes);
        const auto decoded = OSC::parse(run);
        back.insert(back.end(), decoded.begin(), decoded.end());
    }
    EXPECT_EQ(back, long_);
    // One message larger than the byte cap still goes, alone.
    const OSCMessage huge{"/FENTO/big", {OSCArg::blob(OSCBytes(70000, 1))}};
    // The 70000-byte blob is over the byte cap, so it gets a run to itself and its neighbours
    // cannot join it, giving three runs.
    const auto runs = OSC::encodeBundleRuns({small[0], huge, small[1]});
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_TRUE(OSC::encodeBundleRuns({}).empty());
}

TEST(OSCCodec, MalformedPacketsYieldNothing) {
    const auto good = OSCMessage{"/b", {OSCArg::int32(2)}}.encode();
    const auto emptyNested = OSC::encodeBundle({});
    auto overrun = bundleOf({good});
    // Bytes 16 to 19 hold the first element's length, so raising byte 19 makes that element claim
    // one byte more than the packet has.
    overrun[19] += 1;
    struct Case {
        const char* name;
        OSCBytes data;
    };
    // Any fault in a nested element rejects the whole packet, even when an earlier element is
    // good. This includes an empty nested bundle, a nested element without type tags, and 1 to 3
    // leftover bytes too short to hold an element length.
    const std::vector<Case> cases{
        {"empty", {}},
        {"no type tags", bytes({"/a\0\0", 4})},
        {"no leading slash", bytes({"ab\0\0,\0\0\0", 8})},
        {"address not UTF-8", OSCBytes{'/', 0xC3, 0x28, 0, ',', 0, 0, 0}},
        {"address without terminator", bytes("/abc")},
        {"string padding past end", bytes({"/abcd\0", 6})},
        {"tag T", bytes({"/a\0\0,T\0\0", 8})},
        {"tag d", concat({bytes({"/a\0\0,d\0\0", 8}), be32(0), be32(0)})},
        {"tag h", concat({bytes({"/a\0\0,h\0\0", 8}), be32(0), be32(0)})},
        {"int cut short", concat({bytes({"/a\0\0,i\0\0", 8}), {0, 0, 1}})},
        {"negative blob size", concat({bytes({"/a\0\0,b\0\0", 8}), be32(0xFFFFFFFF)})},
        {"blob longer than packet", concat({bytes({"/a\0\0,b\0\0", 8}), be32(0x7FFFFFF0), {1, 2, 3, 4}})},
        {"blob padding missing", concat({bytes({"/a\0\0,b\0\0", 8}), be32(5), {1, 2, 3, 4, 5}})},
        {"bundle of 15 bytes", bytes({"#bundle\0\0\0\0\0\0\0\1", 15})},
        {"element size 0", concat({bundleOf({good}), be32(0)})},
        {"negative element size", concat({bundleOf({good}), be32(0x80000000)})},
        {"element overruns by one", overrun},
        {"one stray byte", concat({bundleOf({good}), {0}})},
        {"three stray bytes", concat({bundleOf({good}), {0, 0, 0}})},
        {"empty nested bundle", bundleOf({good, emptyNested})},
        {"nested element without message", bundleOf({good, bytes({"/x\0\0", 4})})},
    };
    for (const auto& c : cases) EXPECT_TRUE(OSC::parse(c.data).empty()) << c.name;
}

TEST(OSCCodec, TrailingBytesAfterArgumentsAreIgnored) {
    // Extra bytes after the last argument of a bare message are accepted, unlike stray bytes after
    // elements in a bundle.
    const auto wire = concat({OSCMessage{"/a", {OSCArg::int32(5)}}.encode(), {9, 9, 9}});
    const auto decoded = OSC::parse(wire);
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_EQ(decoded[0].args, std::vector<OSCArg>{OSCArg::int32(5)});
}

TEST(OSCCodec, UnusableFloatsRefuseTheMessage) {
    struct Case {
        std::uint32_t bits;
        bool accepted;
    };
    // Infinities, NaNs and the largest finite magnitude are refused. The value one step below it,
    // subnormals and -0 pass and keep their exact bits.
    const std::vector<Case> cases{
        {0x7F800000, false},  // +inf
        {0xFF800000, false},  // -inf
        {0x7FC00000, false},  // quiet NaN
        {0xFFC00001, false},  // negative NaN
        {0x7F7FFFFF, false},  // 3.4028235e38
        {0xFF7FFFFF, false},  // -3.4028235e38
        {0x7F7FFFFE, true},   // 3.4028233e38
        {0x00000001, true},   // smallest subnormal
        {0x80000000, true},   // -0
    };
    for (const auto& c : cases) {
        const auto decoded = OSC::parse(floatMessage(c.bits));
        EXPECT_EQ(decoded.size(), c.accepted ? 1u : 0u) << std::hex << c.bits;
        if (c.accepted && decoded.size() == 1) {
            EXPECT_EQ(std::bit_cast<std::uint32_t>(*decoded[0].args[0].asFloat32()), c.bits);
        }
    }
}

TEST(OSCCodec, BundleDropsOnlyTheNumericallyInvalidMessages) {
    const auto first = OSCMessage{"/a", {OSCArg::int32(1)}};
    const auto third = OSCMessage{"/c", {OSCArg::string("x")}};
    // An unusable float drops only the message that contains it, while structural faults drop the
    // whole packet.
    const auto wire = bundleOf({first.encode(), floatMessage(0x7FC00000), third.encode()});
    EXPECT_EQ(OSC::parse(wire), (std::vector<OSCMessage>{first, third}));
}

TEST(OSCCodec, NestingDepthLimit) {
    const auto message = OSCMessage{"/deep", {OSCArg::int32(8)}};
    OSCBytes packet = message.encode();
    // The message is wrapped in one to nine bundle levels. Depths 1 to 8 decode, and the ninth
    // level yields nothing.
    for (int level = 1; level <= 9; ++level) {
        packet = bundleOf({packet});
        const auto decoded = OSC::parse(packet);
        if (level <= 8) {
            ASSERT_EQ(decoded.size(), 1u) << level;
            EXPECT_EQ(decoded[0], message);
        } else {
            EXPECT_TRUE(decoded.empty()) << level;
        }
    }
    // A starting depth of 9 refuses even a message that is not inside any bundle.
    EXPECT_TRUE(OSC::parse(message.encode(), 9).empty());
}

TEST(OSCCodec, FiniteFloatsRoundTripBitExactly) {
    // Every accepted bit pattern must come back from encode and parse unchanged.
    for (const std::uint32_t bits : {0x00000000u, 0x80000000u, 0x3F800000u, 0xC2C80000u, 0x00000001u,
                                     0x007FFFFFu, 0x7F7FFFFEu, 0xFF7FFFFEu, 0x3EAAAAABu}) {
        const auto decoded = OSC::parse(OSCMessage{"/f", {OSCArg::float32(std::bit_cast<float>(bits))}}.encode());
        ASSERT_EQ(decoded.size(), 1u);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(*decoded[0].args[0].asFloat32()), bits);
    }
}

TEST(OSCArgumentReadings, SafeInt32) {
    struct Case {
        OSCArg arg;
        std::optional<std::int32_t> expected;
    };
    // Floats truncate toward zero, so -2.9 gives -2. -2^31 and 2147483520 fit. The next float
    // below -2^31 and 2^31 itself do not. NaN, strings and blobs give nullopt, which
    // `safeInt32OrZero` turns into 0, as it does a null pointer.
    const std::vector<Case> cases{
        {OSCArg::int32(7), 7},
        {OSCArg::float32(-2147483648.0f), std::numeric_limits<std::int32_t>::min()},
        {OSCArg::float32(-2147483904.0f), std::nullopt},
        {OSCArg::float32(2147483648.0f), std::nullopt},
        {OSCArg::float32(2147483520.0f), 2147483520},
        {OSCArg::float32(-2.9f), -2},
        {OSCArg::float32(std::numeric_limits<float>::quiet_NaN()), std::nullopt},
        {OSCArg::string("1"), std::nullopt},
        {OSCArg::blob({1}), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OSC::safeInt32(c.arg), c.expected);
        EXPECT_EQ(OSC::safeInt32OrZero(&c.arg), c.expected.value_or(0));
    }
    EXPECT_EQ(OSC::safeInt32OrZero(nullptr), 0);
}

TEST(OSCArgumentReadings, Pressed) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::optional<OSCArg> arg;
        bool expected;
    };
    // A press is any nonzero int32 or any nonzero finite float32. -0, infinity, NaN, strings,
    // blobs and a null pointer are not presses.
    const std::vector<Case> cases{
        {OSCArg::int32(1), true},         {OSCArg::int32(-1), true},
        {OSCArg::int32(0), false},        {OSCArg::float32(0.5f), true},
        {OSCArg::float32(-0.0f), false},  {OSCArg::float32(inf), false},
        {OSCArg::float32(std::nanf("")), false}, {OSCArg::string("1"), false},
        {OSCArg::blob({1}), false},       {std::nullopt, false},
    };
    for (const auto& c : cases) EXPECT_EQ(pressed(c.arg ? &*c.arg : nullptr), c.expected);
}

}  // namespace
}  // namespace zevro
