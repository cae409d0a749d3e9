#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ZevroMonitorApp/Remote/OSC.h"

namespace zevro {

/// Talkback held by remote peers: each holding owner keeps a 15 s lease that
/// its packets renew, so a peer that vanishes releases talkback by itself.
/// Main thread only.
struct OSCTalkbackPeerLeases {
    static constexpr double leaseSeconds = 15.0;
    static constexpr std::size_t capacity = 64;

    /// Holds or releases talkback for an owner; returns whether it was accepted.
    using SetHeld = std::function<bool(bool held, const std::string& owner)>;

    std::map<std::string, double> deadlines;

    /// Exactly one argument: int32 1 / float32 1.0 hold, 0 / ±0.0 release.
    static std::optional<bool> momentary(const std::vector<OSCArg>& args);
    static bool isValidOwner(const std::string& owner);
    static bool isValidNow(double now);

    /// A momentary request of `owner`'s packet at `now`.
    void request(const std::vector<OSCArg>& args, const std::string& owner, double now, const SetHeld& setHeld);
    /// Renews a running lease; never creates or revives one.
    void refresh(const std::string& owner, double now);
    /// Ends every lease due at or before `now`.
    void prune(double now, const SetHeld& apply);
    void release(const std::string& owner, const SetHeld& apply);
};

}  // namespace zevro
