/*
 * Derives this machine's published identifier by hashing a fixed prefix with the machine id, or
 * with "unknown-" plus the host name when no id can be read. `current` computes it, together with
 * a display name, once per process.
 */
#include "ZevroMonitorApp/Remote/OSCHostIdentity.h"

#include <unistd.h>

#include <span>

#include "Platform/Crypto/SHA256.h"
#include "Platform/Foundation/FileAccess.h"
#include "Platform/Text/UnicodeText.h"

namespace zevro {

namespace {

// Keeps the published identifier from being a plain hash of the machine id.
constexpr const char* identifierPrefix = "zevro-osc-host:";

// Reads at most 256 bytes. A read failure or a whitespace-only file gives nullopt, which sends
// `makeID` to the host-name fallback.
std::optional<std::string> machineID() {
    const auto read = platform::readRegularFile("/etc/machine-id", 256);
    if (!read.ok()) return std::nullopt;
    auto id = platform::trimmingWhitespaceAndNewlines(read.contents);
    if (id.empty()) return std::nullopt;
    return id;
}

std::string hostName() {
    char name[256] = {};
    // Passing one less than the size to a zeroed buffer keeps a terminating null even when the
    // name is truncated.
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

}  // namespace

std::string OSCHostIdentity::makeID(const std::optional<std::string>& machineID, const std::string& hostName) {
    const std::string source = machineID ? *machineID : "unknown-" + hostName;
    const auto digest = platform::sha256(std::string{identifierPrefix} + source);
    // 8 digest bytes give 16 hex characters.
    return platform::lowercaseHex(std::span{digest}.first(8));
}

const OSCHostIdentity& OSCHostIdentity::current() {
    // A function-local static is initialised once, in a thread-safe way, so later host-name
    // changes are not seen. An empty host name falls back to "Mac" for display.
    static const OSCHostIdentity identity = [] {
        const auto host = hostName();
        return OSCHostIdentity{makeID(machineID(), host), host.empty() ? "Mac" : host};
    }();
    return identity;
}

}  // namespace zevro
