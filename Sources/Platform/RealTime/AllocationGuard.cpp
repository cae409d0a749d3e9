/*
 * Tracks real-time sections with a per-thread nesting depth and counts heap operations made inside
 * them in one process-wide counter; the allocation hooks call noteHeapOperation and
 * markHooksActive.
 */
#include "Platform/RealTime/AllocationGuard.h"

#include <atomic>

namespace zevro::platform {
namespace {
// Plain trivially-initialised thread-local: reading it never allocates.
thread_local int realtimeDepth = 0;
std::atomic<std::uint64_t> violationCount{0};
std::atomic<bool> hooksPresent{false};
}  // namespace

// A depth rather than a flag lets scopes nest; the section ends when the outermost scope closes.
RealtimeScope::RealtimeScope() noexcept { ++realtimeDepth; }
RealtimeScope::~RealtimeScope() { --realtimeDepth; }

namespace allocation_guard {

bool inRealtimeSection() noexcept { return realtimeDepth > 0; }

void noteHeapOperation() noexcept {
    if (realtimeDepth > 0) {
        // Relaxed order is enough: the count orders no other data.
        violationCount.fetch_add(1, std::memory_order_relaxed);
    }
}

std::uint64_t violations() noexcept { return violationCount.load(std::memory_order_relaxed); }

// The exchange reads and resets in one step, so a violation counted between a read and a reset is
// never lost.
std::uint64_t takeViolations() noexcept { return violationCount.exchange(0, std::memory_order_relaxed); }

bool hooksActive() noexcept { return hooksPresent.load(std::memory_order_relaxed); }

void markHooksActive() noexcept { hooksPresent.store(true, std::memory_order_relaxed); }

}  // namespace allocation_guard
}  // namespace zevro::platform
