#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>

namespace zevro {

/// Bounds what the server sends in bind-all mode, so a spoofed source address
/// cannot turn a small request into a stream aimed at a victim. Answers to
/// senders it does not know (pongs, full states, query answers): one per key
/// (the sender's address) every 2 s. Everything sent to other hosts, answers,
/// meters and diffs alike, shares one byte budget per second.
class OSCReplyRateLimiter {
public:
    static constexpr double endpointInterval = 2.0;
    static constexpr std::size_t bytesPerSecond = 256 * 1024;
    static constexpr std::size_t maxEndpoints = 4096;

    /// Whether an answer of `bytes` may go to `key` at `now`; counts it if so.
    bool allow(const std::string& key, std::size_t bytes, double now);
    /// Whether `bytes` fit the shared budget at `now`; takes them if so.
    bool spend(std::size_t bytes, double now);

private:
    void refill(double now);

    std::unordered_map<std::string, double> lastAnswer_;
    double budget_ = static_cast<double>(bytesPerSecond);
    double budgetTime_ = 0;
    bool started_ = false;
};

}  // namespace zevro
