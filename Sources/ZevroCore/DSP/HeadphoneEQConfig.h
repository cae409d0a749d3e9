#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ZevroCore/DSP/RoomEQBand.h"

namespace zevro {

/// A headphone correction curve for one stereo pair.
struct HeadphoneEQConfig {
    bool enabled = false;
    std::int64_t leftChannel = 0;
    std::int64_t rightChannel = 1;
    float preampDB = 0.0f;
    std::vector<RoomEQBand> bands;
    std::string profileKey;

    bool operator==(const HeadphoneEQConfig&) const = default;
};

/// Why a headphone curve was refused (`none` when accepted).
enum class HeadphoneEQReject { none, channelPair, preamp, bandCount, bandType, frequency, gain, q, sampleRate, coefficients };

std::string_view toString(HeadphoneEQReject reject) noexcept;
std::optional<HeadphoneEQReject> headphoneEQRejectFromString(std::string_view raw) noexcept;

/// Read-back of the last configuration of a headphone equaliser.
struct HeadphoneEQStatus {
    bool active = false;
    bool accepted = true;
    HeadphoneEQReject reject = HeadphoneEQReject::none;
    std::int64_t leftChannel = -1;
    std::int64_t rightChannel = -1;
    float preampDB = 0.0f;
    std::int64_t bandCount = 0;
    std::string profileKey;
    double sampleRate = 0.0;
    std::uint64_t promotions = 0;
    std::uint64_t historyResets = 0;

    bool operator==(const HeadphoneEQStatus&) const = default;
};

}  // namespace zevro
