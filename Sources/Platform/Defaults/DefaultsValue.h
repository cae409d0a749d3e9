#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Platform/Foundation/Base64.h"

namespace zevro::platform {

class DefaultsValue;
using DefaultsArray = std::vector<DefaultsValue>;
using DefaultsDictionary = std::map<std::string, DefaultsValue, std::less<>>;

/// One preference value: a bool, a whole number, a real number, a string, a
/// byte buffer, an array or a dictionary. Whole and real numbers stay
/// distinct so a reader can tell an integer key from a float key.
class DefaultsValue {
public:
    using Storage = std::variant<bool, std::int64_t, double, std::string, Bytes, DefaultsArray, DefaultsDictionary>;

    DefaultsValue() : storage_(false) {}
    DefaultsValue(bool value) : storage_(value) {}
    template <std::integral T>
    requires(!std::same_as<T, bool>) DefaultsValue(T value) : storage_(static_cast<std::int64_t>(value)) {}
    DefaultsValue(double value) : storage_(value) {}
    DefaultsValue(float value) : storage_(static_cast<double>(value)) {}
    DefaultsValue(std::string value) : storage_(std::move(value)) {}
    DefaultsValue(std::string_view value) : storage_(std::string(value)) {}
    DefaultsValue(const char* value) : storage_(std::string(value)) {}
    DefaultsValue(Bytes value) : storage_(std::move(value)) {}
    DefaultsValue(DefaultsArray value) : storage_(std::move(value)) {}
    DefaultsValue(DefaultsDictionary value) : storage_(std::move(value)) {}

    bool isBool() const { return std::holds_alternative<bool>(storage_); }
    bool isInteger() const { return std::holds_alternative<std::int64_t>(storage_); }
    bool isReal() const { return std::holds_alternative<double>(storage_); }
    bool isNumber() const { return isInteger() || isReal(); }
    bool isString() const { return std::holds_alternative<std::string>(storage_); }
    bool isData() const { return std::holds_alternative<Bytes>(storage_); }
    bool isArray() const { return std::holds_alternative<DefaultsArray>(storage_); }
    bool isDictionary() const { return std::holds_alternative<DefaultsDictionary>(storage_); }

    const bool* asBool() const { return std::get_if<bool>(&storage_); }
    const std::int64_t* asInteger() const { return std::get_if<std::int64_t>(&storage_); }
    const double* asReal() const { return std::get_if<double>(&storage_); }
    const std::string* asString() const { return std::get_if<std::string>(&storage_); }
    const Bytes* asData() const { return std::get_if<Bytes>(&storage_); }
    const DefaultsArray* asArray() const { return std::get_if<DefaultsArray>(&storage_); }
    const DefaultsDictionary* asDictionary() const { return std::get_if<DefaultsDictionary>(&storage_); }

    /// Either kind of number as a double; none for anything else.
    std::optional<double> numberValue() const;
    /// A number or a bool (as 0 or 1) as a double; none for anything else.
    std::optional<double> numberOrBoolValue() const;

    const Storage& storage() const { return storage_; }
    bool operator==(const DefaultsValue& other) const;

private:
    Storage storage_;
};

/// A reading converted to a whole number: truncated, NaN as 0, saturated
/// at the 64-bit limits.
std::int64_t saturatingInteger(double value);

class DefaultsFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The file form of a domain. JSON has no bytes and no non-finite numbers,
/// so those are written as one-key wrapper objects ("$data" with Base64,
/// "$real" with "nan"/"inf"/"-inf"); a dictionary that could be mistaken for
/// a wrapper is itself wrapped in "$dict".
nlohmann::json defaultsToJson(const DefaultsDictionary& domain);
/// Throws DefaultsFormatError when `document` is not an object of values,
/// or nests them more than 512 deep.
DefaultsDictionary defaultsFromJson(const nlohmann::json& document);

}  // namespace zevro::platform
