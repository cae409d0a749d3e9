#pragma once

#include <chrono>
#include <string>

#include "ZevroMonitorApp/Support/RoutingFixtures.h"
#include "ZevroMonitorApp/Scenes/Scene.h"

namespace zevro::testing_support {

/// A scene with two stereo sources and one stereo output, captured at a whole second.
inline Scene makeScene(std::string name, float volumeDB = -20.0f) {
    using namespace std::chrono;
    Scene scene;
    scene.name = std::move(name);
    scene.savedAt = sys_days(year(2026) / September / 3) + hours(12);
    scene.routing.inputBus.sources = {source("mic", "2.0", channels(0, 2)), source("daw", "2.0", channels(2, 2))};
    scene.routing.outputBus.monitors = {output("near", "2.0", channels(0, 2))};
    scene.routing.selectedSourceID = "daw";
    scene.routing.selectedMonitorID = "near";
    scene.volumeDB = volumeDB;
    return scene;
}

}  // namespace zevro::testing_support
