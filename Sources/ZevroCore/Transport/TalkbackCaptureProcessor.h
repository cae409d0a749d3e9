#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>

#include "Platform/AudioEngine/AudioConverter.h"
#include "Platform/AudioEngine/PCMBuffer.h"
#include "ZevroCore/Transport/RingBridge.h"

namespace zevro {

/// Takes one microphone channel of each tapped block, replaces non-finite
/// samples by 0, converts it to the render side's rate when the two differ
/// and writes it into the talkback ring. After its first failure it refuses
/// every further block for good; a new processor comes with the next start.
/// Capture-thread calls allocate nothing; `snapshot` never blocks them.
class TalkbackCaptureProcessor final {
public:
    enum class FailureCase { invalidFormat, converterUnavailable, conversionFailed };

    class Failure : public std::runtime_error {
    public:
        explicit Failure(FailureCase which);
        FailureCase which() const noexcept { return which_; }

    private:
        FailureCase which_;
    };

    struct Snapshot {
        bool healthy = true;
        std::uint64_t inputFrames = 0;
        std::uint64_t outputFrames = 0;
        std::uint64_t failures = 0;
        bool operator==(const Snapshot&) const = default;
    };

    static constexpr std::int64_t ringCapacity = RingBridge::kTalkbackCapacity;
    static constexpr std::int64_t maximumCapacity = 4096;
    static constexpr int maximumConversionsPerBlock = 8;

    /// Throws Failure.
    TalkbackCaptureProcessor(double inputRate, double outputRate, std::shared_ptr<RingBridge> ring,
                             std::int64_t capacity, std::int64_t channel);
    TalkbackCaptureProcessor(const TalkbackCaptureProcessor&) = delete;
    TalkbackCaptureProcessor& operator=(const TalkbackCaptureProcessor&) = delete;

    double inputRate() const noexcept { return inputRate_; }
    double outputRate() const noexcept { return outputRate_; }
    std::int64_t capacity() const noexcept { return capacity_; }
    std::int64_t channel() const noexcept { return channel_; }
    bool hasConverter() const noexcept { return converter_ != nullptr; }
    /// Frames of the converter's output buffer.
    std::int64_t outputCapacity() const noexcept { return output_->frameCapacity(); }

    // Capture thread.
    bool acceptsTap(std::int64_t channels, double rate, bool isFloat32, std::int64_t stride) noexcept;
    bool writePlanar(const float* const* planes, std::int64_t channels, std::int64_t frames) noexcept;
    bool writeMono(const float* samples, std::int64_t frames) noexcept;

    Snapshot snapshot() const noexcept;

private:
    static const platform::PCMBuffer* feed(void* context, platform::AudioConverter::InputStatus& status);
    void fail() noexcept;

    double inputRate_;
    double outputRate_;
    std::int64_t capacity_;
    std::int64_t channel_;
    std::shared_ptr<RingBridge> ring_;
    std::shared_ptr<platform::PCMBuffer> input_;
    std::shared_ptr<platform::PCMBuffer> output_;
    std::unique_ptr<platform::AudioConverter> converter_;
    bool delivered_ = false;

    std::atomic<bool> healthy_{true};
    std::atomic<std::uint64_t> inputFrames_{0};
    std::atomic<std::uint64_t> outputFrames_{0};
    std::atomic<std::uint64_t> failures_{0};
};

}  // namespace zevro
