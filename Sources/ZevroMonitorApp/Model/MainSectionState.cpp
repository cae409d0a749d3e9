/*
 * Loads and saves the listening-position controls in user defaults and converts them to and from
 * JSON. The defaults use flat keys such as "mainFoldMode" and "volumeRef1_name", while JSON nests
 * the references in one array. load and from_json both start from a default-constructed state, so
 * anything absent keeps its initial value.
 */
#include "ZevroMonitorApp/Model/MainSectionState.h"

#include <string>

#include <nlohmann/json.hpp>

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Foundation/JsonAccess.h"

namespace zevro {
namespace {

// Number of reference slots load reads. The three entries of defaultRefs make indices 0 to 2
// valid.
constexpr int kStoredRefCount = 3;

// Builds a defaults key from a 1-based slot number: refKey(2, "_db") gives "volumeRef2_db".
std::string refKey(std::size_t number, const char* suffix) { return "volumeRef" + std::to_string(number) + suffix; }

}  // namespace

std::vector<VolumeRef> MainSectionState::defaultRefs() { return {{"", -30.0f}, {"", -24.0f}, {"", -12.0f}}; }

MainSectionState MainSectionState::load(const platform::UserDefaults& store) {
    MainSectionState state;
    if (auto fold = store.object("mainFoldMode")) {
        // Only integers 0 to 3 are taken; a stored 7 or a non-integer leaves foldMode at 0.
        if (const auto* integer = fold->asInteger(); integer && *integer >= 0 && *integer <= 3)
            state.foldMode = static_cast<std::uint8_t>(*integer);
    }
    state.flipLR = store.boolValue("mainFlipLR");
    state.phaseL = store.boolValue("mainPhaseL");
    state.phaseR = store.boolValue("mainPhaseR");
    if (auto dim = store.object("dimDB")) {
        if (auto number = dim->numberValue()) state.dimDB = static_cast<float>(*number);
    }
    // Slot n fills refs[n-1], which exists because the state starts with the three default
    // references. A stored name that is not a string keeps the default empty name.
    for (int n = 1; n <= kStoredRefCount; ++n) {
        VolumeRef& ref = state.refs[static_cast<std::size_t>(n - 1)];
        if (auto name = store.object(refKey(n, "_name")); name && name->isString()) ref.name = *name->asString();
        if (auto level = store.object(refKey(n, "_db"))) {
            if (auto number = level->numberValue()) ref.db = static_cast<float>(*number);
        }
    }
    return state;
}

void MainSectionState::save(platform::UserDefaults& store) const {
    store.set("mainFoldMode", static_cast<int>(foldMode));
    store.set("mainFlipLR", flipLR);
    store.set("mainPhaseL", phaseL);
    store.set("mainPhaseR", phaseR);
    store.set("dimDB", dimDB);
    // As many key pairs are written as refs holds, so five references write slots 1 to 5, though
    // load reads back only slots 1 to 3.
    for (std::size_t n = 1; n <= refs.size(); ++n) {
        store.set(refKey(n, "_name"), refs[n - 1].name);
        store.set(refKey(n, "_db"), refs[n - 1].db);
    }
}

void to_json(nlohmann::json& j, const MainSectionState& state) {
    using platform::json_access::floatForWriting;
    nlohmann::json refs = nlohmann::json::array();
    for (const VolumeRef& ref : state.refs) refs.push_back({{"name", ref.name}, {"db", floatForWriting(ref.db, "refs.db")}});
    j = nlohmann::json{{"foldMode", state.foldMode},
                       {"flipLR", state.flipLR},
                       {"phaseL", state.phaseL},
                       {"phaseR", state.phaseR},
                       {"dimDB", floatForWriting(state.dimDB, "dimDB")},
                       {"refs", std::move(refs)}};
}

void from_json(const nlohmann::json& j, MainSectionState& state) {
    using namespace platform::json_access;
    MainSectionState decoded;
    if (const auto* fold = optional(j, "foldMode"))
        decoded.foldMode = static_cast<std::uint8_t>(asInteger(*fold, "foldMode", 0, 255));
    decoded.flipLR = optionalBool(j, "flipLR").value_or(false);
    decoded.phaseL = optionalBool(j, "phaseL").value_or(false);
    decoded.phaseR = optionalBool(j, "phaseR").value_or(false);
    decoded.dimDB = optionalFloat(j, "dimDB").value_or(-20.0f);
    // A present "refs" replaces the defaults entirely, so an empty array gives no references; a
    // missing key keeps the three defaults.
    if (const auto* refs = optional(j, "refs")) {
        if (!refs->is_array()) throw platform::JsonShapeError("refs: not an array");
        decoded.refs.clear();
        for (const nlohmann::json& element : *refs)
            decoded.refs.push_back(VolumeRef{requireString(element, "name"), requireFloat(element, "db")});
    }
    // Assigned only after every key is decoded, so a JsonShapeError leaves `state` as it was.
    state = std::move(decoded);
}

}  // namespace zevro
