#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "ZevroCore/Hosting/SourceAudioUnitTarget.h"

namespace zevro {

class RoomRenderer;
class SpatialRenderer;

/// What the capture side hands the spatial and room renderers: the raw
/// source block on the plain path, processed sources on the plug-in path.
class CaptureRendererConsumer {
public:
    virtual ~CaptureRendererConsumer() = default;
    virtual void processRaw(const float* const* planar, std::int64_t channels, std::int64_t frames,
                            float* destination, std::int64_t outputChannels, bool permitted) noexcept = 0;
    virtual bool processSource(const SourceAudioUnitRendererOutput& output, const float* interleaved,
                               std::int64_t channels, std::int64_t frames, float* destination,
                               std::int64_t outputChannels) noexcept = 0;
};

/// The capture-side feed of the two renderers: renders into a left/right
/// pair and scatters it over the output pair its slot callback names,
/// replacing what routing put there. Made by every capture start; used by
/// that start's tap thread only. Buffers are allocated here, never per block.
class CaptureRendererProcessing final : public CaptureRendererConsumer {
public:
    using Slots = void (*)(void* context, std::int64_t* pair);

    static constexpr std::int64_t frameCapacity = 4096;
    static constexpr std::int64_t maxChannels = 64;

    CaptureRendererProcessing(std::shared_ptr<SpatialRenderer> spatial, std::shared_ptr<RoomRenderer> room,
                              Slots spatialSlots, Slots roomSlots, void* slotContext);

    void processRaw(const float* const* planar, std::int64_t channels, std::int64_t frames, float* destination,
                    std::int64_t outputChannels, bool permitted) noexcept override;
    bool processSource(const SourceAudioUnitRendererOutput& output, const float* interleaved, std::int64_t channels,
                       std::int64_t frames, float* destination, std::int64_t outputChannels) noexcept override;

private:
    void scatter(std::int64_t frames, float* destination, std::int64_t outputChannels) noexcept;

    std::shared_ptr<SpatialRenderer> spatial_;
    std::shared_ptr<RoomRenderer> room_;
    Slots spatialSlots_;
    Slots roomSlots_;
    void* slotContext_;
    std::unique_ptr<float[]> planarStorage_;
    std::array<float*, maxChannels> planes_{};
    std::array<std::int64_t, 2> slots_{-1, -1};
    std::unique_ptr<float[]> left_;
    std::unique_ptr<float[]> right_;
};

}  // namespace zevro
