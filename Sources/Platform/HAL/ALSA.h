#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "Platform/HAL/ALSADeviceScan.h"
#include "Platform/HAL/ALSAIO.h"
#include "Platform/HAL/ALSAMuteControls.h"
#include "Platform/HAL/ALSAWatch.h"
#include "Platform/HAL/Backend.h"
#include "Platform/HAL/Simulated.h"

namespace zevro::platform::hal {

/// Where the ALSA backend learns what hardware there is. Tests put their own
/// beneath it; the defaults are the real system.
struct ALSAOptions {
    std::function<std::vector<ALSADeviceDescription>()> scan = scanALSADevices;
    std::function<std::vector<std::string>()> cards = presentALSACardIDs;
    ALSAMuteControls::MixerOpener openMixer = openALSAMixer;
    /// Watched for cards plugged in and out; empty: not watched.
    std::string deviceFolder = "/dev/snd";
    /// Quiet time after the last node change before the list is read again.
    double settleSeconds = 0.3;
};

/// Real audio hardware through ALSA: the sound cards' PCM devices and the
/// plug-in PCMs of the ALSA configuration, each a device with its input and
/// output channels served by one I/O thread. Rate and buffer-size writes
/// reopen the device and read back what it granted; xruns are restarted,
/// counted in 'over' and announced to its listeners; a device that stops
/// answering leaves the device list. A card's output mute is its mixer's
/// mute switch (`ALSAMuteControls`); cards plugged in or out while the
/// program runs are noticed (`ALSAWatch`) and the list read again. Listeners
/// are called on the main queue. Thread-safe.
class ALSA final : public Backend {
public:
    /// Lists the devices present now.
    ALSA();
    explicit ALSA(ALSAOptions options);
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
    /// Lists the devices again: new ones join, vanished ones leave (the
    /// device list's listeners hear of it). A running device whose PCM is
    /// busy with our own I/O stays, unless its card is gone: then its I/O
    /// stops. A device keeps its id. Called by itself when cards come and go.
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
    void publishMutes(const std::vector<ALSAMuteControls::ElementState>& states);
    Status writeMute(ObjectID object, const PropertyAddress& address, std::uint32_t size, const void* data);

    ALSAOptions options_;
    std::mutex refreshing_;  // one re-listing at a time
    mutable std::mutex mutex_;
    std::map<ObjectID, Listed> devices_;
    std::map<IOProcID, ObjectID> procs_;
    ObjectID nextID_ = 2;
    /// Holds the devices' properties and listeners.
    Simulated registry_;
    ALSAMuteControls mutes_;
    // Last, so their threads end before anything they report to.
    ALSAIO io_;
    std::unique_ptr<ALSAWatch> watch_;
};

}  // namespace zevro::platform::hal
