/*
 * Keeps one process-wide backend slot behind a single mutex and forwards every static call to it.
 * Each call takes its own `shared_ptr` copy from `backend()`, so the backend stays alive for that
 * call even if another thread installs a new one meanwhile. An empty slot is filled lazily with a
 * simulated backend. `ScopedBackend` swaps the slot in its constructor and puts the earlier
 * backend back in its destructor.
 */
#include "Platform/HAL/AudioHardware.h"

#include <mutex>

#include <nlohmann/json.hpp>

#include "Platform/HAL/HardwareBackendChoice.h"

namespace zevro::platform::hal {
namespace {

std::mutex backendMutex;

// A function-local static, built on first use; it is read and written only while `backendMutex` is
// held.
std::shared_ptr<Backend>& installed() {
    static std::shared_ptr<Backend> backend;
    return backend;
}

}  // namespace

std::shared_ptr<Backend> AudioHardware::backend() {
    std::lock_guard guard(backendMutex);
    auto& backend = installed();
    // After `install(nullptr)` the next call builds a fresh simulated backend rather than bringing
    // back an earlier one.
    if (!backend) {
        // Until the program chooses, the default studio plays in real time.
        backend = makeHardwareBackend(HardwareBackend::simulated);
    }
    return backend;
}

void AudioHardware::install(std::shared_ptr<Backend> backend) {
    std::lock_guard guard(backendMutex);
    installed() = std::move(backend);
}

bool AudioHardware::hasProperty(ObjectID object, const PropertyAddress& address) {
    // The lock is released when `backend()` returns, so it is not held during the forwarded call,
    // and a backend that calls back into `AudioHardware` does not block on `backendMutex`.
    return backend()->hasProperty(object, address);
}

Status AudioHardware::isPropertySettable(ObjectID object, const PropertyAddress& address, bool& settable) {
    return backend()->isPropertySettable(object, address, settable);
}

Status AudioHardware::getPropertyDataSize(ObjectID object, const PropertyAddress& address, std::uint32_t& size) {
    return backend()->getPropertyDataSize(object, address, size);
}

Status AudioHardware::getPropertyData(ObjectID object, const PropertyAddress& address, std::uint32_t& ioSize,
                                      void* data) {
    return backend()->getPropertyData(object, address, ioSize, data);
}

Status AudioHardware::getPropertyString(ObjectID object, const PropertyAddress& address,
                                        std::optional<std::uint32_t> qualifier, std::optional<std::string>& value) {
    return backend()->getPropertyString(object, address, qualifier, value);
}

Status AudioHardware::setPropertyData(ObjectID object, const PropertyAddress& address, std::uint32_t size,
                                      const void* data) {
    return backend()->setPropertyData(object, address, size, data);
}

Status AudioHardware::getQualifiedPropertyData(ObjectID object, const PropertyAddress& address,
                                               std::span<const std::uint8_t> qualifier, std::uint32_t& ioSize,
                                               void* data) {
    return backend()->getQualifiedPropertyData(object, address, qualifier, ioSize, data);
}

Status AudioHardware::createAggregateDevice(const nlohmann::json& description, ObjectID& device) {
    return backend()->createAggregateDevice(description, device);
}

Status AudioHardware::destroyAggregateDevice(ObjectID device) { return backend()->destroyAggregateDevice(device); }

Status AudioHardware::addPropertyListener(ObjectID object, const PropertyAddress& address, PropertyListener listener,
                                          ListenerID& id) {
    return backend()->addPropertyListener(object, address, std::move(listener), id);
}

Status AudioHardware::removePropertyListener(ListenerID id) { return backend()->removePropertyListener(id); }

Status AudioHardware::createIOProc(ObjectID device, IOClient client, IOProcID& id) {
    return backend()->createIOProc(device, std::move(client), id);
}

Status AudioHardware::destroyIOProc(IOProcID id) { return backend()->destroyIOProc(id); }

Status AudioHardware::startIOProc(IOProcID id) { return backend()->startIOProc(id); }

Status AudioHardware::stopIOProc(IOProcID id) { return backend()->stopIOProc(id); }

// Reading the old backend and installing the new one happen under one lock, so no other `install`
// can land between the two steps.
ScopedBackend::ScopedBackend(std::shared_ptr<Backend> backend) {
    std::lock_guard guard(backendMutex);
    previous_ = installed();
    installed() = std::move(backend);
}

// Restores whatever was installed at construction, replacing any backend installed in between; an
// empty `previous_` brings back the lazy default.
ScopedBackend::~ScopedBackend() { AudioHardware::install(std::move(previous_)); }

}  // namespace zevro::platform::hal
