#pragma once

#include <cstdint>
#include <optional>

#include "AudioShims/MaskWord.h"
#include "Platform/RealTime/UnfairLock.h"

namespace zevro {

/// Which programme channels the render side must hold silent because a source
/// feeding them failed or because their processing history must be reset, and
/// the reset cycle that releases them. Shared by the capture tap (reports),
/// the render pull (lock-free reads and acknowledgements) and control code.
/// Bit n of every mask is programme channel n.
class SourceOutputFaults final {
public:
    /// One reset cycle: the channels to reset and the generation they belong to.
    struct Reset {
        std::uint64_t channels = 0;
        std::uint64_t generation = 0;
        bool operator==(const Reset&) const = default;
    };

    SourceOutputFaults() = default;
    SourceOutputFaults(const SourceOutputFaults&) = delete;
    SourceOutputFaults& operator=(const SourceOutputFaults&) = delete;

    // Capture tap. `report` only tries the gate; when it is busy every owned
    // channel is held through the fallback and the answer is false.
    bool report(std::uint64_t failedChannels, std::uint64_t healthyChannels, std::uint64_t newlyFailedChannels) noexcept;
    void holdForContention() noexcept { holdOwnedChannels(); }
    void holdForInvalidDimensions() noexcept { holdOwnedChannels(); }

    // Control code.
    void configure(std::uint64_t ownedChannels);
    void configure(std::uint64_t ownedChannels, std::uint64_t failedChannels, std::uint64_t healthyChannels);
    void requestHistoryReset(std::uint64_t channels);
    void clearWhileStopped();
    /// The pending channels once the render side has applied the current
    /// epoch; at most once per generation.
    std::optional<Reset> beginReset();
    /// False (and no change) when a newer generation arrived since `reset` began.
    bool finishReset(const Reset& reset);

    // Render pull: read the epoch first, then the masks; acknowledge the
    // epoch after the block with those holds has been produced.
    std::uint64_t heldChannels() const noexcept { return hold_.load() | fallback_.load(); }
    std::uint64_t pendingPhysicalChannels() const noexcept { return pendingHold_.load() | fallback_.load(); }
    std::uint64_t renderEpoch() const noexcept { return publishedEpoch_.load(); }
    void acknowledgeRenderHold(std::uint64_t epoch) noexcept { observedEpoch_.store(epoch); }

private:
    friend struct SourceOutputFaultsTestAccess;

    void holdOwnedChannels() noexcept { fallback_.store(ownership_.load()); }
    /// Under the gate: a change of generation makes a new reset cycle possible.
    void advanceGenerationLocked() noexcept;
    /// Under the gate: masks first, then the epoch.
    void publishLocked() noexcept;
    void storeHoldMasksLocked() noexcept;

    platform::UnfairLock gate_;
    MaskWord publishedEpoch_;
    MaskWord observedEpoch_;
    MaskWord pendingHold_;
    MaskWord hold_;
    MaskWord fallback_;
    MaskWord ownership_;
    // Guarded by gate_.
    std::uint64_t pending_ = 0;
    std::uint64_t failed_ = 0;
    std::uint64_t exclusive_ = 0;
    std::uint64_t generation_ = 0;
    std::optional<std::uint64_t> attempted_;
};

}  // namespace zevro
