#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "Platform/HAL/Backend.h"
#include "Platform/HAL/HALTypes.h"

namespace zevro::platform::hal {

/// The process's audio hardware: static calls forwarded to the installed
/// backend. Until a backend is installed, a simulated default studio answers.
class AudioHardware {
public:
    static bool hasProperty(ObjectID object, const PropertyAddress& address);
    static Status isPropertySettable(ObjectID object, const PropertyAddress& address, bool& settable);
    static Status getPropertyDataSize(ObjectID object, const PropertyAddress& address, std::uint32_t& size);
    static Status getPropertyData(ObjectID object, const PropertyAddress& address, std::uint32_t& ioSize, void* data);
    static Status getPropertyString(ObjectID object, const PropertyAddress& address,
                                    std::optional<std::uint32_t> qualifier, std::optional<std::string>& value);
    static Status setPropertyData(ObjectID object, const PropertyAddress& address, std::uint32_t size,
                                  const void* data);
    static Status getQualifiedPropertyData(ObjectID object, const PropertyAddress& address,
                                           std::span<const std::uint8_t> qualifier, std::uint32_t& ioSize,
                                           void* data);
    static Status createAggregateDevice(const nlohmann::json& description, ObjectID& device);
    static Status destroyAggregateDevice(ObjectID device);
    static Status addPropertyListener(ObjectID object, const PropertyAddress& address, PropertyListener listener,
                                      ListenerID& id);
    static Status removePropertyListener(ListenerID id);
    static Status createIOProc(ObjectID device, IOClient client, IOProcID& id);
    static Status destroyIOProc(IOProcID id);
    static Status startIOProc(IOProcID id);
    static Status stopIOProc(IOProcID id);

    /// Installs a backend; nullptr goes back to the default studio.
    static void install(std::shared_ptr<Backend> backend);
    static std::shared_ptr<Backend> backend();
};

/// Installs a backend for the lifetime of the object, then restores the
/// previous one.
class ScopedBackend {
public:
    explicit ScopedBackend(std::shared_ptr<Backend> backend);
    ~ScopedBackend();
    ScopedBackend(const ScopedBackend&) = delete;
    ScopedBackend& operator=(const ScopedBackend&) = delete;

private:
    std::shared_ptr<Backend> previous_;
};

}  // namespace zevro::platform::hal
