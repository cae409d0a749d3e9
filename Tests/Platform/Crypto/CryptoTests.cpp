/*
 * Checks sha256 against fixed reference digests (including an empty input and one with an embedded
 * NUL byte), and checks that lowercaseHex writes each byte as two lower-case digits in order. Also
 * checks that randomUUIDString yields upper-case version 4 strings that do not repeat over 2000
 * draws.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "Platform/Crypto/SHA256.h"
#include "Platform/Crypto/UUID.h"

using namespace zevro::platform;

namespace {

TEST(SHA256, MatchesReferenceDigests) {
    struct Case {
        std::string input;
        const char* hex;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"Caf\xC3\xA9", "73473dcc12b763085904a5279d048c4d5b3b008c46f1f32443b99de04aa83a14"},
        // Embedded NUL bytes are hashed, not taken as the end.
        {std::string("a\0b", 3), "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138"},
    };
    for (const Case& c : cases) {
        // Streaming the expected digest makes a failing case identify itself in the output.
        EXPECT_EQ(lowercaseHex(sha256(c.input)), c.hex) << c.hex;
    }
}

TEST(SHA256, HexIsTwoLowerCaseDigitsPerByteInOrder) {
    const std::uint8_t bytes[] = {0x00, 0x0f, 0xa5, 0xff};
    EXPECT_EQ(lowercaseHex(bytes), "000fa5ff");
    // An empty byte sequence must give an empty string, not a failure.
    EXPECT_EQ(lowercaseHex({}), "");
}

TEST(RandomUUID, IsVersion4WithTheRFCVariantInUpperCase) {
    // The third group must start with 4 (the version), and the fourth group with 8, 9, A or B (the
    // variant); lower-case hex digits fail the match.
    const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 2000; ++i) {
        const std::string uuid = randomUUIDString();
        ASSERT_TRUE(std::regex_match(uuid, form)) << uuid;
        seen.insert(uuid);
    }
    // The set keeps only distinct strings, so a single duplicate among the 2000 draws leaves the
    // size short.
    EXPECT_EQ(seen.size(), 2000u);
}

}  // namespace
