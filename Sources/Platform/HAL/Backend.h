#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Platform/HAL/HALTypes.h"

namespace zevro::platform::hal {

/// Called on the main queue with the object and the addresses that changed.
using PropertyListener = std::function<void(ObjectID, const std::vector<PropertyAddress>&)>;
/// Names one registered listener; 0 is never handed out.
using ListenerID = std::uint64_t;

/// What a source of audio hardware answers. Every call returns a status and
/// never throws; sizes are in bytes.
class Backend {
public:
    virtual ~Backend() = default;

    virtual bool hasProperty(ObjectID object, const PropertyAddress& address) = 0;
    virtual Status isPropertySettable(ObjectID object, const PropertyAddress& address, bool& settable) = 0;
    virtual Status getPropertyDataSize(ObjectID object, const PropertyAddress& address, std::uint32_t& size) = 0;
    /// Reads at most `ioSize` bytes into `data`; `ioSize` comes back as the
    /// size the hardware reports having written.
    virtual Status getPropertyData(ObjectID object, const PropertyAddress& address, std::uint32_t& ioSize,
                                   void* data) = 0;
    /// String-valued properties. `qualifier` is the input of a translation
    /// (a clock-source id for its name). An absent `value` with status 0 is a
    /// null string.
    virtual Status getPropertyString(ObjectID object, const PropertyAddress& address,
                                     std::optional<std::uint32_t> qualifier, std::optional<std::string>& value) = 0;
    virtual Status setPropertyData(ObjectID object, const PropertyAddress& address, std::uint32_t size,
                                   const void* data) = 0;
    /// Reads a translation whose input is `qualifier` (for a string, its
    /// UTF-8 bytes); otherwise like `getPropertyData`. Hardware without such
    /// translations answers unknown property.
    virtual Status getQualifiedPropertyData(ObjectID /*object*/, const PropertyAddress& /*address*/,
                                            std::span<const std::uint8_t> /*qualifier*/, std::uint32_t& ioSize,
                                            void* /*data*/) {
        ioSize = 0;
        return status::kUnknownProperty;
    }

    /// Creates an aggregate device from its description dictionary.
    virtual Status createAggregateDevice(const nlohmann::json& description, ObjectID& device) = 0;
    virtual Status destroyAggregateDevice(ObjectID device) = 0;

    virtual Status addPropertyListener(ObjectID object, const PropertyAddress& address, PropertyListener listener,
                                       ListenerID& id) = 0;
    virtual Status removePropertyListener(ListenerID id) = 0;

    /// Device I/O. A registered client is called once per buffer period while
    /// it is started. `stopIOProc` and `destroyIOProc` return only after any
    /// cycle in progress for the client has finished; afterwards the client
    /// is not called again (until a new start).
    virtual Status createIOProc(ObjectID device, IOClient client, IOProcID& id) = 0;
    virtual Status destroyIOProc(IOProcID id) = 0;
    virtual Status startIOProc(IOProcID id) = 0;
    virtual Status stopIOProc(IOProcID id) = 0;
};

}  // namespace zevro::platform::hal
