#pragma once

#include <array>

#include "Platform/Foundation/EnumTable.h"

namespace zevro {

/// The metered stream: the capture side or the output side.
enum class MeteringTarget { source, monitor };

}  // namespace zevro

template <>
struct zevro::platform::EnumTable<zevro::MeteringTarget> {
    static constexpr std::array<EnumCase<MeteringTarget>, 2> cases{{
        {MeteringTarget::source, "source"},
        {MeteringTarget::monitor, "monitor"},
    }};
};
