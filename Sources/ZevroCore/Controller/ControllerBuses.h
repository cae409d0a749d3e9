#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "Platform/RealTime/UnfairLock.h"

namespace zevro {

/// The small tables through which routing reaches the audio threads. A
/// control thread builds a new table outside the lock and swaps it in; an
/// audio thread copies a fixed amount out under the same short lock.

/// Output channel → source channel, 64 entries, identity at first.
class RouteBus final {
public:
    RouteBus();
    /// Exactly 64 entries.
    void publish(const std::vector<std::int64_t>& route);
    void copyInto(std::int64_t* buffer, std::int64_t count) noexcept;

private:
    platform::UnfairLock lock_;
    std::array<std::int64_t, 64> route_{};
};

/// 32 slot outputs (−1 = empty) and 2,048 slot-major coefficients.
class MixBus final {
public:
    MixBus();
    /// 32 outputs and 2,048 coefficients, published together.
    void publish(const std::vector<std::int64_t>& slotOut, const std::vector<float>& coefficients);
    void copyInto(std::int64_t* outSlots, float* coefficients) noexcept;

private:
    platform::UnfairLock lock_;
    std::array<std::int64_t, 32> slotOut_{};
    std::array<float, 2048> coefficients_{};
};

/// Output channels that receive talkback, 64 flags.
class TalkbackMaskBus final {
public:
    void publish(const std::array<bool, 64>& mask);
    void copyInto(bool* buffer, std::int64_t count) noexcept;

private:
    platform::UnfairLock lock_;
    std::array<bool, 64> mask_{};
};

/// A renderer's (left, right) output pair, −1 when none.
class SpatialSlotBus final {
public:
    void publish(std::int64_t left, std::int64_t right);
    void copyInto(std::int64_t* pair) noexcept;

private:
    platform::UnfairLock lock_;
    std::int64_t left_ = -1;
    std::int64_t right_ = -1;
};

/// Per input channel, 1 when muted; written in place.
class InputMuteBus final {
public:
    /// Byte i = 1 when flag i is given and set, for i below 64.
    void publish(const std::vector<bool>& flags);
    void copyInto(std::uint8_t* bytes) noexcept;
    std::vector<bool> snapshot();

private:
    platform::UnfairLock lock_;
    std::array<std::uint8_t, 64> mask_{};
};

}  // namespace zevro
