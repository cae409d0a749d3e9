#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
std::uint8_t asUInt8(const nlohmann::json& value, std::string_view what);
std::uint32_t asUInt32(const nlohmann::json& value, std::string_view what);
std::int32_t asInt32(const nlohmann::json& value, std::string_view what);
std::int64_t asInt64(const nlohmann::json& value, std::string_view what);
double asDouble(const nlohmann::json& value, std::string_view what);
/// A number that fits a 32-bit float (finite values beyond float range throw).
float asFloat(const nlohmann::json& value, std::string_view what);

/// The value itself after checking its JSON type.
const nlohmann::json& asArray(const nlohmann::json& value, std::string_view what);
const nlohmann::json& asObject(const nlohmann::json& value, std::string_view what);

/// A string that must be one of an enumeration's raw values.
template <typename E, typename FromString>
E asEnumeration(const nlohmann::json& value, std::string_view what, FromString fromString) {
    const std::string text = asString(value, what);
    const std::optional<E> decoded = fromString(text);
    if (!decoded) throw JsonShapeError(std::string(what) + ": unknown value \"" + text + "\"");
    return *decoded;
}

/// An array whose elements are read by `convert(element, what)`.
template <typename Convert>
auto asArrayOf(const nlohmann::json& value, std::string_view what, Convert convert) {
    std::vector<decltype(convert(value, what))> result;
    for (const nlohmann::json& element : asArray(value, what)) result.push_back(convert(element, what));
    return result;
}

/// A record through its own from_json (which must use these accessors).
template <typename T>
T asRecord(const nlohmann::json& value, std::string_view what) {
    asObject(value, what);
    return value.get<T>();
}

std::string requireString(const nlohmann::json& object, std::string_view key);
const nlohmann::json& requireArray(const nlohmann::json& object, std::string_view key);
bool requireBool(const nlohmann::json& object, std::string_view key);
std::uint32_t requireUInt32(const nlohmann::json& object, std::string_view key);
std::int32_t requireInt32(const nlohmann::json& object, std::string_view key);
std::int64_t requireInt64(const nlohmann::json& object, std::string_view key);
double requireDouble(const nlohmann::json& object, std::string_view key);
float requireFloat(const nlohmann::json& object, std::string_view key);

std::optional<std::string> optionalString(const nlohmann::json& object, std::string_view key);
std::optional<bool> optionalBool(const nlohmann::json& object, std::string_view key);
std::optional<std::uint8_t> optionalUInt8(const nlohmann::json& object, std::string_view key);
std::optional<std::uint32_t> optionalUInt32(const nlohmann::json& object, std::string_view key);
std::optional<std::int32_t> optionalInt32(const nlohmann::json& object, std::string_view key);
std::optional<std::int64_t> optionalInt64(const nlohmann::json& object, std::string_view key);
std::optional<double> optionalDouble(const nlohmann::json& object, std::string_view key);
std::optional<float> optionalFloat(const nlohmann::json& object, std::string_view key);
/// The array at `key`, or nullptr when the key is missing or null; any other type throws.
const nlohmann::json* optionalArray(const nlohmann::json& object, std::string_view key);
const nlohmann::json* optionalObject(const nlohmann::json& object, std::string_view key);

/// Overwrites `field` with the value at `key` when the key is present and not
/// null, leaving the caller's default otherwise; a mistyped value throws.
void assignIfPresent(const nlohmann::json& object, std::string_view key, bool& field);
void assignIfPresent(const nlohmann::json& object, std::string_view key, float& field);
void assignIfPresent(const nlohmann::json& object, std::string_view key, std::uint8_t& field);
void assignIfPresent(const nlohmann::json& object, std::string_view key, std::uint32_t& field);
void assignIfPresent(const nlohmann::json& object, std::string_view key, std::int64_t& field);
void assignIfPresent(const nlohmann::json& object, std::string_view key, std::string& field);

/// Writes `value` under `key` only when it is present.
void writeIfPresent(nlohmann::json& object, std::string_view key, const std::optional<std::string>& value);

/// Throws when `value` is not finite: writers refuse to store NaN or infinity
/// (the library would write null).
double requireFiniteForWriting(double value, std::string_view what);

/// A float as a JSON number in its shortest decimal form, so -23.1f is
/// written as -23.1 rather than as the widened double -23.100000381469727;
/// reading it back gives the same float. Throws when `value` is not finite.
nlohmann::json floatForWriting(float value, std::string_view what);
nlohmann::json floatsForWriting(std::span<const float> values, std::string_view what);

/// Runs `build` on a fresh object and moves it into `result` once it is
/// complete. A throw leaves `result` untouched: when `result` is a document
/// being constructed from a record (`json j = record`), whatever `to_json`
/// had put into it would otherwise leak.
template <typename Document, typename Build>
void buildAside(Document& result, Build&& build) {
    Document j = Document::object();
    build(j);
    result = std::move(j);
}

/// The file text of a document: pretty-printed (two spaces) with sorted keys
/// and a final newline. Invalid UTF-8 in a string or key is written as
/// U+FFFD, so one broken string never makes every later save fail.
std::string textForWriting(const nlohmann::json& document);

}  // namespace json_access
}  // namespace zevro::platform
