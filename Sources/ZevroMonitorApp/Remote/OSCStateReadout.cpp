/*
 * Turns state snapshots into changed-only message lists and maps loudness platform names to
 * integer codes. diff both reads and updates the caller's LastSentState, so each call reports
 * changes relative to the previous call.
 */
#include "ZevroMonitorApp/Remote/OSCStateReadout.h"

#include <algorithm>
#include <utility>

namespace zevro::OSCBridge {

std::vector<OSCMessage> diff(const std::vector<OSCMessage>& current, LastSentState& last) {
    std::vector<OSCMessage> changed;
    for (const auto& message : current) {
        if (message.args.empty()) continue;
        const auto& first = message.args.front();
        const auto stored = last.find(message.address);
        // Only the first argument is compared, so a message that changes only in a later argument
        // is not returned.
        if (stored != last.end() && stored->second == first) continue;
        if (stored == last.end()) {
            last.emplace(message.address, first);
        } else {
            stored->second = first;
        }
        changed.push_back(message);
    }
    return changed;
}

std::int32_t lufsPlatformToEnum(const std::optional<std::string>& name) {
    constexpr std::int32_t unrecognised = 7;
    if (!name) return unrecognised;
    std::string lower = *name;
    // Lowercases ASCII letters only, so "Apple Music" and "APPLE MUSIC" both match; other bytes
    // pass through unchanged.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    static constexpr std::pair<std::string_view, std::int32_t> codes[] = {
        {"netflix", 7}, {"youtube", 11}, {"spotify", 4}, {"apple music", 1},
        {"applemusic", 1}, {"aes", 0}, {"ebu", 2}, {"itu", 3}};
    for (const auto& [text, code] : codes) {
        if (lower == text) return code;
    }
    return unrecognised;
}

}  // namespace zevro::OSCBridge
