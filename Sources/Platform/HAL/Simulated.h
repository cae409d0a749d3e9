#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/HAL/Backend.h"
#include "Platform/HAL/HALTypes.h"
#include "Platform/HAL/SimulatedDevice.h"
#include "Platform/HAL/SimulatedFaults.h"
#include "Platform/HAL/SimulatedIO.h"
#include "Platform/HAL/SimulatedPlugIn.h"
#include "Platform/HAL/SimulatedJournal.h"
#include "Platform/HAL/SimulatedStudio.h"

namespace zevro::platform::hal {

/// An in-process audio hardware made of described devices, with fault
/// injection and a journal of every call. Listeners are called on the main
/// queue. Thread-safe.
class Simulated final : public Backend {
public:
    explicit Simulated(const SimulatedStudio& studio = {});
    ~Simulated() override;

    bool hasProperty(ObjectID object, const PropertyAddress& address) override;
    Status isPropertySettable(ObjectID object, const PropertyAddress& address, bool& settable) override;
    Status getPropertyDataSize(ObjectID object, const PropertyAddress& address, std::uint32_t& size) override;
    Status getPropertyData(ObjectID object, const PropertyAddress& address, std::uint32_t& ioSize,
                           void* data) override;
    Status getPropertyString(ObjectID object, const PropertyAddress& address, std::optional<std::uint32_t> qualifier,
                             std::optional<std::string>& value) override;
    Status setPropertyData(ObjectID object, const PropertyAddress& address, std::uint32_t size,
                           const void* data) override;
    /// Answers the bundle-identifier translation of the system object.
    Status getQualifiedPropertyData(ObjectID object, const PropertyAddress& address,
                                    std::span<const std::uint8_t> qualifier, std::uint32_t& ioSize,
                                    void* data) override;
    Status createAggregateDevice(const nlohmann::json& description, ObjectID& device) override;
    Status destroyAggregateDevice(ObjectID device) override;
    Status addPropertyListener(ObjectID object, const PropertyAddress& address, PropertyListener listener,
                               ListenerID& id) override;
    Status removePropertyListener(ListenerID id) override;
    Status createIOProc(ObjectID device, IOClient client, IOProcID& id) override;
    Status destroyIOProc(IOProcID id) override;
    Status startIOProc(IOProcID id) override;
    Status stopIOProc(IOProcID id) override;

    /// The devices' I/O cycles: clock, signals, recording, I/O faults. A
    /// change of a device's rate, buffer size or streams through
    /// `setPropertyValue` reaches its running cycle at once.
    SimulatedIO& io() { return io_; }

    // Changing the hardware (each change notifies the listeners concerned).
    void addDevice(const SimulatedDevice& device);
    void removeDevice(ObjectID device);
    void setDefaultOutputDevice(ObjectID device);
    void setDefaultInputDevice(ObjectID device);
    /// Adds a driver plug-in object that the bundle-identifier translation
    /// finds; its properties (global scope, main element) are answered by
    /// code. Returns its id.
    ObjectID addPlugIn(const SimulatedPlugIn& plugIn);
    /// Replaces a property's value as if the hardware changed it.
    void setPropertyValue(ObjectID object, const PropertyAddress& address, const std::vector<std::uint8_t>& bytes);

    // Faults.
    void setFault(ObjectID object, const PropertyAddress& address, PropertyFault fault);
    /// The raw device list answer, 0 and unknown ids allowed; nullopt lists
    /// the devices as they are.
    void setListedDeviceIDs(std::optional<std::vector<ObjectID>> ids);
    /// The device disappears right after the next device list read.
    void removeAfterNextDeviceListRead(ObjectID device);
    void setAggregateFaults(AggregateFaults faults);
    void failListenerRegistration(std::uint32_t selector, Status status);

    // Inspection. The journal keeps the latest `kJournalLimit` calls, so a
    // long-running program on simulated hardware does not grow without end.
    static constexpr std::size_t kJournalLimit = 100000;
    std::vector<JournalEntry> journal() const;
    std::vector<JournalEntry> writes() const;
    void clearJournal();
    /// The description an aggregate device was created from (kept after
    /// the device is gone).
    std::optional<nlohmann::json> aggregateDescription(ObjectID device) const;
    std::size_t listenerCount() const;

private:
    struct Pending {
        std::vector<std::uint8_t> bytes;
        int readsLeft = 0;
    };
    struct Property {
        std::vector<std::uint8_t> bytes;
        bool isString = false;
        std::optional<std::string> string;
        bool settable = false;
        std::optional<Pending> pending;
    };
    struct Object {
        std::map<PropertyAddress, Property> properties;
        /// Clock-source names by id; a missing id fails the lookup, an
        /// absent name is a null string.
        std::map<std::uint32_t, std::optional<std::string>> clockSourceNames;
        bool isAggregate = false;
    };
    struct ListenerTable;
    const SimulatedPlugInProperty* plugInProperty(ObjectID object, const PropertyAddress& address) const;

    Object makeObject(const SimulatedDevice& device) const;
    void insertDevice(ObjectID id, Object object);
    void eraseDevice(ObjectID id);
    std::vector<std::uint8_t> deviceListBytes() const;
    const PropertyFault* faultFor(ObjectID object, const PropertyAddress& address) const;
    Property* findProperty(ObjectID object, const PropertyAddress& address);
    void record(JournalEntry::Operation operation, ObjectID object, const PropertyAddress& address, Status status,
                std::vector<std::uint8_t> data = {});
    void store(ObjectID object, const PropertyAddress& address, Property& property, std::vector<std::uint8_t> bytes);
    void notify(ObjectID object, const PropertyAddress& address);
    std::int64_t outputChannels(const Object& object) const;
    SimulatedIO::DeviceFormat ioFormat(const Object& object) const;

    mutable std::mutex mutex_;
    std::map<ObjectID, Object> objects_;
    std::vector<ObjectID> deviceOrder_;
    ObjectID nextID_ = 2;
    std::map<std::tuple<ObjectID, std::uint32_t, std::uint32_t, std::uint32_t>, PropertyFault> faults_;
    std::map<std::tuple<ObjectID, std::uint32_t, std::uint32_t, std::uint32_t>, std::size_t> writeCounts_;
    std::optional<std::vector<ObjectID>> listedIDs_;
    std::set<ObjectID> vanishing_;
    AggregateFaults aggregateFaults_;
    std::map<ObjectID, nlohmann::json> descriptions_;
    std::map<std::uint32_t, Status> listenerFailures_;
    std::map<ObjectID, SimulatedPlugIn> plugIns_;
    std::deque<JournalEntry> journal_;
    std::shared_ptr<ListenerTable> listeners_;
    // Last, so running cycles end before anything else goes.
    SimulatedIO io_;
};

}  // namespace zevro::platform::hal
