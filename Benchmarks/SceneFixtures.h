/*
 * Builds the same large scene on every call: a fixed save time, eight stereo sources and seventeen
 * 12-channel 7.1.4 outputs, with only the name and volume taken from the caller. The scene
 * benchmarks use it to get matching scenes they can then change.
 */
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "ZevroMonitorApp/Scenes/Scene.h"

// A scene the size of a large studio: 17 outputs of 7.1.4 and 8 stereo sources.
inline zevro::Scene largeStudioScene(const std::string& name, float volumeDB) {
    using namespace std::chrono;
    zevro::Scene scene;
    scene.name = name;
    // A fixed save time keeps two calls from differing in anything but name and volume.
    scene.savedAt = sys_days(year(2026) / September / 3) + hours(12);
    for (int s = 0; s < 8; ++s) {
        const std::string id = "source-" + std::to_string(s);
        // Source s takes channels 2s and 2s+1, so the eight sources cover channels 0 to 15.
        scene.routing.inputBus.sources.emplace_back(id, "Source " + std::to_string(s), "2.0",
                                                    std::vector<std::int64_t>{2 * s, 2 * s + 1});
    }
    for (int o = 0; o < 17; ++o) {
        std::vector<std::int64_t> channels(12);
        // Channels wrap at 64: output 5 gets 60 to 63, then 0 to 7.
        for (int c = 0; c < 12; ++c) channels[static_cast<std::size_t>(c)] = (o * 12 + c) % 64;
        const std::string id = "output-" + std::to_string(o);
        scene.routing.outputBus.monitors.emplace_back(id, "Output " + std::to_string(o), "7.1.4", channels);
    }
    scene.routing.selectedSourceID = "source-0";
    scene.routing.selectedMonitorID = "output-0";
    scene.volumeDB = volumeDB;
    return scene;
}
