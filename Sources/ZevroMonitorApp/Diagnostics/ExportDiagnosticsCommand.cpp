/*
 * Resolves the requested archive path, runs the diagnostics export, and turns its result or any
 * std::exception into a status line and an exit code.
 */
#include "ZevroMonitorApp/Diagnostics/ExportDiagnosticsCommand.h"

#include <exception>
#include <filesystem>
#include <system_error>

#include "ZevroMonitorApp/Diagnostics/DiagnosticsExporter.h"

namespace zevro {

int runExportDiagnostics(const std::string& archivePath, std::ostream& out) {
    try {
        std::error_code ignored;
        // On failure, absolute reports through `ignored` and returns an empty path, so the path is
        // then used exactly as given.
        std::filesystem::path archive = std::filesystem::absolute(archivePath, ignored);
        if (archive.empty()) archive = archivePath;
        const auto written = DiagnosticsExporter::exportArchive(archive, true);
        out << "DIAGNOSTICS ok " << written.string() << std::endl;
        return 0;
    } catch (const std::exception& error) {
        out << "DIAGNOSTICS failed: " << error.what() << std::endl;
        return 1;
    }
}

}  // namespace zevro
