/*
 * Computes SHA-256 digests with OpenSSL's one-shot EVP_Digest and turns byte spans into lower-case
 * hexadecimal text.
 */
#include "Platform/Crypto/SHA256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace zevro::platform {

SHA256Digest sha256(std::string_view bytes) {
    SHA256Digest digest{};
    unsigned int length = 0;
    // Success needs both a return of 1 and exactly 32 bytes written; anything else throws.
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length != digest.size()) {
        throw std::runtime_error("SHA-256 digest failed");
    }
    return digest;
}

std::string lowercaseHex(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes) {
        // The high nibble comes first: 0xA7 gives 'a', then '7'.
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0F]);
    }
    return text;
}

}  // namespace zevro::platform
