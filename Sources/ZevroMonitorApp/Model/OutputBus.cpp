/*
 * Normalizes the four cue buses and converts the output bus to and from JSON. Both directions pass
 * the cue buses through normalizedCueBuses. Writing skips "cueBuses" when all four are at 0 dB,
 * and reading turns a missing key back into four 0 dB buses.
 */
#include "ZevroMonitorApp/Model/OutputBus.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/JsonAccess.h"

namespace zevro {

std::array<CueBusConfig, 4> OutputBus::normalizedCueBuses(const std::vector<CueBusConfig>& buses) {
    std::array<CueBusConfig, 4> result{};
    for (std::size_t i = 0; i < result.size(); ++i) {
        // Each bus is rebuilt from its level alone through the CueBusConfig constructor: input
        // {-6} gives -6, 0, 0, 0.
        result[i] = CueBusConfig(i < buses.size() ? buses[i].levelDB : 0.0f);
    }
    return result;
}

void to_json(nlohmann::json& j, const OutputBus& bus) {
    j = nlohmann::json{{"monitors", bus.monitors}};
    if (bus.device) j["device"] = *bus.device;
    if (bus.multiOutput) j["multiOutput"] = *bus.multiOutput;
    const auto cueBuses = OutputBus::normalizedCueBuses({bus.cueBuses.begin(), bus.cueBuses.end()});
    // Tested after normalizing, so the check sees the levels as they will be read back.
    if (std::any_of(cueBuses.begin(), cueBuses.end(), [](const CueBusConfig& b) { return b.levelDB != 0; })) {
        j["cueBuses"] = cueBuses;
    }
}

void from_json(const nlohmann::json& j, OutputBus& bus) {
    using namespace platform::json_access;
    OutputBus b;
    if (const nlohmann::json* device = optional(j, "device")) b.device = asRecord<AudioDeviceInfo>(*device, "device");
    if (const nlohmann::json* monitors = optionalArray(j, "monitors")) {
        b.monitors = asArrayOf(*monitors, "monitors", asRecord<Rovoruv>);
    }
    if (const nlohmann::json* spec = optional(j, "multiOutput")) b.multiOutput = asRecord<MultiOutputSpec>(*spec, "multiOutput");
    // A missing "cueBuses" stays empty here and normalizes to four 0 dB buses.
    std::vector<CueBusConfig> cueBuses;
    if (const nlohmann::json* buses = optionalArray(j, "cueBuses")) {
        cueBuses = asArrayOf(*buses, "cueBuses", asRecord<CueBusConfig>);
    }
    b.cueBuses = OutputBus::normalizedCueBuses(cueBuses);
    bus = std::move(b);
}

}  // namespace zevro
