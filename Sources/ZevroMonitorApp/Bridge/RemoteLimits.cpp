/*
 * Applies the remote level limits. Local and full-control requests pass through unchanged, while
 * lower-only requests are clamped to the lower of the current level and the fixed ceiling.
 */
#include "ZevroMonitorApp/Bridge/RemoteLimits.h"

#include <cmath>
#include <cstdio>

#include "ZevroCore/Devices/AggregateKit.h"

namespace zevro {

RemoteOrigin RemoteLimits::origin(bool remote, RemoteLevelPolicy policy) {
    if (!remote) return RemoteOrigin::native;
    return policy == RemoteLevelPolicy::lowerOnly ? RemoteOrigin::remoteLowerOnly : RemoteOrigin::remoteFullControl;
}

float RemoteLimits::ceiling(float currentDB) { return currentDB <= ceilingDB ? currentDB : ceilingDB; }

float RemoteLimits::level(RemoteLevelPolicy policy, float currentDB, float requestedDB) {
    return level(origin(true, policy), currentDB, requestedDB);
}

float RemoteLimits::level(RemoteOrigin origin, float currentDB, float requestedDB) {
    if (origin != RemoteOrigin::remoteLowerOnly) return requestedDB;
    const float limit = ceiling(currentDB);
    if (std::isnan(requestedDB)) return limit;
    // Example: current -10 and request -15 give a limit of -20, so the result is -20. Current -30
    // and request -25 give -30.
    return requestedDB < limit ? requestedDB : limit;
}

bool RemoteLimits::mayUncut(RemoteLevelPolicy policy, const std::optional<std::string>& outputDeviceName) {
    if (policy == RemoteLevelPolicy::fullControl) return true;
    // Lower-only access requires a named output that AggregateKit accepts; with no device name,
    // the answer is false.
    return outputDeviceName && AggregateKit::isWhitelistedSink(*outputDeviceName);
}

std::string RemoteLimits::referenceAboveCeilingMessage(std::int64_t index, float referenceDB) {
    char text[96];
    std::snprintf(text, sizeof text, "osc: REF %lld (%.1f dB) is above the remote ceiling",
                  static_cast<long long>(index + 1), static_cast<double>(referenceDB));
    return text;
}

}  // namespace zevro
