#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "Platform/RealTime/UnfairLock.h"

namespace zevro {

/// The monitor gain law of one engine: volume, DIM, CUT, per-channel trim,
/// mute, solo and polarity, gain domains (main and cue mixes A to D), cue
/// levels and mutes, the stereo fold table and the talkback level.
///
/// Every setter that can change a gain recomputes the 64 effective linear
/// gains under the lock, so the render pull only ever copies finished gains.
class GainStage final {
public:
    static constexpr std::int64_t maxChannels = 64;
    static constexpr int maxGainDomains = 5;
    static constexpr int maxFoldPairs = 20;

    /// One fold pair: mode 0 off, 1 mono, 2 mid, 3 sides.
    struct FoldPair {
        std::uint8_t mode = 0;
        std::int64_t left = 0;
        std::int64_t right = 1;

        bool operator==(const FoldPair&) const = default;
    };

    struct Snapshot {
        std::int64_t channels = 0;
        std::vector<float> values;

        bool operator==(const Snapshot&) const = default;
    };

    GainStage();
    GainStage(const GainStage&) = delete;
    GainStage& operator=(const GainStage&) = delete;

    // Setters (control threads).
    void setMuted(bool muted);
    void setDimmed(bool dimmed);
    void setDimDB(float db);
    void setVolumeDB(float db);
    void setGainDomains(std::span<const std::int64_t> domains);
    void setCueMuted(std::int64_t domain, bool muted);
    void setCueVolumeDB(std::int64_t domain, float db);
    void setChannelGain(std::int64_t channel, float linear);
    void setOutputMuted(std::int64_t channel, bool muted);
    void setOutputSoloed(std::int64_t channel, bool soloed);
    void clearAllSolo();
    void setPhaseInverted(std::int64_t channel, bool inverted);
    void setMonoEnabled(bool enabled);
    void setStereoFold(std::uint8_t mode, std::int64_t left, std::int64_t right);
    void setStereoFoldPair(std::int64_t pair, std::uint8_t mode, std::int64_t left, std::int64_t right);
    void setStereoFoldPairs(std::span<const FoldPair> pairs);
    void clearStereoFoldPairs(std::int64_t from);
    void setTalkbackEnabled(bool enabled);
    void setTalkbackLevelDB(float db);

    // Bounded copies (also taken by the render pull).
    void copyGains(float* into, std::int64_t count) noexcept;
    void copyMasterGain(float* into, std::int64_t count) noexcept;
    void copyStereoFoldPairs(std::uint8_t* modes, std::int64_t* lefts, std::int64_t* rights,
                             std::int64_t count) noexcept;

    // Readers.
    Snapshot snapshot(std::int64_t channels);
    std::array<std::int64_t, maxChannels> gainDomainsSnapshot();
    bool cueMutedSnapshot(std::int64_t domain);
    std::vector<bool> outputMutedSnapshot(std::int64_t count);
    std::vector<bool> outputSoloedSnapshot(std::int64_t count);
    std::vector<bool> phaseInvertedSnapshot(std::int64_t count);
    bool soloActive();
    float dimDBSnapshot();
    bool monoEnabledSnapshot() noexcept;
    bool talkbackEnabledSnapshot() noexcept;
    float talkbackLevelDBSnapshot() noexcept;
    float talkbackLinearGainSnapshot() noexcept;
    FoldPair stereoFoldSnapshot() noexcept;
    FoldPair stereoFoldPairSnapshot(std::int64_t pair) noexcept;
    std::vector<FoldPair> stereoFoldPairsSnapshot(std::int64_t count);

private:
    void recomputeLocked();
    float masterGainLocked() const;
    void storeFoldPairLocked(std::size_t pair, FoldPair value);
    std::vector<bool> flagsSnapshot(const std::array<bool, maxChannels>& flags, std::int64_t count);

    float dimDBValue_ = -20.0f;
    platform::UnfairLock lock_;
    std::array<float, maxChannels> perChannel_;
    std::array<float, maxChannels> effective_;
    std::array<std::int64_t, maxChannels> channelDomains_{};
    std::array<bool, maxGainDomains> domainSoloActive_{};
    std::array<bool, maxGainDomains> cueMuted_;
    std::array<float, maxGainDomains> cueLinearGain_;
    bool masterMuted_ = false;
    bool dimmed_ = false;
    float volumeDB_ = 0.0f;
    std::array<std::uint8_t, maxFoldPairs> foldPairMode_{};
    std::array<std::int64_t, maxFoldPairs> foldPairL_{};
    std::array<std::int64_t, maxFoldPairs> foldPairR_;
    std::array<bool, maxChannels> outputMuted_{};
    std::array<bool, maxChannels> outputSoloed_{};
    bool monoEnabled_ = false;
    bool talkbackEnabled_ = false;
    float talkbackLevelDB_ = -12.0f;
    std::array<bool, maxChannels> phaseInverted_{};
    // Linear forms kept beside their inputs, so the render pull copies finished
    // gains and never evaluates a power on the audio thread.
    float masterGain_ = 1.0f;
    float talkbackLinearGain_;
};

}  // namespace zevro
