/*
 * Tests startup loading of the routing file and the edits made through the app model. A missing
 * file starts from the default config built for the present devices and written to disk. A file
 * that cannot be decoded is moved aside and replaced by the default, a stored file is read
 * together with its stored pages, and a path that cannot be read is never written. The edit tests
 * add, remove, move and relayout sources and outputs, then check the selection, paging, tiles and
 * engine commits. They also check that each edit that changes the config hands it to the
 * configuration service exactly once. File paths follow a static directory override while one is
 * set.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Paths/Paths.h"
#include "Support/FileText.h"
#include "ZevroMonitorApp/Model/RoutingConfigFile.h"
#include "ZevroMonitorApp/Support/AppModelFixture.h"

using namespace zevro;
using namespace zevro::testing_support;
namespace fs = std::filesystem;

namespace {

using AppModelLoad = AppModelTest;
using AppModelEdits = AppModelTest;
using Channels = std::vector<std::int64_t>;

// Ids in list order, so a whole ordering can be compared in one expectation.
std::vector<std::string> ids(const std::vector<Source>& sources) {
    std::vector<std::string> result;
    for (const Source& source : sources) result.push_back(source.id);
    return result;
}

std::vector<std::string> ids(const std::vector<Rovoruv>& monitors) {
    std::vector<std::string> result;
    for (const Rovoruv& monitor : monitors) result.push_back(monitor.id);
    return result;
}

// Sorted so that the result does not depend on directory iteration order.
std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// The default is written to storageURL directly during construction: the file loads back equal to
// it while saveCount stays 0.
TEST_F(AppModelLoad, MissingFileStartsFromTheDefaultWrittenToTheFile) {
    const auto model = makeModel();
    const RoutingConfig expected = RoutingModel::makeDefaultConfig(presentDevices(), kInterfaceID);
    EXPECT_EQ(model->routingConfig(), expected);
    EXPECT_EQ(RoutingModel::loadConfig(AppModel::storageURL()), expected);
    EXPECT_EQ(model->startupFileState(), RoutingModel::StartupFileState::missing);
    EXPECT_TRUE(model->startupSavedDefault());
    EXPECT_FALSE(model->startupSetAside());
    EXPECT_TRUE(model->routingFileMayBeWritten());
    EXPECT_EQ(model->allDevices(), presentDevices());
    EXPECT_EQ(model->currentLayoutName(), "7.1.4");
    EXPECT_EQ(model->currentLayout(), SpeakerLayout::layout7_1_4());
    // Tiles are built; creating the model hands nothing to the configuration service.
    ASSERT_EQ(model->sources().size(), 7u);
    EXPECT_EQ(model->sources()[0].sourceID, expected.inputBus.sources[0].id);
    EXPECT_EQ(model->monitors().size(), 7u);
    EXPECT_EQ(saveCount(), 0u);
}

TEST_F(AppModelLoad, UndecodableFileIsKeptAsideUntouchedAndTheDefaultRuns) {
    const fs::path file = AppModel::storageURL();
    // Three texts that cannot be decoded: broken JSON, a field of the wrong type, and an empty
    // file.
    const std::vector<std::string> contents = {"{not json", "{\"inputBus\": 3}", ""};
    for (const std::string& text : contents) {
        SCOPED_TRACE(text);
        // Each case starts from an empty folder, so the listing holds only this case's two files.
        fs::remove_all(file.parent_path());
        writeFileText(file, text);
        routingLog.clear();
        const auto model = makeModel();
        EXPECT_EQ(model->routingConfig(), RoutingModel::makeDefaultConfig(presentDevices(), kInterfaceID));
        EXPECT_EQ(model->startupFileState(), RoutingModel::StartupFileState::setAside);
        EXPECT_TRUE(model->routingFileMayBeWritten());
        const auto files = filesIn(file.parent_path());
        ASSERT_EQ(files.size(), 2u);
        // Whichever file is not at storageURL is the kept copy, whatever name it received. Its
        // bytes must equal the input, and its name must appear in the single log line.
        const fs::path kept = files[0] == file ? files[1] : files[0];
        EXPECT_EQ(readFileText(kept), text);
        EXPECT_EQ(model->startupSetAside(), kept);
        EXPECT_TRUE(model->startupSavedDefault());
        EXPECT_EQ(RoutingModel::loadConfig(file), model->routingConfig());
        ASSERT_EQ(routingLog.size(), 1u);
        EXPECT_NE(routingLog[0].find(kept.filename().string()), std::string::npos);
    }
}

// Ten sources with a stored page of 1 put s6 first on that page, so a page holds six sources.
TEST_F(AppModelLoad, StoredFileIsLoadedWithTheStoredPages) {
    RoutingConfig config = configWith(stereoSources(10), stereoOutputs(2));
    preferences->set("sourcesPage", platform::DefaultsValue(1));
    const auto model = modelWith(config);
    EXPECT_EQ(model->routingConfig(), config);
    EXPECT_EQ(model->startupFileState(), RoutingModel::StartupFileState::read);
    EXPECT_FALSE(model->startupSavedDefault());
    EXPECT_EQ(model->sourcesSlice().page, 1);
    EXPECT_EQ(model->sources()[0].sourceID, "s6");
}

TEST_F(AppModelLoad, FileThatCannotBeReadIsNeverSavedOver) {
    // A folder where the file should be cannot be read and cannot be moved aside as corrupt.
    fs::create_directories(AppModel::storageURL() / "inside");
    // A folder at the file path can neither be read nor moved aside. The state becomes
    // unreadableInPlace and every later save is refused, while the edits still succeed in memory.
    const auto model = makeModel();
    EXPECT_EQ(model->startupFileState(), RoutingModel::StartupFileState::unreadableInPlace);
    EXPECT_FALSE(model->startupSavedDefault());
    EXPECT_FALSE(model->startupSetAside());
    EXPECT_FALSE(model->routingFileMayBeWritten());
    ASSERT_TRUE(model->addSource().has_value());
    ASSERT_TRUE(model->moveSource(model->routingConfig().inputBus.sources.back().id, -1));
    EXPECT_EQ(saveCount(), 0u);
    EXPECT_TRUE(fs::is_directory(AppModel::storageURL() / "inside"));
    // Once at start, once for the first refused save.
    EXPECT_EQ(routingLog.size(), 2u);
}

// The override is static and redirects all three paths; clearing it with nullopt returns them to
// the standard folder under appSupportRoot.
TEST_F(AppModelLoad, FilesFollowTheConfigurationFolder) {
    const fs::path override = folder.path() / "isolated";
    AppModel::setConfigDirectoryOverride(override);
    EXPECT_EQ(AppModel::configDirectoryOverride(), override);
    EXPECT_EQ(AppModel::storageURL(), override / "routing.json");
    EXPECT_EQ(AppModel::scenesDirectoryURL(), override / "scenes");
    EXPECT_EQ(AppModel::macrosFileURL(), override / "macros.json");
    AppModel::setConfigDirectoryOverride(std::nullopt);
    const fs::path standard = RoutingModel::appSupportRoot() / "FENTO Rovoruv";
    EXPECT_EQ(AppModel::storageURL(), standard / "routing.json");
    EXPECT_EQ(AppModel::scenesDirectoryURL(), standard / "scenes");
    EXPECT_EQ(AppModel::macrosFileURL(), standard / "macros.json");
}

// An unknown name is kept as set but resolves to the 7.1.4 default. setCurrentLayout keeps only
// the name, so a 2.0 layout missing a speaker comes back as the full catalogue 2.0.
TEST_F(AppModelLoad, CurrentLayoutResolvesByNameWithTheDefaultForUnknownNames) {
    const auto model = makeModel();
    model->setCurrentLayoutName("5.1");
    EXPECT_EQ(model->currentLayout(), SpeakerLayout::layout5_1());
    model->setCurrentLayoutName("no such layout");
    EXPECT_EQ(model->currentLayoutName(), "no such layout");
    EXPECT_EQ(model->currentLayout(), SpeakerLayout::layout7_1_4());
    SpeakerLayout renamed = SpeakerLayout::layout2_0();
    renamed.speakers.pop_back();  // stored, then replaced by the catalogue layout of its name
    model->setCurrentLayout(renamed);
    EXPECT_EQ(model->currentLayoutName(), "2.0");
    EXPECT_EQ(model->currentLayout(), SpeakerLayout::layout2_0());
}

// shared() always hands back the same instance. installServices swaps the services that instance
// uses, so the second addSource is saved through the later service rather than the fixture's.
TEST_F(AppModelLoad, SharedModelUsesTheInstalledServices) {
    AppModel::installServices(services());
    AppModel& shared = AppModel::shared();
    EXPECT_EQ(&shared, &AppModel::shared());
    EXPECT_EQ(shared.routingConfig(), RoutingModel::loadConfig(AppModel::storageURL()));
    ASSERT_TRUE(shared.addSource().has_value());
    EXPECT_EQ(saveCount(), 1u);

    // Services installed later reach the existing model.
    auto later = std::make_shared<RecordingConfigurationService>();
    AppModelServices replaced = services();
    replaced.configuration = later;
    AppModel::installServices(replaced);
    ASSERT_TRUE(shared.addSource().has_value());
    EXPECT_EQ(saveCount(), 1u);
    EXPECT_EQ(later->saves.size(), 1u);
    AppModel::installServices({});  // nothing of this test outlives it
}

// Debug builds abort when the model is used off the main thread. The threadsafe death-test style
// runs the death test in a fresh process, which suits a test that spawns a thread.
TEST_F(AppModelLoad, UseOffTheMainThreadStopsDebugBuilds) {
#ifdef NDEBUG
    GTEST_SKIP() << "the main-thread check is compiled into debug builds only";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto model = makeModel();
    EXPECT_DEATH(std::thread([&] { model->setSelectedSourceID("elsewhere"); }).join(), "main-thread state");
#endif
}

TEST_F(AppModelEdits, SelectionIgnoresCueTargetsAndLogsAnUnknownOutputOnce) {
    std::vector<Rovoruv> monitors = stereoOutputs(2);
    monitors.push_back(output("cue", "2.0", {2, 3}, std::nullopt, MonitorRole::cueA));
    const auto model = modelWith(configWith(stereoSources(2), monitors));
    routingLog.clear();

    // A cue target is not accepted as the selection, so m0 stays selected and nothing is logged.
    model->setSelectedMonitorID("cue");
    EXPECT_EQ(model->selectedMonitorID(), "m0");
    model->setSelectedMonitorID("m1");
    EXPECT_EQ(model->selectedMonitor()->id, "m1");
    EXPECT_TRUE(model->monitors()[1].isSelected);
    EXPECT_FALSE(model->monitors()[0].isSelected);
    EXPECT_TRUE(routingLog.empty());

    // An unknown id is still stored, with no selected monitor, and is logged once per distinct id:
    // repeating gone adds no line, while other adds a second one.
    model->setSelectedMonitorID("gone");
    model->setSelectedMonitorID("gone");
    EXPECT_EQ(model->selectedMonitorID(), "gone");
    EXPECT_FALSE(model->selectedMonitor().has_value());
    EXPECT_EQ(routingLog.size(), 1u);
    model->setSelectedMonitorID("other");
    EXPECT_EQ(routingLog.size(), 2u);
    model->setSelectedMonitorID(std::nullopt);
    EXPECT_FALSE(model->selectedMonitorID().has_value());

    model->setSelectedSourceID("nothing");
    EXPECT_EQ(model->selectedSourceID(), "nothing");
    EXPECT_FALSE(model->selectedSource().has_value());
    model->setSelectedSourceID("s1");
    EXPECT_EQ(model->selectedSource()->id, "s1");
    EXPECT_TRUE(model->sources()[1].isSelected);
    EXPECT_EQ(saveCount(), 0u);
}

// source_b is the first free letter between a and c. The new source takes channels 4–5 after the
// 0–3 already in use, inherits the bus device, goes to the end of the list and saves once to
// storageURL.
TEST_F(AppModelEdits, AddSourceTakesTheFirstFreeLetterAndShowsItsPage) {
    Source a("source_a", "Source A", "2.0", {0, 1});
    Source c("source_c", "Source C", "2.0", {2, 3});
    RoutingConfig config = configWith({a, c}, stereoOutputs(1));
    config.inputBus.device = presentDevices()[0];
    const auto model = modelWith(config);

    const auto added = model->addSource();
    ASSERT_TRUE(added.has_value());
    EXPECT_EQ(added->id, "source_b");
    EXPECT_EQ(added->name, "Source B");
    EXPECT_EQ(added->layoutName, "2.0");
    EXPECT_EQ(added->channelMap, (Channels{4, 5}));
    EXPECT_EQ(added->channelTrimDB, (std::vector<float>{0, 0}));
    for (const CueSend& send : added->cueSends) EXPECT_FALSE(send.on);
    EXPECT_EQ(added->device, config.inputBus.device);
    EXPECT_EQ(ids(model->routingConfig().inputBus.sources), (std::vector<std::string>{"source_a", "source_c", "source_b"}));
    ASSERT_EQ(saveCount(), 1u);
    EXPECT_EQ(configuration->saves[0].config, model->routingConfig());
    EXPECT_EQ(configuration->saves[0].location, AppModel::storageURL());

    // The seventh source opens the second page.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(model->addSource());
    EXPECT_EQ(model->sourcesPage(), 1);
    EXPECT_EQ(model->sourcesSlice().page, 1);
    EXPECT_EQ(model->sources()[0].sourceID, model->routingConfig().inputBus.sources[6].id);
}

TEST_F(AppModelEdits, NewChannelsFollowTheDeviceWidth) {
    struct Case {
        const char* name;
        bool inputDevice;
        Channels expected;
    };
    // Captured sources use 0–3; a source on another device uses 20–21 and does not count
    // when the bus has a device. Without one every source counts and the width is 64.
    const Case cases[] = {{"8-channel input", true, {4, 5}}, {"no input device", false, {22, 23}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        configuration->saves.clear();
        Source elsewhere = source("elsewhere", "2.0", {20, 21});
        // The elsewhere source is pinned to another device only in the first case, so only in the
        // second does it count against the bus.
        if (c.inputDevice) elsewhere.device = device("Other-UID", 0, 32, 99);
        RoutingConfig config = configWith({source("a", "2.0", {0, 1}), source("b", "2.0", {2, 3}), elsewhere},
                                          stereoOutputs(1));
        if (c.inputDevice) config.inputBus.device = presentDevices()[0];
        const auto model = modelWith(config);
        // New channels start after the highest channel in use, not in the first free gap: 3 gives
        // 4–5, and 21 gives 22–23.
        EXPECT_EQ(model->addSource()->channelMap, c.expected);
    }

    // Outputs without a device are laid out for 16 channels: after 14–15 nothing fits, so 0–1.
    RoutingConfig config = configWith(stereoSources(1), {output("high", "2.0", {14, 15})});
    const auto model = modelWith(config);
    // monitor_a and Rovoruv A take the first free letter. A new output is a main output with the
    // default 2.0 bass management and no pinned device.
    const auto added = model->addMonitor();
    ASSERT_TRUE(added.has_value());
    EXPECT_EQ(added->id, "monitor_a");
    EXPECT_EQ(added->name, "Rovoruv A");
    EXPECT_EQ(added->channelMap, (Channels{0, 1}));
    EXPECT_EQ(added->bassManagement, MonitorBassManagement::defaultForLayout("2.0"));
    EXPECT_EQ(added->role, MonitorRole::main);
    EXPECT_FALSE(added->deviceUID.has_value());
}

// Sources stop at 14, and outputs stop at the 16 main outputs plus a cue target. A refused add
// saves nothing, so the add on the other side accounts for the single save.
TEST_F(AppModelEdits, AddingAtTheLimitsChangesNothing) {
    std::vector<Rovoruv> sixteenAndCue = stereoOutputs(16);
    sixteenAndCue.push_back(output("cue", "2.0", {0, 1}, std::nullopt, MonitorRole::cueB));
    struct Case {
        const char* name;
        RoutingConfig config;
    };
    const Case cases[] = {
        {"14 sources", configWith(stereoSources(14), stereoOutputs(1))},
        {"16 main outputs and a cue target", configWith(stereoSources(1), sixteenAndCue)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto model = modelWith(c.config);
        if (c.config.inputBus.sources.size() == 14) {
            EXPECT_FALSE(model->addSource().has_value());
            EXPECT_TRUE(model->addMonitor().has_value());
        } else {
            EXPECT_FALSE(model->addMonitor().has_value());
            EXPECT_TRUE(model->addSource().has_value());
        }
        EXPECT_EQ(saveCount(), 1u);
        // Clearing the recorded saves lets each case count from zero.
        configuration->saves.clear();
    }
}

TEST_F(AppModelEdits, RemovingKeepsTheLastOfEachAndMovesTheSelection) {
    std::vector<Rovoruv> monitors = {output("cue", "2.0", {4, 5}, std::nullopt, MonitorRole::cueA),
                                     output("first", "2.0", {0, 1}), output("second", "2.0", {2, 3})};
    RoutingConfig config = configWith(stereoSources(3), monitors);
    config.selectedSourceID = "s1";
    config.selectedMonitorID = "first";
    const auto model = modelWith(config);

    // Removing the selected source moves the selection to the first remaining one: s1 goes to s0,
    // then s0 goes to s2. The last source cannot be removed.
    EXPECT_FALSE(model->removeSource("missing"));
    EXPECT_TRUE(model->removeSource("s1"));
    EXPECT_EQ(model->selectedSourceID(), "s0");
    EXPECT_TRUE(model->sources()[0].isSelected);
    EXPECT_TRUE(model->removeSource("s0"));
    EXPECT_EQ(model->selectedSourceID(), "s2");
    EXPECT_FALSE(model->removeSource("s2"));

    // The selection skips the cue target ahead of the remaining main output.
    EXPECT_TRUE(model->removeMonitor("first"));
    EXPECT_EQ(model->selectedMonitorID(), "second");
    EXPECT_FALSE(model->removeMonitor("second"));
    EXPECT_TRUE(model->removeMonitor("cue"));
    EXPECT_FALSE(model->removeMonitor("cue"));
    EXPECT_EQ(ids(model->routingConfig().outputBus.monitors), std::vector<std::string>{"second"});

    // Four successful removals give four saves and four meter refreshes; refused removals give
    // neither.
    EXPECT_EQ(saveCount(), 4u);
    EXPECT_EQ(meterRefreshes, 4);
}

TEST_F(AppModelEdits, RemovingClampsTheStoredPageToTheLastPage) {
    // Pages hold six. With 12 sources there are pages 0 and 1, so page 2 clamps to 1. Six outputs
    // fit on page 0, so page 5 clamps to 0.
    const auto model = modelWith(configWith(stereoSources(13), stereoOutputs(7)));
    model->setSourcesPage(2);
    model->setMonitorsPage(5);
    ASSERT_TRUE(model->removeSource("s12"));  // 12 sources: two pages
    EXPECT_EQ(model->sourcesPage(), 1);
    ASSERT_TRUE(model->removeSource("s11"));  // page 1 still exists
    EXPECT_EQ(model->sourcesPage(), 1);
    ASSERT_TRUE(model->removeMonitor("m6"));  // 6 outputs: one page
    EXPECT_EQ(model->monitorsPage(), 0);
}

TEST_F(AppModelEdits, MovesWithinTheListOnly) {
    std::vector<Rovoruv> monitors = stereoOutputs(2);
    monitors.push_back(output("cue", "2.0", {2, 3}, std::nullopt, MonitorRole::cueC));
    const auto model = modelWith(configWith(stereoSources(3), monitors));
    struct Case {
        const char* id;
        std::int64_t offset;
    };
    const Case refusedSources[] = {{"s0", -1}, {"s2", 1}, {"s1", 0}, {"nothing", 1}, {"s0", INT64_MAX},
                                   {"s2", INT64_MIN}};
    // Refused moves: past either end, by zero, an unknown id, and the int64 extremes, whose sum
    // with an index would overflow. None of them saves.
    for (const Case& c : refusedSources) {
        SCOPED_TRACE(std::string(c.id) + " " + std::to_string(c.offset));
        EXPECT_FALSE(model->moveSource(c.id, c.offset));
    }
    // The cue is last, so +1 would pass the end.
    EXPECT_FALSE(model->moveMonitor("cue", 1));
    EXPECT_EQ(saveCount(), 0u);

    // s0 moves two places to the end, and the cue moves two places to the front, ahead of the main
    // outputs. The tiles follow the new order.
    EXPECT_TRUE(model->moveSource("s0", 2));
    EXPECT_EQ(ids(model->routingConfig().inputBus.sources), (std::vector<std::string>{"s1", "s2", "s0"}));
    EXPECT_TRUE(model->moveMonitor("cue", -2));
    EXPECT_EQ(ids(model->routingConfig().outputBus.monitors), (std::vector<std::string>{"cue", "m0", "m1"}));
    EXPECT_EQ(model->sources()[2].sourceID, "s0");
    EXPECT_EQ(saveCount(), 2u);
}

TEST_F(AppModelEdits, LayoutChangesSaveOnlyWhatChanged) {
    RoutingConfig config = configWith(stereoSources(2), stereoOutputs(2));
    config.inputBus.sources[1].locked = true;
    config.outputBus.device = presentDevices()[0];
    const auto model = modelWith(config);

    // Unknown and locked sources are refused. An unchanged layout returns true without saving.
    EXPECT_FALSE(model->changeSourceLayout("nothing", SpeakerLayout::layout5_1()));
    EXPECT_FALSE(model->changeSourceLayout("s1", SpeakerLayout::layout5_1()));  // locked
    EXPECT_TRUE(model->changeSourceLayout("s0", SpeakerLayout::layout2_0()));   // unchanged
    EXPECT_EQ(saveCount(), 0u);
    EXPECT_TRUE(model->changeSourceLayout("s0", SpeakerLayout::layout5_1()));
    EXPECT_EQ(model->routingConfig().inputBus.sources[0].layoutName, "5.1");
    EXPECT_EQ(saveCount(), 1u);

    // The selected output's layout becomes the current one, changed or not.
    EXPECT_TRUE(model->changeMonitorLayout("m0", SpeakerLayout::layout2_0()));
    EXPECT_EQ(model->currentLayoutName(), "2.0");
    // m0 is selected and already had 2.0, so the current name is set but nothing is saved.
    EXPECT_EQ(saveCount(), 1u);
    // m1 is not selected: its new layout saves, but the current layout stays 2.0 and the tile
    // shows 5.1.
    EXPECT_TRUE(model->changeMonitorLayout("m1", SpeakerLayout::layout5_1()));
    EXPECT_EQ(model->currentLayoutName(), "2.0");
    EXPECT_EQ(model->routingConfig().outputBus.monitors[1].layoutName, "5.1");
    EXPECT_EQ(model->monitors()[1].layout, "5.1");
    EXPECT_EQ(saveCount(), 2u);
    // Relayouting a single output or source never commits to the engine here.
    EXPECT_EQ(engine->commits, 0);
}

TEST_F(AppModelEdits, SelectedLayoutFollowsTheSoloDomainAndCommits) {
    RoutingConfig config = configWith(stereoSources(2), stereoOutputs(2));
    config.outputBus.device = presentDevices()[0];
    const auto model = modelWith(config);

    // The engine's solo domain picks the target: outputs edits the selected output, and sources
    // edits the selected source. Each applied change commits once.
    engine->domain = SoloDomain::outputs;
    EXPECT_TRUE(model->changeSelectedLayout(SpeakerLayout::layout4_0()));
    EXPECT_EQ(model->routingConfig().outputBus.monitors[0].layoutName, "4.0");
    EXPECT_EQ(model->routingConfig().inputBus.sources[0].layoutName, "2.0");
    EXPECT_EQ(engine->commits, 1);

    engine->domain = SoloDomain::sources;
    EXPECT_TRUE(model->changeSelectedLayout(SpeakerLayout::layout4_0()));
    EXPECT_EQ(model->routingConfig().inputBus.sources[0].layoutName, "4.0");
    EXPECT_EQ(engine->commits, 2);

    // gone matches no source, so the source domain has nothing to change; a missing output
    // selection refuses the same way. Neither commits nor saves.
    model->setSelectedSourceID("gone");
    EXPECT_FALSE(model->changeSelectedLayout(SpeakerLayout::layout5_1()));
    engine->domain = SoloDomain::outputs;
    model->setSelectedMonitorID(std::nullopt);
    EXPECT_FALSE(model->changeSelectedLayout(SpeakerLayout::layout5_1()));
    EXPECT_EQ(engine->commits, 2);
    EXPECT_EQ(saveCount(), 2u);
}

// The selected output is relayouted only when the name differs, followed by one save and one
// commit.
TEST_F(AppModelEdits, UpdateLayoutOnlyRelaysWhenTheNameDiffers) {
    RoutingConfig config = configWith(stereoSources(1), stereoOutputs(2));
    config.outputBus.device = presentDevices()[0];
    const auto model = modelWith(config);

    model->updateLayout(SpeakerLayout::layout2_0());  // already 2.0
    EXPECT_EQ(model->currentLayoutName(), "2.0");
    EXPECT_EQ(saveCount(), 0u);
    EXPECT_EQ(engine->commits, 0);

    model->updateLayout(SpeakerLayout::layout5_1());
    EXPECT_EQ(model->routingConfig().outputBus.monitors[0].layoutName, "5.1");
    EXPECT_EQ(model->currentLayoutName(), "5.1");
    EXPECT_EQ(saveCount(), 1u);
    EXPECT_EQ(engine->commits, 1);

    // An unknown or absent output selection leaves the layout name, the saves and the commits as
    // they were.
    model->setSelectedMonitorID("gone");
    model->updateLayout(SpeakerLayout::layout7_1());
    model->setSelectedMonitorID(std::nullopt);
    model->updateLayout(SpeakerLayout::layout7_1());
    EXPECT_EQ(model->currentLayoutName(), "5.1");
    EXPECT_EQ(saveCount(), 1u);
    EXPECT_EQ(engine->commits, 1);
}

TEST_F(AppModelEdits, EveryEditThatSavesHandsOverOnceInOrder) {
    RoutingConfig config = configWith(stereoSources(2), stereoOutputs(2));
    config.inputBus.device = presentDevices()[0];
    config.outputBus.device = presentDevices()[0];
    const auto model = modelWith(config);
    const AudioDeviceInfo other = device("Mic-UID", 0, 2, 42);

    struct Step {
        const char* name;
        std::function<void()> edit;
        bool saves;
    };
    const std::vector<Step> steps = {
        {"add source", [&] { model->addSource(); }, true},
        {"add output", [&] { model->addMonitor(); }, true},
        {"select source", [&] { model->setSelectedSourceID("s1"); }, false},
        {"select output", [&] { model->setSelectedMonitorID("m1"); }, false},
        {"page", [&] { model->setSourcesPage(1); }, false},
        {"move source", [&] { model->moveSource("s0", 1); }, true},
        {"refused move", [&] { model->moveSource("s0", 0); }, false},
        {"relay output", [&] { model->changeMonitorLayout("m0", SpeakerLayout::layout5_1()); }, true},
        {"source device", [&] { model->setSourceDevice("s0", other, true); }, true},
        {"refused device", [&] { model->setSourceDevice("s0", device("Out-UID", 2, 0), true); }, false},
        {"reload devices", [&] { model->reloadDevices(presentDevices(), SpeakerLayout::layout2_0()); }, false},
        {"refresh descriptors", [&] { model->refreshDescriptors(presentDevices()); }, false},
        {"remove output", [&] { model->removeMonitor("m0"); }, true},
        {"remove source", [&] { model->removeSource("s1"); }, true},
        {"refused removal", [&] { model->removeMonitor("nothing"); }, false},
    };
    // Each step either adds exactly one save or none, checked in order.
    std::size_t expected = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.edit();
        if (step.saves) {
            ++expected;
            ASSERT_EQ(saveCount(), expected);
            // The latest save must carry the config as it stands right after that edit.
            EXPECT_EQ(configuration->saves.back().config, model->routingConfig());
        }
        // Checked after every step, so a step that should not save is caught as well.
        EXPECT_EQ(saveCount(), expected);
    }
}

}  // namespace
