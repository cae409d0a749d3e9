/*
 * Keeps each action's chord in a map keyed by raw case name and mirrors it to a guarded JSON file.
 * load fills the map from the file, then adds factory chords for actions the file does not
 * mention. setChord and resetToDefaults change the map and then call save. save writes one record
 * per action through allBindingsOrdered and encode. Lookup by chord scans the actions in
 * declaration order.
 */
#include "ZevroMonitorApp/Actions/HotKeyStore.h"

#include <set>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/JsonAccess.h"
#include "Platform/Foundation/SystemLog.h"
#include "ZevroMonitorApp/Model/RoutingModel.h"

namespace zevro {

HotKeyStore::HotKeyStore() : HotKeyStore(RoutingModel::configDirectory() / kFileName) {}

HotKeyStore::HotKeyStore(std::filesystem::path file) : file_(std::move(file), "[HotKeyStore]") { load(); }

HotKeyStore& HotKeyStore::shared() {
    static HotKeyStore store;
    return store;
}

void HotKeyStore::load() {
    // Starts from an empty map so nothing survives from an earlier state.
    bindings_.clear();
    std::set<std::string> named;
    const std::optional<std::string> text = file_.read();
    bool decoded = false;
    // With a missing or empty file, decoded stays false and every action gets its default.
    if (text && !text->empty()) {
        try {
            const nlohmann::json document = nlohmann::json::parse(*text);
            const auto elements =
                platform::json_access::asArrayOf(document, "hot keys", platform::json_access::asRecord<HotKeyBinding>);
            for (const HotKeyBinding& element : elements) {
                // Remembered even without a chord, so a cleared action does not get its default
                // back below.
                named.insert(element.actionRaw);
                // A later element for the same raw value wins, and a chordless element removes a
                // chord an earlier one set.
                if (element.chord) {
                    bindings_.insert_or_assign(element.actionRaw, *element.chord);
                } else {
                    bindings_.erase(element.actionRaw);
                }
            }
            decoded = true;
        } catch (const std::exception& error) {
            file_.markUndecodable(error.what());
            // Partial results are dropped, so an undecodable file yields exactly the defaults.
            bindings_.clear();
            named.clear();
        }
    }
    // Actions the file does not mention (all of them without a usable file) get their factory chord.
    for (HotKeyAction action : platform::allCases<HotKeyAction>()) {
        const std::string raw(platform::toString(action));
        // A file listing macro1 without a chord leaves macro1 unbound rather than ⌘1.
        if (decoded && named.count(raw)) continue;
        if (const auto chord = defaultBinding(action)) bindings_.insert_or_assign(raw, *chord);
    }
}

std::optional<HotKeyChord> HotKeyStore::chord(HotKeyAction action) const {
    const auto it = bindings_.find(std::string(platform::toString(action)));
    if (it == bindings_.end()) return std::nullopt;
    return it->second;
}

std::optional<HotKeyAction> HotKeyStore::action(const HotKeyChord& wanted) const {
    for (HotKeyAction action : platform::allCases<HotKeyAction>()) {
        // The first match in declaration order wins. Entries naming no action are never returned.
        if (chord(action) == wanted) return action;
    }
    return std::nullopt;
}

HotKeyStore::ChordChange HotKeyStore::setChord(const std::optional<HotKeyChord>& chord, HotKeyAction action) {
    const std::string raw(platform::toString(action));
    if (!chord) {
        bindings_.erase(raw);
        return {std::nullopt, save()};
    }
    // Every entry is checked, including raw values that name no action. The action's own current
    // chord is no conflict, so it can be rebound to itself.
    for (const auto& [holder, bound] : bindings_) {
        if (holder != raw && bound == *chord) return {holder, false};
    }
    bindings_.insert_or_assign(raw, *chord);
    return {std::nullopt, save()};
}

bool HotKeyStore::resetToDefaults() {
    // Also removes entries that name no action.
    bindings_.clear();
    for (HotKeyAction action : platform::allCases<HotKeyAction>()) {
        if (const auto chord = defaultBinding(action)) bindings_.emplace(std::string(platform::toString(action)), *chord);
    }
    return save();
}

std::vector<HotKeyBinding> HotKeyStore::allBindingsOrdered() const {
    std::vector<HotKeyBinding> records;
    records.reserve(kHotKeyActionCount);
    // Only actions are written, so map entries naming no action are left out of the file.
    for (HotKeyAction action : platform::allCases<HotKeyAction>()) records.push_back(HotKeyBinding::make(action, chord(action)));
    return records;
}

std::string HotKeyStore::encode(const std::vector<HotKeyBinding>& bindings) {
    const nlohmann::json document = bindings;  // objects keep their keys sorted
    // Two-space indent, non-ASCII written as is, invalid UTF-8 replaced instead of throwing, and a
    // trailing newline.
    return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

bool HotKeyStore::save() {
    try {
        file_.write(encode(allBindingsOrdered()));
        return true;
    } catch (const std::exception& error) {
        // The bindings stay changed in memory; the next change tries again.
        platform::systemLog(std::string("[HotKeyStore] save failed: ") + error.what());
        return false;
    }
}

}  // namespace zevro
