#pragma once

#include <array>

#include "Platform/Foundation/EnumTable.h"

namespace zevro {

/// What the loudness meter measures: whatever the loudness display's own
/// choice says, or always one pinned source or output.
enum class MeterTargetMode { followSelection, fixedSource, fixedMonitor };

}  // namespace zevro

template <>
struct zevro::platform::EnumTable<zevro::MeterTargetMode> {
    static constexpr std::array<EnumCase<MeterTargetMode>, 3> cases{{
        {MeterTargetMode::followSelection, "followSelection"},
        {MeterTargetMode::fixedSource, "fixedSource"},
        {MeterTargetMode::fixedMonitor, "fixedMonitor"},
    }};
};
