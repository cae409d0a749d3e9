#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Platform/Foundation/EnumTable.h"

namespace zevro {

/// A headphone correction curve from the catalogue: one to ten parametric
/// filters and an optional preamp.
struct HeadphoneProfile {
    /// Raw values are the filter codes of parametric text exports.
    enum class Kind { lowShelf, peaking, highShelf };

    struct Filter {
        Kind kind = Kind::peaking;
        double frequencyHz = 0;
        double gainDB = 0;
        double q = 0;

        bool operator==(const Filter&) const = default;
    };

    static constexpr std::size_t maxFilters = 10;

    std::string id;
    std::string name;
    std::string source;
    std::optional<std::string> form;
    std::optional<std::string> rig;
    std::optional<std::string> details;
    std::optional<double> preampDB;
    std::vector<Filter> filters;

    /// Whether the profile may be kept in the catalogue or applied to an output.
    bool isValid() const;

    bool operator==(const HeadphoneProfile&) const = default;
};

/// Keys "id", "name", "source", "form", "rig", "details", "preampDB",
/// "filters" (objects "kind", "frequencyHz", "gainDB", "q"). Absent optionals
/// are left out; reading requires id, name, source and every filter key and
/// throws platform::JsonShapeError otherwise; writing refuses non-finite values.
void to_json(nlohmann::json& j, const HeadphoneProfile& profile);
void from_json(const nlohmann::json& j, HeadphoneProfile& profile);
void to_json(nlohmann::json& j, const HeadphoneProfile::Filter& filter);
void from_json(const nlohmann::json& j, HeadphoneProfile::Filter& filter);

}  // namespace zevro

template <>
struct zevro::platform::EnumTable<zevro::HeadphoneProfile::Kind> {
    static constexpr std::array<EnumCase<zevro::HeadphoneProfile::Kind>, 3> cases{{
        {zevro::HeadphoneProfile::Kind::lowShelf, "LSC"},
        {zevro::HeadphoneProfile::Kind::peaking, "PK"},
        {zevro::HeadphoneProfile::Kind::highShelf, "HSC"},
    }};
};
