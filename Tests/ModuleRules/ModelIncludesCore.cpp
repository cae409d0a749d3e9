// Must build: the model sees the engine and its own headers.
#include "ZevroCore/DSP/GainStage.h"
#include "ZevroMonitorApp/Model/RoutingConfig.h"
