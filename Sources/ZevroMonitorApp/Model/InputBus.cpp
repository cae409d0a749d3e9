/*
 * Works out which capture device each source uses and converts the input bus to and from JSON.
 * deviceFor falls back from a source's own device to the bus device, and capturedSources and
 * pinLegacyDevices both rely on that rule.
 */
#include "ZevroMonitorApp/Model/InputBus.h"

#include <nlohmann/json.hpp>

#include "Platform/Foundation/JsonAccess.h"

namespace zevro {

std::optional<AudioDeviceInfo> InputBus::deviceFor(const Source& source) const {
    return source.device ? source.device : device;
}

std::vector<Source> InputBus::capturedSources() const {
    std::vector<Source> captured;
    for (const Source& source : sources) {
        const auto effective = deviceFor(source);
        // Devices are compared by UID only. With no bus device, a source's effective device is its
        // own, so only sources without one match.
        const bool same = device ? (effective && effective->uid == device->uid) : !effective.has_value();
        if (same) captured.push_back(source);
    }
    return captured;
}

void InputBus::pinLegacyDevices() {
    for (Source& source : sources) {
        if (!source.device) source.device = device;
    }
}

void to_json(nlohmann::json& j, const InputBus& bus) {
    j = nlohmann::json{{"sources", bus.sources}};
    if (bus.device) j["device"] = *bus.device;
}

void from_json(const nlohmann::json& j, InputBus& bus) {
    using namespace platform::json_access;
    InputBus b;
    if (const nlohmann::json* device = optional(j, "device")) b.device = asRecord<AudioDeviceInfo>(*device, "device");
    b.sources = asArrayOf(requireArray(j, "sources"), "sources", asRecord<Source>);
    // The bus is built locally first, so `bus` changes only after every read has succeeded.
    bus = std::move(b);
}

}  // namespace zevro
