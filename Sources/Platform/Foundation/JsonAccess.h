#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zevro::platform {

/// Thrown when a JSON value does not have the shape a reader requires. The
/// message names the key so the log line says what was wrong.
class JsonShapeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Checked accessors over nlohmann::json. Unlike the library's own
/// conversions they never narrow (2.5 is no integer, 300 is no byte), never
/// accept a mistyped value, and treat an explicit null on an optional key as
/// missing.
namespace json_access {

const nlohmann::json& require(const nlohmann::json& object, std::string_view key);
/// The value at `key`, or nullptr when the key is missing or null.
const nlohmann::json* optional(const nlohmann::json& object, std::string_view key);

std::string asString(const nlohmann::json& value, std::string_view what);
bool asBool(const nlohmann::json& value, std::string_view what);
/// Whole numbers within [min, max]; a fraction or out-of-range value throws.
std::int64_t asInteger(const nlohmann::json& value, std::string_view what, std::int64_t min, std::int64_t max);
std::uint32_t asUInt32(const nlohmann::json& value, std::string_view what);
std::int32_t asInt32(const nlohmann::json& value, std::string_view what);
std::int64_t asInt64(const nlohmann::json& value, std::string_view what);
double asDouble(const nlohmann::json& value, std::string_view what);
/// A number that fits a 32-bit float (finite values beyond float range throw).
float asFloat(const nlohmann::json& value, std::string_view what);

std::string requireString(const nlohmann::json& object, std::string_view key);
bool requireBool(const nlohmann::json& object, std::string_view key);
std::uint32_t requireUInt32(const nlohmann::json& object, std::string_view key);
std::int32_t requireInt32(const nlohmann::json& object, std::string_view key);
std::int64_t requireInt64(const nlohmann::json& object, std::string_view key);
double requireDouble(const nlohmann::json& object, std::string_view key);
float requireFloat(const nlohmann::json& object, std::string_view key);

std::optional<std::string> optionalString(const nlohmann::json& object, std::string_view key);
std::optional<bool> optionalBool(const nlohmann::json& object, std::string_view key);
std::optional<std::int32_t> optionalInt32(const nlohmann::json& object, std::string_view key);
std::optional<std::int64_t> optionalInt64(const nlohmann::json& object, std::string_view key);
std::optional<double> optionalDouble(const nlohmann::json& object, std::string_view key);
std::optional<float> optionalFloat(const nlohmann::json& object, std::string_view key);

/// Throws when `value` is not finite: writers refuse to store NaN or infinity
/// (the library would write null).
double requireFiniteForWriting(double value, std::string_view what);

}  // namespace json_access
}  // namespace zevro::platform
