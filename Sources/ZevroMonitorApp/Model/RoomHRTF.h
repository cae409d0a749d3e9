#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zevro {

/// The HRTF file of the virtual room: the bundled KEMAR head by default.
/// Keeps no state; every call asks the file system again.
namespace RoomHRTF {

inline constexpr std::string_view bundledFileName = "MIT_KEMAR_normal_pinna.sofa";

/// "hrtf/<bundled>" in the resource folder, else "Resources/hrtf/<bundled>"
/// under the tests' repository root or the current folder; none when missing.
std::optional<std::string> bundledPath();
/// Empty: the bundled file; otherwise the path while a file exists there.
/// A missing file never falls back to the bundled head.
std::optional<std::string> resolve(const std::string& path);
/// "KEMAR (MIT)" for the empty path, else the file name without its extension.
std::string label(const std::string& path);

}  // namespace RoomHRTF
}  // namespace zevro
