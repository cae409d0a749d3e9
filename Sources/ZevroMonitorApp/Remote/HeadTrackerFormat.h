#pragma once

#include <string_view>

#include "Platform/Foundation/EnumTable.h"

namespace zevro {

/// The head-tracker message family accepted; `automatic` (raw value "auto",
/// a keyword in C++) accepts every family.
enum class HeadTrackerFormat { automatic, ypr, quaternion, sceneRotator, genelec, supperwareSplit };

/// The display title shown in the format menu.
std::string_view title(HeadTrackerFormat format);

}  // namespace zevro

template <>
struct zevro::platform::EnumTable<zevro::HeadTrackerFormat> {
    static constexpr std::array<EnumCase<HeadTrackerFormat>, 6> cases{{
        {HeadTrackerFormat::automatic, "auto"},
        {HeadTrackerFormat::ypr, "ypr"},
        {HeadTrackerFormat::quaternion, "quaternion"},
        {HeadTrackerFormat::sceneRotator, "sceneRotator"},
        {HeadTrackerFormat::genelec, "genelec"},
        {HeadTrackerFormat::supperwareSplit, "supperwareSplit"},
    }};
};
