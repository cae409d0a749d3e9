#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zevro::platform {

using SHA256Digest = std::array<std::uint8_t, 32>;

/// The SHA-256 digest of `bytes`.
SHA256Digest sha256(std::string_view bytes);

/// Two lower-case hexadecimal digits per byte, in order, nothing between.
std::string lowercaseHex(std::span<const std::uint8_t> bytes);

}  // namespace zevro::platform
