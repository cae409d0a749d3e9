#include "ZevroMonitorApp/Headphones/HeadphoneCatalog.h"

#include <algorithm>
#include <optional>
#include <string>

#include "Platform/Text/UnicodeCase.h"

namespace zevro {
namespace {

bool startsWith(const std::string& key, const std::string& token) { return key.starts_with(token); }
bool contains(const std::string& key, const std::string& token) { return key.find(token) != std::string::npos; }

// Cost of one token against one entry, or none when it matches no key.
// Folded keys are valid UTF-8, so a byte match of a whole token is a match of
// whole characters.
std::optional<int> tokenRank(const HeadphoneCatalogEntry& entry, const std::string& token) {
    if (startsWith(entry.nameKey, token)) return 0;
    if (contains(entry.nameKey, token)) return 1;
    if (startsWith(entry.sourceKey, token)) return 2;
    if (contains(entry.sourceKey, token)) return 3;
    if (entry.rigKey && contains(*entry.rigKey, token)) return 4;
    return std::nullopt;
}

}  // namespace

std::vector<HeadphoneCatalogEntry> HeadphoneCatalog::search(std::string_view query) const {
    std::vector<std::string> tokens;
    for (const std::string& piece : platform::splitAtWhitespace(query)) {
        std::string token = HeadphoneCatalogEntry::fold(piece);
        if (!token.empty()) tokens.push_back(std::move(token));
    }
    if (tokens.empty()) return {};

    struct Candidate {
        int rank;
        std::size_t index;
    };
    std::vector<Candidate> candidates;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        int rank = 0;
        bool matched = true;
        for (const std::string& token : tokens) {
            const std::optional<int> cost = tokenRank(entries[i], token);
            if (!cost) {
                matched = false;
                break;
            }
            rank += *cost;
        }
        if (matched) candidates.push_back({rank, i});
    }
    // Candidates are collected in catalogue order, so a stable sort by rank
    // breaks ties by position.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.rank < b.rank; });
    if (candidates.size() > maxResults) candidates.resize(maxResults);

    std::vector<HeadphoneCatalogEntry> results;
    results.reserve(candidates.size());
    for (const Candidate& candidate : candidates) results.push_back(entries[candidate.index]);
    return results;
}

}  // namespace zevro
