#pragma once

namespace zevro::platform {

/// A point on a node's or a player's timeline, in frames at `sampleRate`.
struct AudioTime {
    double sampleTime = 0;
    bool sampleTimeValid = false;
    double sampleRate = 0;
    bool operator==(const AudioTime&) const = default;
};

}  // namespace zevro::platform
