/*
 * Keeps the cue mixes' arming state. Each pass calls publish to replace the stored identities and
 * clear arming for changed mixes. arm records an operator's confirmation, and resume re-arms a mix
 * confirmed earlier; both require a bound transport. isArmed also needs a stored identity, so a
 * mix dropped by publish stops at once.
 */
#include "ZevroMonitorApp/Cue/CueRoutingRuntime.h"

#include <bit>
#include <cmath>

#include "ZevroMonitorApp/Model/RendererProfile.h"

namespace zevro {

bool CueRoutingRuntime::Transport::isBound() const {
    // Each check must pass: the engine is running, expected ids are present and non-zero, and the
    // actual ids match them.
    if (!running) return false;
    if (!expectedSourceID || *expectedSourceID == 0) return false;
    if (!expectedSinkID || *expectedSinkID == 0) return false;
    // These compare optionals, so an actual id that is absent fails against a present expected
    // one.
    if (actualSourceID != expectedSourceID) return false;
    if (actualSinkID != expectedSinkID) return false;
    if (!trueUID(sourceUID)) return false;
    if (!trueUID(sinkUID)) return false;
    if (inputChannels < 1 || outputChannels < 1) return false;
    return std::isfinite(sampleRate) && sampleRate > 0;
}

CueRoutingRuntime::Profile::Profile(const RendererProfile& profile)
    : name(profile.name), lfeMode(profile.lfeMode == LFEMode::split ? "split" : "direct") {
    // std::map keeps both label levels in ascending byte order.
    for (const auto& [input, row] : profile.overrides) {
        for (const auto& [output, gain] : row) {
            // Gains are stored as bit patterns so identities compare exactly. Every non-finite
            // gain maps to one pattern, so NaN equals NaN, while +0 and -0 differ.
            cells.push_back({input, output, std::isfinite(gain) ? std::bit_cast<std::uint32_t>(gain) : kNonFiniteBits});
        }
    }
}

bool CueRoutingRuntime::Identity::sameApartFromBusGeneration(const Identity& other) const {
    return generation == other.generation && captureUID == other.captureUID && transport == other.transport &&
           devices == other.devices && inputs == other.inputs && targets == other.targets;
}

// Only keys 1 to 4 are kept; any other key in `fresh` is dropped.
std::set<int> CueRoutingRuntime::publish(const std::map<int, Identity>& fresh) {
    std::set<int> changed;
    std::map<int, Identity> kept;
    for (int cue = kFirstCue; cue <= kLastCue; ++cue) {
        const auto old = identities.find(cue);
        const auto next = fresh.find(cue);
        const bool hadOld = old != identities.end();
        const bool hasNext = next != fresh.end();
        if (hasNext) kept.emplace(cue, next->second);
        if (!hadOld && !hasNext) continue;
        // An unchanged identity keeps both its arming and its permission.
        if (hadOld && hasNext && old->second == next->second) continue;
        changed.insert(cue);
        armed.erase(cue);
        // A change in the bus generation alone keeps permission so resume can re-arm. Example:
        // busGeneration 3 to 4 with all else equal disarms the mix but leaves it permitted.
        if (!(hadOld && hasNext && old->second.sameApartFromBusGeneration(next->second))) permitted.erase(cue);
    }
    identities = std::move(kept);
    return changed;
}

bool CueRoutingRuntime::hasBoundIdentity(int cue) const {
    const auto found = identities.find(cue);
    return found != identities.end() && found->second.transport.isBound();
}

bool CueRoutingRuntime::arm(int cue) {
    if (cue < kFirstCue || cue > kLastCue || !hasBoundIdentity(cue)) return false;
    permitted.insert(cue);
    armed.insert(cue);
    return true;
}

bool CueRoutingRuntime::resume(int cue) {
    // Resume never grants permission; only arm does.
    if (!permitted.count(cue) || !hasBoundIdentity(cue)) return false;
    armed.insert(cue);
    return true;
}

bool CueRoutingRuntime::isArmed(int cue) const { return armed.count(cue) && identities.count(cue); }

std::optional<std::string> CueRoutingRuntime::trueUID(const std::optional<std::string>& uid) {
    // The text is not trimmed, so " " passes here.
    if (!uid || uid->empty() || *uid == "?") return std::nullopt;
    return uid;
}

}  // namespace zevro
