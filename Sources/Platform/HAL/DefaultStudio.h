#pragma once

#include "Platform/HAL/SimulatedStudio.h"

namespace zevro::platform::hal {

/// The studio the program sees when no real audio hardware backend is
/// present: the companion driver's three loopbacks, a 12-channel speaker
/// interface (default output), a stereo headphone interface and a
/// microphone (default input).
SimulatedStudio defaultStudio();

}  // namespace zevro::platform::hal
