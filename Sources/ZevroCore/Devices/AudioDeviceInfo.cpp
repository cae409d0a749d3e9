/*
 * Maps AudioDeviceInfo to and from JSON under five fixed keys and tells platform aggregates apart
 * by their UID prefix.
 */
#include "ZevroCore/Devices/AudioDeviceInfo.h"

#include <nlohmann/json.hpp>

#include "Platform/Foundation/JsonAccess.h"

namespace zevro {

// rfind starting at position 0 can only match at the start, so this is a prefix test.
bool AudioDeviceInfo::isAggregate() const { return uid.rfind("aggld://", 0) == 0; }

void to_json(nlohmann::json& j, const AudioDeviceInfo& device) {
    j = nlohmann::json{{"id", device.id},
                       {"uid", device.uid},
                       {"name", device.name},
                       {"inputChannels", device.inputChannels},
                       {"outputChannels", device.outputChannels}};
}

void from_json(const nlohmann::json& j, AudioDeviceInfo& device) {
    using namespace platform::json_access;
    // Decodes into a temporary and moves it in only after all five keys have been read, so a throw
    // leaves `device` unchanged.
    AudioDeviceInfo decoded;
    decoded.id = requireUInt32(j, "id");
    decoded.uid = requireString(j, "uid");
    decoded.name = requireString(j, "name");
    decoded.inputChannels = requireInt32(j, "inputChannels");
    decoded.outputChannels = requireInt32(j, "outputChannels");
    device = std::move(decoded);
}

}  // namespace zevro
