#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zevro {

/// Where the look finds its shipped files (kits, the desk layout, the desk
/// display font): the resource folder beside the executable or the
/// installed one first. The working directory is searched only while a
/// developer mode that runs from a source checkout allows it, so a
/// "Resources" folder planted wherever the program happens to start is
/// never picked up. Main thread only.
namespace LookResources {

/// Whether the working directory may be searched after the resource folder.
bool searchesWorkingDirectory();
void setSearchesWorkingDirectory(bool allowed);

/// `relative` under the resource folder when it exists; else, when allowed,
/// "Resources"/`relative` under the working directory or one of its
/// `ancestors` nearest ancestors, nearest first.
std::optional<std::filesystem::path> find(const std::filesystem::path& relative, int ancestors);

/// Records one line in the error category of the diagnostics log.
void logError(const std::string& message);

}  // namespace LookResources

}  // namespace zevro
