/*
 * Drives the modal panels without a person by feeding scripted answers through the application's
 * shared ModalScript. The script also records each panel it shows, with its kind, title and items.
 * The script is shared by the whole process, so the fixture resets it around every test and the
 * table loops reset it per case, which keeps old answers and records out of later checks. Each
 * test checks both what runModal returns and what the script recorded. ColorPanel is a shared
 * singleton too, so its test leaves it with fixed settings at the end.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "Platform/UI/Alert.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/ColorPanel.h"
#include "Platform/UI/OpenPanel.h"
#include "Platform/UI/SavePanel.h"
#include "Support/TemporaryFolder.h"

using namespace zevro::platform::ui;
using zevro::testing_support::TemporaryFolder;

namespace {

struct Panels : ::testing::Test {
    void SetUp() override { script().reset(); }
    void TearDown() override { script().reset(); }
    // Gives every test the same process-wide script that the panels read their answers from.
    static ModalScript& script() { return Application::shared().modalScript(); }
};

TEST_F(Panels, AlertAnswersTheChosenButtonInOrder) {
    struct Case {
        std::vector<std::string> buttons;
        std::optional<int> scripted;
        int expected;
    };
    // Without a scripted answer, a two-button alert yields secondButtonReturn. A code that matches
    // no button, such as 1007, also yields the second button. An alert with no buttons is shown
    // with a single "OK" and yields the first.
    const Case cases[] = {
        {{"Save", "Cancel"}, std::nullopt, Alert::secondButtonReturn},
        {{"Save", "Cancel"}, Alert::firstButtonReturn, Alert::firstButtonReturn},
        {{"Delete", "Keep", "Cancel"}, Alert::thirdButtonReturn, Alert::thirdButtonReturn},
        {{"Save", "Cancel"}, 1007, Alert::secondButtonReturn},
        {{}, std::nullopt, Alert::firstButtonReturn},
    };
    for (const auto& c : cases) {
        script().reset();
        Alert alert;
        alert.messageText = "Save the scene?";
        alert.alertStyle = Alert::Style::informational;
        for (const auto& b : c.buttons) alert.addButton(b);
        if (c.scripted) script().answerAlert(*c.scripted);
        EXPECT_EQ(alert.runModal(), c.expected);
        // Each run must record exactly one alert, titled with messageText and listing the buttons
        // in the order they were added.
        ASSERT_EQ(script().shown().size(), 1u);
        EXPECT_EQ(script().shown()[0].title, "Save the scene?");
        EXPECT_EQ(script().shown()[0].items, c.buttons.empty() ? std::vector<std::string>{"OK"} : c.buttons);
    }
}

TEST_F(Panels, OpenPanelHandsBackOnlyWhatItsRulesAllow) {
    TemporaryFolder folder("open-panel");
    // The upper-case extension shows that the allowed "sofa" matches "SOFA" regardless of case.
    const auto sofa = folder.path() / "room.SOFA";
    const auto wav = folder.path() / "take.wav";
    std::ofstream(sofa) << "x";
    std::ofstream(wav) << "x";
    struct Case {
        bool files, folders;
        std::vector<std::string> extensions;
        std::filesystem::path answer;
        bool chosen;
    };
    // A file is accepted only when files are allowed and, if extensions are listed, its extension
    // is among them. A folder is accepted only when directories are allowed. An empty extension
    // list accepts any file, as the wav case shows.
    const Case cases[] = {
        {true, false, {"sofa"}, sofa, true},           {true, false, {"sofa"}, wav, false},
        {true, false, {"sofa"}, folder.path(), false}, {false, true, {}, folder.path(), true},
        {false, true, {}, sofa, false},                {true, false, {}, wav, true},
    };
    for (const auto& c : cases) {
        OpenPanel panel;
        panel.canChooseFiles = c.files;
        panel.canChooseDirectories = c.folders;
        panel.allowedExtensions = c.extensions;
        script().answerOpenPanel(c.answer);
        EXPECT_EQ(panel.runModal(), c.chosen) << c.answer;
        EXPECT_EQ(panel.url().has_value(), c.chosen);
        if (c.chosen) {
            EXPECT_EQ(*panel.url(), c.answer);
        }
    }
    // With no scripted answer the panel acts as cancelled: runModal returns false and url stays
    // empty.
    OpenPanel cancelled;
    EXPECT_FALSE(cancelled.runModal());
    EXPECT_FALSE(cancelled.url());
}

TEST_F(Panels, SavePanelAsksWithItsSettingsAndAddsTheFirstAllowedExtension) {
    TemporaryFolder folder("save-panel");
    struct Case {
        std::optional<std::filesystem::path> answer;
        std::optional<std::filesystem::path> expected;
    };
    const auto in = [&](const char* name) { return folder.path() / name; };
    // A name already ending in the first allowed extension is kept, and a bare name gets ".txt"
    // added. A different extension is kept as typed. No answer counts as a cancel, and a path that
    // names the folder itself, with an empty file name, is refused.
    const Case cases[] = {
        {in("Mix-20260101.txt"), in("Mix-20260101.txt")},
        {in("Mix"), in("Mix.txt")},
        // A name with another extension is the user's choice; callers derive
        // their files from its base.
        {in("mix.json"), in("mix.json")},
        {std::nullopt, std::nullopt},
        {folder.path() / "", std::nullopt},
    };
    for (const auto& c : cases) {
        script().reset();
        SavePanel panel;
        panel.message = "Export the loudness report";
        panel.nameFieldStringValue = "Mix-20260101.txt";
        panel.directory = folder.path();
        panel.allowedExtensions = {"txt"};
        script().answerSavePanel(c.answer);
        EXPECT_EQ(panel.runModal(), c.expected.has_value());
        EXPECT_EQ(panel.url(), c.expected);
        ASSERT_EQ(script().shown().size(), 1u);
        // The record carries the panel's message as its title and no items; the default name and
        // the directory are not part of it.
        EXPECT_EQ(script().shown()[0], (ModalScript::Shown{"savePanel", "Export the loudness report", {}}));
    }
}

TEST_F(Panels, SavePanelConfirmsReplacingAFileItsAddedExtensionNames) {
    TemporaryFolder folder("save-panel-replace");
    // With this file in place, the typed name "Album" completes to an existing "Album.txt", so a
    // replace alert must follow the save panel.
    std::ofstream(folder.path() / "Album.txt") << "old";
    for (const int answer : {Alert::firstButtonReturn, Alert::secondButtonReturn}) {
        script().reset();
        SavePanel panel;
        panel.allowedExtensions = {"txt"};
        script().answerSavePanel(folder.path() / "Album");
        // The first button, Replace, accepts the name; the second, Cancel, leaves the panel
        // unchosen with no url.
        script().answerAlert(answer);
        const bool chosen = panel.runModal();
        ASSERT_EQ(script().shown().size(), 2u);
        EXPECT_EQ(script().shown()[1].kind, "alert");
        EXPECT_EQ(script().shown()[1].items, (std::vector<std::string>{"Replace", "Cancel"}));
        // The alert's title names the completed file, not the typed name.
        EXPECT_NE(script().shown()[1].title.find("Album.txt"), std::string::npos);
        EXPECT_EQ(chosen, answer == Alert::firstButtonReturn);
        EXPECT_EQ(panel.url().has_value(), chosen);
    }
    // A new name is not asked about.
    script().reset();
    SavePanel fresh;
    fresh.allowedExtensions = {"txt"};
    // "Single.txt" does not exist, so only the save panel is recorded.
    script().answerSavePanel(folder.path() / "Single");
    EXPECT_TRUE(fresh.runModal());
    EXPECT_EQ(script().shown().size(), 1u);
}

TEST_F(Panels, ColorPanelCallsItsOwnerAsConfigured) {
    ColorPanel& panel = ColorPanel::shared();
    std::vector<Color> seen;
    int first = 0, second = 0;
    // The owner key is an int's address, and only that key can later detach this owner.
    panel.setOwner(&first, [&](const Color& c) { seen.push_back(c); });
    // setColor comes from the program, not the user, so the owner callback does not run.
    panel.setColor(Color::black());
    EXPECT_TRUE(seen.empty());
    panel.showsAlpha = false;
    panel.isContinuous = true;
    // In continuous mode every change is reported, and with showsAlpha off the alpha is forced to
    // 1: 0.5 arrives as 1.
    panel.userChanged(Color::srgb(1, 0, 0, 0.5), false);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], Color::srgb(1, 0, 0, 1));
    panel.isContinuous = false;
    panel.showsAlpha = true;
    // With continuous mode off, the change passed with false is not delivered and the one passed
    // with true is; alpha 0.5 is kept now that alpha is shown.
    panel.userChanged(Color::srgb(0, 1, 0, 0.5), false);
    panel.userChanged(Color::srgb(0, 0, 1, 0.5), true);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], Color::srgb(0, 0, 1, 0.5));
    EXPECT_EQ(panel.color(), Color::srgb(0, 0, 1, 0.5));

    panel.setOwner(&second, [&](const Color&) { ++second; });
    panel.detach(&first);  // a former owner cannot cut off the new one
    panel.userChanged(Color::white(), true);
    EXPECT_EQ(second, 1);
    // Detaching with the current owner's key stops delivery.
    panel.detach(&second);
    panel.userChanged(Color::white(), true);
    EXPECT_EQ(second, 1);
    // Leaves the shared panel with continuous updates on and alpha hidden for whatever uses it
    // later.
    panel.isContinuous = true;
    panel.showsAlpha = false;
}

}  // namespace
