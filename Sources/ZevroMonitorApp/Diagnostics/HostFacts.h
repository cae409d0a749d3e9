#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ZevroMonitorApp/Diagnostics/DiagnosticsReportInputs.h"

namespace zevro::HostFacts {

/// Operating system, hardware model, processors, memory, uptime and the
/// program's own path, read from the running system; "?" where unknown.
DiagnosticsReportInputs::Host read();

/// The PRETTY_NAME value of an os-release text (quotes and escapes removed).
std::optional<std::string> prettyName(std::string_view osRelease);
/// The first number of a /proc/uptime text.
std::optional<double> uptimeSeconds(std::string_view procUptime);

}  // namespace zevro::HostFacts
