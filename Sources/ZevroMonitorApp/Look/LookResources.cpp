/*
 * Finds shipped resource files by checking the resource folder first. Only while the process-wide
 * flag set through setSearchesWorkingDirectory allows it does it then look for "Resources" under
 * the working directory and its ancestors, nearest first. The flag is a plain global with no
 * locking, so reads and writes must stay on one thread.
 */
#include "ZevroMonitorApp/Look/LookResources.h"

#include <system_error>

#include "Platform/Paths/Paths.h"
#include "ZevroMonitorApp/Diagnostics/DiagnosticsLog.h"

namespace zevro::LookResources {

namespace fs = std::filesystem;

namespace {
// Off until a caller enables it, so by default only the resource folder is searched.
bool workingDirectoryAllowed = false;
}

bool searchesWorkingDirectory() { return workingDirectoryAllowed; }

void setSearchesWorkingDirectory(bool allowed) { workingDirectoryAllowed = allowed; }

std::optional<fs::path> find(const fs::path& relative, int ancestors) {
    std::error_code error;
    const fs::path shipped = platform::Paths::resources() / relative;
    if (fs::exists(shipped, error)) return shipped;
    if (!workingDirectoryAllowed) return std::nullopt;
    // If the working directory cannot be read, the search ends with nothing found.
    fs::path folder = fs::current_path(error);
    if (error) return std::nullopt;
    // With ancestors 2 and a working directory /a/b/c, the candidates are /a/b/c/Resources,
    // /a/b/Resources and /a/Resources; a negative count tries none.
    for (int level = 0; level <= ancestors; ++level) {
        const fs::path candidate = folder / "Resources" / relative;
        if (fs::exists(candidate, error)) return candidate;
        // The root's parent path is the root itself, so the loop stops there rather than retrying
        // it when the count exceeds the depth.
        if (!folder.has_parent_path() || folder.parent_path() == folder) break;
        folder = folder.parent_path();
    }
    return std::nullopt;
}

void logError(const std::string& message) { DiagnosticsLog::shared().log(DiagCategory::error, message); }

}  // namespace zevro::LookResources
