/*
 * Each bus keeps a fixed-size table behind an UnfairLock: publish copies a control thread's data
 * in and copyInto copies a fixed amount out for an audio thread, both under that lock. Input
 * longer than a table is cut off.
 */
#include "ZevroCore/Controller/ControllerBuses.h"

#include <algorithm>
#include <mutex>

namespace zevro {

RouteBus::RouteBus() {
    for (std::size_t i = 0; i < route_.size(); ++i) route_[i] = static_cast<std::int64_t>(i);
}

void RouteBus::publish(const std::vector<std::int64_t>& route) {
    // The new table starts zeroed, so entries past route.size() become 0, not identity; a 4-entry
    // route leaves entries 4–63 at 0.
    std::array<std::int64_t, 64> table{};
    std::copy_n(route.begin(), std::min<std::size_t>(route.size(), 64), table.begin());
    std::lock_guard guard(lock_);
    route_ = table;
}

void RouteBus::copyInto(std::int64_t* buffer, std::int64_t count) noexcept {
    // count is clamped to 0–64, so 100 copies 64 entries and −1 copies none.
    const auto n = static_cast<std::size_t>(std::clamp<std::int64_t>(count, 0, 64));
    std::lock_guard guard(lock_);
    std::copy_n(route_.begin(), n, buffer);
}

MixBus::MixBus() { slotOut_.fill(-1); }

void MixBus::publish(const std::vector<std::int64_t>& slotOut, const std::vector<float>& coefficients) {
    std::lock_guard guard(lock_);
    // Copies in place: entries past the given lengths keep their earlier values.
    std::copy_n(slotOut.begin(), std::min<std::size_t>(slotOut.size(), slotOut_.size()), slotOut_.begin());
    std::copy_n(coefficients.begin(), std::min(coefficients.size(), coefficients_.size()), coefficients_.begin());
}

void MixBus::copyInto(std::int64_t* outSlots, float* coefficients) noexcept {
    std::lock_guard guard(lock_);
    // Copies all 32 slots and 2,048 coefficients, so both buffers must hold that many.
    std::copy(slotOut_.begin(), slotOut_.end(), outSlots);
    std::copy(coefficients_.begin(), coefficients_.end(), coefficients);
}

void TalkbackMaskBus::publish(const std::array<bool, 64>& mask) {
    std::lock_guard guard(lock_);
    mask_ = mask;
}

void TalkbackMaskBus::copyInto(bool* buffer, std::int64_t count) noexcept {
    const auto n = static_cast<std::size_t>(std::clamp<std::int64_t>(count, 0, 64));
    std::lock_guard guard(lock_);
    std::copy_n(mask_.begin(), n, buffer);
}

void SpatialSlotBus::publish(std::int64_t left, std::int64_t right) {
    std::lock_guard guard(lock_);
    left_ = left;
    right_ = right;
}

void SpatialSlotBus::copyInto(std::int64_t* pair) noexcept {
    std::lock_guard guard(lock_);
    pair[0] = left_;
    pair[1] = right_;
}

void InputMuteBus::publish(const std::vector<bool>& flags) {
    std::lock_guard guard(lock_);
    // Flags missing from a short vector become 0; flags past index 63 are ignored.
    for (std::size_t i = 0; i < mask_.size(); ++i) mask_[i] = i < flags.size() && flags[i] ? 1 : 0;
}

void InputMuteBus::copyInto(std::uint8_t* bytes) noexcept {
    std::lock_guard guard(lock_);
    std::copy(mask_.begin(), mask_.end(), bytes);
}

std::vector<bool> InputMuteBus::snapshot() {
    std::array<std::uint8_t, 64> copy{};
    copyInto(copy.data());
    std::vector<bool> flags(64);
    for (std::size_t i = 0; i < 64; ++i) flags[i] = copy[i] != 0;
    return flags;
}

}  // namespace zevro
