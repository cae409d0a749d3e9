/*
 * Typed readers over nlohmann::json that never throw. Each accessor returns none when the
 * container is not an object, the key is absent or the value has the wrong type, and parse and
 * readFile turn any JSON parse error into none.
 */
#include "ZevroMonitorApp/Look/LookJson.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

namespace zevro::LookJson {

using nlohmann::json;

const json* member(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> string(const json& object, const char* key) {
    const json* value = member(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<double> number(const json& object, const char* key) {
    const json* value = member(object, key);
    if (!value || !value->is_number()) return std::nullopt;
    return value->get<double>();
}

// Accepts any number that holds a whole value within int64. An unsigned value above INT64_MAX
// gives none, and a float must be finite and integral: 4.0 gives 4, while 4.5 gives none.
std::optional<std::int64_t> integer(const json& object, const char* key) {
    const json* value = member(object, key);
    if (!value || !value->is_number()) return std::nullopt;
    if (value->is_number_unsigned())
        return value->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())
                   ? std::nullopt
                   : std::optional<std::int64_t>(value->get<std::int64_t>());
    if (value->is_number_integer()) return value->get<std::int64_t>();
    const double d = value->get<double>();
    // 9.2e18 lies just below 2^63 (about 9.22e18), so the cast below cannot overflow.
    if (!std::isfinite(d) || d != std::trunc(d) || std::abs(d) >= 9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(d);
}

std::optional<std::vector<double>> numbers(const json* value, std::size_t count) {
    // The length must match count exactly, and a single non-number element voids the whole array.
    if (!value || !value->is_array() || value->size() != count) return std::nullopt;
    std::vector<double> result;
    for (const json& element : *value) {
        if (!element.is_number()) return std::nullopt;
        result.push_back(element.get<double>());
    }
    return result;
}

std::optional<json> parse(std::string_view data) {
    try {
        return json::parse(data);
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

std::optional<json> readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream data;
    data << in.rdbuf();
    // A read error gives none. An empty file reaches parse and fails there.
    if (in.bad()) return std::nullopt;
    return parse(data.str());
}

}  // namespace zevro::LookJson
