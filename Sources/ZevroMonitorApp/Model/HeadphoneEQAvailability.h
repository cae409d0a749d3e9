/*
 * Holds either a device channel pair or a reason why headphone correction cannot run. The two
 * factories keep these exclusive, so the pair's presence alone decides availability.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace zevro {

/// Whether headphone correction can run on an output, and on which pair of
/// zero-based device channels.
class HeadphoneEQAvailability {
public:
    static HeadphoneEQAvailability available(std::int64_t left, std::int64_t right) {
        return HeadphoneEQAvailability(std::pair{left, right}, {});
    }
    static HeadphoneEQAvailability unavailable(std::string reason) {
        return HeadphoneEQAvailability(std::nullopt, std::move(reason));
    }

    bool isAvailable() const { return pair_.has_value(); }
    const std::optional<std::pair<std::int64_t, std::int64_t>>& pair() const { return pair_; }
    // An available value reports no reason, even though reason_ then holds an empty string.
    std::optional<std::string> reason() const { return pair_ ? std::nullopt : std::optional<std::string>(reason_); }

    bool operator==(const HeadphoneEQAvailability&) const = default;

private:
    // The constructor is private, so values come only from available and unavailable.
    HeadphoneEQAvailability(std::optional<std::pair<std::int64_t, std::int64_t>> pair, std::string reason)
        : pair_(std::move(pair)), reason_(std::move(reason)) {}

    std::optional<std::pair<std::int64_t, std::int64_t>> pair_;
    std::string reason_;
};

}  // namespace zevro
