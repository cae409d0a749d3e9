#pragma once

#include <filesystem>
#include <optional>

namespace zevro::platform {

/// The program's well-known folders, mapped to the XDG base directories:
/// the platform's Application Support folder is $XDG_CONFIG_HOME (default
/// ~/.config), its Logs folder is $XDG_STATE_HOME (default ~/.local/state).
/// Product code appends its own folder names below them.
class Paths {
public:
    static std::filesystem::path applicationSupport();
    static std::filesystem::path logs();
    static std::filesystem::path home();
    static std::filesystem::path temporary();
    /// The resource folder: "Resources" beside the executable in a build tree,
    /// else <prefix>/share/zevro-monitor beside an installed bin folder.
    static std::filesystem::path resources();

    /// Redirects every folder above into `root` (isolated runs and tests):
    /// `root`/config, `root`/state, `root` as home, `root`/tmp.
    static void setIsolatedRoot(std::optional<std::filesystem::path> root);
    static std::optional<std::filesystem::path> isolatedRoot();
};

/// Sets an isolated root for the lifetime of the object.
class ScopedIsolatedPaths {
public:
    explicit ScopedIsolatedPaths(std::filesystem::path root);
    ~ScopedIsolatedPaths();
    ScopedIsolatedPaths(const ScopedIsolatedPaths&) = delete;
    ScopedIsolatedPaths& operator=(const ScopedIsolatedPaths&) = delete;

private:
    std::optional<std::filesystem::path> previous_;
};

}  // namespace zevro::platform
