/*
 * Keeps float samples in a power-of-two ring addressed by two running 64-bit counters, writeIdx_
 * and readIdx_, that only grow; each counter maps to slot counter & mask_. Writers copy in through
 * storeLocked and push readIdx_ forward when unread samples would pass capacity, while read copies
 * out through loadLocked and zero-fills any shortfall. Frame alignment is measured from
 * channelFrameOrigin_, which discardUnread resets to the write position. silenceUnreadChannels
 * raises a generation and stamps the chosen channels, so writeProgramme can zero those channels in
 * blocks whose token predates the stamp.
 */
#include "ZevroCore/Transport/RingBridge.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

namespace zevro {
namespace {

// A power of two has one set bit, so capacity & (capacity - 1) clears it to 0: 8 & 7 is 0, but 6 &
// 5 is 4. The second test keeps capacity * sizeof(float) from overflowing size_t in the new[]
// below. Returning the value lets the constructor call this inside its initialiser list.
std::int64_t checkedCapacity(std::int64_t capacity) {
    const bool powerOfTwo = capacity > 0 && (capacity & (capacity - 1)) == 0;
    const bool representable =
        capacity > 0 && static_cast<std::uint64_t>(capacity) <= std::numeric_limits<std::size_t>::max() / sizeof(float);
    if (!powerOfTwo || !representable) {
        std::fprintf(stderr, "fatal: ring capacity %lld is not a positive power of two\n",
                     static_cast<long long>(capacity));
        std::abort();
    }
    return capacity;
}

/// Calls `visit(k)` for every channel k below `channels` whose bit is set.
template <typename Visit>
void forEachChannel(std::uint64_t mask, std::int64_t channels, Visit&& visit) {
    // Drops bits at or above `channels`; for example channels 2 turns 0b1011 into 0b11. At 64 the
    // shift would be undefined, so the mask is left whole.
    if (channels < 64) mask &= (std::uint64_t{1} << channels) - 1;
    while (mask != 0) {
        // The lowest set bit is visited first and then cleared, so 0b1010 visits 1 and then 3.
        const int k = __builtin_ctzll(mask);
        visit(static_cast<std::uint64_t>(k));
        mask &= mask - 1;
    }
}

}  // namespace

std::shared_ptr<RingBridge> RingBridge::create(std::int64_t capacity) {
    // ConstructionKey is private, so outside code can only construct through this call, and every
    // ring is owned by a shared_ptr that shared_from_this in beginProgrammeWrite relies on.
    return std::make_shared<RingBridge>(ConstructionKey{}, capacity);
}

// mask_ = capacity_ - 1 is a valid slot mask only because checkedCapacity has enforced a power of
// two.
RingBridge::RingBridge(ConstructionKey, std::int64_t capacity)
    : capacity_(checkedCapacity(capacity)),
      mask_(capacity_ - 1),
      // Value-initialised, so every page is written here and never first
      // touched on an audio thread.
      storage_(new float[static_cast<std::size_t>(capacity_)]()) {}

void RingBridge::write(const float* samples, std::int64_t count) noexcept {
    if (count < 1) return;
    std::lock_guard guard(lock_);
    // With capacity 8 and count 10, the two oldest samples are skipped and 8 are kept. A second
    // overrun can be counted below if unread samples are still waiting.
    if (count > capacity_) {
        ++stats_.overruns;
        samples += count - capacity_;
        count = capacity_;
    }
    const auto n = static_cast<std::uint64_t>(count);
    const std::uint64_t end = writeIdx_ + n;
    // Unsigned difference of the counters gives the fill after this write; the reader is moved to
    // exactly capacity behind, with no frame alignment.
    if (end - readIdx_ > static_cast<std::uint64_t>(capacity_)) {
        readIdx_ = end - static_cast<std::uint64_t>(capacity_);
        ++stats_.overruns;
    }
    storeLocked(writeIdx_, samples, n);
    writeIdx_ = end;
    stats_.writes += n;
    notePeakFillLocked();
}

void RingBridge::setDriftWatermark(std::int64_t frames, std::int64_t channels) noexcept {
    std::lock_guard guard(lock_);
    // The drift trigger sits at twice the watermark, so a watermark above half the capacity could
    // never fire; it is turned off instead, as it is for bad arguments.
    if (frames <= 0 || channels < 1 || channels > kMaxChannels || frames * channels > capacity_ / 2) {
        driftWatermark_ = 0;
        return;
    }
    driftWatermark_ = static_cast<std::uint64_t>(frames * channels);
    driftChannels_ = static_cast<std::uint64_t>(channels);
}

std::int64_t RingBridge::read(float* destination, std::int64_t count) noexcept {
    // An out-of-range count returns before the lock, so no underrun is counted and destination is
    // untouched.
    if (count < 1 || count > capacity_) return 0;
    std::lock_guard guard(lock_);
    // Example: watermark 512 (256 frames of 2), write 2000, read 900. Unread 1100 exceeds 1024, so
    // newRead is 1488. With origin 1 the offset is 1487 % 2 = 1, and the read moves up to 1489.
    // Rounding up can leave up to channels - 1 fewer samples than the watermark.
    if (driftWatermark_ != 0 && writeIdx_ - readIdx_ > 2 * driftWatermark_) {
        std::uint64_t newRead = writeIdx_ - driftWatermark_;
        const std::uint64_t offset = (newRead - channelFrameOrigin_) % driftChannels_;
        if (offset != 0) newRead += driftChannels_ - offset;
        readIdx_ = newRead;
        ++stats_.overruns;
    }
    const std::uint64_t available = writeIdx_ - readIdx_;
    const auto requested = static_cast<std::uint64_t>(count);
    // An empty ring, or any shortfall, counts one underrun per call.
    if (available < requested) ++stats_.underruns;
    const std::uint64_t n = std::min(available, requested);
    loadLocked(readIdx_, destination, n);
    readIdx_ += n;
    // destination must hold `count` floats, since the undelivered tail is zero-filled.
    std::fill(destination + n, destination + requested, 0.0f);
    stats_.reads += n;
    stats_.availableNow = writeIdx_ - readIdx_;
    return static_cast<std::int64_t>(n);
}

std::optional<RingBridge::ProgrammeWriteToken> RingBridge::beginProgrammeWrite(std::int64_t channels) const noexcept {
    if (channels < 1 || channels > kMaxChannels || channels > capacity_) return std::nullopt;
    std::uint64_t generation = 0;
    {
        std::lock_guard guard(lock_);
        // The token refuses a write position off the frame grid, such as one left by a plain write
        // of a partial frame. shared_from_this is called after the lock is released.
        if (!onFrameGridLocked(writeIdx_, channels)) return std::nullopt;
        generation = programmeGeneration_;
    }
    return ProgrammeWriteToken{shared_from_this(), generation, channels};
}

bool RingBridge::writeProgramme(const float* samples, std::int64_t count, const ProgrammeWriteToken& token) noexcept {
    const std::int64_t c = token.channels;
    if (token.ring.get() != this || count < 1 || c < 1 || c > kMaxChannels || count % c != 0) return false;
    // This is the largest multiple of c that fits: capacity 1024 with c 6 gives 1020. Since count
    // is also a multiple of c, trimming happens exactly when count > capacity.
    const std::int64_t usable = capacity_ / c * c;
    if (usable == 0) return false;
    const std::int64_t kept = std::min(usable, count);
    samples += count - kept;  // whole frames, since both are multiples of c
    const auto n = static_cast<std::uint64_t>(kept);
    const auto width = static_cast<std::uint64_t>(c);

    std::lock_guard guard(lock_);
    // Both positions must be aligned, or nothing is stored and false is returned.
    if (!onFrameGridLocked(readIdx_, c) || !onFrameGridLocked(writeIdx_, c)) return false;

    std::uint64_t silenced = 0;
    // A token ahead of the ring's generation silences every channel. An equal one silences none.
    // For an older one, with token generation 3, a channel stamped 4 is silenced and a channel
    // stamped 2 is kept.
    if (programmeGeneration_ < token.generation) {
        silenced = ~std::uint64_t{0};
    } else if (programmeGeneration_ > token.generation) {
        for (std::int64_t k = 0; k < c; ++k) {
            if (programmeChannelGenerations_[static_cast<std::size_t>(k)] > token.generation) {
                silenced |= std::uint64_t{1} << k;
            }
        }
    }

    if (count > capacity_) ++stats_.overruns;
    const std::uint64_t end = writeIdx_ + n;
    if (end - readIdx_ > static_cast<std::uint64_t>(capacity_)) {
        // Drop up to the next frame boundary so the reader stays on the grid.
        std::uint64_t newRead = end - static_cast<std::uint64_t>(capacity_);
        // Example: capacity 1024, c 6, read 0, write 600, n 600. Then end is 1200 and newRead is
        // 176; 176 % 6 = 2, so the read moves to 180, leaving 1020 unread, which is the usable
        // size.
        const std::uint64_t offset = (newRead - channelFrameOrigin_) % width;
        if (offset != 0) newRead += width - offset;
        readIdx_ = newRead;
        ++stats_.overruns;
    }
    storeLocked(writeIdx_, samples, n);
    // Silencing runs after the copy, over the ring slots that were just written.
    zeroChannelsLocked(writeIdx_, end, c, silenced);
    writeIdx_ = end;
    stats_.writes += n;
    notePeakFillLocked();
    return true;
}

bool RingBridge::silenceUnreadChannels(std::uint64_t mask, std::int64_t channels) noexcept {
    if (channels < 1 || channels > kMaxChannels) return false;
    std::lock_guard guard(lock_);
    if (!onFrameGridLocked(readIdx_, channels) || !onFrameGridLocked(writeIdx_, channels)) return false;
    // An empty mask succeeds without raising the generation, so outstanding tokens keep their full
    // effect.
    if (mask == 0) return true;
    ++programmeGeneration_;
    // Stamping covers every mask bit up to 64, including bits at or above `channels`, so older
    // tokens of wider layouts are also affected. The zeroing below honours only bits below
    // `channels`.
    forEachChannel(mask, kMaxChannels,
                   [&](std::uint64_t k) { programmeChannelGenerations_[k] = programmeGeneration_; });
    // The read position is on the grid, so the unread samples are whole frames.
    zeroChannelsLocked(readIdx_, writeIdx_, channels, mask);
    return true;
}

void RingBridge::discardUnread() noexcept {
    std::lock_guard guard(lock_);
    readIdx_ = writeIdx_;
    // Restarting the grid here lets the next programme write begin a fresh frame layout, whatever
    // the earlier alignment was.
    channelFrameOrigin_ = writeIdx_;
}

RingBridge::Stats RingBridge::snapshot() const noexcept {
    std::lock_guard guard(lock_);
    Stats copy = stats_;
    // stats_.availableNow is refreshed only by read, so the fill level is recomputed here.
    copy.availableNow = writeIdx_ - readIdx_;
    return copy;
}

bool RingBridge::onFrameGridLocked(std::uint64_t index, std::int64_t channels) const noexcept {
    // Unsigned subtraction; index is expected at or after the origin.
    return (index - channelFrameOrigin_) % static_cast<std::uint64_t>(channels) == 0;
}

void RingBridge::storeLocked(std::uint64_t start, const float* samples, std::uint64_t count) noexcept {
    // Example: capacity 8, start 13, count 5. The slot is 5, three samples go to slots 5 to 7 and
    // two wrap to slots 0 and 1. The count must not exceed capacity, which every caller ensures.
    const std::uint64_t slot = start & static_cast<std::uint64_t>(mask_);
    const std::uint64_t first = std::min(count, static_cast<std::uint64_t>(capacity_) - slot);
    std::memcpy(storage_.get() + slot, samples, first * sizeof(float));
    std::memcpy(storage_.get(), samples + first, (count - first) * sizeof(float));
}

void RingBridge::loadLocked(std::uint64_t start, float* destination, std::uint64_t count) const noexcept {
    const std::uint64_t slot = start & static_cast<std::uint64_t>(mask_);
    const std::uint64_t first = std::min(count, static_cast<std::uint64_t>(capacity_) - slot);
    std::memcpy(destination, storage_.get() + slot, first * sizeof(float));
    std::memcpy(destination + first, storage_.get(), (count - first) * sizeof(float));
}

void RingBridge::zeroChannelsLocked(std::uint64_t begin, std::uint64_t end, std::int64_t channels,
                                    std::uint64_t mask) noexcept {
    if (mask == 0) return;
    // begin must lie on the grid and the range must be whole frames, since the loop steps one
    // frame at a time and masks each sample's running index into its slot.
    for (std::uint64_t frame = begin; frame < end; frame += static_cast<std::uint64_t>(channels)) {
        forEachChannel(mask, channels, [&](std::uint64_t k) { storage_[(frame + k) & mask_] = 0.0f; });
    }
}

void RingBridge::notePeakFillLocked() noexcept {
    // The high-water mark is sampled after each write, when the fill is largest.
    stats_.highWaterSamples = std::max(stats_.highWaterSamples, writeIdx_ - readIdx_);
}

}  // namespace zevro
