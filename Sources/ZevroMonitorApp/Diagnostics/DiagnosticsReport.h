#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ZevroMonitorApp/Diagnostics/DiagnosticsReportInputs.h"

namespace zevro {

/// The plain-text diagnostics report: what the application knows about its
/// own audio state, with the system's verdicts beside the facts. It only
/// reads; nothing it reads can make it fail.
namespace DiagnosticsReport {

/// Collects the facts and renders them.
std::string text();
/// The report of `inputs`: lines joined by line feeds, one after the last.
std::string render(const DiagnosticsReportInputs& inputs);
/// Reads the facts from the running application on the calling thread (the
/// window list, look and preferences belong to the main thread).
DiagnosticsReportInputs collect();

std::string micPermissionDescription(MicrophoneAuthorization state);
/// "(none)", or "name (in=Nch out=Nch uid=UID)".
std::string describe(const std::optional<AudioDeviceInfo>& device);
/// The name an output's interface goes by: the bus name for an output without
/// a device of its own, the listed device's name, else its UID + " (offline)".
std::string deviceName(const Rovoruv& output, std::string_view busName, const std::vector<AudioDeviceInfo>& devices);

}  // namespace DiagnosticsReport
}  // namespace zevro
