#pragma once

#include <filesystem>
#include <stdexcept>

namespace zevro::platform {

class ZipArchiveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Writes `folder` with everything below it into a new zip file at
/// `archive`, the folder itself (under its own name) being the one top-level
/// entry. Folders and regular files are stored with their names and contents
/// only (no extended attributes or owner); symbolic links and special files
/// are left out, so nothing outside the folder is pulled in. Fails when
/// anything already exists at `archive`. Throws ZipArchiveError; nothing is
/// then left at `archive`.
void zipFolder(const std::filesystem::path& folder, const std::filesystem::path& archive);

}  // namespace zevro::platform
