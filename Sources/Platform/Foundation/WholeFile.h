#pragma once

#include <filesystem>
#include <string>

namespace zevro::platform {

/// The whole file as bytes. Throws std::system_error when it cannot be
/// opened or read (a folder, a permission, an I/O error), so a reader can
/// tell an unreadable file from content it cannot decode.
std::string readWholeFile(const std::filesystem::path& file);

}  // namespace zevro::platform
