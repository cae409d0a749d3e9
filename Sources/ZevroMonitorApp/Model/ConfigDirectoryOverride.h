#pragma once

#include <filesystem>
#include <optional>

namespace zevro {

/// The process-wide configuration folder of isolated runs: when set, the
/// routing file and its sibling stores live in it and the legacy-folder
/// migration does nothing. None by default; set before anything is loaded.
class ConfigDirectoryOverride {
public:
    static std::optional<std::filesystem::path> current();
    static void set(std::optional<std::filesystem::path> folder);
};

}  // namespace zevro
