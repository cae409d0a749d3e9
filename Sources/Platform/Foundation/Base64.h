#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zevro::platform {

using Bytes = std::vector<std::uint8_t>;

/// Standard Base64 with '=' padding.
std::string base64Encode(const Bytes& data);
/// Decodes standard Base64 (padding required, no white space); nullopt on any
/// malformed input.
std::optional<Bytes> base64Decode(std::string_view text);

}  // namespace zevro::platform
