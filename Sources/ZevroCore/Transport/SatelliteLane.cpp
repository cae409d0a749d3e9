/*
 * Drives an extra output lane made of its own ring, render engine, route table and interleaving
 * scratch buffer. startRender may retune the device's nominal rate to the capture rate, installs
 * the master gain as a provider, empties the ring and starts the engine, then records the
 * negotiated channel count. feed runs on the capture thread: it copies the route table under
 * routeLock_ into routeLocal_, interleaves the routed planes into scratch_ and hands whole frames
 * to the ring through a programme write. The destructor stops the render engine.
 */
#include "ZevroCore/Transport/SatelliteLane.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "Platform/HAL/AudioHardware.h"
#include "ZevroCore/DSP/GainStage.h"
#include "ZevroCore/Devices/AudioSystem.h"

namespace zevro {
namespace {

namespace hal = platform::hal;

// Hertz allowed between the device's nominal rate and the capture rate.
constexpr double kRateTolerance = 0.5;

// Truncation, so 44100.9 prints as 44100.
std::string wholeHertz(double rate) { return std::to_string(static_cast<long long>(std::trunc(rate))); }

std::optional<double> nominalRate(std::uint32_t device) {
    return AudioSystem::getScalar<double>(hal::selector::kNominalSampleRate, hal::scope::kGlobal, device);
}

}  // namespace

SatelliteLane::SatelliteLane(SatelliteSpec spec, std::int64_t ringCapacity)
    : spec_(std::move(spec)),
      ring_(RingBridge::create(ringCapacity)),
      render_(RenderEngine::create(ring_)),
      routeTable_(new std::int64_t[routeEntries]),
      routeLocal_(new std::int64_t[routeEntries]),
      scratch_(new float[scratchCapacity]()) {
    // Every entry starts as silence before setRoute fills the given route.
    std::fill_n(routeTable_.get(), routeEntries, -1);
    std::fill_n(routeLocal_.get(), routeEntries, -1);
    setRoute(spec_.route);
}

SatelliteLane::~SatelliteLane() { render_->stop(); }

void SatelliteLane::masterGain(void* context, float* gains, std::int64_t count) {
    // context is the GainStage held by gain_, and at most 64 gains are copied.
    static_cast<GainStage*>(context)->copyMasterGain(gains, std::clamp<std::int64_t>(count, 0, 64));
}

bool SatelliteLane::startRender(double captureRate, std::shared_ptr<GainStage> gain) {
    if (captureRate > 0) {
        // A retune is tried only when the device reports a rate more than 0.5 Hz away, such as
        // 44100 against 48000. If the rate cannot be read, the lane starts without changing it.
        if (const auto first = nominalRate(spec_.deviceID); first && std::fabs(*first - captureRate) > kRateTolerance) {
            const double wanted = captureRate;
            const auto status = hal::AudioHardware::setPropertyData(
                spec_.deviceID, {hal::selector::kNominalSampleRate, hal::scope::kGlobal, hal::kElementMain},
                sizeof wanted, &wanted);
            const auto after = status == 0 ? nominalRate(spec_.deviceID) : std::nullopt;
            // The set must report status 0 and a re-read must land within tolerance, or the lane
            // is skipped with a reason.
            if (!after || std::fabs(*after - captureRate) > kRateTolerance) {
                skippedReason_ = "sample rate " + wholeHertz(*first) + " Hz cannot follow " + wholeHertz(captureRate) +
                                 " Hz";
                return false;
            }
        }
    }
    // gain_ keeps the GainStage alive for as long as its raw pointer serves as the provider
    // context.
    gain_ = std::move(gain);
    RenderEngine::Providers providers;
    if (gain_) {
        providers.gainSnapshot = &SatelliteLane::masterGain;
        providers.context = gain_.get();
    }
    render_->setProviders(providers);
    // Emptying the ring also restarts its frame grid, so samples from an earlier run do not play
    // or misalign the new one.
    ring_->discardUnread();
    try {
        render_->start(spec_.deviceID, spec_.deviceName, true, false);
    } catch (const std::exception& error) {
        skippedReason_ = std::string("start failed: ") + error.what();
        return false;
    }
    channels_ = render_->negotiatedChannels();
    // A device that negotiates no channels counts as a failed start.
    return channels_ > 0;
}

void SatelliteLane::setRoute(const std::vector<std::int64_t>& route) {
    std::lock_guard guard(routeLock_);
    for (std::int64_t k = 0; k < routeEntries; ++k) {
        // Entries beyond the route's length become -1 (silence).
        routeTable_[static_cast<std::size_t>(k)] = k < static_cast<std::int64_t>(route.size()) ? route[static_cast<std::size_t>(k)] : -1;
    }
}

std::vector<std::int64_t> SatelliteLane::currentRoute() const {
    // channels_ is read without the lock; at most 64 entries are returned.
    const std::int64_t count = std::min(channels_, routeEntries);
    if (count <= 0) return {};
    std::lock_guard guard(routeLock_);
    return {routeTable_.get(), routeTable_.get() + count};
}

void SatelliteLane::testArm(std::int64_t channels) noexcept { channels_ = std::clamp<std::int64_t>(channels, 0, 64); }

void SatelliteLane::feed(const float* const* planar, std::int64_t sourceChannels, std::int64_t frames) noexcept {
    // Channels from 64 on are the render engine's silence, not the ring's.
    const std::int64_t C = std::min(channels_, RingBridge::kMaxChannels);
    const std::int64_t F = frames;
    // The division form below bounds C * F without multiplying.
    if (C <= 0 || F <= 0 || C * F > scratchCapacity) return;
    {
        std::lock_guard guard(routeLock_);
        std::copy_n(routeTable_.get(), routeEntries, routeLocal_.get());
    }
    if (sourceChannels <= 0 || scratchCapacity / F < C) return;
    float* out = scratch_.get();
    for (std::int64_t k = 0; k < C; ++k) {
        const std::int64_t source = routeLocal_[static_cast<std::size_t>(k)];
        // A negative or out-of-range source gives silence for that lane channel.
        const float* plane = source >= 0 && source < sourceChannels ? planar[source] : nullptr;
        // Interleaved layout: sample f of lane channel k goes to f * C + k.
        for (std::int64_t f = 0; f < F; ++f) out[f * C + k] = plane ? plane[f] : 0.0f;
    }
    // A programme write keeps the frame grid when the ring overflows, so the
    // lane's channel order never rotates.
    if (const auto token = ring_->beginProgrammeWrite(C)) ring_->writeProgramme(out, C * F, *token);
}

}  // namespace zevro
