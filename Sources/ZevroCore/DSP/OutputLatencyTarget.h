#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zevro {

/// One output branch whose latency output latency alignment compensates.
struct OutputLatencyTarget {
    /// Which plug-in latency table refreshes the branch.
    enum class Domain : int { dry = 0, main = 1, cue = 2 };

    std::string id;
    std::string ownerIdentity;
    std::vector<std::int64_t> channels;
    double latencySeconds = 0.0;  // total, intrinsic part included
    double intrinsicLatencySeconds = 0.0;
    std::optional<double> intrinsicSampleRate;
    Domain domain = Domain::dry;
    std::optional<std::string> audioUnitTargetID;

    /// `processingLatencySeconds` is the latency without the intrinsic part;
    /// the stored total adds the intrinsic latency.
    static OutputLatencyTarget make(std::string id, std::string ownerIdentity, std::vector<std::int64_t> channels,
                                    double processingLatencySeconds, Domain domain,
                                    std::optional<std::string> audioUnitTargetID,
                                    double intrinsicLatencySeconds = 0.0,
                                    std::optional<double> intrinsicSampleRate = std::nullopt);

    /// Field-wise; two NaN latencies or rates count as equal, so a target
    /// carrying NaN compares equal to itself.
    bool operator==(const OutputLatencyTarget& other) const noexcept;

    /// The list with `latencySeconds` recomputed from the plug-in latencies
    /// (seconds by rack id) of the main and cue racks.
    static std::vector<OutputLatencyTarget> refreshed(const std::vector<OutputLatencyTarget>& targets,
                                                      const std::map<std::string, double>& main,
                                                      const std::map<std::string, double>& cue);
};

}  // namespace zevro
