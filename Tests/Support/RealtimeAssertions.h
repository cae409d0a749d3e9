#pragma once

#include <cstdint>
#include <utility>

#include "Platform/RealTime/AllocationGuard.h"
#include "Platform/RealTime/DenormalGuard.h"

namespace zevro::testing_support {

/// Runs `work` inside a real-time section on the calling thread and returns
/// how many heap operations it made (always 0 when the hooks are inactive,
/// as in sanitizer builds).
template <typename Work>
std::uint64_t heapOperationsInRealtime(Work&& work) {
    platform::allocation_guard::takeViolations();
    {
        platform::RealtimeScope scope;
        std::forward<Work>(work)();
    }
    return platform::allocation_guard::takeViolations();
}

}  // namespace zevro::testing_support
