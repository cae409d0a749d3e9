/*
 * Converts a configuration archive to and from JSON text, and preferences to and from a binary
 * property list. The scene's JSON comes from the Scene's own conversion, but its savedAt is
 * replaced by seconds counted from the archive reference date. On decode that field is taken out
 * before the Scene is built and set back afterwards. Preferences travel as Base64 of the
 * property-list bytes. The private visitors translate between defaults and property-list values,
 * rebuilding arrays and dictionaries recursively and passing scalars through unchanged.
 */
#include "ZevroMonitorApp/Shell/ConfigurationArchive.h"

#include <chrono>
#include <cmath>
#include <stdexcept>
#include <variant>

#include <nlohmann/json.hpp>

#include "Platform/AudioUnits/PropertyList.h"
#include "Platform/Foundation/JsonAccess.h"

namespace zevro {
namespace {

using platform::DefaultsValue;
using platform::PropertyListValue;

// Seconds from the Unix epoch to 2001-01-01 00:00:00 UTC, the reference date of archives.
constexpr double kReferenceDateOffset = 978307200.0;

// Takes fractional seconds since the Unix epoch and subtracts the offset: a time exactly at the
// reference date gives 0, and one a minute later gives 60.
double secondsSinceReferenceDate(platform::SystemTime time) {
    const auto sinceEpoch = std::chrono::duration<double>(time.time_since_epoch()).count();
    return sinceEpoch - kReferenceDateOffset;
}

platform::SystemTime timeFromReferenceSeconds(double seconds) {
    // A second count the system clock type cannot represent yields no time, and that is reported
    // as a shape error naming the field.
    const auto time = platform::systemTimeFromSeconds(seconds + kReferenceDateOffset);
    if (!time) throw platform::JsonShapeError("scene.savedAt: out of range");
    return *time;
}

// Only containers are rebuilt, element by element and to any depth. Every other alternative is
// returned as held, so each scalar type of the defaults variant must convert directly into the
// property-list variant.
PropertyListValue toPropertyList(const DefaultsValue& value) {
    return std::visit(
        [](const auto& held) -> PropertyListValue {
            using T = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<T, platform::DefaultsArray>) {
                PropertyListValue::Array array;
                array.reserve(held.size());
                for (const DefaultsValue& element : held) array.push_back(toPropertyList(element));
                return array;
            } else if constexpr (std::is_same_v<T, platform::DefaultsDictionary>) {
                PropertyListValue::Dictionary dictionary;
                for (const auto& [key, element] : held) dictionary.emplace(key, toPropertyList(element));
                return dictionary;
            } else {
                return held;
            }
        },
        value.storage());
}

// Mirror of toPropertyList, so a defaults dictionary sent through both conversions is rebuilt with
// the same keys and nesting.
DefaultsValue toDefaults(const PropertyListValue& value) {
    return std::visit(
        [](const auto& held) -> DefaultsValue {
            using T = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<T, PropertyListValue::Array>) {
                platform::DefaultsArray array;
                array.reserve(held.size());
                for (const PropertyListValue& element : held) array.push_back(toDefaults(element));
                return array;
            } else if constexpr (std::is_same_v<T, PropertyListValue::Dictionary>) {
                platform::DefaultsDictionary dictionary;
                for (const auto& [key, element] : held) dictionary.emplace(key, toDefaults(element));
                return dictionary;
            } else {
                return held;
            }
        },
        value.value);
}

}  // namespace

std::string ConfigurationArchive::encode() const {
    // Whatever the Scene's conversion wrote for savedAt is overwritten with the reference-date
    // number. A non-finite value makes encode throw instead of writing it.
    nlohmann::json sceneJson = scene;
    sceneJson["savedAt"] =
        platform::json_access::requireFiniteForWriting(secondsSinceReferenceDate(scene.savedAt), "scene.savedAt");
    // nlohmann's default object type keeps keys sorted, so the order of this literal does not
    // reach the text.
    const nlohmann::json document = {
        {"version", version},
        {"scene", std::move(sceneJson)},
        {"preferences", platform::base64Encode(preferences)},
    };
    return platform::json_access::textForWriting(document);
}

ConfigurationArchive ConfigurationArchive::decode(std::string_view text) {
    namespace ja = platform::json_access;
    // Malformed text throws the parser's own exception; asObject then rejects a valid root that is
    // not an object, such as an array.
    const nlohmann::json document = nlohmann::json::parse(text);
    ja::asObject(document, "archive");
    ConfigurationArchive archive;
    archive.version = ja::requireInt64(document, "version");
    nlohmann::json sceneJson = ja::asObject(ja::require(document, "scene"), "scene");
    std::optional<double> savedAt;
    // A missing or null savedAt leaves the Scene's default time, while a present one must be a
    // number.
    if (const nlohmann::json* value = ja::optional(sceneJson, "savedAt"); value && !value->is_null()) {
        savedAt = ja::asDouble(*value, "scene.savedAt");
    }
    // Erased before get<Scene>() so the Scene's conversion never sees the reference-date number,
    // which differs from the form it reads in scene files.
    sceneJson.erase("savedAt");
    archive.scene = sceneJson.get<Scene>();
    if (savedAt) archive.scene.savedAt = timeFromReferenceSeconds(*savedAt);
    const auto preferences = platform::base64Decode(ja::requireString(document, "preferences"));
    // Only the Base64 is checked here; the bytes are not read as a property list during decode.
    if (!preferences) throw platform::JsonShapeError("preferences: not Base64");
    archive.preferences = *preferences;
    return archive;
}

platform::Bytes ConfigurationArchive::serializePreferences(const platform::DefaultsDictionary& preferences) {
    PropertyListValue::Dictionary root;
    for (const auto& [key, value] : preferences) root.emplace(key, toPropertyList(value));
    return platform::PropertyList::writeBinary(root);
}

std::optional<platform::DefaultsDictionary> ConfigurationArchive::deserializePreferences(const platform::Bytes& data) {
    const platform::PropertyListReadResult read = platform::PropertyList::read(data);
    // Unreadable bytes throw, but a readable list whose root is an array or scalar returns none.
    if (!read.ok()) throw std::runtime_error(read.error().localizedDescription);
    const PropertyListValue::Dictionary* root = read.value().dictionary();
    if (root == nullptr) return std::nullopt;
    platform::DefaultsDictionary preferences;
    for (const auto& [key, value] : *root) preferences.emplace(key, toDefaults(value));
    return preferences;
}

}  // namespace zevro
