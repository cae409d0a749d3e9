/*
 * Drives the application's launch without a user interface and checks how the model, the
 * configuration service and the defaults stores work together. It covers saving routing by mode,
 * where model preferences are written, which layout the launch selects, and how unreadable routing
 * files are handled. The fixture gives each test an isolated home and installs a session store
 * that buffers the standard store. It builds its model lazily from the configured services, so the
 * launch and the test share one model. Runs through the real process entry use process-wide shared
 * objects, so SharedLaunchTest runs each one in a forked child.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Paths/Paths.h"
#include "Support/ChildProcess.h"
#include "Support/FileText.h"
#include "Support/TemporaryFolder.h"
#include "ZevroMonitorApp/Diagnostics/DiagnosticsLog.h"
#include "ZevroMonitorApp/Model/AppModel.h"
#include "ZevroMonitorApp/Model/RoutingModel.h"
#include "ZevroMonitorApp/Model/SpeakerLayout.h"
#include "ZevroMonitorApp/Shell/AppDefaults.h"
#include "ZevroMonitorApp/Shell/ApplicationServices.h"
#include "ZevroMonitorApp/Shell/ConfigurationArchive.h"
#include "ZevroMonitorApp/Shell/ConfigurationDefaults.h"
#include "ZevroMonitorApp/Shell/ConfigurationRestore.h"
#include "ZevroMonitorApp/Shell/ConfigurationSettings.h"
#include "ZevroMonitorApp/Shell/PlainLaunch.h"
#include "ZevroMonitorApp/Shell/ProcessEntry.h"
#include "ZevroMonitorApp/Shell/ShellAlert.h"

using namespace zevro;
using platform::DefaultsValue;
namespace fs = std::filesystem;

namespace {

/// A run of its own: configuration folder and preferences under a temporary
/// home, the buffered session store installed as the process entry does, and
/// a model and configuration service connected as the launch connects the
/// shared ones.
class ApplicationServicesTest : public testing::Test {
protected:
    testing_support::TemporaryFolder folder{"zevro-application-services"};
    platform::ScopedIsolatedPaths isolated{folder.path()};
    std::shared_ptr<platform::UserDefaults> standard = platform::UserDefaults::standard();
    // The session store buffers writes meant for the application domain until a save commits them.
    std::shared_ptr<ConfigurationDefaults> session =
        std::make_shared<ConfigurationDefaults>(standard, platform::UserDefaults::applicationDomainName());
    ConfigurationSettings settings;
    std::unique_ptr<AppModel> model;
    std::ostringstream out;

    ApplicationServicesTest() {
        AppDefaults::setSessionStore(session);
        // The settings reach the model through this accessor, so after model is reset the next
        // call builds a fresh one.
        ApplicationServices::connectSettings(settings, [this]() -> AppModel& { return theModel(); });
    }
    // The stores are process-wide, so both are cleared to keep them out of later tests.
    ~ApplicationServicesTest() override {
        AppDefaults::setOverrideStore(nullptr);
        AppDefaults::setSessionStore(nullptr);
    }

    AppModel& theModel() {
        if (!model) model = std::make_unique<AppModel>(ApplicationServices::modelServices(settings));
        return *model;
    }
    int launch(std::optional<std::string> layoutName) {
        const CommandLine commandLine({"/usr/bin/zevro-monitor-app"});
        // Output goes to out, which the tests search for launch lines.
        return launchWithoutInterface(LaunchRequest{commandLine, std::move(layoutName)}, out,
                                      [this]() -> AppModel& { return theModel(); }, settings);
    }
    static RoutingConfig onDisk() { return RoutingModel::loadConfig(AppModel::storageURL()); }
    // Reads the committed application domain, not the session buffer. A missing domain or key
    // gives nothing.
    std::optional<DefaultsValue> persisted(const std::string& key) const {
        const auto domain = standard->persistentDomain(platform::UserDefaults::applicationDomainName());
        if (!domain || !domain->contains(key)) return std::nullopt;
        return domain->at(key);
    }
};

TEST_F(ApplicationServicesTest, ModelEditsAreSavedByTheModeAndSaveNowWritesTheLiveRouting) {
    struct Case {
        ConfigurationSaveMode mode;
        bool writtenAtOnce;
        std::string status;
    };
    const Case cases[] = {
        {ConfigurationSaveMode::continuous, true, "Configuration saved"},
        {ConfigurationSaveMode::onQuit, false, "Unsaved routing changes \u00b7 Save configuration on quit"},
        {ConfigurationSaveMode::manual, false, "Unsaved routing changes \u00b7 Don't save automatically"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(toString(c.mode)));
        // Each case starts with a fresh model and no configuration folder, so before is whatever
        // this launch leaves on disk.
        model.reset();
        fs::remove_all(ConfigurationSettings::configDirectory());
        ASSERT_EQ(launch(std::nullopt), 0);
        const RoutingConfig before = onDisk();
        ASSERT_EQ(theModel().routingConfig(), before);
        // Only continuous mode writes an edit at once. The other modes mark the routing dirty and
        // say why in the status.
        settings.setMode(c.mode);

        const auto added = theModel().addSource();
        ASSERT_TRUE(added);
        EXPECT_EQ(settings.status(), c.status);
        EXPECT_EQ(settings.routingDirty(), !c.writtenAtOnce);
        EXPECT_EQ(onDisk(), c.writtenAtOnce ? theModel().routingConfig() : before);

        // saveNow writes whatever the live model holds, in any mode.
        settings.saveNow();
        EXPECT_EQ(settings.status(), "Configuration saved");
        EXPECT_FALSE(settings.routingDirty());
        const RoutingConfig saved = onDisk();
        EXPECT_EQ(saved, theModel().routingConfig());
        EXPECT_EQ(saved.inputBus.sources.back().id, added->id);
    }
}

TEST_F(ApplicationServicesTest, ModelPreferencesGoToTheStoreInForceAtEachAccess) {
    ASSERT_EQ(launch(std::nullopt), 0);
    // In manual mode the port change stays in the session store until saveNow commits it.
    settings.setMode(ConfigurationSaveMode::manual);
    theModel().setOscListenPort(5000);
    EXPECT_EQ(session->integerValue("oscListenPort"), 5000) << "buffered in the session store";
    EXPECT_FALSE(persisted("oscListenPort"));
    EXPECT_EQ(theModel().oscListenPort(), 5000);

    settings.saveNow();
    EXPECT_EQ(persisted("oscListenPort"), DefaultsValue(std::int64_t{5000})) << "save now commits the preferences";

    // An isolated store installed later is what the same model uses from then on.
    const auto isolatedStore = std::make_shared<platform::UserDefaults>("isolated", folder.path() / "isolated");
    // The same model then reads the new store, where the key is unset and the read gives 41234.
    // Writes go there too, leaving the session's 5000 alone.
    AppDefaults::setOverrideStore(isolatedStore);
    EXPECT_EQ(theModel().oscListenPort(), 41234);
    theModel().setOscListenPort(6000);
    EXPECT_EQ(isolatedStore->integerValue("oscListenPort"), 6000);
    EXPECT_EQ(session->integerValue("oscListenPort"), 5000);
}

TEST_F(ApplicationServicesTest, TheLaunchPutsTheModelOnTheRequestedLayout) {
    struct Case {
        std::optional<std::string> requested;
        std::string name;
        SpeakerLayout layout;
        std::string inLine;
    };
    // No request means 7.1.4. An unknown name is kept as the layout name, but the layout falls
    // back to 7.1.4 and the output line says so.
    const Case cases[] = {
        {std::nullopt, "7.1.4", SpeakerLayout::layout7_1_4(), "layout 7.1.4;"},
        {"5.1", "5.1", SpeakerLayout::layout5_1(), "layout 5.1;"},
        {"9.9.9", "9.9.9", SpeakerLayout::layout7_1_4(), "layout 9.9.9 (unknown, using 7.1.4);"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.reset();
        out.str("");
        ASSERT_EQ(launch(c.requested), 0);
        EXPECT_EQ(theModel().currentLayoutName(), c.name);
        EXPECT_EQ(theModel().currentLayout(), c.layout);
        EXPECT_NE(out.str().find(c.inLine), std::string::npos) << out.str();
    }
}

TEST_F(ApplicationServicesTest, ARoutingFileStartUpCouldNotReadIsNeverSavedOver) {
    // A folder where the file should be cannot be read, nor moved aside as corrupt.
    const fs::path blocked = AppModel::storageURL() / "inside";
    // With a folder at the routing file's path, the launch leaves it in place and edits stay in
    // memory. saveNow then fails with a status instead of replacing the folder.
    fs::create_directories(blocked);
    ASSERT_EQ(launch(std::nullopt), 0);
    EXPECT_NE(out.str().find("could not be read, left in place"), std::string::npos) << out.str();
    ASSERT_TRUE(theModel().addSource()) << "edits go on in memory";

    settings.saveNow();
    EXPECT_TRUE(settings.status().starts_with("Could not save configuration: ")) << settings.status();
    EXPECT_TRUE(fs::is_directory(blocked));
}

TEST_F(ApplicationServicesTest, AnUndecodableRoutingFileIsNamedWhereItWasMoved) {
    testing_support::writeFileText(AppModel::storageURL(), "{not json");
    // Clearing the log first makes the exact count of one line meaningful.
    DiagnosticsLog::shared().clearForTest();
    ASSERT_EQ(launch(std::nullopt), 0);
    // The model's routing lines reach the diagnostics event log, which an export carries.
    const auto lines = DiagnosticsLog::shared().recent(DiagnosticsLog::ringCapacity);
    ASSERT_TRUE(theModel().startupSetAside());
    // The log line names the set-aside file by file name, while the launch output gives its full
    // path.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& line) {
                                return line.find("[ROUTE] routing.json could not be decoded; kept as " +
                                                 theModel().startupSetAside()->filename().string()) != std::string::npos;
                            }),
              1)
        << testing::PrintToString(lines);
    ASSERT_TRUE(theModel().startupSetAside());
    EXPECT_TRUE(fs::exists(*theModel().startupSetAside()));
    EXPECT_NE(out.str().find("unreadable file moved to " + theModel().startupSetAside()->string()), std::string::npos)
        << out.str();
}

// The shared model and configuration service live for the whole process, so
// the runs through the real process entry happen in a child each.
class SharedLaunchTest : public ApplicationServicesTest {
protected:
    class QuietAlert final : public ShellAlert {
    public:
        // Answers every alert with 0, so no dialog holds up the run.
        int run(const std::string&, const std::string&, const std::vector<std::string>&) override { return 0; }
    };

    int runEntry(std::vector<std::string> arguments) {
        // The program path is prepended as argument zero.
        arguments.insert(arguments.begin(), "/usr/bin/zevro-monitor-app");
        std::ostringstream err;
        QuietAlert alert;
        ProcessEntry entry(CommandLine(std::move(arguments)), out, err, alert,
                           [this](const LaunchRequest& request) { return ApplicationServices::launch(request, out); });
        return entry.run();
    }
    /// Runs `body` in a forked child; its failures are printed there and fail the test here.
    static void inChild(const std::function<void()>& body) {
        // Flushing before the fork keeps buffered output from being written twice, once by each
        // process. The child flushes again and returns 1 if any expectation failed.
        std::fflush(nullptr);
        const auto end = testing_support::runInChild([&] {
            body();
            std::fflush(nullptr);
            return testing::Test::HasFailure() ? 1 : 0;
        });
        EXPECT_EQ(end.exitCode, 0) << "the child's failures are printed above; signal " << end.signal;
    }
    static RoutingConfig scheduleRestore() {
        ConfigurationArchive archive;
        // A default routing with its first source renamed, plus one extra preference, so a
        // restored run is easy to recognize.
        archive.scene.routing = RoutingModel::makeDefaultConfig({}, std::nullopt);
        archive.scene.routing.inputBus.sources.front().name = "Restored desk";
        archive.preferences = ConfigurationArchive::serializePreferences({{"restored", DefaultsValue(true)}});
        // The restore is left pending beside the routing file for the next launch.
        ConfigurationRestore::schedule(archive.encode(), ConfigurationSettings::routingFile());
        return archive.scene.routing;
    }
};

TEST_F(SharedLaunchTest, AScheduledRestoreIsWhatTheSharedModelRunsAndSaves) {
    ZEVRO_SKIP_IF_FORK_UNSUPPORTED();
    const RoutingConfig restored = scheduleRestore();
    inChild([&] {
        // The launch applies the pending restore and removes its file.
        ASSERT_EQ(runEntry({}), 0);
        EXPECT_FALSE(fs::exists(ConfigurationRestore::pendingFile(ConfigurationSettings::routingFile())));
        AppModel& shared = AppModel::shared();
        EXPECT_EQ(shared.routingConfig(), restored);
        EXPECT_EQ(shared.currentLayoutName(), "7.1.4");
        EXPECT_NE(out.str().find(" (loaded), layout 7.1.4;"), std::string::npos) << out.str();

        // Edits of the shared model reach the shared configuration service.
        ASSERT_TRUE(shared.addSource());
        // With the shared service's mode as launched, the edit is written at once.
        EXPECT_EQ(ConfigurationSettings::shared().status(), "Configuration saved");
        EXPECT_EQ(onDisk(), shared.routingConfig());
        // The model preference lands in the session store, and the restored preference is already
        // in force.
        shared.setOscEnabled(true);
        EXPECT_TRUE(AppDefaults::current()->boolValue("restored")) << "restored preferences are in force";
        EXPECT_TRUE(AppDefaults::sessionStore()->boolValue("oscEnabled"));
    });
}

TEST_F(SharedLaunchTest, TheLayoutOptionStartsTheSharedModelOnItAndLeavesARestorePending) {
    ZEVRO_SKIP_IF_FORK_UNSUPPORTED();
    const RoutingConfig restored = scheduleRestore();
    inChild([&] {
        // The layout option starts on that layout without applying the pending restore, so the
        // routing stays as it is on disk.
        ASSERT_EQ(runEntry({"--layout", "5.1"}), 0);
        EXPECT_TRUE(fs::exists(ConfigurationRestore::pendingFile(ConfigurationSettings::routingFile())));
        AppModel& shared = AppModel::shared();
        EXPECT_EQ(shared.currentLayoutName(), "5.1");
        EXPECT_EQ(shared.currentLayout(), SpeakerLayout::layout5_1());
        EXPECT_NE(shared.routingConfig(), restored);
        EXPECT_EQ(shared.routingConfig(), onDisk());

        // In manual mode the edit is not written until saveNow, which takes the routing from the
        // shared model.
        ConfigurationSettings::shared().setMode(ConfigurationSaveMode::manual);
        ASSERT_TRUE(shared.addSource());
        EXPECT_NE(onDisk(), shared.routingConfig());
        ConfigurationSettings::shared().saveNow();
        EXPECT_EQ(onDisk(), shared.routingConfig()) << "save now reads the shared model";
    });
}

}  // namespace
