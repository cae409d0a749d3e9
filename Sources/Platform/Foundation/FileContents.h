#pragma once

#include <filesystem>
#include <string>

namespace zevro::platform {

/// The whole file as bytes. Throws std::system_error with the errno of the
/// failing call (ENOENT for a missing file, EISDIR, EMFILE, EACCES, EIO...),
/// so a reader can tell a file it could not read from content it could not
/// decode.
std::string readWholeFile(const std::filesystem::path& file);

}  // namespace zevro::platform
