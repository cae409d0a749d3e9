/*
 * Works out the program's folders. An isolated root set through setIsolatedRoot wins for every
 * folder except resources, then the XDG variables, then fixed defaults below home. The override is
 * a mutex-guarded function-local static, and ScopedIsolatedPaths saves and restores the earlier
 * value, so scopes nest.
 */
#include "Platform/Paths/Paths.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <system_error>

namespace zevro::platform {
namespace fs = std::filesystem;
namespace {

std::mutex overrideMutex;
// A function-local static is built on first use.
std::optional<fs::path>& rootOverride() {
    static std::optional<fs::path> root;
    return root;
}

std::optional<fs::path> environmentPath(const char* name) {
    const char* value = std::getenv(name);
    // XDG says relative values are invalid and must be ignored.
    if (value == nullptr || *value == '\0' || value[0] != '/') return std::nullopt;
    return fs::path(value);
}

// /proc/self/exe links to the running executable; if it can't be read, the current directory
// stands in.
fs::path executableFolder() {
    std::error_code error;
    fs::path exe = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::current_path() : exe.parent_path();
}

}  // namespace

std::optional<fs::path> Paths::isolatedRoot() {
    std::lock_guard guard(overrideMutex);
    return rootOverride();
}

void Paths::setIsolatedRoot(std::optional<fs::path> root) {
    std::lock_guard guard(overrideMutex);
    rootOverride() = std::move(root);
}

fs::path Paths::home() {
    if (auto root = isolatedRoot()) return *root;
    if (auto home = environmentPath("HOME")) return *home;
    // /tmp when HOME is unset, empty or relative.
    return fs::path("/tmp");
}

fs::path Paths::applicationSupport() {
    if (auto root = isolatedRoot()) return *root / "config";
    if (auto config = environmentPath("XDG_CONFIG_HOME")) return *config;
    return home() / ".config";
}

fs::path Paths::logs() {
    if (auto root = isolatedRoot()) return *root / "state";
    if (auto state = environmentPath("XDG_STATE_HOME")) return *state;
    return home() / ".local" / "state";
}

fs::path Paths::temporary() {
    if (auto root = isolatedRoot()) return *root / "tmp";
    std::error_code error;
    fs::path tmp = fs::temp_directory_path(error);
    // /tmp when the standard library cannot supply a temporary directory.
    return error ? fs::path("/tmp") : tmp;
}

// The first existing directory wins: for /usr/bin/monitor that is /usr/bin/Resources, then
// /usr/Resources, then /usr/share/zevro-monitor; if none exists, the first candidate is returned
// anyway.
fs::path Paths::resources() {
    const fs::path folder = executableFolder();
    std::error_code error;
    for (const fs::path& candidate :
         {folder / "Resources", folder.parent_path() / "Resources", folder.parent_path() / "share" / "zevro-monitor"}) {
        if (fs::is_directory(candidate, error)) return candidate;
    }
    return folder / "Resources";
}

// The previous override is read before the new one is set, so the destructor restores exactly what
// was there.
ScopedIsolatedPaths::ScopedIsolatedPaths(fs::path root) : previous_(Paths::isolatedRoot()) {
    Paths::setIsolatedRoot(std::move(root));
}

ScopedIsolatedPaths::~ScopedIsolatedPaths() { Paths::setIsolatedRoot(previous_); }

}  // namespace zevro::platform
