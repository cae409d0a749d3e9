/*
 * Builds the three driver commands and encodes each as a dictionary keyed by "operation", holding
 * only the fields that operation needs.
 */
#include "ZevroMonitorApp/Settings/VirtualDeviceCommand.h"

namespace zevro {

VirtualDeviceCommand VirtualDeviceCommand::create(std::string name, std::int64_t channels, std::string uid) {
    return {Create{std::move(name), channels, std::move(uid)}};
}

VirtualDeviceCommand VirtualDeviceCommand::deleteDevice(std::string uid) { return {Delete{std::move(uid)}}; }

VirtualDeviceCommand VirtualDeviceCommand::deleteAll() { return {DeleteAll{}}; }

platform::PropertyListValue VirtualDeviceCommand::dictionary() const {
    using Dictionary = platform::PropertyDictionary;
    if (const auto* create = std::get_if<Create>(&value)) {
        return Dictionary{{"operation", "create"},
                          {"name", create->name},
                          {"channels", create->channels},
                          {"uid", create->uid}};
    }
    if (const auto* remove = std::get_if<Delete>(&value)) {
        return Dictionary{{"operation", "delete"}, {"uid", remove->uid}};
    }
    // A value that is neither Create nor Delete can only be DeleteAll, the variant's last
    // alternative, so it needs no test of its own.
    return Dictionary{{"operation", "deleteAll"}};
}

}  // namespace zevro
