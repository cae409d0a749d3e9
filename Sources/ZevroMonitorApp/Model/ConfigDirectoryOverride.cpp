/*
 * Holds the override folder in a function-local static, with every read and write taken under one
 * mutex. current returns a copy, so callers never hold a reference to the shared value.
 */
#include "ZevroMonitorApp/Model/ConfigDirectoryOverride.h"

#include <mutex>

namespace zevro {
namespace {

std::mutex overrideMutex;
// The static is created on first use.
std::optional<std::filesystem::path>& folder() {
    static std::optional<std::filesystem::path> value;
    return value;
}

}  // namespace

std::optional<std::filesystem::path> ConfigDirectoryOverride::current() {
    std::lock_guard guard(overrideMutex);
    return folder();
}

void ConfigDirectoryOverride::set(std::optional<std::filesystem::path> value) {
    std::lock_guard guard(overrideMutex);
    folder() = std::move(value);
}

}  // namespace zevro
