#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ZevroMonitorApp/Scenes/Scene.h"
#include "ZevroMonitorApp/Scenes/SceneStoreError.h"

namespace zevro {

/// Scenes as one JSON file each in a folder, plus "current.txt" naming the
/// current scene. Works purely by name: names are trimmed and brought into
/// composed form (NFC) before any comparison, and files are matched by the
/// name stored inside them, never by their file name, so files written under
/// older names or copied by hand are found, updated and removed like any
/// other. Keeps no state besides the folder; every call reads it afresh.
class SceneStore {
public:
    /// Files above this size are not read: they are no scenes.
    static constexpr std::size_t kMaximumSceneFileBytes = 16 * 1024 * 1024;

    /// Creates the folder when missing.
    explicit SceneStore(std::filesystem::path directory);

    const std::filesystem::path& directory() const { return directory_; }

    /// Creates the folder and its parents; failure shows up later as failed reads and writes.
    void ensureDirectoryExists() const;

    /// The name in "current.txt", trimmed; none when missing, unreadable or blank.
    std::optional<std::string> currentName() const;
    /// A non-blank name is stored normalised; none or blank removes the marker. Never fails.
    void setCurrentName(const std::optional<std::string>& name) const;

    /// The distinct normalised names of all readable scene files in
    /// file-browser order. Removes what interrupted saves left behind.
    std::vector<std::string> list() const;
    /// The preferred file of the name. Throws SceneNotFoundError, or the read
    /// or decoding error of that file.
    Scene load(std::string_view name) const;
    /// Creates or replaces the scene of that normalised name; the stored copy
    /// carries the normalised name and one file remains. Throws
    /// SceneStoreError (invalidName), platform::JsonShapeError (a value JSON
    /// cannot express), platform::AtomicWriteError or std::system_error; the
    /// previous file of the scene is then untouched.
    void save(const Scene& scene) const;
    /// Gives the scene a new name, moving the current-scene marker along.
    /// Throws SceneStoreError (invalidName, nameAlreadyExists), SceneNotFoundError
    /// or the errors of load and save.
    void rename(std::string_view oldName, std::string_view newName) const;
    /// Removes every file of the name (none is no error) and clears the marker
    /// when it named this scene. Throws std::system_error when a file remains.
    void remove(std::string_view name) const;

    /// Trimmed and composed: the form every comparison of names uses.
    static std::string normalizedName(std::string_view name);
    /// The file-name stem of the earlier naming scheme: only ASCII letters,
    /// digits, '-', '_' and spaces kept, then trimmed.
    static std::string slug(std::string_view name);
    /// 32 lower-case hexadecimal digits of the name's SHA-256 digest, ".json".
    static std::string filename(std::string_view normalizedName);

private:
    /// Trimmed, checked and composed; throws invalidName.
    static std::string validateName(std::string_view name);
    /// The files whose stored name normalises to `name`: the one at the
    /// canonical path first, then the others by file name.
    std::vector<std::filesystem::path> matchingFiles(std::string_view name) const;
    static void removeAll(const std::vector<std::filesystem::path>& files);
    /// The name the store's temporaries are made beside: ".scene.XXXXXX".
    std::filesystem::path temporaryTarget() const;

    std::filesystem::path directory_;
};

}  // namespace zevro
