#pragma once

#include "ZevroCore/DSP/RoomEQBand.h"

namespace zevro {

/// One equaliser band of a speaker's calibration: the same fields and JSON
/// form as every other parametric band of the system.
using CalBandSetting = RoomEQBand;

}  // namespace zevro
