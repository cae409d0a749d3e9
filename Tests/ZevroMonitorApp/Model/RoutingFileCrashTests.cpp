/*
 * Checks that RoutingModel::saveConfig leaves no partly written routing file when the writing
 * process is killed during a save. killDuringSaveRounds gets a writer that alternates two
 * configurations of different size by the parity of its argument. It also gets a check that
 * requires a non-empty file that loads as one of the two, and the count of passed checks must
 * reach 40.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>

#include "Support/KillDuringSave.h"
#include "ZevroMonitorApp/Model/RoutingModel.h"

using namespace zevro;
using zevro::testing_support::killDuringSaveRounds;
namespace fs = std::filesystem;

namespace {

// Adds the given number of 17-channel sources, plus as many outputs with empty maps, to the
// default configuration, so the two sizes give files of clearly different length.
RoutingConfig largeConfig(int sources, float trim) {
    RoutingConfig config = RoutingModel::makeDefaultConfig({{1, "IN", "Interface", 64, 64}}, std::nullopt);
    for (int i = 0; i < sources; ++i) {
        Source s("extra_" + std::to_string(i), "Extra", "9.2.6", std::vector<std::int64_t>(17, i % 64));
        s.trimDB = trim;
        config.inputBus.sources.push_back(s);
        config.outputBus.monitors.push_back(Rovoruv("out_" + std::to_string(i), "Out", "9.1.6", {}));
    }
    return config;
}

// A writer killed at arbitrary moments while saving over and over must leave
// either no file (before its first save) or one complete configuration.
TEST(RoutingFileCrashSafety, KilledWriterNeverLeavesATornFile) {
    ZEVRO_SKIP_IF_FORK_UNSUPPORTED();
    std::string pattern = (fs::temp_directory_path() / "zevro-crash-XXXXXX").string();
    // mkdtemp replaces the Xs in place, which is why the pattern is held as a mutable string.
    const fs::path folder = ::mkdtemp(pattern.data());
    const fs::path file = folder / "routing.json";
    const RoutingConfig small = largeConfig(2, -1.5f);
    const RoutingConfig large = largeConfig(12, -23.1f);

    int intact = 0;
    killDuringSaveRounds(
        40, 20261216, [&](unsigned n) { RoutingModel::saveConfig(n % 2 ? large : small, file); },
        [&](int round) {
            ASSERT_GT(fs::file_size(file), 0u) << "round " << round;
            RoutingConfig read;
            ASSERT_NO_THROW(read = RoutingModel::loadConfig(file)) << "round " << round;
            EXPECT_TRUE(read == small || read == large) << "round " << round;
            ++intact;
        });
    EXPECT_EQ(intact, 40);
    fs::remove_all(folder);
}

}  // namespace
