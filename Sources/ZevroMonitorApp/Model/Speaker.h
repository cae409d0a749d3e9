#pragma once

#include <string>

#include "ZevroMonitorApp/Model/SpeakerLayer.h"

namespace zevro {

/// One loudspeaker of a layout. Its channel is its index in the layout.
struct Speaker {
    std::string id;
    /// Shown, and used for matching speakers between layouts.
    std::string label;
    SpeakerLayer layer = SpeakerLayer::bed;
    /// Degrees seen from the listener: 0 ahead, negative left, ±180 behind.
    double azimuth = 0;

    bool operator==(const Speaker&) const = default;
};

}  // namespace zevro
