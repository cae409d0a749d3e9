/*
 * Builds simulated audio devices and installs a simulated hardware backend around them for one
 * test. plainDevice() fills in a device description; SimulatedHardware wraps a list of them, keeps
 * the backend installed through hal::ScopedBackend while it lives, and empties the shared main
 * queue on both ends so queued work does not carry across tests. bytesOf() and globalAddress()
 * shape raw property values and addresses.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/HAL/AudioHardware.h"
#include "Platform/HAL/Simulated.h"

namespace zevro::testing_support {

namespace hal = platform::hal;

/// A plain USB device: settable rate and buffer, standard rates, one
/// internal clock source.
inline hal::SimulatedDevice plainDevice(hal::ObjectID id, const std::string& name, std::uint32_t inputs,
                                        std::uint32_t outputs, double rate = 48000) {
    hal::SimulatedDevice device;
    device.id = id;
    device.uid = name + "-UID";
    device.name = name;
    // A zero count leaves that direction without any stream.
    if (inputs > 0) device.inputStreams = {inputs};
    if (outputs > 0) device.outputStreams = {outputs};
    device.nominalSampleRate = rate;
    device.availableSampleRates = {{44100, 48000}, {88200, 96000}};
    device.bufferFrameSize = 512;
    device.bufferFrameSizeRange = hal::ValueRange{32, 2048};
    device.clockSources = {{1, "Internal"}};
    device.clockSource = {1};
    return device;
}

/// Installs a simulated hardware with the given devices for the lifetime of
/// the object, on a clean main queue.
class SimulatedHardware {
public:
    explicit SimulatedHardware(const std::vector<hal::SimulatedDevice>& devices = {})
        : hardware_(std::make_shared<hal::Simulated>(hal::SimulatedStudio{devices, 0, 0})), scope_(hardware_) {
        platform::MainQueue::shared().removeAll();
    }
    ~SimulatedHardware() { platform::MainQueue::shared().removeAll(); }

    hal::Simulated& operator*() { return *hardware_; }
    hal::Simulated* operator->() { return hardware_.get(); }

    std::size_t writeCount() const { return hardware_->writes().size(); }

private:
    std::shared_ptr<hal::Simulated> hardware_;
    // Declared after hardware_, so it is built once the backend exists and released before it.
    hal::ScopedBackend scope_;
};

template <typename T>
std::vector<std::uint8_t> bytesOf(const T& value) {
    // The value's object representation, copied byte for byte.
    std::vector<std::uint8_t> bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

inline hal::PropertyAddress globalAddress(std::uint32_t selector) {
    return {selector, hal::scope::kGlobal, hal::kElementMain};
}

}  // namespace zevro::testing_support
