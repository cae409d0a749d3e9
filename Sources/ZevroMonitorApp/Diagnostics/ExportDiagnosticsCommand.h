#pragma once

#include <ostream>
#include <string>

namespace zevro {

/// The command-line export: writes the diagnostics archive (with the system
/// log) to `archivePath`, the argument that follows "--export-diagnostics",
/// and prints "DIAGNOSTICS ok " + the archive's absolute path or
/// "DIAGNOSTICS failed: " + the error's description, one line, to `out`.
/// Returns the process's exit status: 0 or 1. Runs on the calling thread
/// (the main thread, before the application runs).
int runExportDiagnostics(const std::string& archivePath, std::ostream& out);

}  // namespace zevro
