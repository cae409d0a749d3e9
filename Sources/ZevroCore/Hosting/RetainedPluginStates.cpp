/*
 * Keeps a bounded list of captured plug-in states, tagged by owner, with the newest at the back.
 * `retain` replaces entries with the same owner and insert id, appends, then trims. `take` removes
 * and returns a state only when the whole stored insert still compares equal to the one asked for.
 */
#include "ZevroCore/Hosting/RetainedPluginStates.h"

#include <algorithm>

namespace zevro {

void RetainedPluginStates::retain(const std::string& ownerIdentity, std::vector<Captured> captured) {
    for (Captured& state : captured) {
        // Replacement matches on the insert id alone, so a state captured under a since-changed
        // configuration is still displaced by the newer capture.
        std::erase_if(items_, [&](const Item& item) {
            return item.ownerIdentity == ownerIdentity && item.captured.insert.id == state.insert.id;
        });
        items_.push_back(Item{ownerIdentity, std::move(state)});
    }
    // Trimming runs once after the loop and cuts from the front, where the oldest entries sit,
    // keeping the last kCapacity appended.
    if (items_.size() > kCapacity) {
        items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(items_.size() - kCapacity));
    }
}

std::optional<platform::Bytes> RetainedPluginStates::take(const std::string& ownerIdentity,
                                                          const AudioUnitInsert& insert) {
    auto item = std::find_if(items_.begin(), items_.end(), [&](const Item& candidate) {
        return candidate.ownerIdentity == ownerIdentity && candidate.captured.insert == insert;
    });
    if (item == items_.end()) return std::nullopt;
    platform::Bytes state = std::move(item->captured.state);
    items_.erase(item);
    return state;
}

}  // namespace zevro
