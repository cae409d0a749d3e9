/*
 * Builds random version 4 UUID strings from 16 OpenSSL random bytes and formats them with the
 * shared hex helper.
 */
#include "Platform/Crypto/UUID.h"

#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <stdexcept>

#include "Platform/Crypto/SHA256.h"

namespace zevro::platform {

std::string randomUUIDString() {
    std::array<std::uint8_t, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        throw std::runtime_error("no random bytes for a UUID");
    }
    // Only six bits are forced, here and on the next line, so 122 of the 128 bits stay random.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    std::string text = lowercaseHex(bytes);
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // Dashes go in from the right, so earlier positions in the 32-digit string stay valid; the
    // result has 36 characters.
    for (std::size_t position : {20u, 16u, 12u, 8u}) text.insert(position, 1, '-');
    return text;
}

}  // namespace zevro::platform
