#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Support/SimulatedHardware.h"
#include "ZevroCore/Transport/RenderEngine.h"
#include "ZevroCore/Transport/RingBridge.h"

namespace zevro::testing_support {

/// Output devices of the render tests: two whitelisted loopbacks, a wide
/// interface and a 128-channel one, all at 48 kHz with 512-frame buffers.
inline constexpr hal::ObjectID kLoopback2 = 21;
inline constexpr hal::ObjectID kLoopback16 = 22;
inline constexpr hal::ObjectID kInterface = 23;
inline constexpr hal::ObjectID kWide = 24;
inline constexpr hal::ObjectID kSpare = 25;

inline std::vector<hal::SimulatedDevice> renderStudio() {
    return {plainDevice(kLoopback2, "FENTO 2", 2, 2), plainDevice(kLoopback16, "FENTO 16", 16, 16),
            plainDevice(kInterface, "Studio Interface", 8, 8), plainDevice(kWide, "Wide Rig", 0, 128),
            plainDevice(kSpare, "Spare Outs", 0, 2)};
}

/// A render engine over a ring, on simulated hardware with a manual device
/// clock and virtual time (the start's settles cost nothing).
struct RenderRig {
    platform::ScopedVirtualClock time;
    SimulatedHardware hw{renderStudio()};
    std::shared_ptr<RingBridge> ring = RingBridge::create(RingBridge::kProgrammeCapacity);
    std::shared_ptr<RenderEngine> render;

    RenderRig() {
        hw->setDefaultOutputDevice(kSpare);
        render = RenderEngine::create(ring);
    }
    ~RenderRig() {
        render->stop();
        RenderEngine::setFramesPerPullOverride(std::nullopt);
    }

    void start(hal::ObjectID device = kLoopback2, const std::string& name = "FENTO 2", bool allow = false) {
        render->start(device, name, allow, false);
    }
    void startPulling(hal::ObjectID device = kLoopback2, const std::string& name = "FENTO 2", bool allow = false) {
        start(device, name, allow);
        render->beginPull();
    }
    void write(const std::vector<float>& samples) {
        ring->write(samples.data(), static_cast<std::int64_t>(samples.size()));
    }
    /// Runs whole device cycles; completions finish before each next cycle.
    void cycles(hal::ObjectID device, int count) { hw->io().runCycles(device, count); }
    void settleCompletions() { render->avEngine()->waitForCompletions(); }
    void deliverNotifications() { platform::MainQueue::shared().drain(); }
};

/// Interleaved frames × channels where sample (f, c) = value(f, c).
template <typename Value>
std::vector<float> block(std::int64_t frames, std::int64_t channels, Value value) {
    std::vector<float> samples(static_cast<std::size_t>(frames * channels));
    for (std::int64_t f = 0; f < frames; ++f) {
        for (std::int64_t c = 0; c < channels; ++c) samples[static_cast<std::size_t>(f * channels + c)] = value(f, c);
    }
    return samples;
}

/// The message of the exception `work` throws, or "" when it throws none.
template <typename Exception, typename Work>
std::string thrownText(Work&& work) {
    try {
        work();
    } catch (const Exception& e) {
        return e.what();
    }
    return "";
}

}  // namespace zevro::testing_support
