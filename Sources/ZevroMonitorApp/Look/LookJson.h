#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zevro::LookJson {

/// Lenient reads of the look's resource files: a value of the wrong JSON
/// type reads as absent. A number given as a string is no number; a number
/// with a fraction is no integer.
const nlohmann::json* member(const nlohmann::json& object, const char* key);
std::optional<std::string> string(const nlohmann::json& object, const char* key);
std::optional<double> number(const nlohmann::json& object, const char* key);
std::optional<std::int64_t> integer(const nlohmann::json& object, const char* key);
/// Exactly `count` numbers, else none.
std::optional<std::vector<double>> numbers(const nlohmann::json* value, std::size_t count);
/// The whole file as a JSON document; none when it cannot be read or parsed.
std::optional<nlohmann::json> readFile(const std::filesystem::path& file);
std::optional<nlohmann::json> parse(std::string_view data);

}  // namespace zevro::LookJson
