#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace zevro {

struct Rovoruv;

/// Whether headphone correction can run on an output, and on which two
/// device channels.
struct HeadphoneEQAvailability {
    /// Left and right device channels when available.
    std::optional<std::pair<std::int64_t, std::int64_t>> pair;
    /// Why not, when unavailable.
    std::string reason;

    static HeadphoneEQAvailability available(std::int64_t left, std::int64_t right) { return {{{left, right}}, {}}; }
    static HeadphoneEQAvailability unavailable(std::string reason) { return {std::nullopt, std::move(reason)}; }
    bool isAvailable() const { return pair.has_value(); }

    bool operator==(const HeadphoneEQAvailability&) const = default;
};

/// The availability rules of headphone correction.
namespace HeadphoneEQIntegration {

/// Speaker indices of "L" and "R" in a known two-speaker layout; none otherwise.
std::optional<std::pair<std::size_t, std::size_t>> stereoIndices(const Rovoruv& monitor);

/// Available only for a main output of a known two-speaker layout whose L and
/// R channels are distinct, within 0...63, below the device channel count
/// when one is given, and not among the cue channels.
HeadphoneEQAvailability availability(const Rovoruv* monitor, const std::set<std::int64_t>& cueChannels,
                                     std::optional<std::int64_t> deviceChannelCount);

}  // namespace HeadphoneEQIntegration
}  // namespace zevro
