#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>

namespace zevro {

/// Bounds what the server sends to senders it does not know (full states and
/// query answers in bind-all mode), so a spoofed source address cannot turn
/// a 24-byte request into hundreds of messages aimed at a victim: one answer
/// per endpoint every 2 s, within a global byte budget per second.
class OSCReplyRateLimiter {
public:
    static constexpr double endpointInterval = 2.0;
    static constexpr std::size_t bytesPerSecond = 256 * 1024;
    static constexpr std::size_t maxEndpoints = 4096;

    /// Whether `bytes` may go to `endpoint` at `now`; counts them if so.
    bool allow(const std::string& endpoint, std::size_t bytes, double now);

private:
    std::unordered_map<std::string, double> lastAnswer_;
    double budget_ = static_cast<double>(bytesPerSecond);
    double budgetTime_ = 0;
    bool started_ = false;
};

}  // namespace zevro
