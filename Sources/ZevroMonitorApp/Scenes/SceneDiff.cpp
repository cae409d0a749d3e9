/*
 * Compares two scenes through their JSON encoding and records each differing leaf as a
 * slash-joined path with both values as display text. compare recurses into objects by key and
 * into arrays by aligned element, and hands everything else to leafDiff. A missing member or
 * element and a JSON null both read as the empty marker.
 */
#include "ZevroMonitorApp/Scenes/SceneDiff.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>
#include <utility>

#include <nlohmann/json.hpp>

#include "Platform/Text/NumberText.h"

namespace zevro {
namespace {

using Json = nlohmann::json;
using Entries = std::vector<SceneDiffEntry>;

constexpr const char* kEmptyMarker = "\u2205";
// The tolerance is absolute, not relative: 0.00001 and 0.00009 are equal, and so are 1000.0 and
// 1000.00005.
constexpr double kTolerance = 0.0001;

// A missing member or element and a JSON null are both the empty marker.
const Json& emptyMarker() {
    // One static null that outlives every walk, so AlignedPair pointers and missing-member
    // references can safely point at it.
    static const Json null;
    return null;
}

std::string fixed(double value, int decimals) { return platform::fixedText(value, decimals); }

// Only text that has a decimal point is trimmed, so "100" keeps its zeros; "2.500" becomes "2.5"
// and "3.000" becomes "3".
std::string trimZeros(std::string text) {
    if (text.find('.') == std::string::npos) return text;
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text.empty() ? "0" : text;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The last non-empty component; the whole path when it has none.
std::string leafKey(const std::string& path) {
    // For "routing/outputs/" the trailing slash is skipped, last lands on the final 's', and the
    // slash before it bounds the result "outputs". An empty or all-slash path is returned
    // unchanged.
    const std::size_t last = path.find_last_not_of('/');
    if (last == std::string::npos) return path;
    const std::size_t slash = path.rfind('/', last);
    const std::size_t first = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(first, last - first + 1);
}

std::string format(const Json& value, const std::string& key) {
    if (value.is_null()) return kEmptyMarker;
    if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
    if (value.is_number()) {
        const double number = value.get<double>();
        if (std::isnan(number)) return "NaN";
        if (std::isinf(number)) return number > 0 ? "+Inf" : "-Inf";
        // Keys with a unit suffix, such as volumeDB, get exactly one decimal whatever their JSON
        // type; other floats get up to three decimals with trailing zeros trimmed.
        if (endsWith(key, "DB") || endsWith(key, "Hz") || endsWith(key, "Ms")) return fixed(number, 1);
        if (value.is_number_float()) return trimZeros(fixed(number, 3));
        if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
        return std::to_string(value.get<std::int64_t>());
    }
    if (value.is_string()) return value.get<std::string>();
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);  // compact, keys sorted
}

std::optional<std::pair<std::string, std::string>> leafDiff(const std::string& key, const Json& a, const Json& b) {
    if (a.is_boolean() && b.is_boolean()) {
        if (a.get<bool>() == b.get<bool>()) return std::nullopt;
        return std::pair(format(a, key), format(b, key));
    }
    if (a.is_number() && b.is_number()) {
        // Integers are also compared as doubles. Equal infinities match through ==, and two NaNs
        // count as equal.
        const double x = a.get<double>(), y = b.get<double>();
        if (x == y || (std::isfinite(x) && std::isfinite(y) && std::fabs(x - y) <= kTolerance) ||
            (std::isnan(x) && std::isnan(y))) {
            return std::nullopt;
        }
        std::string textA = format(a, key), textB = format(b, key);
        // The fixed decimals hid the difference: show it.
        if (textA == textB) return std::pair(fixed(x, 4), fixed(y, 4));
        return std::pair(std::move(textA), std::move(textB));
    }
    // Mixed kinds are compared by their display text, so the string "true" and the boolean true
    // count as equal.
    std::string textA = format(a, key), textB = format(b, key);
    if (textA == textB) return std::nullopt;
    return std::pair(std::move(textA), std::move(textB));
}

struct ElementKey {
    std::string full;   // "id:…" or "name:…", unique per identity
    std::string label;  // without the prefix
};

// An element's key is its non-empty string id, else its non-empty string name. The prefix keeps an
// id and a name with the same text apart.
std::optional<ElementKey> elementKey(const Json& element) {
    if (!element.is_object()) return std::nullopt;
    for (const char* member : {"id", "name"}) {
        auto it = element.find(member);
        if (it != element.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) {
            const std::string& text = it->get_ref<const std::string&>();
            return ElementKey{std::string(member) + ":" + text, text};
        }
    }
    return std::nullopt;
}

struct AlignedPair {
    std::optional<std::string> label;
    const Json* a;
    const Json* b;
};

std::vector<AlignedPair> align(const Json& a, const Json& b) {
    std::vector<std::optional<ElementKey>> keysA, keysB;
    for (const Json& element : a) keysA.push_back(elementKey(element));
    for (const Json& element : b) keysB.push_back(elementKey(element));
    const auto hasKey = [](const auto& keys) {
        return std::any_of(keys.begin(), keys.end(), [](const auto& key) { return key.has_value(); });
    };

    std::vector<AlignedPair> pairs;
    // When neither array has a keyed element, elements pair by index and the shorter array is
    // padded with the empty marker.
    if (!hasKey(keysA) && !hasKey(keysB)) {
        const std::size_t length = std::max(a.size(), b.size());
        for (std::size_t i = 0; i < length; ++i) {
            pairs.push_back({std::nullopt, i < a.size() ? &a[i] : &emptyMarker(), i < b.size() ? &b[i] : &emptyMarker()});
        }
        return pairs;
    }

    // If B has duplicate keys, only the last one is matched; the earlier ones stay unused and show
    // as added.
    std::unordered_map<std::string, std::size_t> indexB;  // the last element of B with a key wins
    for (std::size_t j = 0; j < keysB.size(); ++j) {
        if (keysB[j]) indexB[keysB[j]->full] = j;
    }
    std::vector<bool> used(keysB.size(), false);
    for (std::size_t i = 0; i < keysA.size(); ++i) {
        // An unkeyed element of A never matches anything, not even an unkeyed element of B at the
        // same index, so it shows as removed.
        if (!keysA[i]) {
            pairs.push_back({std::nullopt, &a[i], &emptyMarker()});
        } else if (auto it = indexB.find(keysA[i]->full); it != indexB.end()) {
            pairs.push_back({keysA[i]->label, &a[i], &b[it->second]});
            used[it->second] = true;
        } else {
            pairs.push_back({keysA[i]->label, &a[i], &emptyMarker()});
        }
    }
    for (std::size_t j = 0; j < keysB.size(); ++j) {
        if (used[j]) continue;
        pairs.push_back({keysB[j] ? std::optional(keysB[j]->label) : std::nullopt, &emptyMarker(), &b[j]});
    }
    return pairs;
}

void walkDict(const std::string& prefix, const Json& a, const Json& b, Entries& into);
void walkArray(const std::string& prefix, const Json& a, const Json& b, Entries& into);

void compare(const std::string& path, const Json& a, const Json& b, Entries& into) {
    if (a.is_object() && b.is_object()) return walkDict(path, a, b, into);
    if (a.is_array() && b.is_array()) return walkArray(path, a, b, into);
    if (auto texts = leafDiff(leafKey(path), a, b)) into.push_back({path, std::move(texts->first), std::move(texts->second)});
}

bool skipped(const std::string& prefix, const std::string& key) {
    return prefix.empty() && SceneDiff::excludedTopLevelKeys().count(key) > 0;
}

void walkDict(const std::string& prefix, const Json& a, const Json& b, Entries& into) {
    const auto pathOf = [&](const std::string& key) { return prefix.empty() ? key : prefix + "/" + key; };
    // nlohmann objects iterate their keys in sorted (code point) order.
    for (const auto& [key, valueA] : a.items()) {
        if (skipped(prefix, key)) continue;
        auto it = b.find(key);
        compare(pathOf(key), valueA, it == b.end() ? emptyMarker() : *it, into);
    }
    // A second pass adds the keys only B has, after all of A's keys, so the output is not one
    // merged sorted order.
    for (const auto& [key, valueB] : b.items()) {
        if (skipped(prefix, key) || a.contains(key)) continue;
        compare(pathOf(key), emptyMarker(), valueB, into);
    }
}

void walkArray(const std::string& prefix, const Json& a, const Json& b, Entries& into) {
    const std::vector<AlignedPair> pairs = align(a, b);
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        // The path component is the element's label when it has one, otherwise its position in the
        // aligned list rather than in either source array.
        compare(prefix + "/" + pairs[i].label.value_or(std::to_string(i)), *pairs[i].a, *pairs[i].b, into);
    }
}

Json encoded(const Scene& scene) {
    try {
        // Json(scene) goes through to_json, which throws for a value JSON cannot express. The
        // failing scene then becomes an empty object, so every compared setting of the other scene
        // shows against the empty marker.
        return Json(scene);
    } catch (const std::exception&) {
        return Json::object();
    }
}

}  // namespace

const std::set<std::string>& SceneDiff::excludedTopLevelKeys() {
    static const std::set<std::string> keys{"name", "savedAt"};
    return keys;
}

std::vector<SceneDiffEntry> SceneDiff::diffValues(const Json& a, const Json& b) {
    Entries entries;
    compare("", a, b, entries);
    return entries;
}

std::vector<SceneDiffEntry> SceneDiff::diff(const Scene& a, const Scene& b) { return diffValues(encoded(a), encoded(b)); }

}  // namespace zevro
