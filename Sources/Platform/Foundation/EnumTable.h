#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace zevro::platform {

/// One case of an enumeration with a string raw value.
template <typename E>
struct EnumCase {
    E value;
    std::string_view text;
};

/// Specialised once per enumeration with `static constexpr std::array<EnumCase<E>, N> cases`,
/// listed in declaration order. Both directions of the conversion read this one table.
template <typename E>
struct EnumTable;

/// The raw value of `value`; empty for a value outside the table.
template <typename E>
constexpr std::string_view toString(E value) {
    for (const auto& entry : EnumTable<E>::cases) {
        if (entry.value == value) return entry.text;
    }
    return {};
}

/// The case whose raw value equals `text` exactly (case-sensitive), or none.
template <typename E>
constexpr std::optional<E> fromString(std::string_view text) {
    for (const auto& entry : EnumTable<E>::cases) {
        if (entry.text == text) return entry.value;
    }
    return std::nullopt;
}

/// Every case, in declaration order.
template <typename E>
constexpr auto allCases() {
    constexpr auto& cases = EnumTable<E>::cases;
    std::array<E, cases.size()> values{};
    for (std::size_t i = 0; i < cases.size(); ++i) values[i] = cases[i].value;
    return values;
}

}  // namespace zevro::platform
