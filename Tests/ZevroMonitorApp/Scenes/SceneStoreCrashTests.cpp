#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Support/KillDuringSave.h"
#include "ZevroMonitorApp/Support/SceneFixtures.h"
#include "Support/TemporaryFolder.h"
#include "ZevroMonitorApp/Scenes/SceneStore.h"

using namespace zevro;
namespace fs = std::filesystem;

namespace {

Scene largeScene(const std::string& name, float trim) {
    Scene scene = testing_support::makeScene(name, trim);
    for (int i = 0; i < 12; ++i) {
        Source extra("extra_" + std::to_string(i), "Extra", "9.2.6", std::vector<std::int64_t>(17, i));
        extra.trimDB = trim;
        scene.routing.inputBus.sources.push_back(extra);
    }
    return scene;
}

// A writer killed at any moment while it saves the same scene over and over
// (first as a new scene, then replacing it) never leaves it torn or missing,
// and leaves no second file of the name.
TEST(SceneStoreCrashSafety, KilledWriterNeverLeavesATornOrMissingScene) {
    ZEVRO_SKIP_IF_FORK_UNSUPPORTED();
    testing_support::TemporaryFolder root("zevro-scene-crash");
    const fs::path folder = root.path() / "scenes";
    const Scene small = testing_support::makeScene("Night", -1.5f);
    const Scene large = largeScene("Night", -23.1f);

    int intact = 0;
    testing_support::killDuringSaveRounds(
        40, 20261217,
        [&](unsigned n) {
            if (n == 0) fs::remove_all(folder);  // every round starts with a new scene
            SceneStore(folder).save(n % 2 ? large : small);
        },
        [&](int round) {
            testing_support::plantAbandonedTemporary(folder / "scene");
            const SceneStore store(folder);
            ASSERT_EQ(store.list(), std::vector<std::string>{"Night"}) << "round " << round;
            Scene read;
            ASSERT_NO_THROW(read = store.load("Night")) << "round " << round;
            EXPECT_TRUE(read == small || read == large) << "round " << round;
            int sceneFiles = 0;
            for (const auto& entry : fs::directory_iterator(folder)) sceneFiles += entry.path().extension() == ".json";
            EXPECT_EQ(sceneFiles, 1) << "round " << round;
            // Listing is the store's load: what the killed save left is gone.
            EXPECT_EQ(testing_support::leftoverTemporaries(folder), std::vector<std::string>{}) << "round " << round;
            ++intact;
        });
    EXPECT_EQ(intact, 40);
}

// A rename killed at any moment leaves the scene under exactly one of its
// two names, whole, and nothing of the interrupted write once listed.
TEST(SceneStoreCrashSafety, KilledRenameLeavesTheSceneUnderOneName) {
    ZEVRO_SKIP_IF_FORK_UNSUPPORTED();
    testing_support::TemporaryFolder root("zevro-scene-rename-crash");
    const fs::path folder = root.path() / "scenes";
    const Scene scene = largeScene("Alpha", -4.5f);
    SceneStore(folder).save(scene);

    int intact = 0;
    testing_support::killDuringSaveRounds(
        200, 20261218,
        [&](unsigned) {
            const SceneStore store(folder);
            const std::string name = store.list().at(0);
            store.rename(name, name == "Alpha" ? "Beta" : "Alpha");
        },
        [&](int round) {
            const SceneStore store(folder);
            const std::vector<std::string> names = store.list();
            ASSERT_EQ(names.size(), 1u) << "round " << round << ": " << names.front() << " and " << names.back();
            Scene read = store.load(names.front());
            EXPECT_EQ(read.name, names.front());
            read.name = scene.name;
            read.savedAt = scene.savedAt;
            EXPECT_EQ(read, scene) << "round " << round;
            EXPECT_EQ(testing_support::leftoverTemporaries(folder), std::vector<std::string>{}) << "round " << round;
            ++intact;
        });
    EXPECT_EQ(intact, 200);
}

}  // namespace
