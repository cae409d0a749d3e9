#pragma once

#include <array>
#include <cstdint>

#include <nlohmann/json_fwd.hpp>

namespace zevro {

/// Crossover of one speaker of a bass-managed output. Slope codes: N (6..48,
/// steps of 6) Butterworth N dB/oct, 100 + N Linkwitz-Riley, 0 no filter.
/// Values are stored as given; limits apply where plans are made.
struct BMChannelSetting {
    bool on = false;  // high-passed; ignored for LFE speakers
    float hpHz = 80;
    std::uint8_t hpSlope = 124;
    std::array<bool, 4> sendOn{};  // to Sub slot k
    std::array<float, 4> sendDB{};
    float lpHz = 80;
    std::uint8_t lpSlope = 124;
    float delayMs = 0;

    static BMChannelSetting defaultSetting() { return {}; }

    bool operator==(const BMChannelSetting&) const = default;
};

/// Every key is written; every key is optional on reading. "sendOn" and
/// "sendDB" of a length other than four read as four false / four 0.
/// Throws platform::JsonShapeError on wrong types and numbers that do not fit.
void to_json(nlohmann::json& j, const BMChannelSetting& setting);
void from_json(const nlohmann::json& j, BMChannelSetting& setting);

}  // namespace zevro
