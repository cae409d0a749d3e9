#pragma once

#include <string_view>

#include "Platform/Foundation/EnumTable.h"

namespace zevro {

/// LFE treatment of a downmix profile.
enum class LFEMode { direct, split };

std::string_view title(LFEMode mode);

}  // namespace zevro

template <>
struct zevro::platform::EnumTable<zevro::LFEMode> {
    static constexpr std::array<EnumCase<LFEMode>, 2> cases{{
        {LFEMode::direct, "direct"},
        {LFEMode::split, "split"},
    }};
};
