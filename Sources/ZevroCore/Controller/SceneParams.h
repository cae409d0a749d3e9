#pragma once

#include <cstdint>
#include <vector>

namespace zevro {

/// The engine-level control state of the monitor controller in one value.
/// A snapshot carries 64 entries in each list; a record to apply may carry
/// any number (missing flags read as false, entries past 64 are ignored).
struct SceneParams {
    float volumeDB = 0.0f;
    bool muted = false;
    bool dimmed = false;
    bool monoEnabled = false;
    std::vector<bool> outputMutes;
    std::vector<bool> outputSolos;
    std::vector<bool> phaseInverts;
    std::vector<std::int64_t> route;
    bool talkbackEnabled = false;
    float talkbackLevelDB = -12.0f;
    bool operator==(const SceneParams&) const = default;
};

}  // namespace zevro
