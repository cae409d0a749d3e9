#pragma once

#include <string_view>

#include "Platform/Foundation/EnumTable.h"

namespace zevro {

/// Head tracking and personalised HRTF of the system spatial renderer.
/// `staticMode` has the raw value "static" (a C++ keyword).
enum class HRTFMode { staticMode, staticPersonalized, headTracking, headTrackingPersonalized };

std::string_view title(HRTFMode mode);

}  // namespace zevro

template <>
struct zevro::platform::EnumTable<zevro::HRTFMode> {
    static constexpr std::array<EnumCase<HRTFMode>, 4> cases{{
        {HRTFMode::staticMode, "static"},
        {HRTFMode::staticPersonalized, "staticPersonalized"},
        {HRTFMode::headTracking, "headTracking"},
        {HRTFMode::headTrackingPersonalized, "headTrackingPersonalized"},
    }};
};
