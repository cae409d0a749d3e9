#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zevro {

/// One equaliser band of a speaker correction.
struct CalBand {
    int type = 0;  // 0 peaking, 1 low shelf, 2 high shelf
    float frequencyHz = 1000.0f;
    float gainDB = 0.0f;
    float q = 0.7071f;

    bool operator==(const CalBand&) const = default;
};

/// The correction of one output channel.
struct CalChannel {
    int outCh = 0;
    float delayMs = 0.0f;
    float gainDB = 0.0f;
    bool polarityInvert = false;
    std::vector<CalBand> bands;
    /// Owner of the channel's processing; a change of owner restarts its history.
    std::optional<std::string> stateIdentity;

    bool operator==(const CalChannel&) const = default;
};

/// Everything the calibration stage applies to one output.
struct CalConfig {
    bool enabled = false;
    std::vector<CalChannel> channels;

    bool operator==(const CalConfig&) const = default;
};

}  // namespace zevro
