#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "Platform/AudioUnits/AudioComponentRegistry.h"
#include "Platform/AudioUnits/AudioUnit.h"
#include "ZevroCore/DSP/SpatialOptions.h"

namespace zevro {

/// The view of the bed buffers that the unit's input callback hands over.
struct SpatialRenderContext {
    const platform::SampleBufferList* abl = nullptr;
};

/// One spatial mixer instance with its buffers, set up for one rate, layout,
/// bed and set of options. Made and destroyed by control code only.
struct SpatialAU {
    /// Null when the unit cannot be found, made or set up (the instance is
    /// then disposed). Options the unit refuses are recorded, not fatal.
    static std::shared_ptr<SpatialAU> make(platform::AudioComponentRegistry& registry, double sampleRate,
                                           std::uint32_t inputLayoutTag, std::vector<std::int64_t> bedChannels,
                                           std::int64_t maxFrames, const SpatialOptions& options);
    ~SpatialAU();

    std::shared_ptr<platform::AudioUnit> au;
    std::vector<std::int64_t> bedChannels;
    double sampleRate = 0;
    std::uint32_t inputLayoutTag = 0;
    std::int64_t maxFrames = 0;
    SpatialOptions options;
    double intrinsicLatencySeconds = std::numeric_limits<double>::quiet_NaN();
    std::vector<float> inStore;  // maxFrames per bed channel
    platform::SampleBufferList inABL;
    std::vector<float> outStore;  // two × maxFrames
    platform::SampleBufferList outABL;
    SpatialRenderContext context;
    double sampleTime = 0;  // audio thread
    bool headTrackingRequested = false;
    bool headTrackingActive = false;
    SpatialPersonalization personalizedRequested = SpatialPersonalization::off;
    bool personalizedActive = false;
    bool presetApplied = false;
    std::int64_t optionsFailures = 0;
    bool reverbApplied = false;
    bool gainApplied = false;

private:
    void applyOptions();
};

}  // namespace zevro
