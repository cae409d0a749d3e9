/*
 * Drives ConfigurationSettingsWindow with synthetic mouse events over a real
 * ConfigurationSettings, checking the layout, that each pop-up and button reaches the service, and
 * that a theme change recolours the window. The fixture connects the window's real hooks, then
 * replaces routing, scene capture, show and refresh so they use the test's model and refresh this
 * window. ModalScript answers have to be queued before the click that opens a menu, panel or
 * alert, and its shown() log records what was displayed. backups() lists the default backup folder
 * and is empty when it does not exist.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Paths/Paths.h"
#include "Platform/UI/Alert.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Event.h"
#include "Platform/UI/ModalScript.h"
#include "Platform/UI/NotificationCenter.h"
#include "Platform/UI/PopUpButton.h"
#include "Platform/UI/TextField.h"
#include "Support/FileText.h"
#include "ZevroMonitorApp/Look/Theme.h"
#include "ZevroMonitorApp/Model/RoutingModel.h"
#include "ZevroMonitorApp/Support/IsolatedConfiguration.h"
#include "ZevroMonitorApp/Shell/AppDefaults.h"
#include "ZevroMonitorApp/Shell/ConfigurationDefaults.h"
#include "ZevroMonitorApp/Shell/ConfigurationRestore.h"
#include "ZevroMonitorApp/Shell/ConfigurationSettings.h"
#include "ZevroMonitorApp/Shell/ConfigurationSettingsWindow.h"

using namespace zevro;
using platform::DefaultsValue;
using platform::ui::Rect;
namespace fs = std::filesystem;

namespace {

/// The window over a service of its own, in an isolated configuration
/// folder, driven by real clicks; panels and alerts are answered by the
/// headless host's script.
class ConfigurationSettingsWindowTest : public testing::Test {
protected:
    testing_support::IsolatedConfiguration configuration{"zevro-config-window"};
    RoutingConfig model = RoutingModel::makeDefaultConfig({}, std::nullopt);
    // Default-constructed; its hooks are set up in the constructor below.
    ConfigurationSettings settings;
    std::unique_ptr<ConfigurationSettingsWindow> window;
    int shows = 0;
    platform::ui::ModalScript& script = platform::ui::Application::shared().modalScript();

    ConfigurationSettingsWindowTest() {
        // Clears queued answers and the shown log left by earlier tests.
        script.reset();
        // The real hooks (open panel, alert, file browser), then this window in place of the shared one.
        ConfigurationSettingsWindow::connect(settings);
        // Overrides come after connect, so the open panel, alert and folder hooks it set stay real
        // while routing, capture, show and refresh are replaced.
        auto& hooks = settings.services();
        hooks.currentRouting = [this] { return model; };
        hooks.captureScene = [this](const std::string& name) { return testing_support::capturedScene(name, model); };
        // window is still null until the line below it, so none of these hooks may fire before the
        // window is built.
        hooks.showWindow = [this] {
            ++shows;
            window->refresh();
        };
        hooks.refreshWindow = [this] { window->refresh(); };
        window = std::make_unique<ConfigurationSettingsWindow>(settings);
        // The application is activated and the window made key so the synthetic events below are
        // delivered to it.
        platform::ui::Application::shared().activate();
        window->makeKeyAndOrderFront();
    }
    ~ConfigurationSettingsWindowTest() override {
        window->orderOut();
        script.reset();
    }

    // Converts the view's centre to window coordinates (a nullptr target) and sends a down then an
    // up, the pair a button or pop-up needs to act.
    void click(platform::ui::View& view) {
        const auto at = view.convertTo(platform::ui::Point{view.bounds().midX(), view.bounds().midY()}, nullptr);
        window->sendEvent(platform::ui::Event::mouse(platform::ui::EventType::leftMouseDown, at));
        window->sendEvent(platform::ui::Event::mouse(platform::ui::EventType::leftMouseUp, at));
    }
    // The menu item answer is queued before the click, because the pop-up's menu is answered by
    // the script as soon as it opens.
    void pick(platform::ui::PopUpButton& popUp, const std::string& title) {
        script.pickMenuItem({title});
        click(popUp);
    }
    // The ASSERT leaves only this helper, so a test that presses a missing button carries on and
    // fails on its later checks.
    void press(std::string_view title) {
        platform::ui::Button* button = window->button(title);
        ASSERT_NE(button, nullptr) << title;
        click(*button);
    }
    static std::vector<std::string> titles(const platform::ui::PopUpButton& popUp) {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < popUp.numberOfItems(); ++i) out.push_back(popUp.itemAt(static_cast<int>(i))->title);
        return out;
    }
    // The error_code overload leaves the list empty when the folder does not exist yet, instead of
    // throwing.
    static std::vector<fs::path> backups() {
        std::vector<fs::path> files;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(ConfigurationSettings::backupDirectory(), error))
            files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        return files;
    }
};

TEST_F(ConfigurationSettingsWindowTest, IsBuiltAsLaidOut) {
    EXPECT_EQ(window->title, "Auto Save Settings");
    EXPECT_EQ(window->contentRect().size, (platform::ui::Size{550, 380}));
    EXPECT_FALSE(window->style().resizable);
    EXPECT_FALSE(window->style().miniaturizable);
    EXPECT_TRUE(window->style().closable);
    // A flipped content view puts y = 0 at the top, so rows with y of 24, 78 and 132 run down the
    // window 54 points apart.
    EXPECT_TRUE(window->contentView()->isFlipped());

    ASSERT_EQ(window->headingLabels().size(), 3u);
    const std::vector<std::pair<std::string, Rect>> headings{{"Configuration saving", Rect(24, 24, 200, 24)},
                                                             {"Version backups", Rect(24, 78, 200, 24)},
                                                             {"Versions to keep", Rect(24, 132, 200, 24)}};
    for (std::size_t i = 0; i < headings.size(); ++i) {
        const auto& label = *window->headingLabels()[i];
        EXPECT_EQ(label.stringValue(), headings[i].first);
        EXPECT_EQ(label.frame(), headings[i].second);
        EXPECT_EQ(label.font().pointSize(), 17);
        EXPECT_EQ(label.font().weight(), platform::ui::FontWeight::bold);
        EXPECT_EQ(label.textColor, Theme::current().ink);
    }
    // Each pop-up is vertically centred on its heading: 20 + 32 / 2 = 36 = 24 + 24 / 2.
    EXPECT_EQ(window->policy().frame(), Rect(224, 20, 300, 32));
    EXPECT_EQ(window->interval().frame(), Rect(224, 74, 300, 32));
    EXPECT_EQ(window->count().frame(), Rect(224, 128, 300, 32));
    EXPECT_EQ(window->status().frame(), Rect(24, 188, 502, 64));
    EXPECT_EQ(window->status().font().pointSize(), 12);
    EXPECT_EQ(window->status().textColor, Theme::current().muted);
    EXPECT_EQ(titles(window->policy()), (std::vector<std::string>{"Save changes continuously", "Save configuration on quit",
                                                                   "Don't save automatically"}));
    EXPECT_EQ(titles(window->interval()), (std::vector<std::string>{"Off", "Every minute", "Every 5 minutes",
                                                                     "Every 10 minutes", "Every 30 minutes"}));
    EXPECT_EQ(titles(window->count()), (std::vector<std::string>{"10", "20", "50", "100"}));
    // The three upper buttons are 155 wide with 10-point gaps: 24 + 155 + 10 = 189 and 189 + 155 +
    // 10 = 354.
    const std::vector<std::pair<std::string, Rect>> buttons{{"Save now", Rect(24, 274, 155, 32)},
                                                            {"Backup now", Rect(189, 274, 155, 32)},
                                                            {"Show backups", Rect(354, 274, 155, 32)},
                                                            {"Restore version backup", Rect(24, 318, 220, 32)}};
    for (const auto& [title, frame] : buttons) {
        ASSERT_NE(window->button(title), nullptr) << title;
        EXPECT_EQ(window->button(title)->frame(), frame) << title;
        EXPECT_TRUE(window->button(title)->isBordered);
    }
}

// With no status from the service yet, the status field shows helpText; the first action replaces
// it with the service's status.
TEST_F(ConfigurationSettingsWindowTest, ShowsTheHelpTextUntilTheServiceHasAStatusAndBacksUpOnAClick) {
    EXPECT_EQ(window->policy().titleOfSelectedItem(), "Save changes continuously");
    EXPECT_EQ(window->interval().titleOfSelectedItem(), "Off");
    EXPECT_EQ(window->count().titleOfSelectedItem(), "20");
    EXPECT_EQ(window->status().stringValue(), ConfigurationSettingsWindow::helpText);

    press("Backup now");
    const auto files = backups();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].filename().string().starts_with("configuration-"));
    EXPECT_EQ(window->status().stringValue(), "Version backup saved \u00b7 " + files[0].filename().string());
}

// The chosen title is stored as whole minutes, and the timer restarts at once: 5 minutes gives 300
// seconds.
TEST_F(ConfigurationSettingsWindowTest, TheIntervalPopUpStoresMinutesAndRestartsTheTimer) {
    pick(window->interval(), "Every 5 minutes");
    EXPECT_EQ(AppDefaults::current()->integerValue("pref.backupMinutes"), 5);
    EXPECT_EQ(settings.timerInterval(), 300.0);
    EXPECT_EQ(window->interval().titleOfSelectedItem(), "Every 5 minutes");

    pick(window->interval(), "Off");
    EXPECT_EQ(AppDefaults::current()->integerValue("pref.backupMinutes"), 0);
    EXPECT_FALSE(settings.timerInterval());
}

// 15 minutes has no entry in the list, so the pop-up shows "Off" while the stored value and a 15 ×
// 60 = 900-second timer stay as they are.
TEST_F(ConfigurationSettingsWindowTest, AnIntervalTheListLacksShowsOffWhileTheTimerKeepsIt) {
    settings.setBackupMinutes(15);
    window->refresh();
    EXPECT_EQ(window->interval().titleOfSelectedItem(), "Off");
    EXPECT_EQ(settings.timerInterval(), 900.0);
    EXPECT_EQ(AppDefaults::current()->integerValue("pref.backupMinutes"), 15);
    pick(window->interval(), "Every 30 minutes");
    EXPECT_EQ(settings.timerInterval(), 1800.0);
}

// The routing change is made behind the window, so refresh is called for the status to show it.
TEST_F(ConfigurationSettingsWindowTest, ChoosingContinuousSavesUnsavedRoutingAtOnce) {
    pick(window->policy(), "Don't save automatically");
    EXPECT_EQ(settings.mode(), ConfigurationSaveMode::manual);
    model.selectedSourceID = "changed";
    settings.routingChanged(model, ConfigurationSettings::routingFile());
    window->refresh();
    EXPECT_EQ(window->status().stringValue(), "Unsaved routing changes \u00b7 Don't save automatically");
    ASSERT_FALSE(fs::exists(ConfigurationSettings::routingFile()));

    // Switching to continuous writes the pending routing, and the status becomes "Configuration
    // saved".
    pick(window->policy(), "Save changes continuously");
    EXPECT_EQ(settings.mode(), ConfigurationSaveMode::continuous);
    EXPECT_TRUE(fs::exists(ConfigurationSettings::routingFile()));
    EXPECT_EQ(window->status().stringValue(), "Configuration saved");
    EXPECT_EQ(window->policy().titleOfSelectedItem(), "Save changes continuously");

    pick(window->policy(), "Save configuration on quit");
    EXPECT_EQ(settings.mode(), ConfigurationSaveMode::onQuit);
}

// The count pop-up writes through to backupCount; a count it does not list leaves no item selected
// (index -1).
TEST_F(ConfigurationSettingsWindowTest, TheCountPopUpSetsTheKeptCountAndAnUnlistedCountIsShownUnselected) {
    pick(window->count(), "50");
    EXPECT_EQ(settings.backupCount(), 50);
    EXPECT_EQ(window->count().titleOfSelectedItem(), "50");

    // 5 is within the 3..100 the service allows for writes, so it is stored unchanged.
    settings.setBackupCount(5);
    window->refresh();
    EXPECT_EQ(window->count().indexOfSelectedItem(), -1);
    EXPECT_EQ(settings.backupCount(), 5);
    // Creating more backups than kept prunes to the count.
    for (int i = 0; i < 7; ++i) press("Backup now");
    EXPECT_EQ(backups().size(), 5u);
}

// "Save now" writes the routing even when the mode would hold changes back.
TEST_F(ConfigurationSettingsWindowTest, SaveNowWritesTheRoutingWhateverTheMode) {
    pick(window->policy(), "Don't save automatically");
    press("Save now");
    EXPECT_TRUE(fs::exists(ConfigurationSettings::routingFile()));
    EXPECT_EQ(window->status().stringValue(), "Configuration saved");
}

// With no backup folder, the press explains in the status and calls showWindow once, and no panel
// or folder window is shown.
TEST_F(ConfigurationSettingsWindowTest, ShowBackupsOpensTheFolderOrSaysThereIsNoneYet) {
    press("Show backups");
    EXPECT_EQ(window->status().stringValue(), "No version backups yet. Choose Create version backup.");
    EXPECT_EQ(shows, 1);
    EXPECT_TRUE(script.shown().empty());

    press("Backup now");
    press("Show backups");
    ASSERT_FALSE(script.shown().empty());
    // Once a backup exists, the folder is opened through the script, which logs it as "openFolder"
    // with the path as its title.
    EXPECT_EQ(script.shown().back().kind, "openFolder");
    EXPECT_EQ(script.shown().back().title, ConfigurationSettings::backupDirectory().string());
}

TEST_F(ConfigurationSettingsWindowTest, RestoreAsksForABackupInTheBackupsFolderAndSchedulesIt) {
    press("Backup now");
    const auto chosen = backups();
    ASSERT_EQ(chosen.size(), 1u);
    const fs::path pending = ConfigurationRestore::pendingFile(ConfigurationSettings::routingFile());

    // Cancelling the panel changes nothing.
    script.answerOpenPanel(std::nullopt);
    press("Restore version backup");
    EXPECT_FALSE(fs::exists(pending));
    ASSERT_FALSE(script.shown().empty());
    EXPECT_EQ(script.shown().back().kind, "openPanel");
    EXPECT_EQ(script.shown().back().title, "Restore Configuration Backup");

    // "Cancel" in the confirmation changes nothing either.
    script.answerOpenPanel(chosen[0]);
    // The second button is "Cancel" in the alert's button order checked further down, so the
    // restore stops before the safety backup.
    script.answerAlert(platform::ui::Alert::secondButtonReturn);
    press("Restore version backup");
    EXPECT_FALSE(fs::exists(pending));
    EXPECT_EQ(backups().size(), 1u);

    script.answerOpenPanel(chosen[0]);
    script.answerAlert(platform::ui::Alert::firstButtonReturn);
    // The accepted restore shows the panel then the alert, writes a safety backup, and copies the
    // chosen file into the pending file.
    press("Restore version backup");
    const auto& shown = script.shown();
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[shown.size() - 1].kind, "alert");
    EXPECT_EQ(shown[shown.size() - 1].title, "Restore this configuration on next launch?");
    EXPECT_EQ(shown[shown.size() - 1].items,
              (std::vector<std::string>{"Restore on next launch", "Cancel"}));
    ASSERT_TRUE(fs::exists(pending));
    EXPECT_EQ(testing_support::readFileText(pending), testing_support::readFileText(chosen[0]));
    // A safety backup of the current state was written first.
    EXPECT_EQ(backups().size(), 2u);
    // The restore flow also calls showWindow, which counts in shows.
    EXPECT_GE(shows, 1);
}

// Switches to whichever of "noir" and "satin" is not the current base, so every colour check sees
// a real change.
TEST_F(ConfigurationSettingsWindowTest, AThemeChangeRecoloursTheOpenWindow) {
    const ThemePalette before = Theme::base();
    const ThemePalette other = *ThemePalette::named(before.id == "noir" ? "satin" : "noir");
    Theme::setBase(other);
    // Posting didChange is what makes the open window recolour its background, headings, status
    // and appearance.
    platform::ui::NotificationCenter::defaultCenter().post(std::string(Theme::didChange));
    EXPECT_EQ(window->contentView()->layer.backgroundColor, other.bg);
    for (const auto& label : window->headingLabels()) EXPECT_EQ(label->textColor, other.ink);
    EXPECT_EQ(window->status().textColor, other.muted);
    EXPECT_EQ(window->appearance, other.isDark ? platform::ui::Window::Appearance::dark
                                               : platform::ui::Window::Appearance::light);
    // Puts the original palette back so later tests start from the same theme.
    Theme::setBase(before);
}

}  // namespace
