#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zevro {

/// How far a remote controller may change levels.
enum class RemoteLevelPolicy {
    /// Anything the local controls may do.
    fullControl,
    /// Only lower, never above the remote ceiling, and CUT released only on a
    /// silent loopback output.
    lowerOnly,
};

/// Who asks for a level or a resume.
enum class RemoteOrigin { native, remoteFullControl, remoteLowerOnly };

/// The one place every remote path (OSC, later the web desk) takes its level
/// limits from, so no path can slip past the ceiling.
struct RemoteLimits {
    static constexpr float ceilingDB = -20.0f;

    /// The origin of a request: local, or remote under `policy`.
    static RemoteOrigin origin(bool remote, RemoteLevelPolicy policy);

    /// The highest level a lower-only remote may reach from `currentDB`:
    /// the current level when it is at or below the ceiling, else the ceiling.
    static float ceiling(float currentDB);

    /// The level a remote request for `requestedDB` may set from `currentDB`.
    /// Full control passes the request through; lower-only never raises the
    /// level and never goes above the ceiling (a not-a-number current level
    /// leaves only the ceiling, a not-a-number request keeps the ceiling).
    static float level(RemoteLevelPolicy policy, float currentDB, float requestedDB);
    static float level(RemoteOrigin origin, float currentDB, float requestedDB);

    /// Whether a remote may release CUT while the main output plays on
    /// `outputDeviceName` (none: no output device).
    static bool mayUncut(RemoteLevelPolicy policy, const std::optional<std::string>& outputDeviceName);

    /// "osc: REF 2 (-24.0 dB) is above the remote ceiling" for the zero-based index 1.
    static std::string referenceAboveCeilingMessage(std::int64_t index, float referenceDB);
};

}  // namespace zevro
