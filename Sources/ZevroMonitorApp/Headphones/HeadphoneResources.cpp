/*
 * Finds headphone data files by probing fixed locations in order and returning the first that
 * exists. The error_code overloads are used, so a filesystem error counts as not found instead of
 * throwing.
 */
#include "ZevroMonitorApp/Headphones/HeadphoneResources.h"

#include <string>
#include <system_error>

namespace zevro::HeadphoneResources {
namespace {

// For example, ("opra-database_v1", "jsonl") gives "opra-database_v1.jsonl".
std::string fileName(std::string_view resource, std::string_view ext) {
    return std::string(resource) + "." + std::string(ext);
}

std::optional<std::filesystem::path> existing(std::filesystem::path path) {
    std::error_code error;
    if (std::filesystem::exists(path, error)) return path;
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> devCheckoutURL(std::string_view resource, std::string_view ext) {
    std::error_code error;
    const std::filesystem::path cwd = std::filesystem::current_path(error);
    // If the working directory cannot be read, there is no source checkout fallback.
    if (error) return std::nullopt;
    return existing(cwd / "Resources" / folderName / fileName(resource, ext));
}

std::optional<std::filesystem::path> locate(const std::filesystem::path& bundle, std::string_view resource,
                                            std::string_view ext) {
    const std::string name = fileName(resource, ext);
    // The order decides which copy wins: a file in the subfolder shadows one at the top of the
    // resource folder, and both shadow the source checkout.
    if (auto inFolder = existing(bundle / folderName / name)) return inFolder;
    if (auto atTop = existing(bundle / name)) return atTop;
    return devCheckoutURL(resource, ext);
}

}  // namespace zevro::HeadphoneResources
