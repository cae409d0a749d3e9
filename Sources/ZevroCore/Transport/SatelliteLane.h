#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/RealTime/UnfairLock.h"
#include "ZevroCore/Transport/RenderEngine.h"
#include "ZevroCore/Transport/RingBridge.h"

namespace zevro {

class GainStage;

/// Where an extra output lane plays and what each of its channels carries.
struct SatelliteSpec {
    std::uint32_t deviceID = 0;
    std::string deviceName;
    /// Per lane device channel, the source channel feeding it (−1 or any
    /// value outside the source: silence).
    std::vector<std::int64_t> route;
    bool operator==(const SatelliteSpec&) const = default;
};

/// An extra output lane: routed source channels at the master gain only, on
/// a further device, through its own ring and render engine. The capture
/// thread feeds it from every block; it never passes the main output chain.
///
/// The ring carries at most 64 channels per frame (the render engine's
/// programme width); device channels from 64 on play silence.
class SatelliteLane final {
public:
    static constexpr std::int64_t scratchCapacity = 524288;
    static constexpr std::int64_t routeEntries = 64;

    SatelliteLane(SatelliteSpec spec, std::int64_t ringCapacity);
    ~SatelliteLane();
    SatelliteLane(const SatelliteLane&) = delete;
    SatelliteLane& operator=(const SatelliteLane&) = delete;

    /// Follows `captureRate` on the device when it can, installs the master
    /// gain and starts the render engine without pulling. True when the lane
    /// has at least one channel; otherwise `skippedReason` may say why.
    bool startRender(double captureRate, std::shared_ptr<GainStage> gain);

    void setRoute(const std::vector<std::int64_t>& route);
    std::vector<std::int64_t> currentRoute() const;

    const SatelliteSpec& spec() const noexcept { return spec_; }
    const std::shared_ptr<RingBridge>& ring() const noexcept { return ring_; }
    RenderEngine& render() noexcept { return *render_; }
    std::int64_t channels() const noexcept { return channels_; }
    const std::optional<std::string>& skippedReason() const noexcept { return skippedReason_; }

    /// Capture thread: interleaves the routed channels of one planar block
    /// into the lane's ring.
    void feed(const float* const* planar, std::int64_t sourceChannels, std::int64_t frames) noexcept;

    /// Sets `channels` (limited to 0…64) without starting anything.
    void testArm(std::int64_t channels) noexcept;

private:
    static void masterGain(void* context, float* gains, std::int64_t count);

    const SatelliteSpec spec_;
    std::shared_ptr<RingBridge> ring_;
    std::shared_ptr<RenderEngine> render_;
    std::shared_ptr<GainStage> gain_;
    std::int64_t channels_ = 0;
    std::optional<std::string> skippedReason_;
    mutable platform::UnfairLock routeLock_;
    std::unique_ptr<std::int64_t[]> routeTable_;  // routeLock_
    std::unique_ptr<std::int64_t[]> routeLocal_;
    std::unique_ptr<float[]> scratch_;
};

}  // namespace zevro
