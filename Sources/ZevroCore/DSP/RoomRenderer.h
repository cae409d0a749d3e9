#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "ZevroCore/DSP/RealtimeHandover.h"
#include "ZevroCore/DSP/RoomContext.h"
#include "ZevroCore/DSP/RoomParams.h"
#include "ZevroCore/DSP/SOFAHRTF.h"

namespace zevro {

/// The binaural virtual room: renders the speaker channels of one source to
/// a headphone pair as if the speakers stood in a rectangular room. Each
/// speaker is convolved with a room impulse response synthesised from an
/// HRTF set (direct sound and image-source reflections); a feedback-delay
/// reverb adds the late tail; a headphone EQ, preamp, master level and
/// loudness make-up finish the pair. Latency is exactly 512 frames.
///
/// Control operations are serialised internally; `render` runs on one audio
/// thread, only tries the lock, and never allocates or frees.
class RoomRenderer final {
public:
    static constexpr int blockSize = RoomContext::blockSize;
    static constexpr int maxSpeakers = 32;
    static constexpr double erWindowSec = RoomContext::erWindowSec;
    static constexpr int maxEQBands = 10;
    using Context = RoomContext;

    struct Timing {
        double sampleRate = 0;
        std::int64_t latencyFrames = 0;
        bool operator==(const Timing&) const = default;
    };

    RoomRenderer();
    ~RoomRenderer();
    RoomRenderer(const RoomRenderer&) = delete;
    RoomRenderer& operator=(const RoomRenderer&) = delete;

    /// False, with nothing changed, for 0 or more than 32 speakers, an HRTF
    /// set opened at another rate, or a room needing more convolver
    /// partitions than allowed. A rate that is not positive means 48 kHz.
    bool configure(double sampleRate, const std::vector<RoomSpeaker>& speakers, std::shared_ptr<const SOFAHRTF> hrtf,
                   const RoomParams& params, bool resetProcessingHistory);
    /// Takes the (sanitised) record at once; false without a context or when
    /// a needed rebuild found no free filter bank.
    bool setParams(const RoomParams& params);
    bool setHeadPose(float yawDeg, float pitchDeg, float rollDeg);
    void reset();
    bool reprepareProcessingHistory();

    /// Audio thread: `planar` holds `channels` pointers to `frames` samples.
    bool render(const float* const* planar, int channels, int frames, float* outL, float* outR) noexcept;

    RoomStatus status() const;
    std::optional<Timing> preparedTiming() const;
    std::int64_t highestSpeakerSourceChannel() const;
    RoomParams params() const;
    bool isConfigured() const;
    std::uint64_t renderFailures() const noexcept { return renderFailures_.load(std::memory_order_relaxed); }
    std::uint64_t bankRebuilds() const noexcept { return bankRebuilds_.load(std::memory_order_relaxed); }
    std::uint64_t skippedBankWrites() const noexcept { return skippedBankWrites_.load(std::memory_order_relaxed); }

    /// One headphone-EQ band as [b0, b1, b2, a1, a2] over a0; the identity
    /// for a band that is off or outside 10 Hz…0.45 × rate.
    static std::array<float, 5> biquad(const RoomEQBand& band, double sampleRate);

private:
    /// The per-block parameters the audio thread reads without the lock.
    struct FastParams {
        float masterLinear = 1;
        float lateLinear = 0;
        float makeupLinear = 1;
        std::int64_t eqBands = 0;
        bool eqEnabled = false;
        float preampLinear = 0;
        float reverbTime = 0.4f;
        float livLow = 0.5f;
        float livHigh = 0.5f;
        bool lateOn = true;
    };
    using EQCoefficients = std::array<float, maxEQBands * 5>;

    bool configureLocked(double sampleRate, const std::vector<RoomSpeaker>& speakers,
                         std::shared_ptr<const SOFAHRTF> hrtf, const RoomParams& params, bool resetProcessingHistory);
    bool setParamsLocked(const RoomParams& params);
    void fillFast(const RoomContext& ctx, const RoomParams& p, FastParams& fast, EQCoefficients& eq);
    /// Publishes under the handover's lock.
    void publishFastLocked(const FastParams& fast, const EQCoefficients& eq);
    void processBlock(RoomContext& ctx, const FastParams& fast, const float* eq) noexcept;

    mutable std::mutex writers_;  // serialises control operations
    RealtimeHandover<Context> handover_;
    // Under the handover's lock:
    bool pendingHistoryReset_ = false;
    std::array<FastParams, 2> fast_{};
    std::array<EQCoefficients, 2> eqBank_{};
    int fastActive_ = 0;  // written by the audio thread
    bool fastPending_ = false;
    bool isConfigured_ = false;

    std::array<float, 4 * maxEQBands> eqStates_{};  // audio thread
    RoomParams params_;                            // under writers_
    std::atomic<std::uint64_t> renderFailures_{0};
    std::atomic<std::uint64_t> bankRebuilds_{0};
    std::atomic<std::uint64_t> skippedBankWrites_{0};
    std::atomic<float> loudnessMakeupDB_{0};
};

}  // namespace zevro
