#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ZevroMonitorApp/Headphones/HeadphoneProfile.h"

namespace zevro {

/// Reader of the OPRA JSON Lines snapshot: vendor, product and EQ records in,
/// one catalogue entry and profile per usable EQ record out. A record is
/// taken whole or not at all; every defect is counted, never fatal.
namespace OpraParser {

struct Entry {
    std::string id;
    std::string name;
    std::string source;
    std::string details;
    std::string form;
    std::string vendor;
    bool isQuorvane = false;

    bool operator==(const Entry&) const = default;
};

struct Stats {
    std::int64_t rejectedProfiles = 0;
    std::int64_t skippedLines = 0;
    std::int64_t skippedBands = 0;
    std::int64_t droppedEqRows = 0;
    std::int64_t entries = 0;

    bool operator==(const Stats&) const = default;
};

struct Snapshot {
    std::vector<Entry> entries;
    std::unordered_map<std::string, HeadphoneProfile> profilesByID;
    Stats stats;
};

/// Why a snapshot yielded nothing. `what()` is a generic description of the
/// case; the text carried by `corrupt` is `detail`.
class ParseError : public std::runtime_error {
public:
    enum class Kind { corrupt, empty };

    static ParseError corrupt(std::string detail);
    static ParseError empty();

    Kind kind() const { return kind_; }
    const std::string& detail() const { return detail_; }

private:
    ParseError(Kind kind, std::string detail);
    Kind kind_;
    std::string detail_;
};

/// The lines are read in slices of this many bytes.
inline constexpr std::size_t sliceBytes = 65536;

/// Throws ParseError when the data is empty or yields no entry.
Snapshot parse(std::string_view data);

struct BundleResult {
    std::vector<Entry> entries;
    std::unordered_map<std::string, HeadphoneProfile> profilesByID;
    std::optional<Stats> stats;
    std::optional<std::string> failure;
};

/// Locates "<name>.jsonl" among the headphone resources of `bundle`, reads
/// and parses it; a failure is described in `failure`, never thrown.
BundleResult parseBundle(std::string_view name, const std::filesystem::path& bundle);

/// OPRA subtypes as the catalogue's form words; other texts unchanged.
std::string normaliseForm(std::string_view subtype);

/// The filter kind of an OPRA band type (exact), or none.
std::optional<HeadphoneProfile::Kind> bandKind(std::string_view type);

}  // namespace OpraParser

}  // namespace zevro
