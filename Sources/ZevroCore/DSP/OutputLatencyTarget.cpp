/*
 * Describes one output branch's latency and keeps its total in step with the plug-in racks. make
 * stores the total as processing plus intrinsic latency. Equality treats two NaNs as the same
 * value, so a target compares equal to itself. refreshed recomputes the totals from the main and
 * cue latency tables, keyed by rack id.
 */
#include "ZevroCore/DSP/OutputLatencyTarget.h"

#include <cmath>
#include <utility>

namespace zevro {

namespace {

// Plain == would make NaN unequal to itself, and then a target carrying NaN would never match its
// own copy.
bool sameValue(double a, double b) noexcept { return a == b || (std::isnan(a) && std::isnan(b)); }

}  // namespace

OutputLatencyTarget OutputLatencyTarget::make(std::string id, std::string ownerIdentity,
                                              std::vector<std::int64_t> channels, double processingLatencySeconds,
                                              Domain domain, std::optional<std::string> audioUnitTargetID,
                                              double intrinsicLatencySeconds,
                                              std::optional<double> intrinsicSampleRate) {
    OutputLatencyTarget t;
    t.id = std::move(id);
    t.ownerIdentity = std::move(ownerIdentity);
    t.channels = std::move(channels);
    // A processing latency of 0.004 s with an intrinsic 0.001 s is stored as 0.005 s.
    t.latencySeconds = processingLatencySeconds + intrinsicLatencySeconds;
    t.intrinsicLatencySeconds = intrinsicLatencySeconds;
    t.intrinsicSampleRate = intrinsicSampleRate;
    t.domain = domain;
    t.audioUnitTargetID = std::move(audioUnitTargetID);
    return t;
}

bool OutputLatencyTarget::operator==(const OutputLatencyTarget& other) const noexcept {
    const bool ratesEqual = intrinsicSampleRate.has_value() == other.intrinsicSampleRate.has_value() &&
                            (!intrinsicSampleRate || sameValue(*intrinsicSampleRate, *other.intrinsicSampleRate));
    return id == other.id && ownerIdentity == other.ownerIdentity && channels == other.channels &&
           sameValue(latencySeconds, other.latencySeconds) &&
           sameValue(intrinsicLatencySeconds, other.intrinsicLatencySeconds) && ratesEqual &&
           domain == other.domain && audioUnitTargetID == other.audioUnitTargetID;
}

std::vector<OutputLatencyTarget> OutputLatencyTarget::refreshed(const std::vector<OutputLatencyTarget>& targets,
                                                                const std::map<std::string, double>& main,
                                                                const std::map<std::string, double>& cue) {
    std::vector<OutputLatencyTarget> out = targets;
    for (OutputLatencyTarget& t : out) {
        // Targets without a rack id keep the latency they already have.
        if (!t.audioUnitTargetID) continue;
        if (t.domain == Domain::dry) {
            // Dry branches pass through no plug-ins, so only the intrinsic part remains.
            t.latencySeconds = t.intrinsicLatencySeconds;
            continue;
        }
        const auto& table = t.domain == Domain::main ? main : cue;
        const auto found = table.find(*t.audioUnitTargetID);
        // A rack id missing from its table counts as zero plug-in latency; a main-rack entry of
        // 0.005 s with an intrinsic 0.001 s gives 0.006 s.
        t.latencySeconds = (found == table.end() ? 0.0 : found->second) + t.intrinsicLatencySeconds;
    }
    return out;
}

}  // namespace zevro
