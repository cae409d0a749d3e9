/*
 * Keeps one talkback lease per owner in the deadlines map. request turns a momentary argument into
 * a hold or a release through the SetHeld callback, refresh moves a live deadline forward, and
 * prune and release end leases. The callback gets false only for an owner that really held a
 * lease, and callers supply the clock.
 */
#include "ZevroMonitorApp/Remote/OSCTalkbackPeerLeases.h"

#include <cmath>

namespace zevro {

std::optional<bool> OSCTalkbackPeerLeases::momentary(const std::vector<OSCArg>& args) {
    if (args.size() != 1) return std::nullopt;
    if (const auto* i = args[0].asInt32()) {
        if (*i == 1) return true;
        if (*i == 0) return false;
    } else if (const auto* f = args[0].asFloat32()) {
        if (*f == 1.0f) return true;
        if (*f == 0.0f) return false;
    }
    return std::nullopt;
}

bool OSCTalkbackPeerLeases::isValidOwner(const std::string& owner) {
    // The owner must be the "osc-udp:" prefix followed by at least one character, and at most 128
    // characters in all.
    return owner.rfind("osc-udp:", 0) == 0 && owner.size() > 8 && owner.size() <= 128;
}

bool OSCTalkbackPeerLeases::isValidNow(double now) {
    // Rejects NaN, infinite and negative times, and times so large that adding the lease length no
    // longer moves them forward.
    return std::isfinite(now) && now >= 0.0 && std::isfinite(now + leaseSeconds) && now + leaseSeconds > now;
}

void OSCTalkbackPeerLeases::request(const std::vector<OSCArg>& args, const std::string& owner, double now,
                                    const SetHeld& setHeld) {
    const auto hold = momentary(args);
    if (!hold || !isValidOwner(owner) || !isValidNow(now)) return;
    const bool holding = deadlines.count(owner) != 0;
    if (!*hold) {
        release(owner, setHeld);
        return;
    }
    // A new owner is ignored once capacity is reached; an owner that already holds a lease can
    // always renew it.
    if (!holding && deadlines.size() >= capacity) return;
    if (setHeld(true, owner)) {
        deadlines[owner] = now + leaseSeconds;
    } else if (holding) {
        release(owner, setHeld);
    }
}

void OSCTalkbackPeerLeases::refresh(const std::string& owner, double now) {
    if (!isValidOwner(owner) || !isValidNow(now)) return;
    const auto lease = deadlines.find(owner);
    if (lease != deadlines.end() && lease->second > now) lease->second = now + leaseSeconds;
}

void OSCTalkbackPeerLeases::prune(double now, const SetHeld& apply) {
    if (!std::isfinite(now) || now < 0.0) return;
    std::vector<std::string> lapsed;
    for (const auto& [owner, deadline] : deadlines) {
        if (deadline <= now) lapsed.push_back(owner);
    }
    for (const auto& owner : lapsed) release(owner, apply);
}

void OSCTalkbackPeerLeases::release(const std::string& owner, const SetHeld& apply) {
    if (deadlines.erase(owner) != 0) apply(false, owner);
}

}  // namespace zevro
