#pragma once

#include <malloc.h>

#include <cstddef>
#include <functional>
#include <optional>

namespace zevro::testing_support {

/// Bytes the heap holds after running `body` `times` times beyond what it
/// held after a first run; none under a sanitizer, whose allocator the
/// count does not see (its leak check covers the case there).
inline std::optional<long long> heapGrowthAcross(int times, const std::function<void()>& body) {
#ifdef ZEVRO_SANITIZED
    (void)times;
    (void)body;
    return std::nullopt;
#else
    body();  // first-use allocations (static tables, caches) are not growth
    const auto before = static_cast<long long>(::mallinfo2().uordblks);
    for (int i = 0; i < times; ++i) body();
    return static_cast<long long>(::mallinfo2().uordblks) - before;
#endif
}

/// Why a heap-growth check did not run, for the skip message.
inline constexpr const char* kHeapGrowthUnavailable = "the sanitizer's allocator hides the heap's size; its leak check covers this";

}  // namespace zevro::testing_support
