#pragma once

#include <string>

namespace zevro::platform {

/// A new random (version 4, RFC 4122) UUID in its text form with upper-case
/// hexadecimal digits, "8-4-4-4-12". Throws std::runtime_error when the
/// system's random source fails.
std::string randomUUIDString();

}  // namespace zevro::platform
