#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zevro {

/// One channel as bass management processes it.
struct BMChannelConfig {
    bool on = false;             // high-pass this channel's own output
    float hpHz = 80.0f;
    std::uint8_t hpSlope = 124;
    std::array<bool, 4> sendOn{};  // send the low band to Sub slot k
    std::array<float, 4> sendDB{};
    float lpHz = 80.0f;          // for an LFE channel: the LFE filter
    std::uint8_t lpSlope = 124;
    float delayMs = 0.0f;
    bool isLFE = false;          // never high-passed; feeds every Sub
    float lfeSendDB = 0.0f;

    bool operator==(const BMChannelConfig&) const = default;

    /// Builds a channel from send lists of any length: a list that does not
    /// hold exactly four entries is replaced by four false, respectively four 0.
    static BMChannelConfig make(bool on, float hpHz, std::uint8_t hpSlope, const std::vector<bool>& sendOn,
                                const std::vector<float>& sendDB, float lpHz, std::uint8_t lpSlope, float delayMs,
                                bool isLFE, float lfeSendDB);
};

/// One Sub slot.
struct BMSubConfig {
    std::int64_t outCh = -1;  // negative: unassigned
    float levelDB = 0.0f;
    float delayMs = 0.0f;
    bool muted = false;
    bool solo = false;
    bool phaseInvert = false;

    bool operator==(const BMSubConfig&) const = default;
};

/// A processed channel placed on an output channel of the buffer.
struct BMChannelEntry {
    std::int64_t outCh = -1;
    BMChannelConfig cfg;

    bool operator==(const BMChannelEntry&) const = default;
};

/// The whole bass-management configuration of one output.
struct BMConfig {
    /// Owner and version; a non-empty identity lets an unchanged configuration be skipped.
    std::string stateIdentity;
    bool enabled = false;
    bool lfeFilterOn = false;
    std::vector<BMChannelEntry> channels;
    std::vector<BMSubConfig> subs;  // slots 0 to 3

    bool operator==(const BMConfig&) const = default;
};

}  // namespace zevro
