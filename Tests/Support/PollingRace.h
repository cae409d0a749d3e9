#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace zevro::testing_support {

/// Runs `pass(i)` on the calling thread, standing in for the render thread,
/// while another thread calls `poll()` in a tight loop. Keeps passing until
/// `passes` passes ran and at least `minimumPolls` polls overlapped them (or
/// a generous cap is reached); returns the overlapping polls.
template <typename Poll, typename Pass>
std::uint64_t passesWhilePolling(long passes, std::uint64_t minimumPolls, Poll poll, Pass pass) {
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> polls{0};
    std::thread poller([&] {
        while (!stop.load(std::memory_order_acquire)) {
            poll();
            polls.fetch_add(1, std::memory_order_relaxed);
        }
    });
    while (polls.load() == 0) std::this_thread::yield();
    const std::uint64_t before = polls.load();
    for (long i = 0; i < passes * 100 && (i < passes || polls.load() - before < minimumPolls); ++i) pass(i);
    const std::uint64_t overlapping = polls.load() - before;
    stop.store(true, std::memory_order_release);
    poller.join();
    return overlapping;
}

}  // namespace zevro::testing_support
