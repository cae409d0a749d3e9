#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "Platform/HAL/ALSADeviceScan.h"
#include "Platform/HAL/ALSAIO.h"
#include "Platform/HAL/Backend.h"
#include "Platform/HAL/Simulated.h"

namespace zevro::platform::hal {

/// Real audio hardware through ALSA: the sound cards' PCM devices and the
/// plug-in PCMs of the ALSA configuration, each a device with its input and
/// output channels served by one I/O thread. Rate and buffer-size writes
/// reopen the device and read back what it granted; xruns are restarted,
/// counted in 'over' and announced to its listeners; a device that stops
/// answering leaves the device list. Listeners are called on the main queue.
/// Thread-safe.
class ALSA final : public Backend {
public:
    /// Lists the devices present now.
    ALSA();
    ~ALSA() override;

    bool hasProperty(ObjectID object, const PropertyAddress& address) override;
    Status isPropertySettable(ObjectID object, const PropertyAddress& address, bool& settable) override;
    Status getPropertyDataSize(ObjectID object, const PropertyAddress& address, std::uint32_t& size) override;
    Status getPropertyData(ObjectID object, const PropertyAddress& address, std::uint32_t& ioSize,
                           void* data) override;
    Status getPropertyString(ObjectID object, const PropertyAddress& address, std::optional<std::uint32_t> qualifier,
                             std::optional<std::string>& value) override;
    Status setPropertyData(ObjectID object, const PropertyAddress& address, std::uint32_t size,
                           const void* data) override;
    /// Aggregates of unrelated device clocks would need drift compensation,
    /// which this backend does not do: always refused.
    Status createAggregateDevice(const nlohmann::json& description, ObjectID& device) override;
    Status destroyAggregateDevice(ObjectID device) override;
    Status addPropertyListener(ObjectID object, const PropertyAddress& address, PropertyListener listener,
                               ListenerID& id) override;
    Status removePropertyListener(ListenerID id) override;
    Status createIOProc(ObjectID device, IOClient client, IOProcID& id) override;
    Status destroyIOProc(IOProcID id) override;
    Status startIOProc(IOProcID id) override;
    Status stopIOProc(IOProcID id) override;

    /// The listed device with this UID; a UID no listed device has is
    /// refused with kBadObject and id 0.
    Status deviceForUID(std::string_view uid, ObjectID& device) const;
    /// Lists the devices again: new ones join, vanished ones that do not run
    /// leave (the device list's listeners hear of it). A device keeps its id.
    void refreshDevices();
    /// The device's next transfer stops it as a real xrun does.
    void forceXrun(ObjectID device);

private:
    struct Listed {
        ALSADeviceDescription description;
        bool present = true;
    };

    void list(const ALSADeviceDescription& description, ObjectID id);
    std::optional<ALSAIO::DeviceFormat> formatOf(ObjectID device);
    void publish(ObjectID device, const ALSAIO::Granted& granted);
    void deviceGone(ObjectID device);

    mutable std::mutex mutex_;
    std::map<ObjectID, Listed> devices_;
    std::map<IOProcID, ObjectID> procs_;
    ObjectID nextID_ = 2;
    /// Holds the devices' properties and listeners.
    Simulated registry_;
    // Last, so its threads end before anything they report to.
    ALSAIO io_;
};

}  // namespace zevro::platform::hal
