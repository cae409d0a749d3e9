/*
 * Combines a token bucket, holding at most one second's worth of bytes, with per-key times of the
 * last answer. `spend` only checks the shared budget, while `allow` also limits each key to one
 * answer per interval.
 */
#include "ZevroMonitorApp/Remote/OSCReplyRateLimiter.h"

#include <algorithm>

namespace zevro {

void OSCReplyRateLimiter::refill(double now) {
    if (!started_) {
        started_ = true;
        // The first call starts the clock, so the full initial budget is available at once.
        budgetTime_ = now;
    }
    // Example: with an empty budget and 0.5 s elapsed, the budget refills to 128 KiB. A clock
    // going backwards adds nothing.
    budget_ = std::min(static_cast<double>(bytesPerSecond),
                       budget_ + std::max(0.0, now - budgetTime_) * static_cast<double>(bytesPerSecond));
    budgetTime_ = now;
}

bool OSCReplyRateLimiter::spend(std::size_t bytes, double now) {
    refill(now);
    // No partial spend: an answer that does not fit is refused whole.
    if (static_cast<double>(bytes) > budget_) return false;
    budget_ -= static_cast<double>(bytes);
    return true;
}

bool OSCReplyRateLimiter::allow(const std::string& key, std::size_t bytes, double now) {
    refill(now);
    // Keep the table small under a flood of distinct sources.
    if (lastAnswer_.size() >= maxEndpoints) {
        // Only when the table is full are expired keys swept. If it is still full, every new
        // answer is refused.
        std::erase_if(lastAnswer_, [&](const auto& entry) { return now - entry.second >= endpointInterval; });
        if (lastAnswer_.size() >= maxEndpoints) return false;
    }
    if (const auto found = lastAnswer_.find(key); found != lastAnswer_.end() && now - found->second < endpointInterval) {
        return false;
    }
    if (!spend(bytes, now)) return false;
    // The time is recorded only once the bytes were actually taken.
    lastAnswer_[key] = now;
    return true;
}

}  // namespace zevro
