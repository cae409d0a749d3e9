#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace zevro::testing_support {

/// Waits until `condition` holds, for at most `limit`; whether it came to
/// hold. For work another thread does on its own; nothing about its speed is
/// asserted, the limit only keeps a broken run from hanging.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace zevro::testing_support
