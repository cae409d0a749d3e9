#pragma once

#include <cstdint>

namespace zevro::platform {

/// Marks the calling thread as running real-time code for its lifetime.
/// While any such scope is open on a thread, every heap allocation or release
/// on that thread counts as a violation. The counting hooks live in the test
/// support library; without them the scope only marks the section.
class RealtimeScope {
public:
    RealtimeScope() noexcept;
    ~RealtimeScope();
    RealtimeScope(const RealtimeScope&) = delete;
    RealtimeScope& operator=(const RealtimeScope&) = delete;
};

namespace allocation_guard {

/// True on a thread inside a `RealtimeScope`.
bool inRealtimeSection() noexcept;

/// Called by the allocation hooks for every malloc/free/new/delete.
void noteHeapOperation() noexcept;

/// Violations counted since the last `takeViolations` (all threads).
std::uint64_t violations() noexcept;

/// Returns the count and starts again from zero.
std::uint64_t takeViolations() noexcept;

/// True when the process has allocation hooks linked in (test builds without
/// a sanitizer); otherwise violations can never be counted.
bool hooksActive() noexcept;

/// Set by the hooks at start-up.
void markHooksActive() noexcept;

}  // namespace allocation_guard
}  // namespace zevro::platform
