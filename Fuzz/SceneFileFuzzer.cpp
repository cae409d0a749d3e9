// Any bytes as a scene file in the scene folder: the store lists and loads
// it or passes it over, and a scene it loads saves and loads back the same.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ZevroMonitorApp/Scenes/SceneStore.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fs::path folder = fs::temp_directory_path() / ("zevro-fuzz-scenes-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    const zevro::SceneStore store(folder);
    std::ofstream(folder / "input.json", std::ios::binary).write(reinterpret_cast<const char*>(data),
                                                                 static_cast<std::streamsize>(size));
    for (const std::string& name : store.list()) {
        zevro::Scene scene;
        try {
            scene = store.load(name);
        } catch (const std::exception&) {
            std::abort();  // listed scenes load
        }
        try {
            store.save(scene);
        } catch (const std::exception&) {
            continue;  // a name or value the writer refuses
        }
        if (!(store.load(name).routing == scene.routing)) std::abort();
    }
    return 0;
}
