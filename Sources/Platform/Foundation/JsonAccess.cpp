/*
 * Typed access to parsed JSON documents. require and optional find a member of an object, and the
 * as* functions check a value's type and range. The require*, optional* and assignIfPresent
 * families combine the two, and every failure is thrown as JsonShapeError naming the key or value.
 * The writing helpers emit floats in a form that reads back exactly, reject non-finite numbers and
 * produce the indented document text.
 */
#include "Platform/Foundation/JsonAccess.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace zevro::platform::json_access {
namespace {

// Every message reads "<key or value name>: <problem>", for example "volume: out of range".
[[noreturn]] void fail(std::string_view what, std::string_view problem) {
    throw JsonShapeError(std::string(what) + ": " + std::string(problem));
}

// Checked before the lookup so a value of the wrong type is reported as such rather than as a
// missing key.
const nlohmann::json& requireObject(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) fail(key, "enclosing value is not an object");
    return object;
}

}  // namespace

const nlohmann::json& require(const nlohmann::json& object, std::string_view key) {
    requireObject(object, key);
    auto it = object.find(key);
    if (it == object.end()) fail(key, "missing");
    return *it;
}

// A JSON null counts as absent, so null and a missing key read the same. The pointer refers into
// `object` and lives only as long as it does.
const nlohmann::json* optional(const nlohmann::json& object, std::string_view key) {
    requireObject(object, key);
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

std::string asString(const nlohmann::json& value, std::string_view what) {
    if (!value.is_string()) fail(what, "not a string");
    return value.get<std::string>();
}

bool asBool(const nlohmann::json& value, std::string_view what) {
    if (!value.is_boolean()) fail(what, "not a boolean");
    return value.get<bool>();
}

std::int64_t asInteger(const nlohmann::json& value, std::string_view what, std::int64_t min, std::int64_t max) {
    // Checked before is_number_integer, which is also true for unsigned values; otherwise a value
    // above the int64 range would wrap in get<std::int64_t>. Here only the upper bound can fail.
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(max)) fail(what, "out of range");
        return static_cast<std::int64_t>(v);
    }
    if (value.is_number_integer()) {
        const auto v = value.get<std::int64_t>();
        if (v < min || v > max) fail(what, "out of range");
        return v;
    }
    // Doubles arrive here when the text had a fraction or an exponent, as in 3.0 or 1e3.
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // 3.0 is accepted as 3; 2.5 is not an integer.
        if (!std::isfinite(d) || std::trunc(d) != d) fail(what, "not an integer");
        // The largest 64-bit integer rounds up to 2^63 as a double, so 2^63
        // itself would pass a `d > max` test and then overflow the cast.
        constexpr double twoTo63 = 9223372036854775808.0;
        if (d < static_cast<double>(min) || d > static_cast<double>(max) || d >= twoTo63) fail(what, "out of range");
        // Integral and range-checked above, so the cast is exact.
        return static_cast<std::int64_t>(d);
    }
    fail(what, "not a number");
}

// The cast is lossless because asInteger has already bounded the value to 0..255; 256 throws "out
// of range".
std::uint8_t asUInt8(const nlohmann::json& value, std::string_view what) {
    return static_cast<std::uint8_t>(asInteger(value, what, 0, std::numeric_limits<std::uint8_t>::max()));
}

std::uint32_t asUInt32(const nlohmann::json& value, std::string_view what) {
    return static_cast<std::uint32_t>(asInteger(value, what, 0, std::numeric_limits<std::uint32_t>::max()));
}

std::int32_t asInt32(const nlohmann::json& value, std::string_view what) {
    return static_cast<std::int32_t>(asInteger(value, what, std::numeric_limits<std::int32_t>::min(),
                                               std::numeric_limits<std::int32_t>::max()));
}

std::int64_t asInt64(const nlohmann::json& value, std::string_view what) {
    return asInteger(value, what, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
}

// Integers are accepted too and converted to double; integers beyond 2^53 may lose precision.
double asDouble(const nlohmann::json& value, std::string_view what) {
    if (!value.is_number()) fail(what, "not a number");
    return value.get<double>();
}

float asFloat(const nlohmann::json& value, std::string_view what) {
    const double d = asDouble(value, what);
    // Anything that rounds to a finite float fits, including the shortest
    // text of the largest float (3.4028235e+38 lies a little above it);
    // from half an ulp above the largest float on, the value rounds to infinity.
    static const double firstBeyondFloat = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);
    // The largest float is 2^128 - 2^104 and its ulp is 2^104, so 2^128 - 2^103 lies half an ulp
    // above it. Every magnitude below that threshold rounds to a finite float.
    if (std::isfinite(d) && std::fabs(d) >= firstBeyondFloat) {
        fail(what, "beyond float range");
    }
    return static_cast<float>(d);
}

const nlohmann::json& asArray(const nlohmann::json& value, std::string_view what) {
    if (!value.is_array()) fail(what, "not an array");
    return value;
}

const nlohmann::json& asObject(const nlohmann::json& value, std::string_view what) {
    if (!value.is_object()) fail(what, "not an object");
    return value;
}

// Each require* variant passes the key as the value name, so a type error reads like "name: not a
// string".
const nlohmann::json& requireArray(const nlohmann::json& object, std::string_view key) { return asArray(require(object, key), key); }
std::string requireString(const nlohmann::json& object, std::string_view key) { return asString(require(object, key), key); }
bool requireBool(const nlohmann::json& object, std::string_view key) { return asBool(require(object, key), key); }
std::uint32_t requireUInt32(const nlohmann::json& object, std::string_view key) { return asUInt32(require(object, key), key); }
std::int32_t requireInt32(const nlohmann::json& object, std::string_view key) { return asInt32(require(object, key), key); }
std::int64_t requireInt64(const nlohmann::json& object, std::string_view key) { return asInt64(require(object, key), key); }
double requireDouble(const nlohmann::json& object, std::string_view key) { return asDouble(require(object, key), key); }
float requireFloat(const nlohmann::json& object, std::string_view key) { return asFloat(require(object, key), key); }

namespace {
// A present key of the wrong type still throws; only absence or null yields nullopt.
template <typename T, typename Convert>
std::optional<T> optionalOf(const nlohmann::json& object, std::string_view key, Convert convert) {
    const nlohmann::json* value = optional(object, key);
    if (value == nullptr) return std::nullopt;
    return convert(*value, key);
}
}  // namespace

std::optional<std::string> optionalString(const nlohmann::json& o, std::string_view k) { return optionalOf<std::string>(o, k, asString); }
std::optional<bool> optionalBool(const nlohmann::json& o, std::string_view k) { return optionalOf<bool>(o, k, asBool); }
std::optional<std::uint8_t> optionalUInt8(const nlohmann::json& o, std::string_view k) { return optionalOf<std::uint8_t>(o, k, asUInt8); }
std::optional<std::uint32_t> optionalUInt32(const nlohmann::json& o, std::string_view k) { return optionalOf<std::uint32_t>(o, k, asUInt32); }
std::optional<std::int32_t> optionalInt32(const nlohmann::json& o, std::string_view k) { return optionalOf<std::int32_t>(o, k, asInt32); }
std::optional<std::int64_t> optionalInt64(const nlohmann::json& o, std::string_view k) { return optionalOf<std::int64_t>(o, k, asInt64); }
std::optional<double> optionalDouble(const nlohmann::json& o, std::string_view k) { return optionalOf<double>(o, k, asDouble); }
std::optional<float> optionalFloat(const nlohmann::json& o, std::string_view k) { return optionalOf<float>(o, k, asFloat); }

const nlohmann::json* optionalArray(const nlohmann::json& object, std::string_view key) {
    const nlohmann::json* value = optional(object, key);
    return value == nullptr ? nullptr : &asArray(*value, key);
}

const nlohmann::json* optionalObject(const nlohmann::json& object, std::string_view key) {
    const nlohmann::json* value = optional(object, key);
    return value == nullptr ? nullptr : &asObject(*value, key);
}

namespace {
// The field keeps its prior value when the key is absent or null; a wrong type throws before the
// assignment and leaves the field unchanged.
template <typename T, typename Convert>
void assignFrom(const nlohmann::json& object, std::string_view key, T& field, Convert convert) {
    if (const nlohmann::json* value = optional(object, key)) field = convert(*value, key);
}
}  // namespace

void assignIfPresent(const nlohmann::json& o, std::string_view k, bool& f) { assignFrom(o, k, f, asBool); }
void assignIfPresent(const nlohmann::json& o, std::string_view k, float& f) { assignFrom(o, k, f, asFloat); }
void assignIfPresent(const nlohmann::json& o, std::string_view k, std::uint8_t& f) { assignFrom(o, k, f, asUInt8); }
void assignIfPresent(const nlohmann::json& o, std::string_view k, std::uint32_t& f) { assignFrom(o, k, f, asUInt32); }
void assignIfPresent(const nlohmann::json& o, std::string_view k, std::int64_t& f) { assignFrom(o, k, f, asInt64); }
void assignIfPresent(const nlohmann::json& o, std::string_view k, std::string& f) { assignFrom(o, k, f, asString); }

// An empty optional omits the key entirely instead of writing null.
void writeIfPresent(nlohmann::json& object, std::string_view key, const std::optional<std::string>& value) {
    if (value) object[std::string(key)] = *value;
}

nlohmann::json floatForWriting(float value, std::string_view what) {
    requireFiniteForWriting(value, what);
    // The shortest text that reads back as this float, parsed as a double:
    // the library then prints that double in its own shortest form.
    char text[64];
    // to_chars without a format gives the shortest text that reads back as the same float; 64
    // bytes hold any float.
    const auto written = std::to_chars(text, text + sizeof text, value);
    double widened = 0;
    std::from_chars(text, written.ptr, widened);
    // Readers round that double to float once more; for a rare value (such as
    // 0x1.5c87fap-84) the second rounding lands on the neighbouring float, and
    // then only the exact widened value reads back as the same float.
    if (static_cast<float>(widened) != value) return static_cast<double>(value);
    return widened;
}

// Every element is checked under the same name, so the first non-finite value aborts the whole
// array.
nlohmann::json floatsForWriting(std::span<const float> values, std::string_view what) {
    nlohmann::json array = nlohmann::json::array();
    for (float value : values) array.push_back(floatForWriting(value, what));
    return array;
}

std::string textForWriting(const nlohmann::json& document) {
    // Uses two-space indentation, leaves non-ASCII unescaped and replaces invalid UTF-8 with
    // U+FFFD instead of throwing. The trailing newline ends the file's last line.
    return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// JSON has no form for NaN or infinity, so such values are refused before a document is built; the
// value is returned for use inline.
double requireFiniteForWriting(double value, std::string_view what) {
    if (!std::isfinite(value)) fail(what, "not a finite number");
    return value;
}

}  // namespace zevro::platform::json_access
