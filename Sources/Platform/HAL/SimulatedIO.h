#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "Platform/HAL/HALTypes.h"
#include "Platform/HAL/InputSignal.h"
#include "Platform/HAL/SimulatedFaults.h"

namespace zevro::platform::hal {

/// How simulated devices keep time.
enum class ClockMode {
    /// Nothing runs on its own: `advance` and `runCycles` run cycles on the
    /// calling thread.
    manual,
    /// Every running device has a thread that wakes once per buffer period.
    realTime,
};

/// The I/O cycles of simulated devices: registered clients called once per
/// buffer with input and output buffers, clocks with per-device drift, input
/// signals, output recording and I/O faults. Thread-safe.
class SimulatedIO {
public:
    /// What a device's cycle is made of, taken from its properties.
    struct DeviceFormat {
        double sampleRate = 0;
        std::uint32_t bufferFrames = 0;
        std::vector<std::uint32_t> inputStreams;
        std::vector<std::uint32_t> outputStreams;
        bool operator==(const DeviceFormat&) const = default;
    };

    SimulatedIO();
    ~SimulatedIO();
    SimulatedIO(const SimulatedIO&) = delete;
    SimulatedIO& operator=(const SimulatedIO&) = delete;

    // Backend side (the owning hardware passes the device's format).
    Status create(ObjectID device, const DeviceFormat& format, IOClient client, IOProcID& id);
    Status destroy(IOProcID id);
    Status start(IOProcID id);
    Status stop(IOProcID id);
    /// True while a client is started and the device runs (a dead device
    /// still reports running).
    bool isRunning(ObjectID device) const;
    void formatChanged(ObjectID device, const DeviceFormat& format);
    /// The device is gone: it stops calling and refuses new starts.
    void removed(ObjectID device);

    // Clock.
    void setClockMode(ClockMode mode);
    ClockMode clockMode() const;
    /// Manual clock: moves time on by `seconds` and runs every whole cycle
    /// that ends by then, all devices merged in time order (ties by id).
    void advance(double seconds);
    /// Runs `cycles` cycles of one device at once, whatever the clock says.
    void runCycles(ObjectID device, int cycles);
    /// The device's clock runs this many parts per million fast (or slow).
    void setClockOffsetPPM(ObjectID device, double ppm);

    // Signals, recording and faults.
    void setFaults(ObjectID device, IOFaults faults);
    void setInputSignal(ObjectID device, std::uint32_t channel, InputSignal signal);
    /// Keeps the next `frames` frames the device plays, per output channel.
    void recordOutput(ObjectID device, std::size_t frames);
    /// Per output channel, the frames recorded so far.
    std::vector<std::vector<float>> recordedOutput(ObjectID device) const;
    /// Cycles run since the device was first used.
    std::int64_t cycles(ObjectID device) const;

private:
    struct Device;

    std::shared_ptr<Device> device(ObjectID id);
    std::shared_ptr<Device> existingDevice(ObjectID id) const;
    std::shared_ptr<Device> deviceOfClient(IOProcID id) const;
    /// Starts or ends the device's thread to match the clock mode and its
    /// clients.
    void updateThread(const std::shared_ptr<Device>& device);
    static void runCycleAndSettle(Device& device);

    mutable std::mutex mutex_;
    std::map<ObjectID, std::shared_ptr<Device>> devices_;
    std::map<IOProcID, ObjectID> clients_;
    IOProcID nextClient_ = 1;
    ClockMode mode_ = ClockMode::manual;
    double manualNow_ = 0;
};

}  // namespace zevro::platform::hal
