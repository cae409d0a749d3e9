#pragma once

#include <cstdint>
#include <string>

namespace zevro::platform {

/// The error domain of raw platform status codes; hints and messages that
/// depend on "a platform status error" test for it.
inline constexpr const char* kOSStatusErrorDomain = "OSStatusErrorDomain";

/// A platform error object: domain, numeric code and a readable description.
struct PlatformError {
    std::string domain;
    std::int64_t code = 0;
    std::string localizedDescription;

    /// An error for a raw status code, in the status domain.
    static PlatformError fromStatus(std::int32_t status);

    bool isStatusError() const { return domain == kOSStatusErrorDomain; }
    bool operator==(const PlatformError&) const = default;
};

}  // namespace zevro::platform
