#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zevro::platform::ui {

/// Whether `path` ends in one of `extensions` (given without the dot,
/// matched without regard to case). An empty list allows every path.
bool hasAllowedExtension(const std::filesystem::path& path, const std::vector<std::string>& extensions);

}  // namespace zevro::platform::ui
