/*
 * Converts preference values to and from JSON. Encoding walks the variant with a visitor and turns
 * the types JSON lacks into one-key wrapper objects. Decoding switches on the JSON type, unwraps
 * those objects and counts nesting depth, so input nested too deeply fails with
 * DefaultsFormatError instead of recursing without bound. The file also holds DefaultsValue's
 * numeric accessors and its equality.
 */
#include "Platform/Defaults/DefaultsValue.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace zevro::platform {
namespace {

using nlohmann::json;

constexpr std::string_view kDataKey = "$data";
constexpr std::string_view kRealKey = "$real";
constexpr std::string_view kDictKey = "$dict";
// Deeper documents are refused before the recursive decoder can exhaust the stack.
constexpr int kMaximumDepth = 512;

// True only for a one-entry dictionary whose key is one of the three wrapper keys, which is the
// shape the decoder would unwrap.
bool looksLikeWrapper(const DefaultsDictionary& dictionary) {
    if (dictionary.size() != 1) return false;
    const std::string& key = dictionary.begin()->first;
    return key == kDataKey || key == kRealKey || key == kDictKey;
}

json encodeReal(double value) {
    // Finite reals stay plain JSON numbers; NaN becomes {"$real": "nan"} and negative infinity
    // becomes {"$real": "-inf"}.
    if (std::isfinite(value)) return value;
    const char* text = std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
    return json{{kRealKey, text}};
}

json encodeValue(const DefaultsValue& value);

json encodeDictionary(const DefaultsDictionary& dictionary) {
    json object = json::object();
    for (const auto& [key, element] : dictionary) object[key] = encodeValue(element);
    return object;
}

json encodeValue(const DefaultsValue& value) {
    struct Visitor {
        json operator()(bool v) const { return v; }
        json operator()(std::int64_t v) const { return v; }
        json operator()(double v) const { return encodeReal(v); }
        json operator()(const std::string& v) const { return v; }
        json operator()(const Bytes& v) const { return json{{kDataKey, base64Encode(v)}}; }
        json operator()(const DefaultsArray& v) const {
            json array = json::array();
            for (const DefaultsValue& element : v) array.push_back(encodeValue(element));
            return array;
        }
        json operator()(const DefaultsDictionary& v) const {
            json object = encodeDictionary(v);
            // For example, the dictionary {"$real": 1} is written as {"$dict": {"$real": 1}}, so
            // reading it back gives the dictionary instead of a wrapper error.
            if (looksLikeWrapper(v)) return json{{kDictKey, std::move(object)}};
            return object;
        }
    };
    return std::visit(Visitor{}, value.storage());
}

DefaultsValue decodeValue(const json& value, int depth);

DefaultsDictionary decodeDictionary(const json& object, int depth) {
    DefaultsDictionary dictionary;
    for (const auto& [key, element] : object.items()) dictionary.emplace(key, decodeValue(element, depth + 1));
    return dictionary;
}

DefaultsValue decodeWrapper(const json& object, int depth) {
    // Callers pass only one-member objects whose key is a wrapper key, so the first member is the
    // only one.
    const std::string& key = object.begin().key();
    const json& inner = object.begin().value();
    if (key == kDataKey) {
        if (!inner.is_string()) throw DefaultsFormatError("\"$data\" holds no string");
        auto bytes = base64Decode(inner.get_ref<const std::string&>());
        if (!bytes) throw DefaultsFormatError("\"$data\" holds malformed Base64");
        return DefaultsValue(std::move(*bytes));
    }
    if (key == kRealKey) {
        // A payload that is not a string becomes empty text and so reaches the error below.
        const std::string text = inner.is_string() ? inner.get<std::string>() : std::string();
        if (text == "nan") return DefaultsValue(std::numeric_limits<double>::quiet_NaN());
        if (text == "inf") return DefaultsValue(std::numeric_limits<double>::infinity());
        if (text == "-inf") return DefaultsValue(-std::numeric_limits<double>::infinity());
        throw DefaultsFormatError("\"$real\" holds no known value");
    }
    // Reaching here means the key is "$dict"; the entries of the wrapped dictionary are counted
    // one level deeper than those of a plain dictionary.
    if (!inner.is_object()) throw DefaultsFormatError("\"$dict\" holds no object");
    return DefaultsValue(decodeDictionary(inner, depth + 1));
}

DefaultsValue decodeValue(const json& value, int depth) {
    // Top-level values start at depth 1 and each enclosing array or dictionary adds one, so the
    // limit trips at depth 513.
    if (depth > kMaximumDepth) throw DefaultsFormatError("values nested too deeply");
    switch (value.type()) {
        case json::value_t::boolean:
            return DefaultsValue(value.get<bool>());
        case json::value_t::number_integer:
            return DefaultsValue(value.get<std::int64_t>());
        case json::value_t::number_unsigned: {
            const auto number = value.get<std::uint64_t>();
            // Unsigned numbers that fit stay integers; larger ones, such as 18446744073709551615,
            // become the nearest double, 1.8446744073709552e19.
            if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return DefaultsValue(static_cast<std::int64_t>(number));
            return DefaultsValue(static_cast<double>(number));
        }
        case json::value_t::number_float:
            return DefaultsValue(value.get<double>());
        case json::value_t::string:
            return DefaultsValue(value.get<std::string>());
        case json::value_t::array: {
            DefaultsArray array;
            array.reserve(value.size());
            for (const json& element : value) array.push_back(decodeValue(element, depth + 1));
            return DefaultsValue(std::move(array));
        }
        case json::value_t::object: {
            if (value.size() == 1) {
                const std::string& key = value.begin().key();
                if (key == kDataKey || key == kRealKey || key == kDictKey) return decodeWrapper(value, depth);
            }
            return DefaultsValue(decodeDictionary(value, depth));
        }
        // JSON null and binary values land here and are refused.
        default:
            throw DefaultsFormatError("unsupported JSON value");
    }
}

}  // namespace

std::optional<double> DefaultsValue::numberValue() const {
    if (const auto* integer = asInteger()) return static_cast<double>(*integer);
    if (const auto* real = asReal()) return *real;
    return std::nullopt;
}

std::optional<double> DefaultsValue::numberOrBoolValue() const {
    if (const bool* flag = asBool()) return *flag ? 1.0 : 0.0;
    return numberValue();
}

std::int64_t saturatingInteger(double value) {
    if (std::isnan(value)) return 0;
    // As a double this literal is 2^63, so anything at or above it saturates. -limit is exactly
    // the int64 minimum, so the cast below only sees values that fit: -3.7 gives -3, and 1e19
    // gives the maximum.
    constexpr double limit = 9223372036854775807.0;
    if (value >= limit) return std::numeric_limits<std::int64_t>::max();
    if (value <= -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

// Variant equality compares the alternative first, so integer 1 and real 1.0 differ, and a NaN
// real never equals itself.
bool DefaultsValue::operator==(const DefaultsValue& other) const { return storage_ == other.storage_; }

nlohmann::json defaultsToJson(const DefaultsDictionary& domain) { return encodeDictionary(domain); }

DefaultsDictionary defaultsFromJson(const nlohmann::json& document) {
    // Only an object is accepted at the top, since a domain is a dictionary; an array or a number
    // throws.
    if (!document.is_object()) throw DefaultsFormatError("the document is not an object");
    return decodeDictionary(document, 0);
}

}  // namespace zevro::platform
