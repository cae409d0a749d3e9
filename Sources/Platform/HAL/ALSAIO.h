#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "Platform/Dispatch/Semaphore.h"
#include "Platform/HAL/ALSACycle.h"
#include "Platform/HAL/ALSAStream.h"
#include "Platform/HAL/HALTypes.h"

namespace zevro::platform::hal {

/// The I/O of ALSA devices: registered clients, and while any is started an
/// I/O thread per device (SCHED_FIFO when the system permits it) that runs
/// the device's cycles. What the I/O threads notice (xruns, a device that is
/// gone) reaches the `Events` on a notice thread of its own, never on an I/O
/// thread. Thread-safe.
class ALSAIO {
public:
    /// What a device is opened at.
    struct DeviceFormat {
        std::string pcm;
        double rate = 48000;
        std::uint32_t bufferFrames = 256;
        std::uint32_t inputChannels = 0;
        std::uint32_t outputChannels = 0;
        bool operator==(const DeviceFormat&) const = default;
    };
    /// What the device granted when opened.
    struct Granted {
        double rate = 0;
        std::uint32_t bufferFrames = 0;
        std::uint32_t inputLatency = 0;
        std::uint32_t outputLatency = 0;
        bool operator==(const Granted&) const = default;
    };
    struct Events {
        /// The device recovered from an xrun; the count since it was first opened.
        std::function<void(ObjectID device, std::uint64_t xruns)> overloaded;
        /// The device stopped working (unplugged): it no longer runs.
        std::function<void(ObjectID device)> gone;
    };

    explicit ALSAIO(Events events);
    ~ALSAIO();
    ALSAIO(const ALSAIO&) = delete;
    ALSAIO& operator=(const ALSAIO&) = delete;

    Status create(ObjectID device, IOClient client, IOProcID& id);
    Status destroy(IOProcID id);
    /// The first client started opens the device at `format`; a device ALSA
    /// refuses (busy, format not possible) answers the negative ALSA error.
    Status start(IOProcID id, const DeviceFormat& format);
    Status stop(IOProcID id);
    bool isRunning(ObjectID device) const;
    /// What a running device was granted; nothing when it does not run.
    std::optional<Granted> granted(ObjectID device) const;
    /// Applies `format` to a running device by reopening its streams (the
    /// old format comes back when the new one is refused); a device that
    /// does not run is opened and closed again to learn what it grants.
    Status apply(ObjectID device, const DeviceFormat& format, Granted& granted);
    /// The device is gone: its thread ends and it refuses new starts.
    void removed(ObjectID device);
    /// The device is back (plugged in again): it takes clients again.
    void revived(ObjectID device);

    /// Xruns the device recovered from since it was first opened.
    std::uint64_t xruns(ObjectID device) const;
    /// The device's next transfer stops it as an xrun does (fault injection;
    /// software PCMs never run late on their own).
    void forceXrun(ObjectID device);

private:
    struct Device;

    std::shared_ptr<Device> deviceOfClient(IOProcID id) const;
    static Status open(Device& device, const DeviceFormat& format, Granted& granted);
    void startThread(const std::shared_ptr<Device>& device);
    static void stopThread(Device& device);
    void noticeLoop();

    Events events_;
    mutable std::mutex mutex_;  // the tables below; held while threads start and stop
    std::map<ObjectID, std::shared_ptr<Device>> devices_;
    std::map<IOProcID, ObjectID> clients_;
    IOProcID nextClient_ = 1;

    Semaphore notices_;
    std::atomic<bool> ending_{false};
    std::thread noticeThread_;
};

}  // namespace zevro::platform::hal
