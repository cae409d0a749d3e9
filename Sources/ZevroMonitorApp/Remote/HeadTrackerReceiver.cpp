/*
 * Owns a UDP listener bound to a serial queue. Each datagram is parsed as OSC and decoded into
 * poses. Each pose is re-centred against a reference, exponentially smoothed and handed to onPose
 * at most once per minimum interval. Pose and connection state is kept on queue_, so the getters
 * hop onto it with sync while setZero posts to it asynchronously.
 */
#include "ZevroMonitorApp/Remote/HeadTrackerReceiver.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "Platform/Dispatch/Clock.h"
#include "ZevroMonitorApp/Remote/HeadPoseMath.h"
#include "ZevroMonitorApp/Remote/OSC.h"

namespace zevro {

namespace {
// Seconds between onPose calls; poses arriving sooner still update the smoothed state.
constexpr double minimumEmitInterval = 0.01;
}

float HeadTrackerReceiver::smoothingFactor() const {
    // An owner's out-of-range factor would make the average diverge.
    const float a = smoothing;
    // Not-a-number or infinity falls back to 1, so each new pose replaces the average outright.
    return std::isfinite(a) ? std::clamp(a, 0.0f, 1.0f) : 1.0f;
}

HeadTrackerReceiver::HeadTrackerReceiver(std::uint16_t port, HeadTrackerFormat format) : port(port), format(format) {
    listener_.onDatagram = [this](const platform::UdpEndpoint& from, std::span<const std::uint8_t> bytes) {
        // The sender is recorded even for an empty datagram, but only non-empty ones are handled
        // and counted as packets.
        noteSender(from);
        if (!bytes.empty()) handleDatagram(bytes);
    };
    listener_.onReady = [this] { isReady_ = true; };
    listener_.onFailure = [this](const std::string& description) {
        lastError_ = description;
        isReady_ = false;
    };
}

HeadTrackerReceiver::~HeadTrackerReceiver() {
    stop();
    // Waits for work already queued, such as a pending setZero, before the members it touches are
    // destroyed.
    queue_.sync([] {});
}

void HeadTrackerReceiver::start() {
    stop();
    // Every interface (phone trackers on the LAN); dual-stack, or IPv4 alone without IPv6.
    if (!listener_.start({{"::", false}}, port) && !listener_.start({{"0.0.0.0"}}, port)) {
        throw std::runtime_error(listener_.startError());
    }
    // Cleared only after a successful bind; a failed bind throws and leaves the previous error
    // readable.
    queue_.sync([this] { lastError_.reset(); });
}

void HeadTrackerReceiver::stop() {
    isReady_ = false;
    listener_.stop();
    // Clearing on the queue keeps this from overlapping a datagram handler running there.
    queue_.sync([this] { connections_.clear(); });
}

void HeadTrackerReceiver::restart(std::uint16_t newPort) {
    port = newPort;
    // Can throw like start, after the new port has already been stored.
    start();
}

void HeadTrackerReceiver::setZero() {
    queue_.async([this] {
        zeroRequested_ = true;
        // With a pose already seen, the reference becomes the last raw (unzeroed) pose. Otherwise
        // the flag makes handleDatagram take the next decoded pose.
        if (hasPose_) {
            reference_ = lastRaw_;
            zeroRequested_ = false;
        }
    });
}

std::optional<HeadPose> HeadTrackerReceiver::currentPose() {
    std::optional<HeadPose> pose;
    queue_.sync([&] {
        // Stays none until the first pose is decoded; the value is the smoothed, zeroed pose.
        if (hasPose_) pose = smoothed_;
    });
    return pose;
}

std::size_t HeadTrackerReceiver::connectionCount() {
    std::size_t count = 0;
    queue_.sync([&] { count = connections_.size(); });
    return count;
}

std::optional<std::string> HeadTrackerReceiver::lastError() {
    std::optional<std::string> error;
    queue_.sync([&] { error = lastError_; });
    return error;
}

void HeadTrackerReceiver::inject(std::span<const std::uint8_t> bytes) {
    // Unlike a received datagram, no sender is recorded, so connectionCount is unchanged.
    queue_.sync([&] { handleDatagram(bytes); });
}

void HeadTrackerReceiver::noteSender(const platform::UdpEndpoint& sender) {
    for (const auto& known : connections_) {
        if (known == sender) return;
    }
    connections_.push_back(sender);
    // Keeps the eight senders seen first most recently, dropping the oldest.
    if (connections_.size() > maxConnections) connections_.erase(connections_.begin());
}

void HeadTrackerReceiver::handleDatagram(std::span<const std::uint8_t> bytes) {
    ++packets_;
    for (const auto& message : OSC::parse(bytes)) {
        // Single-axis families build up in split_ across datagrams.
        const auto pose = HeadPoseMath::decode(message, format, split_);
        if (!pose) continue;
        lastRaw_ = *pose;
        // A zero requested before any pose makes this pose the reference, so it comes out as the
        // zero pose.
        if (zeroRequested_) {
            reference_ = *pose;
            zeroRequested_ = false;
        }
        const auto z = HeadPoseMath::zeroed(*pose, reference_);
        if (hasPose_) {
            const float a = smoothingFactor();
            const auto s = smoothed_;
            // Yaw moves along the wrapped difference, so the average crosses ±180 the short way.
            // Smoothed 170, new -170 and factor 0.35 give 170 + 0.35 × 20 = 177 rather than a
            // swing through 0.
            const HeadPose next{s.yaw + a * HeadPoseMath::wrap180(z.yaw - s.yaw), s.pitch + a * (z.pitch - s.pitch),
                                s.roll + a * (z.roll - s.roll)};
            // The state never turns non-finite: a step that would take it there starts afresh.
            const bool finite = std::isfinite(next.yaw) && std::isfinite(next.pitch) && std::isfinite(next.roll);
            smoothed_ = finite ? next : z;
        } else {
            smoothed_ = z;
            hasPose_ = true;
        }
        const double now = platform::Clock::now();
        // Within the interval, a pose only updates smoothed_, and no later emit replays it;
        // currentPose still returns it.
        if (now - lastEmit_ >= minimumEmitInterval) {
            lastEmit_ = now;
            ++poses_;
            if (onPose) onPose(smoothed_);
        }
    }
}

}  // namespace zevro
