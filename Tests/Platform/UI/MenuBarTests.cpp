/*
 * Tests the application's main menu. Key equivalents need the exact modifiers. A window offers
 * command keys to the menu before its focused field. Shortcuts are off during a modal alert. Edit
 * items reach the field through the responder chain. Menus are rebuilt on demand. The menu bar
 * view lays out and opens its titles. The MainMenu fixture puts one shared bar on the Application
 * singleton in SetUp and restores the singleton in TearDown, so each test starts from the same bar
 * and an empty modal script.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/UI/Alert.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/HeadlessHost.h"
#include "Platform/UI/KeyCode.h"
#include "Platform/UI/Menu.h"
#include "Platform/UI/MenuBarView.h"
#include "Platform/UI/TextField.h"
#include "Platform/UI/Window.h"

using namespace zevro::platform::ui;

namespace {

// The key code falls back to 0 when keyCodeForCharacter has none. A non-empty characters argument
// replaces the typed character, which lets a case send a different reported text for the same key,
// such as "Z" or "z" with Shift.
Event keyDown(char c, ModifierFlags flags, std::string characters = {}) {
    return Event::key(EventType::keyDown, keyCodeForCharacter(c).value_or(0),
                      characters.empty() ? std::string(1, c) : characters, flags);
}

// Positional flags: from the names of these three constants, the first is Shift, the third Option
// and the fourth Command.
constexpr ModifierFlags command{false, false, false, true};
constexpr ModifierFlags shiftCommand{true, false, false, true};
constexpr ModifierFlags optionCommand{false, false, true, true};

struct MainMenu : ::testing::Test {
    // Titles of the performed items in the order they ran; tests compare it with the expected
    // list.
    std::vector<std::string> log;
    std::shared_ptr<Menu> bar = std::make_shared<Menu>();

    void SetUp() override {
        // Clears scripted picks left by an earlier test, so they cannot answer this test's menus.
        Application::shared().modalScript().reset();
        auto note = [this](MenuItem& item) { log.push_back(item.title); };
        auto app = std::make_shared<Menu>();
        app->addItem("Hide", note, "h");
        // Hide and Hide Others share the key "h" and differ only in modifier mask, so matching
        // must compare modifiers exactly to choose one.
        app->addItem("Hide Others", note, "h").keyEquivalentModifierMask = optionCommand;
        app->addItem(MenuItem::separator());
        app->addItem("Quit", note, "q");
        auto edit = std::make_shared<Menu>("Edit");
        edit->addItem("Undo", note, "z");
        // Upper-case equivalent: it is matched by Shift+Command, whether the host reports "Z" or
        // "z".
        edit->addItem("Redo", note, "Z");
        edit->addItem("Paste", {}, "v");  // no action: disabled
        auto settings = std::make_shared<Menu>("Settings");
        settings->addItem("Preferences", note, ",");
        // The first bar item has an empty title; the bar shows the application name in its place.
        // Later tests rely on this order: index 3 is the item the Clock test appends.
        bar->addItem("", {}).submenu = app;
        bar->addItem("Edit", {}).submenu = edit;
        bar->addItem("Settings", {}).submenu = settings;
        Application::shared().mainMenu = bar;
    }
    void TearDown() override {
        // The bar test renames the application; restoring it here keeps that name out of later
        // tests.
        Application::shared().applicationName = "Application";
        Application::shared().mainMenu = nullptr;
        Application::shared().modalScript().reset();
    }
};

TEST_F(MainMenu, KeyEquivalentsMatchKeyAndExactModifiers) {
    struct Case {
        Event event;
        std::vector<std::string> performed;
    };
    const Case cases[] = {
        {keyDown('q', command), {"Quit"}},
        {keyDown('z', command), {"Undo"}},
        // Shift asks for the upper-case equivalent, whatever the host reports.
        {keyDown('z', shiftCommand, "Z"), {"Redo"}},
        {keyDown('z', shiftCommand, "z"), {"Redo"}},
        {keyDown('h', optionCommand), {"Hide Others"}},
        {keyDown('h', command), {"Hide"}},
        {keyDown(',', command), {"Preferences"}},
        {keyDown('q', {}), {}},
        {keyDown('q', shiftCommand), {}},
        {keyDown('v', command), {}},
        {keyDown('x', command), {}},
    };
    // Each case must perform exactly the listed items, and it counts as handled only when
    // something ran. Plain q, Shift+Command+q, the disabled Paste and the unbound x all fall
    // through.
    for (const auto& c : cases) {
        // Cleared per case, so each case is compared only with what it ran.
        log.clear();
        const bool handled = Application::shared().performKeyEquivalent(c.event);
        EXPECT_EQ(log, c.performed) << c.event.characters;
        EXPECT_EQ(handled, !c.performed.empty()) << c.event.characters;
    }
}

TEST_F(MainMenu, AWindowOffersCommandKeysToTheMenuBeforeTheFocusedField) {
    Window window(Rect(0, 0, 200, 60));
    auto content = std::make_shared<View>(Rect(0, 0, 200, 60));
    auto field = std::make_shared<TextField>(Rect(10, 10, 150, 24));
    field->isEditable = true;
    content->addSubview(field);
    window.setContentView(content);
    window.makeKeyAndOrderFront();
    ASSERT_TRUE(window.makeFirstResponder(field.get()));
    // Without Command the key reaches the field as text; with Command it goes to the menu instead.
    window.sendEvent(keyDown('q', {}));
    window.sendEvent(keyDown('q', command));
    // The field holds only the first "q", so the Command+q never reached it.
    EXPECT_EQ(field->stringValue(), "q");
    EXPECT_EQ(log, std::vector<std::string>{"Quit"});
    window.orderOut();
}

TEST_F(MainMenu, ShortcutsAreOffWhileAModalQuestionIsOpen) {
    // Starts true, so the check at the end passes only if the probe really ran and got false back.
    bool performedDuringAlert = true;
    // A host whose runModal tries Command+q while the alert is up and records whether it was
    // handled; the rest of the Host interface returns empty defaults.
    struct Probe final : Host {
        explicit Probe(std::vector<std::string>& log, bool& performed) : log(log), performed(performed) {}
        MenuItem* popUpMenu(Menu&, const MenuItem*, Point, View*) override { return nullptr; }
        ModalResponse runModal(const ModalRequest&) override {
            performed = Application::shared().performKeyEquivalent(keyDown('q', command));
            return {};
        }
        void beep() override {}
        ScreenInfo screenInfo() const override { return {}; }
        std::string clipboardString() const override { return {}; }
        void setClipboardString(std::string) override {}
        std::vector<std::string>& log;
        bool& performed;
    };
    // The alert's runModal goes to this host, which makes the probe's key attempt happen during
    // the modal.
    Application::shared().setHost(std::make_unique<Probe>(log, performedDuringAlert));
    Alert alert;
    alert.messageText = "Replace?";
    alert.runModal();
    // Restores a headless host so the final key check and later tests do not run through the
    // probe.
    Application::shared().setHost(std::make_unique<HeadlessHost>());
    EXPECT_FALSE(performedDuringAlert);
    EXPECT_TRUE(log.empty());
    // Once the alert is closed, the same shortcut works again.
    EXPECT_TRUE(Application::shared().performKeyEquivalent(keyDown('q', command)));
    EXPECT_EQ(log, std::vector<std::string>{"Quit"});
}

// Adds Copy and Select All items that send their action up the responder chain with no target, and
// replaces the actionless Paste with one that does the same. Trace: the field holds "Main", Select
// All then Copy puts "Main" on the clipboard, the first paste replaces the selection with "Main",
// and the second inserts it again, giving "MainMain".
TEST_F(MainMenu, EditItemsSentUpTheResponderChainEditTheFocusedField) {
    auto edit = bar->itemWithTitle("Edit")->submenu;
    for (const char* key : {"c", "a"}) {
        const std::string action = std::string(key) == "c" ? "copy:" : "selectAll:";
        edit->addItem(std::string(key) == "c" ? "Copy" : "Select All",
                      [action](MenuItem& item) { Application::shared().sendAction(action, nullptr, &item); }, key);
    }
    // The disabled Paste is taken out by its index, so Command+v finds the enabled one added next.
    edit->removeItem(static_cast<std::size_t>(edit->indexOfItem(edit->itemWithTitle("Paste"))));
    edit->addItem("Paste", [](MenuItem& item) { Application::shared().sendAction("paste:", nullptr, &item); }, "v");
    Window window(Rect(0, 0, 200, 60));
    auto content = std::make_shared<View>(Rect(0, 0, 200, 60));
    auto field = std::make_shared<TextField>(Rect(10, 10, 150, 24));
    field->isEditable = true;
    content->addSubview(field);
    window.setContentView(content);
    window.makeKeyAndOrderFront();
    ASSERT_TRUE(window.makeFirstResponder(field.get()));
    field->insertText("Main");
    window.sendEvent(keyDown('a', command));
    window.sendEvent(keyDown('c', command));
    EXPECT_EQ(Application::shared().host().clipboardString(), "Main");
    window.sendEvent(keyDown('v', command));
    window.sendEvent(keyDown('v', command));
    EXPECT_EQ(field->stringValue(), "MainMain");
    window.orderOut();
}

// onNeedsUpdate runs before the menu's keys are searched and again before it opens. Each run
// clears the menu and adds one item titled with the run count, so the key equivalent performs "1
// kHz" and the opened menu offers "2 kHz".
TEST_F(MainMenu, MenusRebuiltBeforeOpeningAndBeforeTheirKeysAreSearched) {
    auto clock = std::make_shared<Menu>("Sample Rate");
    int updates = 0;
    clock->onNeedsUpdate = [&](Menu& menu) {
        ++updates;
        menu.removeAllItems();
        menu.addItem(std::to_string(updates) + " kHz", [this](MenuItem& item) { log.push_back(item.title); }, "r");
    };
    bar->addItem("Clock", {}).submenu = clock;
    EXPECT_TRUE(Application::shared().performKeyEquivalent(keyDown('r', command)));
    EXPECT_EQ(log, std::vector<std::string>{"1 kHz"});
    MenuBarView view;
    // The modal script answers the next opened menu by picking the item with this title.
    Application::shared().modalScript().pickMenuItem({"2 kHz"});
    // Index 3 is the Clock item appended after the application, Edit and Settings items.
    ASSERT_NE(view.openMenu(3), nullptr);
    EXPECT_EQ(log.back(), "2 kHz");
}

TEST_F(MainMenu, BarLaysTitlesInARowAndOpensTheMenuUnderThePress) {
    MenuBarView view;
    Application::shared().applicationName = "Monitor";
    // The view is given a width of 600 at the bar's fixed height before titles() is read.
    view.setFrameSize({600, MenuBarView::height});
    const auto titles = view.titles();
    ASSERT_EQ(titles.size(), 3u);
    // The empty-titled first item shows the application name, in bold.
    EXPECT_EQ(titles[0].text, "Monitor");
    EXPECT_TRUE(titles[0].bold);
    EXPECT_EQ(titles[1].text, "Edit");
    EXPECT_FALSE(titles[1].bold);
    EXPECT_EQ(titles[2].text, "Settings");
    EXPECT_DOUBLE_EQ(titles[0].rect.minX(), 0);
    // Titles abut with no gap: each starts where the previous one ends and is wider than its
    // padding on both sides.
    for (std::size_t i = 1; i < titles.size(); ++i) {
        EXPECT_DOUBLE_EQ(titles[i].rect.minX(), titles[i - 1].rect.maxX());
        EXPECT_GT(titles[i].rect.width(), 2 * MenuBarView::titlePadding);
    }
    EXPECT_EQ(view.titleIndexAt({titles[1].rect.midX(), 12}), 1);
    // A point past the last title hits no title and gives -1.
    EXPECT_EQ(view.titleIndexAt({titles[2].rect.maxX() + 5, 12}), -1);

    // A press on "Edit" opens the Edit menu; the scripted pick runs.
    Window window(Rect(0, 0, 600, MenuBarView::height));
    // A second bar placed in a window, so the press goes through the window's event dispatch.
    auto bar = std::make_shared<MenuBarView>();
    bar->setFrame(Rect(0, 0, 600, MenuBarView::height));
    window.setContentView(bar);
    window.makeKeyAndOrderFront();
    auto& script = Application::shared().modalScript();
    script.pickMenuItem({"Undo"});
    const Rect edit = bar->titles()[1].rect;
    // The press runs the menu through the modal script, which picks Undo at once. The script also
    // records each shown menu's title and item titles.
    window.sendEvent(Event::mouse(EventType::leftMouseDown, {edit.midX(), MenuBarView::height / 2}));
    EXPECT_EQ(log, std::vector<std::string>{"Undo"});
    ASSERT_FALSE(script.shown().empty());
    EXPECT_EQ(script.shown().back().title, "Edit");
    EXPECT_EQ(script.shown().back().items, (std::vector<std::string>{"Undo", "Redo", "Paste"}));
    // No title stays highlighted after the menu closes.
    EXPECT_EQ(bar->highlightedIndex(), -1);
    window.orderOut();
}

}  // namespace
