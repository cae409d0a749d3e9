/*
 * Finds the virtual room's HRTF file on disk and names it for display. bundledPath searches two
 * places in turn, resolve either sends the empty path there or only checks the given path, and
 * label works from the text alone without touching the disk.
 */
#include "ZevroMonitorApp/Model/RoomHRTF.h"

#include <filesystem>

#include "Platform/Paths/Paths.h"
#include "ZevroMonitorApp/Planners/DolbyDownmixTable.h"

namespace zevro::RoomHRTF {

namespace fs = std::filesystem;

namespace {

// Uses the error_code overload, so a missing or unreadable path counts as not a file instead of
// throwing.
bool isFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

}  // namespace

std::optional<std::string> bundledPath() {
    const fs::path relative = fs::path("hrtf") / bundledFileName;
    std::error_code error;
    if (const fs::path resources = platform::Paths::resources(); fs::is_directory(resources, error)) {
        if (isFile(resources / relative)) return (resources / relative).string();
    }
    const fs::path root = DolbyDownmixTable::repoRootForTests().value_or(fs::current_path(error));
    const fs::path fallback = root / "Resources" / relative;
    if (isFile(fallback)) return fallback.string();
    return std::nullopt;
}

std::optional<std::string> resolve(const std::string& path) {
    if (path.empty()) return bundledPath();
    if (isFile(path)) return path;
    return std::nullopt;
}

std::string label(const std::string& path) {
    if (path.empty()) return "KEMAR (MIT)";
    return fs::path(path).stem().string();
}

}  // namespace zevro::RoomHRTF
