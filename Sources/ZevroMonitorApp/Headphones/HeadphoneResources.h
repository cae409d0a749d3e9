#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace zevro::HeadphoneResources {

/// The folder of the headphone data inside the resource folder.
inline constexpr std::string_view folderName = "headphone-eq";

/// "Resources/headphone-eq/<name>.<ext>" under the working directory when a
/// file exists there (runs from a source checkout).
std::optional<std::filesystem::path> devCheckoutURL(std::string_view resource, std::string_view ext);

/// The first existing of: the resource folder's "headphone-eq" subfolder, the
/// top of the resource folder, the source checkout under the working directory.
std::optional<std::filesystem::path> locate(const std::filesystem::path& bundle, std::string_view resource,
                                            std::string_view ext);

}  // namespace zevro::HeadphoneResources
