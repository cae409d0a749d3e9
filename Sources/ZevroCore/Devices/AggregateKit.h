#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ZevroCore/Devices/AggregateKitError.h"
#include "ZevroCore/Devices/AudioDeviceInfo.h"

namespace zevro {

/// A private aggregate device the kit created. Immutable; shared by whoever
/// holds it.
struct AggregateDevice {
    std::uint32_t id = 0;
    std::string uid;        // as the hardware reports it, "?" when unreadable
    std::string name;       // as reported, else the requested name
    std::string sourceUID;  // empty: a multi-output device has no input member
    std::string sinkUID;    // member UIDs in order joined with "+"
    double sampleRate = 0;  // nominal rate after creation, Hz
    bool operator==(const AggregateDevice&) const = default;
};

/// Builds and removes private multi-output devices, finds leftover ones and
/// holds the safe sink list. Stateless; blocking hardware calls, never on an
/// audio thread.
class AggregateKit {
public:
    static constexpr std::string_view multiOutputNamePrefix = "FENTO-MultiOut";

    /// Names of loopback devices that make no sound, in order.
    static const std::vector<std::string>& safeSinkWhitelist();
    /// Exact, case-sensitive membership of the name in the safe sink list.
    static bool isWhitelistedSink(std::string_view name);

    /// Throws tooFewDevices, sinkNotAllowed or noOutputChannels.
    static void validateMultiOutputDevices(const std::vector<AudioDeviceInfo>& devices, bool allowSilentSinks);
    /// The description dictionary handed to aggregate creation.
    static nlohmann::json outputAggregateDescription(const std::vector<AudioDeviceInfo>& devices,
                                                     const std::string& name);
    /// Sum of the members' output channels, negatives as 0.
    static int multiOutputChannelCount(const std::vector<AudioDeviceInfo>& devices);

    /// First member is main device and clock. Throws any AggregateKitError
    /// except destroyFailed.
    static std::shared_ptr<const AggregateDevice> createOutputAggregate(const std::vector<AudioDeviceInfo>& devices,
                                                                        const std::optional<std::string>& name,
                                                                        bool allowSilentSinks);
    /// Ids of devices whose name or UID begins with the prefix, in
    /// enumeration order.
    static std::vector<std::uint32_t> findStaleMultiOutputAggregates();

    /// Both throw destroyFailed; neither waits for the device to go.
    static void destroy(const AggregateDevice& device);
    static void destroy(std::uint32_t id);
};

}  // namespace zevro
