/*
 * Checks that makeID yields a 16-character lowercase hex identifier. When a machine id is present
 * it comes from that id, salted so it differs from a bare SHA-256 prefix; otherwise the host name
 * decides. current computes one identity and hands back the same object each time.
 */
#include "ZevroMonitorApp/Remote/OSCHostIdentity.h"

#include <gtest/gtest.h>

#include <string>

#include "Platform/Crypto/SHA256.h"

namespace zevro {
namespace {

bool isLowerHex16(const std::string& text) {
    return text.size() == 16 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(OSCHostIdentity, IdentifierIsStableSaltedAndShort) {
    const auto id = OSCHostIdentity::makeID("0123456789abcdef0123456789abcdef", "studio");
    EXPECT_TRUE(isLowerHex16(id)) << id;
    // With a machine id present the host name is ignored, so two names give one identifier.
    EXPECT_EQ(id, OSCHostIdentity::makeID("0123456789abcdef0123456789abcdef", "other"));
    // Not a plain hash of the machine id.
    EXPECT_NE(id, platform::lowercaseHex(platform::sha256("0123456789abcdef0123456789abcdef")).substr(0, 16));
    // Without a machine id the host name decides.
    EXPECT_NE(OSCHostIdentity::makeID(std::nullopt, "a"), OSCHostIdentity::makeID(std::nullopt, "b"));
    // A missing machine id acts like the machine id "unknown-" followed by the host name, so host
    // "a" matches machine id "unknown-a".
    EXPECT_EQ(OSCHostIdentity::makeID(std::nullopt, "a"), OSCHostIdentity::makeID("unknown-a", "zzz"));
}

TEST(OSCHostIdentity, CurrentIdentityIsComputedOnce) {
    const auto& identity = OSCHostIdentity::current();
    EXPECT_TRUE(isLowerHex16(identity.identifier)) << identity.identifier;
    EXPECT_FALSE(identity.displayName.empty());
    // Equal addresses show that current returns one stored instance and does not rebuild it.
    EXPECT_EQ(&identity, &OSCHostIdentity::current());
}

}  // namespace
}  // namespace zevro
