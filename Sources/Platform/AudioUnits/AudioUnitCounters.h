#pragma once

#include <atomic>
#include <cstdint>

namespace zevro::platform {

/// Per-component counters of what hosts did with its units; lets tests prove
/// that a plug-in was not reloaded or reset.
struct AudioUnitCounters {
    std::atomic<std::uint64_t> instantiations{0};
    std::atomic<std::uint64_t> allocations{0};
    std::atomic<std::uint64_t> deallocations{0};
    std::atomic<std::uint64_t> resets{0};
    std::atomic<std::uint64_t> renders{0};
    /// Units of the component currently alive.
    std::atomic<std::int64_t> live{0};
};

}  // namespace zevro::platform
