#pragma once

#include <string_view>
#include <vector>

#include "ZevroMonitorApp/Headphones/HeadphoneCatalogEntry.h"

namespace zevro {

/// The catalogue's entries in catalogue order (OPRA first, then AutoEq).
struct HeadphoneCatalog {
    static constexpr std::size_t maxResults = 60;

    std::vector<HeadphoneCatalogEntry> entries;

    /// Entries matching every whitespace-separated token of `query`, best
    /// rank first, ties in catalogue order; at most `maxResults`.
    std::vector<HeadphoneCatalogEntry> search(std::string_view query) const;

    bool operator==(const HeadphoneCatalog&) const = default;
};

}  // namespace zevro
