/*
 * Simulates a loopback driver's device-management property on the simulated hardware for tests.
 * The constructor installs a plug-in whose 'fvdm' read and write handlers capture the same shared
 * State that state() hands to the test, so changes made by either side are seen by the other. A
 * read encodes version, maximum and device list as a binary property list unless rawAnswer
 * overrides it. A write parses a command dictionary, records it, then may apply create, delete or
 * deleteAll to the device list.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/AudioUnits/PropertyList.h"
#include "Platform/Foundation/FourCharCode.h"
#include "Platform/HAL/Simulated.h"

namespace zevro::testing_support {

/// A companion loopback driver on the simulated hardware: a plug-in object
/// found by bundle identifier whose 'fvdm' property lists its devices as a
/// binary property list and takes create/delete/deleteAll commands.
class FixtureLoopbackDriver {
public:
    struct State {
        std::int64_t version = 1;
        std::int64_t maximum = 16;
        std::vector<platform::PropertyDictionary> devices;
        /// When set, read answers exactly these bytes.
        std::optional<platform::Bytes> rawAnswer;
        /// A non-zero status refuses every write.
        platform::hal::Status writeStatus = 0;
        /// False: writes are taken but change nothing.
        bool applyWrites = true;
        // Each write that parsed as a dictionary, in order, including ones then refused by
        // writeStatus, left unapplied or with an unknown operation.
        std::vector<platform::PropertyListValue> commands;
    };

    static constexpr const char* kBundleID = "com.parvell.fento.audio";

    /// Installs the driver; without `withProperty` the plug-in exists but has
    /// no device-management property.
    explicit FixtureLoopbackDriver(platform::hal::Simulated& hardware, std::string bundleID = kBundleID,
                                   bool withProperty = true)
        : state_(std::make_shared<State>()) {
        platform::hal::SimulatedPlugIn plugIn;
        plugIn.bundleID = std::move(bundleID);
        if (withProperty) {
            // The handlers hold their own copy of the shared pointer, so State stays alive as long
            // as the hardware keeps them.
            auto state = state_;
            plugIn.properties[platform::fourCC("fvdm")] = {
                [state](std::vector<std::uint8_t>& value) { return read(*state, value); },
                [state](const std::vector<std::uint8_t>& value) { return write(*state, value); }};
        }
        id_ = hardware.addPlugIn(plugIn);
    }

    State& state() { return *state_; }
    platform::hal::ObjectID id() const { return id_; }

    static platform::PropertyDictionary device(const std::string& uid, const std::string& name, std::int64_t channels,
                                               std::optional<platform::PropertyListValue> inUse = std::nullopt) {
        // Same shape as the entries read() lists; "inUse" is added only when given, so a test can
        // leave the key out.
        platform::PropertyDictionary entry{{"uid", uid}, {"name", name}, {"channels", channels}};
        if (inUse) entry["inUse"] = *inUse;
        return entry;
    }

private:
    static platform::hal::Status read(const State& state, std::vector<std::uint8_t>& value) {
        if (state.rawAnswer) {
            value = *state.rawAnswer;
            return 0;
        }
        // Turns the dictionaries into one array value for the "devices" key.
        platform::PropertyListValue::Array devices(state.devices.begin(), state.devices.end());
        value = platform::PropertyList::writeBinary(platform::PropertyDictionary{
            {"version", state.version}, {"maximumDevices", state.maximum}, {"devices", devices}});
        return 0;
    }

    static platform::hal::Status write(State& state, const std::vector<std::uint8_t>& value) {
        const auto parsed = platform::PropertyList::read(value);
        // Input that is not a property-list dictionary is refused with -50 before it is recorded.
        if (!parsed.ok() || !parsed.value().dictionary()) return -50;
        state.commands.push_back(parsed.value());
        // A set writeStatus is checked before applyWrites, so a refused command is still recorded
        // but never applied.
        if (state.writeStatus != 0) return state.writeStatus;
        if (!state.applyWrites) return 0;
        const auto& command = *parsed.value().dictionary();
        const auto text = [&](const char* key) {
            const auto found = command.find(key);
            const auto* string = found == command.end() ? nullptr : std::get_if<std::string>(&found->second.value);
            return string ? *string : std::string();
        };
        const std::string operation = text("operation");
        if (operation == "create") {
            // std::get and at throw when "channels" is missing or not an integer; a created device
            // always starts with inUse false.
            const auto channels = std::get<std::int64_t>(command.at("channels").value);
            state.devices.push_back(device(text("uid"), text("name"), channels, false));
        } else if (operation == "delete") {
            std::erase_if(state.devices, [&](const platform::PropertyDictionary& entry) {
                // Every device whose uid matches is removed, duplicates included; a command
                // without a string uid compares as an empty string.
                return std::get<std::string>(entry.at("uid").value) == text("uid");
            });
        } else if (operation == "deleteAll") {
            state.devices.clear();
        } else {
            // An unknown operation is refused with -50 after it was recorded.
            return -50;
        }
        return 0;
    }

    std::shared_ptr<State> state_;
    platform::hal::ObjectID id_ = 0;
};

}  // namespace zevro::testing_support
