#pragma once

#include <filesystem>
#include <fstream>
#include <optional>

#include <nlohmann/json.hpp>

#include "Platform/Defaults/DefaultsValue.h"

namespace zevro::testing_support {

/// What a fresh process would read from a preferences file; none when the
/// file is missing or cannot be decoded.
inline std::optional<platform::DefaultsDictionary> domainOnDisk(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    try {
        return platform::defaultsFromJson(nlohmann::json::parse(in));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace zevro::testing_support
