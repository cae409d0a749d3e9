#pragma once

#include <array>
#include <optional>
#include <string>

#include "Platform/Foundation/EnumTable.h"

namespace zevro {

/// One row of the headphone catalogue, with its search keys folded once.
struct HeadphoneCatalogEntry {
    enum class Origin { autoeq, opra };

    std::string id;
    std::string name;
    std::string source;
    std::optional<std::string> form;
    std::optional<std::string> rig;
    std::string nameKey;
    std::string sourceKey;
    std::optional<std::string> rigKey;
    Origin origin = Origin::autoeq;

    /// An entry whose keys are folded from `name`, `source` and `rig`.
    static HeadphoneCatalogEntry make(std::string id, std::string name, std::string source,
                                      std::optional<std::string> form, std::optional<std::string> rig,
                                      Origin origin);

    /// The one folding of search and duplicate keys: case- and
    /// diacritic-insensitive, with no locale.
    static std::string fold(std::string_view text);

    bool operator==(const HeadphoneCatalogEntry&) const = default;
};

}  // namespace zevro

template <>
struct zevro::platform::EnumTable<zevro::HeadphoneCatalogEntry::Origin> {
    static constexpr std::array<EnumCase<zevro::HeadphoneCatalogEntry::Origin>, 2> cases{{
        {zevro::HeadphoneCatalogEntry::Origin::autoeq, "autoeq"},
        {zevro::HeadphoneCatalogEntry::Origin::opra, "opra"},
    }};
};
