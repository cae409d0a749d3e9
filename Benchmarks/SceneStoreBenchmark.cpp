#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "SceneFixtures.h"
#include "ZevroMonitorApp/Scenes/SceneStore.h"

namespace {

namespace fs = std::filesystem;
constexpr int kScenes = 200;

// A folder of 200 saved scenes, made once and removed at exit.
class SceneFolder {
public:
    SceneFolder() {
        std::string pattern = (fs::temp_directory_path() / "zevro-scene-bench-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
        const zevro::SceneStore store(path_);
        for (int i = 0; i < kScenes; ++i) store.save(largeStudioScene("Scene " + std::to_string(i), -20.0f + 0.1f * i));
    }
    ~SceneFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

const SceneFolder& folder() {
    static const SceneFolder instance;
    return instance;
}

// Every listing decodes all scene files afresh.
void BM_SceneStoreList(benchmark::State& state) {
    const zevro::SceneStore store(folder().path());
    for (auto _ : state) benchmark::DoNotOptimize(store.list());
    state.counters["scenes"] = kScenes;
}
BENCHMARK(BM_SceneStoreList)->Unit(benchmark::kMillisecond);

// A load looks the name up among all files, then decodes the preferred one.
void BM_SceneStoreLoad(benchmark::State& state) {
    const zevro::SceneStore store(folder().path());
    for (auto _ : state) benchmark::DoNotOptimize(store.load("Scene 137"));
    state.counters["scenes"] = kScenes;
}
BENCHMARK(BM_SceneStoreLoad)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
