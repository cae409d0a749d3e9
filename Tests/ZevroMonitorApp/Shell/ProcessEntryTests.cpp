/*
 * Drives ProcessEntry through its command-line rows, with an alert that records what it shows and
 * a launch callback that records the layout instead of starting the app. Each test checks whether
 * a row ends the process with a status and message, or lets the launch go on. Tests also check the
 * side effects: pending configuration restores, isolated stores for shot runs, and diagnostics and
 * MIDI map exports. The stores, the configuration override, theme migration and audio hardware are
 * process-wide, so the fixture's destructor puts them back after each test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/HAL/AudioHardware.h"
#include "Platform/Paths/Paths.h"
#include "Support/ChildProcess.h"
#include "Support/CommandOutput.h"
#include "Support/FileText.h"
#include "Support/TemporaryFolder.h"
#include "ZevroMonitorApp/Actions/MidiMapStore.h"
#include "ZevroMonitorApp/Look/DeskKit.h"
#include "ZevroMonitorApp/Look/Theme.h"
#include "ZevroMonitorApp/Look/ThemeStore.h"
#include "ZevroMonitorApp/Model/AppModel.h"
#include "ZevroMonitorApp/Model/ConfigDirectoryOverride.h"
#include "ZevroMonitorApp/Model/RoutingModel.h"
#include "ZevroMonitorApp/Shell/AppDefaults.h"
#include "ZevroMonitorApp/Shell/ConfigurationDefaults.h"
#include "ZevroMonitorApp/Shell/ConfigurationRestore.h"
#include "ZevroMonitorApp/Shell/ConfigurationSettings.h"
#include "ZevroMonitorApp/Shell/PlainLaunch.h"
#include "ZevroMonitorApp/Shell/ProcessEntry.h"
#include "ZevroMonitorApp/Shell/ShotIsolation.h"

using namespace zevro;
using platform::DefaultsValue;
using testing_support::readFileText;
using testing_support::writeFileText;
namespace fs = std::filesystem;

namespace {

// Records each alert's message, informative text and buttons, and answers 0 so that the first
// button is chosen.
class RecordingAlert final : public ShellAlert {
public:
    int run(const std::string& message, const std::string& informativeText,
            const std::vector<std::string>& buttons) override {
        shown.push_back({message, informativeText, buttons});
        return 0;
    }
    struct Shown {
        std::string message;
        std::string informativeText;
        std::vector<std::string> buttons;
    };
    std::vector<Shown> shown;
};

class ProcessEntryTest : public testing::Test {
protected:
    testing_support::TemporaryFolder folder{"zevro-process-entry"};
    platform::ScopedIsolatedPaths isolated{folder.path()};
    std::ostringstream out;
    std::ostringstream err;
    RecordingAlert alert;
    // The outer optional says whether the launch callback ran at all; the inner one is the layout
    // name, which is empty when no --layout value was given.
    std::optional<std::optional<std::string>> launchedWithLayout;
    std::function<void()> duringLaunch;

    // These settings outlive a single run, so they are reset here; otherwise a store or override
    // folder left by one test would change the next.
    ~ProcessEntryTest() override {
        AppDefaults::setSessionStore(nullptr);
        AppDefaults::setOverrideStore(nullptr);
        ConfigDirectoryOverride::set(std::nullopt);
        ThemeStore::migrationEnabled = true;
        platform::hal::AudioHardware::install(nullptr);
    }

    int run(std::vector<std::string> arguments) {
        // The program path goes first as argv[0], so the rows see the real arguments from the
        // second position on.
        arguments.insert(arguments.begin(), "/usr/bin/zevro-monitor-app");
        // The launch records the layout and runs the optional duringLaunch hook, which lets a test
        // inspect state mid-launch. It returns 0, so status 0 together with a recorded layout
        // means the run went on.
        ProcessEntry entry(CommandLine(std::move(arguments)), out, err, alert, [this](const LaunchRequest& request) {
            launchedWithLayout = request.layoutName;
            if (duringLaunch) duringLaunch();
            return 0;
        });
        return entry.run();
    }
    // The pending restore file is derived from the routing file's path, so it moves with any
    // configuration override.
    fs::path pending() const { return ConfigurationRestore::pendingFile(ConfigurationSettings::routingFile()); }
    // Schedules an archive with the default routing and a single preference, restored=true. A test
    // can then see that the restore was applied because the pending file is gone and that
    // preference is set.
    void schedulePendingRestore() {
        ConfigurationArchive archive;
        archive.scene.routing = RoutingModel::makeDefaultConfig({}, std::nullopt);
        archive.preferences = ConfigurationArchive::serializePreferences({{"restored", DefaultsValue(true)}});
        ConfigurationRestore::schedule(archive.encode(), ConfigurationSettings::routingFile());
    }
};

TEST_F(ProcessEntryTest, RowsEndTheProcessOrLetTheLaunchGoOn) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        bool launches;
        std::string errorLine;
    };
    // Status 0 with launches true means the row let the run go on, and status 2 means it ended the
    // run. For example, "70000" is above 65535, so the UDP self-check row does not match and the
    // launch happens, while "--aggtest only-one" lacks a second name and is ignored.
    const Case cases[] = {
        {{}, 0, true, ""},
        {{"--sofaprobe"}, 0, true, ""},
        {{"--selfcheck-udp-hog", "70000"}, 0, true, ""},
        {{"--aggtest", "only-one"}, 0, true, ""},
        // The probes run on the simulated studio, where these names are no devices.
        {{"--aggtest", "a", "--x", "b"}, 2, false, ""},
        {{"--capturetest", "--layout", "5.1"}, 2, false, ""},
        {{"--cfgtest", "Headphone Interface"}, 2, false, ""},
        {{"--capturetest"}, 0, true, ""},
        {{"--black-box-fixture", "--layout", "5.1"}, 2, false, "--black-box-fixture is not available in this build\n"},
        {{"--export-diagnostics"}, 0, true, ""},
        {{"--shot-main-size", "a.png", "100"}, 0, true, ""},
        {{"--shot-main-size", "a.png", "100", "200"}, 2, false, "--shot-main-size is not available in this build\n"},
        // Presets let the run go on.
        {{"--desk-kit-root", "/kits"}, 0, true, ""},
        {{"--shot-node-look", "chips", "--shot-meter-style", "ppm"}, 0, true, ""},
        {{"--shot-room-levels", "x", "--shot-room-select", ",a,,b,"}, 0, true, ""},
        {{"--dump-layout", "x"}, 2, false, "--dump-layout is not available in this build\n"},
        {{"--unknown", "-v"}, 0, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        // Output and the recorded layout are cleared per case so each row's expectations stand on
        // their own.
        err.str("");
        launchedWithLayout.reset();
        EXPECT_EQ(run(c.arguments), c.status);
        EXPECT_EQ(launchedWithLayout.has_value(), c.launches);
        EXPECT_EQ(err.str(), c.errorLine);
        // Rows such as --layout install stores, so these are reset between cases and not only when
        // the test ends.
        AppDefaults::setSessionStore(nullptr);
        AppDefaults::setOverrideStore(nullptr);
        ConfigDirectoryOverride::set(std::nullopt);
    }
    // The desk-kit root preset took its folder and let the launch go on.
    EXPECT_EQ(DeskKit::searchRootOverride(), std::filesystem::path("/kits"));
    DeskKit::setSearchRootOverride(std::nullopt);
}

TEST_F(ProcessEntryTest, StateSheetsAreWrittenInTheChosenThemeAndEndTheRun) {
    const fs::path sheet = folder.path() / "states.png";
    // The satin theme shows up as material=machined in the line, and writing the sheet ends the
    // run before any launch.
    EXPECT_EQ(run({"--shot-theme", "satin", "--shot-states", sheet.string()}), 0);
    EXPECT_FALSE(launchedWithLayout.has_value());
    EXPECT_EQ(out.str(), "wrote " + sheet.string() + " states 980x970 material=machined\n");
    EXPECT_TRUE(fs::is_regular_file(sheet));
    out.str("");
    const fs::path values = folder.path() / "values.png";
    EXPECT_EQ(run({"--shot-values", values.string()}), 0);
    EXPECT_TRUE(out.str().starts_with("wrote " + values.string() + " values 1180x578 theme="));
    // The base theme is global, so it is set back for the tests that follow.
    Theme::setBase(*ThemePalette::named("fentolight"));
}

TEST_F(ProcessEntryTest, ExportDiagnosticsWritesTheArchiveAndEndsWithItsStatus) {
    const fs::path archive = folder.path() / "report.zip";
    EXPECT_EQ(run({"--export-diagnostics", archive.string()}), 0);
    EXPECT_FALSE(launchedWithLayout.has_value());
    EXPECT_EQ(out.str(), "DIAGNOSTICS ok " + archive.string() + "\n");
    EXPECT_TRUE(fs::is_regular_file(archive));

    out.str("");
    // A folder where the archive should go makes the export fail with status 1, and the folder is
    // left in place.
    fs::create_directories(folder.path() / "taken.zip");
    EXPECT_EQ(run({"--export-diagnostics", (folder.path() / "taken.zip").string()}), 1);
    EXPECT_EQ(out.str().rfind("DIAGNOSTICS failed: ", 0), 0u) << out.str();
    EXPECT_TRUE(fs::is_directory(folder.path() / "taken.zip"));
}

TEST_F(ProcessEntryTest, TheDiagnosticsReportListsTheHardwareTheRunWouldUse) {
    // Exports diagnostics with the given backend and reads backend/report.txt from the archive
    // with unzip -p, so the two reports can be compared.
    const auto reportOf = [&](const std::string& backend) {
        const fs::path archive = folder.path() / (backend + ".zip");
        out.str("");
        EXPECT_EQ(run({"--audio-backend=" + backend, "--export-diagnostics", archive.string()}), 0) << out.str();
        return testing_support::commandOutput("unzip -p '" + archive.string() + "' '" + backend + "/report.txt'");
    };
    const std::string simulated = reportOf("simulated");
    ASSERT_NE(simulated.find("Studio Speaker Interface"), std::string::npos) << simulated;
    const std::string alsa = reportOf("alsa");
    ASSERT_FALSE(alsa.empty());
    // The simulated device name must appear only in the simulated report, which shows the report
    // follows the chosen backend.
    EXPECT_EQ(alsa.find("Studio Speaker Interface"), std::string::npos) << "the simulated studio is not what ALSA runs on";
}

TEST_F(ProcessEntryTest, TheMidiMapExportWritesTheSharedStoresExport) {
    const fs::path file = folder.path() / "export.json";
    EXPECT_EQ(run({"--dump-midimap-export", file.string()}), 0);
    EXPECT_FALSE(launchedWithLayout);
    const std::string written = readFileText(file);
    // The file must match the shared store's export byte for byte, and the printed count is that
    // text's size.
    EXPECT_EQ(written, MidiMapStore::shared().exportData());
    EXPECT_EQ(out.str(), "wrote " + file.string() + " midimap-export " + std::to_string(written.size()) + " bytes\n");

    // A write that fails is not reported as written.
    out.str("");
    const fs::path blocked = folder.path() / "taken.json";
    fs::create_directories(blocked);
    EXPECT_EQ(run({"--dump-midimap-export", blocked.string()}), 1);
    EXPECT_TRUE(fs::is_directory(blocked));
    EXPECT_TRUE(out.str().starts_with("midimap export failed: ")) << out.str();
}

TEST_F(ProcessEntryTest, UIDemoWithoutADisplayEndsWithOneBeforeAnyLaunch) {
    // Runs in a forked child with DISPLAY and WAYLAND_DISPLAY unset. The child exits 0 only when
    // --ui-demo returned 1 and no launch happened.
    ZEVRO_SKIP_IF_FORK_UNSUPPORTED();
    // Run in a child without a display, so no window can open on a developer's desktop.
    const auto end = testing_support::runInChild([&] {
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        const int status = run({"--ui-demo"});
        return status == 1 && !launchedWithLayout.has_value() ? 0 : 1;
    });
    EXPECT_EQ(end.exitCode, 0);
}

TEST_F(ProcessEntryTest, AggregateNamesSkipOptionsAndNumbersParseWhole) {
    // Rows are looked up by name. matches yields the row's captured values, or nothing when the
    // row does not apply.
    const auto rows = ProcessEntry::standardRows();
    const auto row = [&](std::string_view name) {
        return *std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.name == name; });
    };
    // Option-like arguments between the names are skipped, so "--x" is not taken as a name.
    EXPECT_EQ(row("--aggtest").matches(CommandLine({"app", "--aggtest", "A", "--x", "B"})),
              (std::vector<std::string>{"A", "B"}));
    // The self-check's options are whole arguments, the first present in the row's order wins.
    EXPECT_EQ(row("--selfcheck").matches(CommandLine({"app", "--selfcheck-midi", "--selfcheck"})),
              (std::vector<std::string>{"--selfcheck"}));
    EXPECT_EQ(row("--selfcheck").matches(CommandLine({"app", "--selfcheck-output-fx"})),
              (std::vector<std::string>{"--selfcheck-output-fx"}));
    // Neither "--selfcheck=1" nor "--selfcheckmidi" is a whole-argument match.
    EXPECT_FALSE(row("--selfcheck").matches(CommandLine({"app", "--selfcheck=1", "--selfcheckmidi"})));
    EXPECT_FALSE(row("--selfcheck-udp-hog").matches(CommandLine({"app", "--selfcheck-udp-hog", "70000"})));
    EXPECT_EQ(row("--selfcheck-udp-hog").matches(CommandLine({"app", "--selfcheck-udp-hog", "7000"})),
              (std::vector<std::string>{"7000"}));
    EXPECT_EQ(row("--sofaprobe").matches(CommandLine({"app", "--sofaprobe", "--layout"})),
              (std::vector<std::string>{"--layout"}))
        << "a value may look like an option";
    // The parsers accept only a string that is a number as a whole: "64ch", "" and "48k" fail, and
    // "nan" is refused as a decimal.
    EXPECT_EQ(parseWholeInteger("64"), 64);
    EXPECT_FALSE(parseWholeInteger("64ch"));
    EXPECT_FALSE(parseWholeInteger(""));
    EXPECT_EQ(parseWholeDecimal("44100.5"), 44100.5);
    EXPECT_FALSE(parseWholeDecimal("48k"));
    EXPECT_FALSE(parseWholeDecimal("nan"));
    EXPECT_EQ(parsePort("65535"), 65535);
    EXPECT_FALSE(parsePort("70000"));
    EXPECT_FALSE(parsePort("-1"));
}

TEST_F(ProcessEntryTest, LayoutPresetReachesTheLaunchAndInstallsTheSessionStore) {
    // Runs inside the launch: by then the session store is installed, is the current store, and is
    // backed by the standard user defaults.
    duringLaunch = [] {
        ASSERT_TRUE(AppDefaults::sessionStore());
        EXPECT_EQ(AppDefaults::current(), AppDefaults::sessionStore());
        EXPECT_EQ(AppDefaults::sessionStore()->backing(), platform::UserDefaults::standard());
    };
    EXPECT_EQ(run({"--layout", "5.1"}), 0);
    EXPECT_EQ(launchedWithLayout, std::optional<std::string>("5.1"));
    // A --layout with no value still launches, with an empty layout.
    EXPECT_EQ(run({"--layout"}), 0);
    ASSERT_TRUE(launchedWithLayout);
    EXPECT_FALSE(*launchedWithLayout) << "an option without its value is ignored";
}

TEST_F(ProcessEntryTest, APendingRestoreIsAppliedOnlyWithoutDoubleDashArguments) {
    schedulePendingRestore();
    // Any double-dash preset skips the restore, so the pending file stays.
    EXPECT_EQ(run({"--layout", "5.1"}), 0);
    EXPECT_TRUE(fs::exists(pending())) << "a preset skips the restore";

    // A single-dash argument does not count as a preset, so the restore runs: the pending file
    // goes, the preference is set and the routing file is written.
    EXPECT_EQ(run({"-NSDocumentRevisionsDebugMode", "YES"}), 0);
    EXPECT_FALSE(fs::exists(pending()));
    EXPECT_TRUE(platform::UserDefaults::standard()->boolValue("restored"));
    EXPECT_TRUE(fs::exists(ConfigurationSettings::routingFile()));
}

TEST_F(ProcessEntryTest, ChoosingTheAudioHardwareDoesNotSkipAPendingRestore) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--audio-backend=simulated"}, std::vector<std::string>{"--audio-backend", "simulated"}}) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        schedulePendingRestore();
        EXPECT_EQ(run(arguments), 0);
        EXPECT_FALSE(fs::exists(pending()));
    }
    schedulePendingRestore();
    EXPECT_EQ(run({"--audio-backend=simulated", "--layout", "5.1"}), 0);
    EXPECT_TRUE(fs::exists(pending())) << "a preset beside it still skips the restore";
}

TEST_F(ProcessEntryTest, AConfigurationFolderThatIsAFileIsReportedAsSuch) {
    // The configuration folder is the routing file's parent, and the test replaces it with a plain
    // file.
    const fs::path configuration = ConfigurationSettings::routingFile().parent_path();
    fs::remove_all(configuration);
    fs::create_directories(configuration.parent_path());
    writeFileText(configuration, "a file where the folder belongs");
    EXPECT_EQ(run({}), 1);
    ASSERT_EQ(alert.shown.size(), 1u);
    EXPECT_EQ(alert.shown[0].informativeText,
              "The configuration folder " + configuration.string() +
                  " is a file, not a folder. Audio has not been started. Move or rename what is in the way, then "
                  "start again.");
    // The alert only mentions something retained when a restore is pending, and none was scheduled
    // here.
    EXPECT_EQ(alert.shown[0].informativeText.find("retained"), std::string::npos) << "there is no pending restore";
}

TEST_F(ProcessEntryTest, AFailedRestoreAlertsAndEndsWithStatusOne) {
    // A folder at the routing file's path makes the restore fail. The result is one Quit alert,
    // status 1, no launch, and the pending file moved to a name containing "rejected-".
    fs::create_directories(ConfigurationSettings::routingFile());
    schedulePendingRestore();
    EXPECT_EQ(run({}), 1);
    EXPECT_FALSE(launchedWithLayout);
    ASSERT_EQ(alert.shown.size(), 1u);
    EXPECT_EQ(alert.shown[0].message, "Configuration restore could not finish");
    EXPECT_TRUE(alert.shown[0].informativeText.starts_with(
        "The routing destination is not a regular file. Audio has not been started. "))
        << alert.shown[0].informativeText;
    EXPECT_NE(alert.shown[0].informativeText.find("rejected-"), std::string::npos) << "names where it went";
    EXPECT_EQ(alert.shown[0].buttons, std::vector<std::string>{"Quit"});
    EXPECT_FALSE(fs::exists(pending()));
}

TEST_F(ProcessEntryTest, AnIsolatedRunLeavesTheRealStoresUntouched) {
    const auto standard = platform::UserDefaults::standard();
    // Seeds the real store with theme=satin and keeps its file's text, so that any write made
    // during the isolated run would show.
    standard->set("theme", DefaultsValue("satin"));
    ASSERT_TRUE(standard->synchronize());
    const std::string preferencesBefore = readFileText(standard->file());
    schedulePendingRestore();
    const std::string pendingBefore = readFileText(pending());

    std::optional<fs::path> root;
    // Inside the launch, theme migration is off, the look reads the override store, and all writes
    // go to the isolated store and configuration.
    duringLaunch = [&] {
        EXPECT_FALSE(ThemeStore::migrationEnabled);
        root = ShotIsolation::tempRoot();
        EXPECT_EQ(Theme::preferences(), AppDefaults::overrideStore()) << "the look binds to the isolated store";
        AppDefaults::current()->set("theme", DefaultsValue("noir"));
        AppDefaults::current()->set("pref.alwaysOnTop", DefaultsValue(true));
        RoutingModel::saveConfig(RoutingModel::makeDefaultConfig({}, std::nullopt),
                                 ConfigurationSettings::routingFile());
    };
    EXPECT_EQ(run({"--shot-config-dir"}), 0);
    ASSERT_TRUE(root);
    // The temporary root created for the run is removed once the run ends.
    EXPECT_FALSE(fs::exists(*root)) << "the private home is removed at the end";

    // A freshly opened UserDefaults reads from disk, so it shows the isolated writes never reached
    // the real file.
    platform::UserDefaults reopened;
    EXPECT_EQ(reopened.stringValue("theme"), "satin");
    EXPECT_FALSE(reopened.object("pref.alwaysOnTop"));
    EXPECT_EQ(readFileText(standard->file()), preferencesBefore);
    // Clearing the override points routingFile and pending back at the real configuration folder
    // before they are checked.
    ConfigDirectoryOverride::set(std::nullopt);
    EXPECT_EQ(readFileText(pending()), pendingBefore) << "no restore in an isolated run";
    EXPECT_FALSE(fs::exists(ConfigurationSettings::routingFile()));
}

TEST_F(ProcessEntryTest, AChosenConfigFolderIsUsedAsItIsAndSurvives) {
    const fs::path chosen = folder.path() / "chosen-config";
    std::optional<fs::path> seen;
    duringLaunch = [&] { seen = ConfigDirectoryOverride::current(); };
    EXPECT_EQ(run({"--shot-config-dir", chosen.string()}), 0);
    EXPECT_EQ(seen, chosen);
    // A folder chosen with --shot-config-dir becomes the override as given, and nothing is created
    // there.
    EXPECT_FALSE(fs::exists(chosen)) << "neither created nor examined";

    fs::create_directories(chosen);
    writeFileText(chosen / "routing.json", "{}");
    EXPECT_EQ(run({"--shot-config-dir", chosen.string()}), 0);
    EXPECT_TRUE(fs::exists(chosen / "routing.json"));
}

TEST_F(ProcessEntryTest, IsolationThatCannotCreateItsHomeRefusesWithStatusTwo) {
    // A regular file sits where the temporary folder goes, so isolation cannot make its home. The
    // run refuses with status 2, no launch and no override store.
    writeFileText(folder.path() / "tmp", "a regular file where the temporary folder should be");
    EXPECT_EQ(run({"--shot-theme", "noir"}), 2);
    EXPECT_FALSE(launchedWithLayout);
    EXPECT_TRUE(err.str().starts_with("[shot-isolation] cannot create the shot temp root at " +
                                      (folder.path() / "tmp").string()))
        << err.str();
    EXPECT_TRUE(err.str().ends_with(" \u2014 refusing to run without isolation.\n")) << err.str();
    EXPECT_FALSE(AppDefaults::overrideStore());
}

TEST_F(ProcessEntryTest, ThePlainLaunchLoadsTheConfigurationAndSaysWhereItLives) {
    ConfigurationSettings settings;
    std::unique_ptr<AppModel> model;
    // Builds the model only on first use, so the test can tell whether a launch asked for one.
    const auto makeModel = [&]() -> AppModel& {
        if (!model) model = std::make_unique<AppModel>();
        return *model;
    };
    std::ostringstream line;
    const CommandLine commandLine({"app", "--layout", "9.9.9"});
    // Unknown layout 9.9.9 falls back to 7.1.4. A first start writes the default routing and
    // prints one line naming the routing file.
    EXPECT_EQ(launchWithoutInterface(LaunchRequest{commandLine, std::string("9.9.9")}, line, makeModel, settings), 0);
    EXPECT_TRUE(fs::exists(ConfigurationSettings::routingFile())) << "a first start writes the default";
    EXPECT_NE(line.str().find(ConfigurationSettings::routingFile().string()), std::string::npos) << line.str();
    EXPECT_NE(line.str().find("9.9.9 (unknown, using 7.1.4)"), std::string::npos) << line.str();
    const std::string text = line.str();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);

    ConfigDirectoryOverride::set(folder.path() / "isolated");
    std::ostringstream isolatedLine;
    model.reset();
    // With a configuration override and no layout, no model is built and no routing file is
    // written to the isolated folder.
    EXPECT_EQ(launchWithoutInterface(LaunchRequest{commandLine, std::nullopt}, isolatedLine, makeModel, settings), 0);
    EXPECT_FALSE(model) << "an isolated run without a mode builds no model";
    const std::string isolatedText = isolatedLine.str();
    EXPECT_EQ(std::count(isolatedText.begin(), isolatedText.end(), '\n'), 1);
    EXPECT_FALSE(fs::exists(folder.path() / "isolated" / "routing.json"));
}

}  // namespace
