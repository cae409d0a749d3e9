#pragma once

#include <optional>
#include <string>

namespace zevro {

/// How remote controllers recognise this machine: a stable 16-hex identifier
/// and the host's display name, both sent with every pong.
struct OSCHostIdentity {
    std::string identifier;
    std::string displayName;

    /// First 8 bytes of SHA-256 over a fixed prefix and the machine id (or
    /// "unknown-" and the host name), in lower-case hex.
    static std::string makeID(const std::optional<std::string>& machineID, const std::string& hostName);
    /// This machine's identity, computed once.
    static const OSCHostIdentity& current();
};

}  // namespace zevro
