#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Platform/Dispatch/SerialQueue.h"
#include "Platform/Net/UdpListener.h"
#include "ZevroMonitorApp/Remote/HeadPose.h"
#include "ZevroMonitorApp/Remote/HeadTrackerFormat.h"

namespace zevro {

/// Listens for head-tracker OSC on every interface, decodes, zeroes and
/// smooths poses on its own queue and emits at most one pose per 10 ms.
/// The port is not shared (no address reuse): another local process must not
/// be able to steal or inject poses.
class HeadTrackerReceiver {
public:
    static constexpr std::size_t maxConnections = 8;

    HeadTrackerReceiver(std::uint16_t port, HeadTrackerFormat format);
    ~HeadTrackerReceiver();
    HeadTrackerReceiver(const HeadTrackerReceiver&) = delete;
    HeadTrackerReceiver& operator=(const HeadTrackerReceiver&) = delete;

    /// Replaces any listener; throws std::runtime_error when the port cannot be bound.
    void start();
    void stop();
    void restart(std::uint16_t port);
    /// Recentres on the last pose, or on the first one to come.
    void setZero();

    std::optional<HeadPose> currentPose();
    std::size_t connectionCount();
    /// Handles `bytes` as one received datagram; works without a listener.
    void inject(std::span<const std::uint8_t> bytes);

    std::atomic<std::uint16_t> port;
    std::atomic<HeadTrackerFormat> format;
    std::atomic<float> smoothing{0.35f};
    /// Called on the receiver's queue; set it before `start`.
    std::function<void(const HeadPose&)> onPose;

    std::uint64_t packets() const { return packets_; }
    std::uint64_t poses() const { return poses_; }
    bool isReady() const { return isReady_; }
    std::optional<std::string> lastError();
    /// The port the listener is bound to (the chosen one when `port` is 0).
    std::uint16_t boundPort() const { return listener_.boundPort(); }

private:
    void handleDatagram(std::span<const std::uint8_t> bytes);
    float smoothingFactor() const;
    void noteSender(const platform::UdpEndpoint& sender);

    platform::SerialQueue queue_{"fento.headtracker"};
    platform::UdpListener listener_{queue_};
    // Pose state: touched on queue_ only.
    std::vector<platform::UdpEndpoint> connections_;
    HeadPose split_;
    HeadPose reference_;
    HeadPose lastRaw_;
    HeadPose smoothed_;
    bool hasPose_ = false;
    double lastEmit_ = 0.0;
    bool zeroRequested_ = false;
    std::optional<std::string> lastError_;
    std::atomic<std::uint64_t> packets_{0};
    std::atomic<std::uint64_t> poses_{0};
    std::atomic<bool> isReady_{false};
};

}  // namespace zevro
