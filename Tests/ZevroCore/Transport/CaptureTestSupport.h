/*
 * Shared fixtures for the capture tests. renderStudio() is extended with four input-side devices.
 * CaptureControls holds route, mute and mix tables whose providers hand values to capture code
 * through a context pointer. CaptureRig owns a virtual clock, simulated hardware, a programme ring
 * and a capture engine. planarBlock builds planar float input from a per-sample function.
 */
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/AudioEngine/PCMBuffer.h"
#include "RenderTestSupport.h"
#include "ZevroCore/Transport/CaptureEngine.h"

namespace zevro::testing_support {

/// Input devices of the capture tests, beside the render studio's outputs.
inline constexpr hal::ObjectID kMic2 = 31;
inline constexpr hal::ObjectID kPre16 = 32;
inline constexpr hal::ObjectID kSlow = 33;  // 44.1 kHz, fixed
inline constexpr hal::ObjectID kNoInputs = 34;

inline std::vector<hal::SimulatedDevice> captureStudio() {
    auto devices = renderStudio();
    devices.push_back(plainDevice(kMic2, "Desk Mic", 2, 0));
    devices.push_back(plainDevice(kPre16, "Preamp 16", 16, 0));
    auto slow = plainDevice(kSlow, "Old Interface", 2, 2, 44100);
    // rateSettable false keeps this device at 44,100 Hz.
    slow.rateSettable = false;
    devices.push_back(slow);
    devices.push_back(plainDevice(kNoInputs, "Output Only", 0, 2));
    return devices;
}

/// Route, mutes and mix tables a test sets; the capture providers copy them.
struct CaptureControls {
    std::array<std::int64_t, 64> route{};
    std::array<std::uint8_t, 64> mutes{};
    std::array<std::int64_t, 32> slots{};
    std::array<float, 2048> coefficients{};

    // The default route is the identity (render channel i reads source i), and every slot is -1,
    // which the tap tests treat as no mix.
    CaptureControls() {
        for (std::size_t i = 0; i < route.size(); ++i) route[i] = static_cast<std::int64_t>(i);
        slots.fill(-1);
    }

    // The providers are captureless lambdas that get this object through context. The returned
    // struct therefore points at this CaptureControls, which must not be moved or destroyed while
    // the providers are in use.
    CaptureProviders providers() {
        CaptureProviders p;
        p.route = [](void* c, std::int64_t* out, std::int64_t count) {
            const auto& self = *static_cast<CaptureControls*>(c);
            // Reads count entries with no bounds check, so count must not exceed 64.
            for (std::int64_t i = 0; i < count; ++i) out[i] = self.route[static_cast<std::size_t>(i)];
        };
        p.inputMutes = [](void* c, std::uint8_t* out) {
            const auto& self = *static_cast<CaptureControls*>(c);
            std::copy(self.mutes.begin(), self.mutes.end(), out);
        };
        p.mix = [](void* c, std::int64_t* slotsOut, float* coefficientsOut) {
            const auto& self = *static_cast<CaptureControls*>(c);
            // Whole tables are copied, so the destinations must hold 32 slots and 2,048
            // coefficients.
            std::copy(self.slots.begin(), self.slots.end(), slotsOut);
            std::copy(self.coefficients.begin(), self.coefficients.end(), coefficientsOut);
        };
        p.context = this;
        return p;
    }
};

/// A capture engine over the main ring on the capture studio, with a manual
/// device clock and virtual time.
struct CaptureRig {
    // Members are built in declaration order, so virtual time exists before the hardware and is
    // destroyed after it.
    platform::ScopedVirtualClock time;
    SimulatedHardware hw{captureStudio()};
    std::shared_ptr<RingBridge> ring = RingBridge::create(RingBridge::kProgrammeCapacity);
    std::shared_ptr<CaptureEngine> capture;
    CaptureControls controls;

    CaptureRig() {
        hw->setDefaultOutputDevice(kSpare);
        hw->setDefaultInputDevice(kMic2);
        // The engine is created only after the default input and output devices are set.
        capture = CaptureEngine::create(ring, CaptureEngine::mainScratchCapacity);
    }
    // Stops the engine before any member is destroyed, while the hardware still exists.
    ~CaptureRig() { capture->stop(); }

    void start(hal::ObjectID device, const std::string& name, std::int64_t renderChannels,
               CaptureEngine::FormatStrategy strategy = CaptureEngine::FormatStrategy::acceptPostBind) {
        capture->start(device, name, renderChannels, strategy, std::nullopt, std::nullopt);
    }
    // Runs whatever the main queue has pending.
    void deliver() { platform::MainQueue::shared().drain(); }
    std::vector<float> drain() {
        std::vector<float> out(static_cast<std::size_t>(ring->snapshot().availableNow));
        if (!out.empty()) ring->read(out.data(), static_cast<std::int64_t>(out.size()));
        return out;
    }
};

/// A planar float block of `channels` × `frames` with sample (c, f) = value(c, f).
template <typename Value>
std::shared_ptr<platform::PCMBuffer> planarBlock(std::uint32_t channels, std::uint32_t frames, Value value,
                                                 double rate = 48000) {
    // The frame length is set to the full capacity, so every frame written below counts.
    auto buffer = platform::PCMBuffer::create(*platform::AudioFormat::standard(rate, channels), frames);
    buffer->setFrameLength(frames);
    for (std::uint32_t c = 0; c < channels; ++c) {
        for (std::uint32_t f = 0; f < frames; ++f) buffer->floatChannelData()[c][f] = value(c, f);
    }
    return buffer;
}

}  // namespace zevro::testing_support
