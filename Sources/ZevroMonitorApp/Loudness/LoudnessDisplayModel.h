#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "Platform/Foundation/EnumTable.h"
#include "ZevroCore/DSP/LoudnessSnapshot.h"
#include "ZevroMonitorApp/Loudness/LoudnessNumberText.h"
#include "ZevroMonitorApp/Loudness/LoudnessPlatform.h"
#include "ZevroMonitorApp/Loudness/MeteringTarget.h"

namespace zevro {

/// Every text and flag the loudness displays show for one read-out against
/// one platform, so all of them format the same snapshot the same way.
struct LoudnessDisplayModel {
    enum class BadgeState { none, ok, warn, low };

    MeteringTarget target = MeteringTarget::source;
    std::string targetTitle = "SOURCE";
    bool isLufsOn = true;
    bool hasData = false;
    std::int64_t blocks = 0;
    std::string integratedText = kLoudnessPlaceholder;
    BadgeState badgeState = BadgeState::none;
    std::optional<double> integratedValue;
    std::string rangeText = kLoudnessPlaceholder;
    std::string shortTermText = kLoudnessPlaceholder;
    std::string truePeakText = kLoudnessPlaceholder;
    bool hasTruePeak = false;
    bool isTruePeakOver = false;
    double momentaryLUFS = -std::numeric_limits<double>::infinity();
    double targetLUFS = -16.0;
    double maxTruePeakDBTP = -1.0;
    // The first display uses the typographic minus and upper case; `make` does not.
    std::string tpMaxText = "TP max \u22121";
    std::string platformTitle = "APPLE MUSIC (-16)";
    std::string shortTermMaxText = kLoudnessPlaceholder;
    std::string momentaryMaxText = kLoudnessPlaceholder;
    bool canExportReport = false;

    static LoudnessDisplayModel make(const LoudnessSnapshot& snapshot, MeteringTarget target,
                                     const LoudnessPlatform& platform, bool isLufsOn);
    /// OK within ±1 LU of the target (bounds included), WARN above, LOW below.
    static BadgeState badgeStateFor(double integrated, double target, bool hasData);

    bool operator==(const LoudnessDisplayModel&) const = default;
};

}  // namespace zevro

template <>
struct zevro::platform::EnumTable<zevro::LoudnessDisplayModel::BadgeState> {
    using State = zevro::LoudnessDisplayModel::BadgeState;
    static constexpr std::array<EnumCase<State>, 4> cases{{
        {State::none, "none"},
        {State::ok, "OK"},
        {State::warn, "WARN"},
        {State::low, "LOW"},
    }};
};
