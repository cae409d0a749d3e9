#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "Platform/RealTime/UnfairLock.h"

namespace zevro {

/// Carries 32-bit float samples from one producing thread to one consuming
/// thread, stored as interleaved frames in a power-of-two ring. Neither side
/// ever waits: an overflow drops the oldest unread samples, an underflow
/// delivers zeros. Counts are in samples, never frames. Every operation runs
/// under the ring's short lock and allocates nothing after construction.
class RingBridge final : public std::enable_shared_from_this<RingBridge> {
public:
    /// Counted since construction; `availableNow` is the fill level when taken.
    struct Stats {
        std::uint64_t writes = 0;
        std::uint64_t reads = 0;
        std::uint64_t overruns = 0;
        std::uint64_t underruns = 0;
        std::uint64_t highWaterSamples = 0;
        std::uint64_t availableNow = 0;
        bool operator==(const Stats&) const = default;
    };

    /// Permission for one frame-aligned block, tied to the programme
    /// generation at which the capture side began preparing it.
    struct ProgrammeWriteToken {
        std::shared_ptr<const RingBridge> ring;
        std::uint64_t generation = 0;
        std::int64_t channels = 0;
    };

    static constexpr std::int64_t kProgrammeCapacity = std::int64_t{1} << 20;
    static constexpr std::int64_t kTalkbackCapacity = std::int64_t{1} << 18;
    static constexpr std::int64_t kMaxChannels = 64;

    /// Stops the process unless `capacity` is a positive power of two whose
    /// storage size is representable: the capacity is always a caller constant.
    static std::shared_ptr<RingBridge> create(std::int64_t capacity);

    RingBridge(const RingBridge&) = delete;
    RingBridge& operator=(const RingBridge&) = delete;

    std::int64_t capacity() const noexcept { return capacity_; }

    /// Plain write without a frame grid. A block larger than the ring keeps
    /// its newest `capacity` samples.
    void write(const float* samples, std::int64_t count) noexcept;
    /// Delivers up to `count` samples and zero-fills the rest of the request;
    /// returns how many were delivered. A count outside 1…capacity returns 0
    /// without touching anything.
    std::int64_t read(float* destination, std::int64_t count) noexcept;

    /// A token when the write position lies on the frame grid of `channels`.
    std::optional<ProgrammeWriteToken> beginProgrammeWrite(std::int64_t channels) const noexcept;
    /// Stores a whole number of frames, zeroing the channels silenced since
    /// the token was issued. False, with nothing stored, on misuse.
    bool writeProgramme(const float* samples, std::int64_t count, const ProgrammeWriteToken& token) noexcept;
    /// Zeroes `mask`'s channels in every unread frame and in every block still
    /// being prepared under an older token.
    bool silenceUnreadChannels(std::uint64_t mask, std::int64_t channels) noexcept;

    /// Bounds the reader's latency between two unrelated clocks: once the
    /// unread samples pass twice `frames` frames of `channels`, the next read
    /// first drops to `frames` frames behind the writer, on the frame grid,
    /// and counts an overrun. 0 frames turns it off.
    void setDriftWatermark(std::int64_t frames, std::int64_t channels) noexcept;

    /// Drops unread samples uncounted and restarts the frame grid here.
    void discardUnread() noexcept;
    Stats snapshot() const noexcept;

private:
    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };

public:
    RingBridge(ConstructionKey, std::int64_t capacity);

private:
    bool onFrameGridLocked(std::uint64_t index, std::int64_t channels) const noexcept;
    void storeLocked(std::uint64_t start, const float* samples, std::uint64_t count) noexcept;
    void loadLocked(std::uint64_t start, float* destination, std::uint64_t count) const noexcept;
    /// Zeroes `mask`'s channels in the whole frames from `begin` up to `end`.
    void zeroChannelsLocked(std::uint64_t begin, std::uint64_t end, std::int64_t channels, std::uint64_t mask) noexcept;
    void notePeakFillLocked() noexcept;

    const std::int64_t capacity_;
    const std::int64_t mask_;
    std::unique_ptr<float[]> storage_;
    mutable platform::UnfairLock lock_;
    // Guarded by lock_. Running indices only grow; the slot of i is i & mask_.
    std::uint64_t channelFrameOrigin_ = 0;
    std::uint64_t writeIdx_ = 0;
    std::uint64_t readIdx_ = 0;
    std::uint64_t programmeGeneration_ = 0;
    std::array<std::uint64_t, kMaxChannels> programmeChannelGenerations_{};
    std::uint64_t driftWatermark_ = 0;  // samples; 0: off
    std::uint64_t driftChannels_ = 1;
    Stats stats_;
};

}  // namespace zevro
