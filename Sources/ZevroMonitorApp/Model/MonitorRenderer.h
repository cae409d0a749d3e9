/*
 * Declares an output's renderer choices, their display titles and the names that EnumTable
 * conversions use for them.
 */
#pragma once

#include <string_view>

#include "Platform/Foundation/EnumTable.h"

namespace zevro {

/// What turns the programme into an output's feed.
enum class MonitorRenderer { none, dolbyDownmix, appleSpatial, fentoRoom };

std::string_view title(MonitorRenderer renderer);

}  // namespace zevro

template <>
struct zevro::platform::EnumTable<zevro::MonitorRenderer> {
    // These names are what EnumTable-based conversions read and write, so renaming one changes how
    // the value is spelled in text made with them.
    static constexpr std::array<EnumCase<MonitorRenderer>, 4> cases{{
        {MonitorRenderer::none, "none"},
        {MonitorRenderer::dolbyDownmix, "dolbyDownmix"},
        {MonitorRenderer::appleSpatial, "appleSpatial"},
        {MonitorRenderer::fentoRoom, "fentoRoom"},
    }};
};
