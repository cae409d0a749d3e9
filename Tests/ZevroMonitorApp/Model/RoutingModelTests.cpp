/*
 * Tests RoutingModel's default configuration, device choice, storage location, legacy folder
 * migration, saving and startup loading, all inside temporary folders. The default tests map an
 * input or output channel width to the sources or monitors it yields, and check which device a
 * list of AudioDeviceInfo leads to. The migration and startup tests build a legacy folder or a
 * damaged routing file, call migrateConfigDirectoryIfNeeded or loadStartupConfig, then check both
 * the result flags and what is left on disk. Cases that need file size limits, permissions or
 * descriptor exhaustion run in a child process, so the parent is unaffected.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/JsonAccess.h"
#include "Platform/Foundation/SystemLog.h"
#include "Platform/Paths/Paths.h"
#include "Support/ChildProcess.h"
#include "Support/FileText.h"
#include "Support/TemporaryFolder.h"
#include "ZevroMonitorApp/Model/ConfigDirectoryOverride.h"
#include "ZevroMonitorApp/Model/RoutingConfigFile.h"
#include "ZevroMonitorApp/Model/RoutingModel.h"

using namespace zevro;
namespace fs = std::filesystem;

namespace {

/// A fresh folder per test.
struct TemporaryFolder : testing_support::TemporaryFolder {
    TemporaryFolder() : testing_support::TemporaryFolder("zevro-routing") {}
};

using testing_support::readFileText;
using testing_support::writeFileText;

using Ids = std::vector<std::string>;
using Channels = std::vector<std::int64_t>;

// Returns count consecutive channel numbers starting at first; range(16, 12) gives 16 to 27.
Channels range(std::int64_t first, std::int64_t count) {
    Channels c;
    for (std::int64_t i = 0; i < count; ++i) c.push_back(first + i);
    return c;
}

TEST(RoutingModel, DefaultSourcesPerInputWidth) {
    struct Expected {
        const char* id;
        const char* name;
        const char* layout;
        Channels channels;
    };
    const Expected a{"source_a", "Source A", "7.1.4", range(0, 12)};
    const Expected bLow{"source_b", "Source B", "2.0", {0, 1}};
    const Expected bHigh{"source_b", "Source B", "2.0", {12, 13}};
    const Expected c{"source_c", "Source C", "7.1.4", range(16, 12)};
    // Widths below 2 give no source. From 2, source_b uses channels 0 and 1; from 12, source_a
    // takes 0 to 11 as well; from 14, source_b moves to 12 and 13 past it; from 28, source_c adds
    // 16 to 27, since 16 + 12 = 28.
    const std::pair<int, std::vector<Expected>> cases[] = {
        {-3, {}}, {1, {}}, {2, {bLow}}, {11, {bLow}}, {12, {a, bLow}}, {13, {a, bLow}},
        {14, {a, bHigh}}, {27, {a, bHigh}}, {28, {a, bHigh, c}}, {64, {a, bHigh, c}},
    };
    for (const auto& [width, expected] : cases) {
        SCOPED_TRACE(width);
        const auto sources = RoutingModel::defaultSources(width);
        ASSERT_EQ(sources.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            Source want(expected[i].id, expected[i].name, expected[i].layout, expected[i].channels);
            EXPECT_EQ(sources[i], want);
            // The trim count follows the layout: 2 for 2.0 and 12 for 7.1.4.
            EXPECT_EQ(sources[i].channelTrimDB.size(), std::string(expected[i].layout) == "2.0" ? 2u : 12u);
            EXPECT_FALSE(sources[i].device.has_value());
        }
    }
}

TEST(RoutingModel, DefaultOutputsPerOutputWidth) {
    // Below 2 output channels there is nothing; 2 to 11 give only monitor_b; 12 and 13 give only
    // monitor_a; from 14 both, with monitor_b on channels 12 and 13.
    const std::pair<int, std::vector<std::pair<const char*, Channels>>> cases[] = {
        {0, {}},
        {1, {}},
        {2, {{"monitor_b", {0, 1}}}},
        {11, {{"monitor_b", {0, 1}}}},
        {12, {{"monitor_a", range(0, 12)}}},
        {13, {{"monitor_a", range(0, 12)}}},
        {14, {{"monitor_a", range(0, 12)}, {"monitor_b", {12, 13}}}},
        {64, {{"monitor_a", range(0, 12)}, {"monitor_b", {12, 13}}}},
    };
    for (const auto& [width, expected] : cases) {
        SCOPED_TRACE(width);
        const auto monitors = RoutingModel::defaultMonitors(width);
        // The overload taking a device gives the same monitors as the width alone, here for a
        // device with 2 outputs.
        EXPECT_EQ(RoutingModel::defaultMonitors(AudioDeviceInfo{1, "u", "n", 0, 2}, width), monitors);
        ASSERT_EQ(monitors.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const bool a = std::string(expected[i].first) == "monitor_a";
            const Rovoruv want(expected[i].first, a ? "Rovoruv A" : "Rovoruv B", a ? "7.1.4" : "2.0", expected[i].second);
            EXPECT_EQ(monitors[i], want);
            // New monitors start with the bass management default for their layout, unlike
            // decoding a file without the key, which uses legacyForLayout.
            EXPECT_EQ(monitors[i].bassManagement, MonitorBassManagement::defaultForLayout(want.layoutName));
        }
    }
}

// The UID is built from the id, so device(3, ...) has UID-3.
AudioDeviceInfo device(std::uint32_t id, const char* name, int in, int out) {
    return {id, std::string("UID-") + std::to_string(id), name, in, out};
}

TEST(RoutingModel, DefaultConfigurationChoosesDevices) {
    struct Case {
        const char* what;
        std::vector<AudioDeviceInfo> devices;
        std::optional<std::uint32_t> systemDefault;
        std::optional<std::uint32_t> capture;
        std::optional<std::uint32_t> output;
        Ids sources;
        Ids monitors;
        std::string selectedSource;
        std::optional<std::string> selectedMonitor;
    };
    const auto iface = device(1, "Studio Interface", 18, 20);
    const auto bh16 = device(2, "BlackHole 16ch", 16, 16);
    const auto bh64 = device(3, "BlackHole 64ch", 64, 64);
    const auto mtrx = device(4, "MTRX Studio", 64, 64);
    const auto mono = device(5, "Mono Speaker", 0, 1);
    const auto mic = device(6, "Mic Pair", 2, 0);
    const auto caster = device(7, "StreamCast Out", 0, 2);
    const auto broadcast = device(8, "Broadcast Desk", 0, 14);
    const auto fento = device(9, "FENTO 32", 32, 32);
    const auto second = device(10, "Second Interface", 12, 12);
    // Each case lists the devices and the system default output id, then the expected capture id,
    // output id, source ids, monitor ids and both selections.
    const Case cases[] = {
        {"BlackHole beats the first interface", {iface, bh16}, std::nullopt, 2, 1, {"source_a", "source_b"},
         {"monitor_a", "monitor_b"}, "source_a", "monitor_a"},
        {"BlackHole 64ch beats any BlackHole", {bh16, iface, bh64}, std::nullopt, 3, 1,
         {"source_a", "source_b", "source_c"}, {"monitor_a", "monitor_b"}, "source_a", "monitor_a"},
        {"companion prefix after BlackHole", {iface, fento}, std::nullopt, 9, 1, {"source_a", "source_b", "source_c"},
         {"monitor_a", "monitor_b"}, "source_a", "monitor_a"},
        {"only interfaces: first with inputs", {mono, second, iface}, std::nullopt, 10, 10, {"source_a", "source_b"},
         {"monitor_a"}, "source_a", "monitor_a"},
        {"MTRX beats the system default", {iface, mtrx}, 1, 1, 4, {"source_a", "source_b"},
         {"monitor_a", "monitor_b"}, "source_a", "monitor_a"},
        {"system default among candidates", {iface, second}, 10, 1, 10, {"source_a", "source_b"}, {"monitor_a"},
         "source_a", "monitor_a"},
        {"virtual system default skipped", {caster, broadcast}, 7, std::nullopt, 8,
         {"source_a", "source_b", "source_c"}, {"monitor_a", "monitor_b"}, "source_a", "monitor_a"},
        {"inputs only: capture but no output", {mic, mono}, std::nullopt, 6, std::nullopt, {"source_b"},
         {"monitor_a", "monitor_b"}, "source_b", std::nullopt},
        {"no devices", {}, std::nullopt, std::nullopt, std::nullopt, {"source_a", "source_b", "source_c"},
         {"monitor_a", "monitor_b"}, "source_a", std::nullopt},
        {"one input channel", {device(11, "Line In", 1, 0)}, std::nullopt, std::nullopt, std::nullopt,
         {"source_a", "source_b", "source_c"}, {"monitor_a", "monitor_b"}, "source_a", std::nullopt},
    };
    // Traced: in the first case the 16-input virtual device is captured, its width of 16 gives
    // source_a and source_b, and the 20-output interface gives both monitors. Where no capture
    // device is chosen, three sources appear. Where no output device is chosen, both monitors
    // still appear but selectedMonitorID stays empty. When only source_b exists, it is the one
    // selected.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RoutingConfig config = RoutingModel::makeDefaultConfig(c.devices, c.systemDefault);
        // Device ids are compared, or nullopt when no device was chosen.
        EXPECT_EQ(config.inputBus.device ? std::optional(config.inputBus.device->id) : std::nullopt, c.capture);
        EXPECT_EQ(config.outputBus.device ? std::optional(config.outputBus.device->id) : std::nullopt, c.output);
        Ids sources, monitors;
        for (const Source& s : config.inputBus.sources) sources.push_back(s.id);
        for (const Rovoruv& m : config.outputBus.monitors) monitors.push_back(m.id);
        EXPECT_EQ(sources, c.sources);
        EXPECT_EQ(monitors, c.monitors);
        EXPECT_EQ(config.selectedSourceID, c.selectedSource);
        EXPECT_EQ(config.selectedMonitorID, c.selectedMonitor);
        // In every case the default has no multi-output spec and all cue buses at 0 dB.
        EXPECT_FALSE(config.outputBus.multiOutput.has_value());
        for (const CueBusConfig& bus : config.outputBus.cueBuses) EXPECT_EQ(bus.levelDB, 0.0f);
    }
    // A device with one input channel gives no sources and still selects "source_a".
    EXPECT_TRUE(RoutingModel::defaultSources(1).empty());
}

TEST(RoutingModel, VirtualSinkWords) {
    // Matching is case-sensitive, since a listed name spelled in lowercase gives false. The
    // companion prefix alone, or followed by a hyphenated suffix, gives false, while a space and a
    // channel count after it give true.
    const std::pair<const char*, bool> cases[] = {
        {"BlackHole 2ch", true},      {"FENTO 16", true},           {"FENTO", false},
        {"FENTO-MultiOut-1", false},  {"ZoomAudioDevice", true},    {"Zoom H6", false},
        {"Loopback Audio", true},     {"Soundflower (2ch)", true},  {"VB-Cable", true},
        {"Existential Audio", true},  {"Caster Bus", true},         {"AirCast Speaker", true},
        {"Broadcast Cast", false},    {"Podcast Cast Mixer", false}, {"broadcast desk", false},
        {"My broadcast", false},      {"Studio Interface", false},  {"blackhole 2ch", false},
        {"Cast", true},               {"PodcastPro", false},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(RoutingModel::isVirtualSink(name), expected) << name;
}

TEST(RoutingModel, PreferredOutputDevice) {
    const auto iface = device(1, "Studio Interface", 2, 2);
    const auto mtrx = device(2, "MTRX", 0, 64);
    const auto cast = device(3, "Desk Cast", 0, 2);
    const auto mono = device(4, "Mono", 0, 1);
    const auto inputsOnly = device(5, "Inputs", 8, 0);
    const auto castBroadcast = device(6, "Cast Broadcast", 0, 2);
    struct Case {
        std::vector<AudioDeviceInfo> devices;
        std::optional<std::uint32_t> systemDefault;
        std::optional<std::uint32_t> expected;
    };
    // Traced: the 64-output device wins over system default 1, and a virtual system default (3) is
    // passed over for the interface. Devices with fewer than two outputs give nothing, and an
    // unknown default of 99 falls back to the only device. A default of 6 that is not virtual is
    // taken, and with no default the one-output device is passed over for the interface.
    const Case cases[] = {
        {{iface, mtrx}, 1, 2},      {{cast, iface}, 3, 1},     {{mono, inputsOnly}, 4, std::nullopt},
        {{castBroadcast}, 99, 6},   {{iface, castBroadcast}, 6, 6}, {{}, std::nullopt, std::nullopt},
        {{mono, iface}, std::nullopt, 1},
    };
    for (const Case& c : cases) {
        const auto chosen = RoutingModel::preferredOutputDevice(c.devices, c.systemDefault);
        EXPECT_EQ(chosen ? std::optional(chosen->id) : std::nullopt, c.expected);
    }
}

TEST(RoutingModel, StorageLocation) {
    TemporaryFolder folder;
    platform::ScopedIsolatedPaths isolated(folder.path());
    EXPECT_EQ(RoutingModel::appSupportRoot(), platform::Paths::applicationSupport());
    // The storage file is routing.json in a fixed folder under applicationSupport, which is the
    // root appSupportRoot returns.
    EXPECT_EQ(RoutingModel::defaultStorageURL(), platform::Paths::applicationSupport() / "FENTO Rovoruv" / "routing.json");
}

TEST(RoutingModel, MigrationCopiesTheLegacyFolderOnce) {
    TemporaryFolder folder;
    const fs::path base = folder.path();
    // The legacy folder holds a routing file and a nested scenes file, so the copy must recurse.
    writeFileText(base / "ZevroMonitor" / "routing.json", "{\"legacy\": true}");
    writeFileText(base / "ZevroMonitor" / "scenes" / "one.json", "scene");

    platform::ScopedSystemLogCapture log;
    EXPECT_TRUE(RoutingModel::migrateConfigDirectoryIfNeeded(base));
    EXPECT_EQ(readFileText(base / "FENTO Rovoruv" / "routing.json"), "{\"legacy\": true}");
    EXPECT_EQ(readFileText(base / "FENTO Rovoruv" / "scenes" / "one.json"), "scene");
    // The legacy folder is left in place as a backup.
    EXPECT_EQ(readFileText(base / "ZevroMonitor" / "scenes" / "one.json"), "scene");
    const std::vector<std::string> expectedLog{"[RoutingModel] 0031: copied '" + (base / "ZevroMonitor").string() +
                                               "' \u2192 '" + (base / "FENTO Rovoruv").string() +
                                               "' (old folder kept as backup)"};
    // One line, naming both paths, is logged.
    EXPECT_EQ(log.lines(), expectedLog);
    // Nothing but the two folders: no staging copy is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(base), fs::directory_iterator()), 2);

    // Once the current folder exists, a second call does nothing and logs nothing more.
    EXPECT_FALSE(RoutingModel::migrateConfigDirectoryIfNeeded(base));
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST(RoutingModel, MigrationIsBlockedOrSkipped) {
    struct Case {
        const char* what;
        void (*prepare)(const fs::path& base);
    };
    // In each case migration must return false and leave the folder's entry count as it was. The
    // current path is taken by a folder, a file or a dangling link, or else the legacy path is
    // missing or is a file.
    const Case cases[] = {
        {"both folders exist",
         [](const fs::path& base) {
             fs::create_directories(base / "ZevroMonitor");
             fs::create_directories(base / "FENTO Rovoruv");
         }},
        {"a file named like the current folder",
         [](const fs::path& base) {
             fs::create_directories(base / "ZevroMonitor");
             writeFileText(base / "FENTO Rovoruv", "x");
         }},
        {"a dangling link at the current path",
         [](const fs::path& base) {
             fs::create_directories(base / "ZevroMonitor");
             fs::create_symlink(base / "nowhere", base / "FENTO Rovoruv");
         }},
        {"no legacy folder", [](const fs::path&) {}},
        {"legacy path is a file", [](const fs::path& base) { writeFileText(base / "ZevroMonitor", "x"); }},
    };
    for (const Case& c : cases) {
        TemporaryFolder folder;
        c.prepare(folder.path());
        const auto before = std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator());
        EXPECT_FALSE(RoutingModel::migrateConfigDirectoryIfNeeded(folder.path())) << c.what;
        EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), before) << c.what;
    }

    TemporaryFolder folder;
    platform::ScopedIsolatedPaths isolated(folder.path());
    const fs::path base = platform::Paths::applicationSupport();
    fs::create_directories(base / "ZevroMonitor");
    // With a directory override set, migration is skipped even though a legacy folder exists under
    // applicationSupport; clearing the override lets the same call migrate there.
    ConfigDirectoryOverride::set(folder.path() / "override");
    EXPECT_FALSE(RoutingModel::migrateConfigDirectoryIfNeeded());
    EXPECT_FALSE(fs::exists(base / "FENTO Rovoruv"));
    ConfigDirectoryOverride::set(std::nullopt);
    EXPECT_TRUE(RoutingModel::migrateConfigDirectoryIfNeeded());
    EXPECT_TRUE(fs::is_directory(base / "FENTO Rovoruv"));
}

TEST(RoutingModel, MigrationFollowsALinkedLegacyFolder) {
    TemporaryFolder folder;
    const fs::path base = folder.path();
    writeFileText(base / "elsewhere" / "routing.json", "{\"legacy\": true}");
    writeFileText(base / "elsewhere" / "scenes" / "one.json", "scene");
    fs::create_symlink("one.json", base / "elsewhere" / "scenes" / "current.json");
    // The legacy folder is itself a link to another folder, and it holds a relative link inside.
    fs::create_directory_symlink(base / "elsewhere", base / "ZevroMonitor");

    EXPECT_TRUE(RoutingModel::migrateConfigDirectoryIfNeeded(base));
    const fs::path current = base / "FENTO Rovoruv";
    // The top-level link is followed, so the current folder is a real directory.
    EXPECT_FALSE(fs::is_symlink(current));
    EXPECT_EQ(readFileText(current / "routing.json"), "{\"legacy\": true}");
    EXPECT_EQ(readFileText(current / "scenes" / "one.json"), "scene");
    // Links inside are copied as links.
    EXPECT_EQ(fs::read_symlink(current / "scenes" / "current.json"), "one.json");
}

// A pipe cannot be copied: the rest is, and the copy is used from then on.
TEST(RoutingModel, FailedMigrationKeepsWhatItCopied) {
    TemporaryFolder folder;
    const fs::path base = folder.path();
    const std::vector<AudioDeviceInfo> devices{device(1, "Studio Interface", 2, 2)};
    // A default configuration with a marked selectedSourceID, so the later load can be told apart
    // from a fresh default.
    RoutingConfig users = RoutingModel::makeDefaultConfig(devices, std::nullopt);
    users.selectedSourceID = "users_choice";
    RoutingModel::saveConfig(users, base / "ZevroMonitor" / "routing.json");
    writeFileText(base / "ZevroMonitor" / "macros.json", "[]");
    // A named pipe, which the copy cannot reproduce, sits next to ordinary files.
    ASSERT_EQ(::mkfifo((base / "ZevroMonitor" / "a.pipe").c_str(), 0600), 0);

    platform::ScopedSystemLogCapture log;
    // The copy fails, yet the ordinary files copied so far stay in the current folder and the pipe
    // is left out.
    EXPECT_FALSE(RoutingModel::migrateConfigDirectoryIfNeeded(base));
    ASSERT_EQ(log.lines().size(), 1u);
    // The log line starts with the copy-failure prefix and names the pipe.
    EXPECT_EQ(log.lines()[0].rfind("[RoutingModel] 0031: config folder copy failed: ", 0), 0u) << log.lines()[0];
    EXPECT_NE(log.lines()[0].find("a.pipe"), std::string::npos) << log.lines()[0];
    const fs::path current = base / "FENTO Rovoruv";
    EXPECT_EQ(readFileText(current / "macros.json"), "[]");
    // symlink_status does not follow links, so the check finds nothing at all at the pipe's path.
    EXPECT_FALSE(fs::exists(fs::symlink_status(current / "a.pipe")));
    // No staging copy is left beside the two folders.
    EXPECT_EQ(std::distance(fs::directory_iterator(base), fs::directory_iterator()), 2);

    // The start that follows, and the one after it, find the user's configuration.
    for (int start = 0; start < 2; ++start) {
        // Later calls return false now that the current folder exists, and startup loading reads
        // the copied routing file.
        EXPECT_FALSE(RoutingModel::migrateConfigDirectoryIfNeeded(base));
        const auto loaded = RoutingModel::loadStartupConfig(current / "routing.json", devices, std::nullopt);
        EXPECT_TRUE(loaded.loaded);
        EXPECT_EQ(loaded.config, users);
    }
}

// A copy cut short (here by a file size limit, as by a full disk) is never
// published: the legacy folder stays the one to migrate, and a start without
// the limit migrates the user's configuration whole.
TEST(RoutingModel, MigrationCutShortPublishesNothing) {
    ZEVRO_SKIP_IF_FORK_UNSUPPORTED();
    const std::vector<AudioDeviceInfo> devices{device(1, "Studio Interface", 2, 2)};
    RoutingConfig users = RoutingModel::makeDefaultConfig(devices, std::nullopt);
    users.selectedSourceID = "users_choice";
    const std::string routingText = RoutingConfigFile::encode(users);
    // A macros file twice as long as the routing text, so a limit that lets routing.json through
    // still cuts macros.json.
    const std::string longMacros = "[" + std::string(routingText.size() * 2, ' ') + "]";
    // The routing text must exceed 1024 bytes so that the 1024 limit cuts it.
    ASSERT_GT(routingText.size(), 1024u);
    for (const char* cutFile : {"routing.json", "macros.json"}) {
        SCOPED_TRACE(cutFile);
        TemporaryFolder folder;
        const fs::path base = folder.path();
        // Each trace runs in its own folder, with the legacy routing file saved normally.
        RoutingModel::saveConfig(users, base / "ZevroMonitor" / "routing.json");
        writeFileText(base / "ZevroMonitor" / "macros.json",
                      std::string_view(cutFile) == "macros.json" ? longMacros : std::string("[]"));
        // For macros.json the limit is the routing text plus 16 bytes, which is enough for
        // routing.json but short of the longer macros; otherwise 1024 cuts routing.json itself.
        const std::size_t limit = std::string_view(cutFile) == "macros.json" ? routingText.size() + 16 : 1024;

        // Runs in a child so the file size limit does not apply to the rest of the test process.
        const testing_support::ChildEnd end = testing_support::runInChild([&] {
            ::signal(SIGXFSZ, SIG_IGN);  // writes past the limit fail with EFBIG instead
            // The soft and hard size limits are both lowered to limit.
            const rlimit small{limit, limit};
            if (::setrlimit(RLIMIT_FSIZE, &small) != 0) return testing_support::kChildCannotRun;
            platform::ScopedSystemLogCapture quiet;
            return RoutingModel::migrateConfigDirectoryIfNeeded(base) ? 1 : 0;
        });
        // Exit code 0 means migration reported failure; the signal is printed if the child died.
        ASSERT_EQ(end.exitCode, 0) << "signal " << end.signal;
        EXPECT_FALSE(fs::exists(fs::symlink_status(base / "FENTO Rovoruv")));
        // Nothing but the legacy folder: no staging copy is left behind.
        EXPECT_EQ(std::distance(fs::directory_iterator(base), fs::directory_iterator()), 1);
        const auto waiting = RoutingModel::loadStartupConfig(base / "FENTO Rovoruv" / "routing.json", devices, std::nullopt);
        // While only the legacy folder exists, startup loading reports awaitingMigration.
        EXPECT_EQ(waiting.fileState, RoutingModel::StartupFileState::awaitingMigration);

        // Without the limit, back in the parent, migration succeeds and the user's routing and
        // macros arrive whole.
        EXPECT_TRUE(RoutingModel::migrateConfigDirectoryIfNeeded(base));
        const auto loaded = RoutingModel::loadStartupConfig(base / "FENTO Rovoruv" / "routing.json", devices, std::nullopt);
        EXPECT_TRUE(loaded.loaded);
        EXPECT_EQ(loaded.config, users);
        // macros.json is compared with the legacy copy, so the long version must also arrive
        // whole.
        EXPECT_EQ(readFileText(base / "FENTO Rovoruv" / "macros.json"), readFileText(base / "ZevroMonitor" / "macros.json"));
    }
}

// When the routing file itself cannot be copied nothing is put in place and
// no default is written where the copy belongs, so a later start still
// migrates the user's configuration.
TEST(RoutingModel, MigrationThatCannotCopyTheConfigurationIsTriedAgain) {
    TemporaryFolder folder;
    const fs::path base = folder.path();
    const fs::path legacyFile = base / "ZevroMonitor" / "routing.json";
    const fs::path file = base / "FENTO Rovoruv" / "routing.json";
    const std::vector<AudioDeviceInfo> devices{device(1, "Studio Interface", 2, 2)};
    writeFileText(base / "ZevroMonitor" / "macros.json", "[]");
    // The legacy routing.json is a pipe, so the configuration itself cannot be copied.
    ASSERT_EQ(::mkfifo(legacyFile.c_str(), 0600), 0);

    platform::ScopedSystemLogCapture log;
    EXPECT_FALSE(RoutingModel::migrateConfigDirectoryIfNeeded(base));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].rfind("[RoutingModel] 0031: config folder copy failed: ", 0), 0u) << log.lines()[0];
    // Only the legacy folder remains: nothing was put in place.
    EXPECT_EQ(std::distance(fs::directory_iterator(base), fs::directory_iterator()), 1);

    const auto first = RoutingModel::loadStartupConfig(file, devices, std::nullopt);
    EXPECT_FALSE(first.loaded);
    EXPECT_EQ(first.fileState, RoutingModel::StartupFileState::awaitingMigration);
    // mayWrite is false while awaiting migration, so the default is kept only in memory and the
    // current folder is not created.
    EXPECT_FALSE(first.mayWrite());
    EXPECT_FALSE(first.savedDefault);
    // The in-memory configuration is exactly the default for these devices.
    EXPECT_EQ(first.config, RoutingModel::makeDefaultConfig(devices, std::nullopt));
    EXPECT_FALSE(fs::exists(fs::symlink_status(file.parent_path())));

    // The user's file becomes readable: the next start migrates and loads it.
    fs::remove(legacyFile);
    RoutingConfig users = RoutingModel::makeDefaultConfig(devices, std::nullopt);
    users.selectedSourceID = "users_choice";
    RoutingModel::saveConfig(users, legacyFile);
    // With a readable file in place, migration succeeds and the next load reads the user's
    // configuration.
    EXPECT_TRUE(RoutingModel::migrateConfigDirectoryIfNeeded(base));
    const auto second = RoutingModel::loadStartupConfig(file, devices, std::nullopt);
    EXPECT_TRUE(second.loaded);
    EXPECT_EQ(second.fileState, RoutingModel::StartupFileState::read);
    EXPECT_EQ(second.config, users);
}

TEST(RoutingModel, SavingCreatesTheFolderAndIsRepeatable) {
    TemporaryFolder folder;
    const fs::path file = folder.path() / "deep" / "er" / "routing.json";
    const RoutingConfig config = RoutingModel::makeDefaultConfig({device(1, "Studio Interface", 28, 16)}, std::nullopt);
    // saveConfig creates the missing deep and er folders.
    RoutingModel::saveConfig(config, file);
    const std::string first = readFileText(file);
    // Saving what was loaded rewrites identical bytes.
    RoutingModel::saveConfig(RoutingModel::loadConfig(file), file);
    EXPECT_EQ(readFileText(file), first);
    EXPECT_EQ(RoutingModel::loadConfig(file), config);

    RoutingConfig broken = config;
    broken.outputBus.monitors[0].channelTrimDB[4] = std::numeric_limits<float>::quiet_NaN();
    // A NaN trim makes saveConfig throw JsonShapeError, and the file keeps its earlier bytes with
    // no temporary left beside it.
    EXPECT_THROW(RoutingModel::saveConfig(broken, file), platform::JsonShapeError);
    EXPECT_EQ(readFileText(file), first);
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);

    // A missing file throws a system error, and a truncated one throws JsonShapeError.
    EXPECT_THROW(RoutingModel::loadConfig(folder.path() / "missing.json"), std::system_error);
    writeFileText(folder.path() / "bad.json", "{\"inputBus\":");
    EXPECT_THROW(RoutingModel::loadConfig(folder.path() / "bad.json"), platform::JsonShapeError);
}

TEST(RoutingModel, StartupLoadPreservesWhatItCannotRead) {
    const std::vector<AudioDeviceInfo> devices{device(1, "Studio Interface", 2, 2)};
    const RoutingConfig defaults = RoutingModel::makeDefaultConfig(devices, std::nullopt);
    {  // missing file: default built and written
        TemporaryFolder folder;
        const fs::path file = folder.path() / "FENTO Rovoruv" / "routing.json";
        const auto result = RoutingModel::loadStartupConfig(file, devices, std::nullopt);
        EXPECT_FALSE(result.loaded);
        EXPECT_FALSE(result.setAside);
        // With no file present, the default is written and reported as savedDefault.
        EXPECT_TRUE(result.savedDefault);
        EXPECT_EQ(result.fileState, RoutingModel::StartupFileState::missing);
        EXPECT_TRUE(result.mayWrite());
        EXPECT_EQ(result.config, defaults);
        EXPECT_EQ(RoutingModel::loadConfig(file), defaults);
        // and read back on the next start
        const auto again = RoutingModel::loadStartupConfig(file, {}, std::nullopt);
        EXPECT_TRUE(again.loaded);
        EXPECT_EQ(again.fileState, RoutingModel::StartupFileState::read);
        EXPECT_EQ(again.config, defaults);
    }
    {  // unreadable file: set aside (twice, never overwritten), then the default written
        TemporaryFolder folder;
        const fs::path file = folder.path() / "routing.json";
        // Each unreadable text is moved aside and replaced by the default; the second is set aside
        // under a new name, routing.unreadable-1.json, rather than overwriting the first.
        for (const char* text : {"not json", "{\"also\": \"bad\"}"}) {
            writeFileText(file, text);
            const auto result = RoutingModel::loadStartupConfig(file, devices, std::nullopt);
            EXPECT_FALSE(result.loaded);
            ASSERT_TRUE(result.setAside);
            EXPECT_EQ(result.fileState, RoutingModel::StartupFileState::setAside);
            // The set-aside file holds the unreadable text unchanged.
            EXPECT_EQ(readFileText(*result.setAside), text);
            EXPECT_TRUE(result.savedDefault);
            EXPECT_EQ(RoutingModel::loadConfig(file), defaults);
            fs::remove(file);
        }
        EXPECT_EQ(readFileText(folder.path() / "routing.unreadable.json"), "not json");
        EXPECT_EQ(readFileText(folder.path() / "routing.unreadable-1.json"), "{\"also\": \"bad\"}");
    }
    {  // cannot be set aside: nothing is written, the default stays in memory
        TemporaryFolder folder;
        const fs::path file = folder.path() / "routing.json";
        // routing.json is a non-empty directory, which can neither be read nor moved aside.
        fs::create_directories(file / "inside");
        const auto result = RoutingModel::loadStartupConfig(file, devices, std::nullopt);
        EXPECT_FALSE(result.loaded);
        EXPECT_FALSE(result.setAside);
        EXPECT_FALSE(result.savedDefault);
        EXPECT_EQ(result.fileState, RoutingModel::StartupFileState::unreadableInPlace);
        // mayWrite is false for unreadableInPlace, and the directory is left untouched.
        EXPECT_FALSE(result.mayWrite());
        EXPECT_EQ(result.config, defaults);
        EXPECT_TRUE(fs::is_directory(file / "inside"));
    }
}

// Each case runs in a child, so permissions apply to root too and the file
// descriptor limit stays there.
TEST(RoutingModel, StartupLoadNeverSetsAsideOrWritesOverAFileItCannotRead) {
    ZEVRO_SKIP_IF_FORK_UNSUPPORTED();
    struct Case {
        const char* what;
        mode_t mode;
        bool (*inChild)();
    };
    const Case cases[] = {
        {"no permission to read", 0, [] { return testing_support::dropRootInChild(); }},
        {"no file descriptor left", 0600,
         [] { return testing_support::exhaustDescriptorsInChild(); }},
    };
    const std::vector<AudioDeviceInfo> devices{device(1, "Studio Interface", 2, 2)};
    std::string skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryFolder folder;
        const fs::path file = folder.path() / "routing.json";
        RoutingConfig users = RoutingModel::makeDefaultConfig(devices, std::nullopt);
        users.selectedSourceID = "users_choice";
        RoutingModel::saveConfig(users, file);
        const std::string before = readFileText(file);
        ASSERT_TRUE(testing_support::handToUnprivilegedUser(file));
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        const auto end = testing_support::runInChild([&] {
            if (!c.inChild()) return testing_support::kChildCannotRun;
            const auto result = RoutingModel::loadStartupConfig(file, devices, std::nullopt);
            // Distinct exit codes 1, 2 and 3 show which expectation failed in the child.
            if (result.loaded || result.setAside || result.savedDefault) return 1;
            if (result.fileState != RoutingModel::StartupFileState::unreadableInPlace || result.mayWrite()) return 2;
            return result.config == RoutingModel::makeDefaultConfig(devices, std::nullopt) ? 0 : 3;
        });
        // Cases the child cannot set up are collected and reported as one skip after the others
        // have run.
        if (end.exitCode == testing_support::kChildCannotRun) {
            skipped += std::string(skipped.empty() ? "" : ", ") + c.what;
            continue;
        }
        EXPECT_EQ(end.exitCode, 0);
        ::chmod(file.c_str(), 0600);
        EXPECT_EQ(readFileText(file), before);
        // Nothing was set aside or written beside the file.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
    }
    // GTEST_SKIP comes after the loop, so the cases that could run still count.
    if (!skipped.empty()) GTEST_SKIP() << "cases not run (" << testing_support::kChildCannotRunReason << "): " << skipped;
}

TEST(RoutingModel, StartupLoadRemovesStaleTemporariesAndReadsThroughALink) {
    TemporaryFolder folder;
    const std::vector<AudioDeviceInfo> devices{device(1, "Studio Interface", 2, 2)};
    RoutingConfig users = RoutingModel::makeDefaultConfig(devices, std::nullopt);
    users.selectedSourceID = "users_choice";
    const fs::path real = folder.path() / "synced" / "routing.json";
    const fs::path file = folder.path() / "FENTO Rovoruv" / "routing.json";
    RoutingModel::saveConfig(users, real);
    fs::create_directories(file.parent_path());
    fs::create_symlink(real, file);
    // A leftover temporary named like a save's temporaries, placed beside the link's target.
    writeFileText(real.parent_path() / ".routing.json.Xy12Zq", "{\"inputBus\"");

    const auto result = RoutingModel::loadStartupConfig(file, devices, std::nullopt);
    EXPECT_TRUE(result.loaded);
    EXPECT_EQ(result.config, users);
    // Temporaries are made beside the file the link points to.
    EXPECT_FALSE(fs::exists(real.parent_path() / ".routing.json.Xy12Zq"));

    users.selectedSourceID = "changed";
    // Saving through the link keeps the link and writes the target.
    RoutingModel::saveConfig(users, file);
    EXPECT_TRUE(fs::is_symlink(file));
    // Loading the target directly shows the change went there.
    EXPECT_EQ(RoutingModel::loadConfig(real), users);
}

}  // namespace
