/*
 * Compares a path's extension, without its dot and lowercased, against each allowed extension
 * lowercased the same way.
 */
#include "Platform/UI/FileExtensions.h"

#include <algorithm>

#include "Platform/UI/TextCase.h"

namespace zevro::platform::ui {

bool hasAllowedExtension(const std::filesystem::path& path, const std::vector<std::string>& extensions) {
    if (extensions.empty()) return true;
    const std::string extension = path.extension().string();
    // extension() keeps the dot, so under two bytes means no extension or a bare dot; otherwise
    // "notes.TXT" gives "txt" and matches "Txt".
    if (extension.size() < 2) return false;
    const std::string wanted = asciiLowercase(std::string_view(extension).substr(1));
    return std::any_of(extensions.begin(), extensions.end(),
                       [&](const std::string& allowed) { return asciiLowercase(allowed) == wanted; });
}

}  // namespace zevro::platform::ui
