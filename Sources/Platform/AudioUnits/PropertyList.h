#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "Platform/Foundation/Base64.h"
#include "Platform/Foundation/PlatformError.h"

namespace zevro::platform {

/// A property-list value: the tree that effect units use for their full state.
struct PropertyListValue {
    using Array = std::vector<PropertyListValue>;
    using Dictionary = std::map<std::string, PropertyListValue>;
    using Storage = std::variant<bool, std::int64_t, double, std::string, Bytes, Array, Dictionary>;

    Storage value;

    // Implicit on purpose, so state trees read like literals.
    PropertyListValue() : value(Dictionary{}) {}
    PropertyListValue(bool v) : value(v) {}
    PropertyListValue(int v) : value(static_cast<std::int64_t>(v)) {}
    PropertyListValue(std::int64_t v) : value(v) {}
    PropertyListValue(double v) : value(v) {}
    PropertyListValue(const char* v) : value(std::string(v)) {}
    PropertyListValue(std::string v) : value(std::move(v)) {}
    PropertyListValue(Bytes v) : value(std::move(v)) {}
    PropertyListValue(Array v) : value(std::move(v)) {}
    PropertyListValue(Dictionary v) : value(std::move(v)) {}

    bool isDictionary() const { return std::holds_alternative<Dictionary>(value); }
    const Dictionary* dictionary() const { return std::get_if<Dictionary>(&value); }

    bool operator==(const PropertyListValue&) const = default;
};

using PropertyDictionary = PropertyListValue::Dictionary;

/// Result of reading a property list: a value or the reader's error.
struct PropertyListReadResult {
    std::variant<PropertyListValue, PlatformError> result;
    bool ok() const { return result.index() == 0; }
    const PropertyListValue& value() const { return std::get<PropertyListValue>(result); }
    const PlatformError& error() const { return std::get<PlatformError>(result); }
};

/// Error domain of the property-list reader and writer.
inline constexpr const char* kPropertyListErrorDomain = "zevro.PropertyList";

class PropertyList {
public:
    /// Serialises as a binary property list ("bplist00"); what it writes
    /// reads back as the same value, byte for byte.
    static Bytes writeBinary(const PropertyListValue& value);
    /// Reads a binary or XML property list. Malformed data, values outside
    /// the tree (dates, UIDs) and nesting beyond 512 levels are refused as
    /// an error, never a crash.
    static PropertyListReadResult read(const Bytes& data);
};

}  // namespace zevro::platform
