#pragma once

#include <optional>
#include <string_view>

#include "Platform/Foundation/EnumTable.h"

namespace zevro {

/// Whether an output is a main output or the target of one cue mix.
enum class MonitorRole { main, cueA, cueB, cueC, cueD };

std::string_view title(MonitorRole role);
/// "CUE A" and so on; empty for `main`.
std::string_view badgeTitle(MonitorRole role);
bool isCue(MonitorRole role);
/// Index into the four cue buses and cue sends; none for `main`.
std::optional<int> cueIndex(MonitorRole role);

}  // namespace zevro

template <>
struct zevro::platform::EnumTable<zevro::MonitorRole> {
    static constexpr std::array<EnumCase<MonitorRole>, 5> cases{{
        {MonitorRole::main, "main"},
        {MonitorRole::cueA, "cueA"},
        {MonitorRole::cueB, "cueB"},
        {MonitorRole::cueC, "cueC"},
        {MonitorRole::cueD, "cueD"},
    }};
};
