#pragma once

#include "Platform/Foundation/EnumTable.h"

namespace zevro {

/// The kind of an event-log line; its raw value is the tag the line shows.
enum class DiagCategory { lifecycle, device, engine, routing, permission, error };

}  // namespace zevro

template <>
struct zevro::platform::EnumTable<zevro::DiagCategory> {
    static constexpr std::array<EnumCase<DiagCategory>, 6> cases{{
        {DiagCategory::lifecycle, "LIFE"},
        {DiagCategory::device, "DEV"},
        {DiagCategory::engine, "ENG"},
        {DiagCategory::routing, "ROUTE"},
        {DiagCategory::permission, "PERM"},
        {DiagCategory::error, "ERR"},
    }};
};
