#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/RealTime/UnfairLock.h"

namespace zevro {

/// Plays room-check probes through the real output chain, one channel at a
/// time, and audits what reached the device: a pull that carries sound on
/// another channel, or anything that spoils the measurement, is silenced.
///
/// Armed slots are immutable and owned by control code; the render thread
/// only switches pointers to them, and a superseded slot is freed by control
/// code once the render thread has moved on.
class RoomCheckRender final {
public:
    struct Receipt {
        float targetPeak = 0.0f;
        float otherPeak = 0.0f;
        /// Frame, from the start of the slot, at which the target first exceeded 1e−6.
        std::optional<std::int64_t> firstTargetFrame;
        bool invalid = false;
        /// Frames of lead-in plus probe not yet fed.
        std::int64_t remaining = 1;

        bool complete() const { return remaining == 0; }
        bool operator==(const Receipt&) const = default;
    };

    struct Slot {
        std::int64_t id = 0;
        std::int64_t channel = 0;
        std::int64_t leadFrames = 0;
        std::vector<float> samples;
    };

    RoomCheckRender() = default;
    ~RoomCheckRender();
    RoomCheckRender(const RoomCheckRender&) = delete;
    RoomCheckRender& operator=(const RoomCheckRender&) = delete;

    // Control side (blocking lock).
    void hold();
    /// Only while holding: starts a new slot and a new receipt.
    void arm(std::int64_t channel, std::int64_t leadFrames, std::vector<float> samples);
    /// Stops holding and drops the slot; answers whether it was holding.
    bool release();
    Receipt receipt();

    // Render thread (try-lock only).
    void substitute(float* interleaved, std::int64_t frames, std::int64_t channels) noexcept;
    void audit(float* interleaved, std::int64_t frames, std::int64_t channels) noexcept;

private:
    friend struct RoomCheckRenderTestAccess;
    struct Control {
        bool holding = false;
        const Slot* slot = nullptr;
        Receipt receipt;
        std::int64_t serial = 0;
    };

    void replaceSlotLocked(std::unique_ptr<Slot> next, std::vector<std::unique_ptr<Slot>>& freed);
    void resetSlotProgress();

    platform::UnfairLock lock_;
    Control control_;
    /// Slots control code owns: the current one and superseded ones the
    /// render thread may still point at.
    std::vector<std::unique_ptr<Slot>> slots_;
    /// The slot the render thread copied last (written under the lock).
    const Slot* renderSlot_ = nullptr;

    // Render thread.
    Control live_;
    std::int64_t cursor_ = 0;
    /// Output frames since the slot's first fed frame: a pass whose
    /// substitution missed the lock before the probe began fed nothing and
    /// does not count, so the probe's delay is not overstated.
    std::int64_t slotFrames_ = 0;
    bool passCounts_ = true;
    std::optional<std::int64_t> firstTargetFrame_;
    float lastTargetPeak_ = 0.0f;
    float lastOtherPeak_ = 0.0f;
    bool invalid_ = false;
};

}  // namespace zevro
