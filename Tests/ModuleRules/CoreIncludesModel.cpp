// Must not build: the engine knows nothing of the application.
#include "ZevroMonitorApp/Model/RoutingConfig.h"
