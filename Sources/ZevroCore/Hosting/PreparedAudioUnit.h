#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/AudioUnits/AudioUnit.h"
#include "Platform/Foundation/PlatformError.h"
#include "ZevroCore/Hosting/AudioUnitInsert.h"
#include "ZevroCore/Hosting/PluginLatencyChanges.h"
#include "ZevroCore/Hosting/PluginLatencyObservation.h"

namespace zevro {

/// One live plug-in of a rack with its render buffers (internal to the racks).
class PreparedAudioUnit final {
public:
    /// Frames per render call; also the capacity of both buffers.
    static constexpr std::uint32_t kChunkFrames = 512;

    /// Instantiates, restores, formats and allocates one insert for
    /// `channels` channels at `rate`. Throws AudioUnitRackError.
    PreparedAudioUnit(const AudioUnitInsert& insert, std::int64_t channels, double rate,
                      const std::shared_ptr<PluginLatencyChanges>& latencyChanges);
    ~PreparedAudioUnit();
    PreparedAudioUnit(const PreparedAudioUnit&) = delete;
    PreparedAudioUnit& operator=(const PreparedAudioUnit&) = delete;

    /// Finds and instantiates an insert's component, synchronously for the
    /// caller (waiting up to 20 s for an asynchronous one). Throws AudioUnitRackError.
    static std::shared_ptr<platform::AudioUnit> instantiate(const AudioUnitInsert& insert);

    using Completion =
        std::function<void(std::shared_ptr<platform::AudioUnit> unit, std::optional<platform::PlatformError> error)>;
    /// Asynchronous instantiation for editor windows; no time limit.
    static void instantiateAsync(const AudioUnitInsert& insert, Completion completion);

    const AudioUnitInsert& spec() const { return spec_; }
    const std::shared_ptr<platform::AudioUnit>& unit() const { return unit_; }

    /// Renders `frames` (≤ 512) frames of the configured device channels of
    /// an interleaved buffer in place; returns the status (−10851 for bad output).
    platform::AudioUnitStatus renderChunk(float* interleaved, std::int64_t channels, std::int64_t start,
                                          std::uint32_t frames, const std::vector<std::int64_t>& deviceChannels) noexcept;

    void reset();

private:
    static platform::AudioUnitStatus provideInput(void* context, platform::RenderActionFlags* flags,
                                                  const platform::RenderTimeStamp& timeStamp, std::uint32_t frames,
                                                  int bus, platform::SampleBufferList& input);

    AudioUnitInsert spec_;
    std::shared_ptr<platform::AudioUnit> unit_;
    std::uint32_t channels_ = 0;
    std::vector<float> input_;
    std::vector<float> output_;
    std::vector<float*> planes_;
    std::vector<float*> outputPlanes_;
    platform::SampleBufferList outputList_;
    std::uint32_t availableFrames_ = 0;
    double sampleTime_ = 0;
    std::unique_ptr<PluginLatencyObservation> latencyObservation_;
};

}  // namespace zevro
