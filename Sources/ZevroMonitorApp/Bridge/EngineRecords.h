#pragma once

// The plain records the engine reports through the bridge. Readers outside
// the bridge (diagnostics, windows) take them from here rather than from the
// controller, so the controller stays reachable only through the bridge.
#include "ZevroCore/Controller/MonitorControllerStats.h"
#include "ZevroCore/Controller/SatelliteStatus.h"
