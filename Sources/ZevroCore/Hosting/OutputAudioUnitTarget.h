#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ZevroCore/Hosting/AudioUnitInsert.h"

namespace zevro {

/// The plug-in chain of one output: its device channels and inserts.
struct OutputAudioUnitTarget {
    std::string id;
    /// The processing owner (output and processing epoch); becomes the rack's state identity.
    std::string ownerIdentity;
    /// Zero-based device channels, 1 to 64, disjoint from every other target's.
    std::vector<std::int64_t> channels;
    std::vector<AudioUnitInsert> inserts;

    bool operator==(const OutputAudioUnitTarget&) const = default;
};

}  // namespace zevro
