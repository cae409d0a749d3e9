/*
 * End-to-end checks of how GtkHost turns real X input into framework behaviour: clicks, keys and
 * modifiers, pointer and wheel events, a modal alert, window focus, the clipboard, tool tips, a
 * pop-up menu, the open panel, input-method composition, and moving or resizing a window. Each
 * test shows a window through the fixture, sends input with xdotool and polls the framework state
 * with waitFor. Whenever a modal loop holds the main thread (alert, panel, pop-up menu), the input
 * comes from a separate thread or a spawned xdotool process so the loop keeps running. The file
 * also defines the fixture's showEditing and registers the environment that ends the X server
 * after the last test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/UI/Alert.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/FieldEditor.h"
#include "Platform/UI/GtkHost.h"
#include "Platform/UI/HeadlessHost.h"
#include "Platform/UI/KeyCode.h"
#include "Platform/UI/OpenPanel.h"
#include "Platform/UI/PopUpButton.h"
#include "Platform/UI/TextField.h"
#include "Platform/UI/Window.h"
#include "Support/TemporaryFolder.h"
#include "GtkHostFixture.h"
#include "XServerSession.h"

using namespace zevro::platform::ui;
using zevro::platform::MainQueue;
using zevro::testing_support::runTool;
using zevro::testing_support::spawnTool;
using zevro::testing_support::TemporaryFolder;
using zevro::testing_support::waitTool;
using zevro::testing_support::XServerSession;

namespace {

/// Ends the private X server after the last test, once no window uses it.
class XServerEnd final : public ::testing::Environment {
public:
    // Swapping in a headless host first means the GTK host and its windows are gone before the
    // server they use stops.
    void TearDown() override {
        Application::shared().setHost(std::make_unique<HeadlessHost>());
        XServerSession::stop();
    }
};
// Registered during static initialisation, so it is in place before gtest runs any test; gtest
// owns the environment object.
[[maybe_unused]] const auto* const kXServerEnd = ::testing::AddGlobalTestEnvironment(new XServerEnd);

// The content is sized from the window's content rect. The waitFor result is ignored, so callers
// check currentEditor themselves.
std::shared_ptr<TextField> GtkHostTest::showEditing(Window& window) {
    auto content = std::make_shared<View>(Rect(Point{}, window.contentRect().size));
    auto field = std::make_shared<TextField>(Rect(20, 20, 240, 24));
    field->isEditable = true;
    content->addSubview(field);
    window.setContentView(content);
    show(window);
    clickAt(window, centre(*field));
    waitFor([&] { return field->currentEditor() != nullptr; });
    return field;
}

TEST_F(GtkHostTest, ClickReachesAButtonAndTypedTextReachesAField) {
    Window window(Rect(0, 0, 320, 120));
    window.title = "Controls";
    auto content = std::make_shared<View>(Rect(0, 0, 320, 120));
    auto button = std::make_shared<Button>(Rect(20, 70, 120, 30), "Apply");
    int pressed = 0;
    button->action = [&](Control&) { ++pressed; };
    auto field = std::make_shared<TextField>(Rect(20, 20, 200, 24));
    field->isEditable = true;
    field->isBezeled = true;
    content->addSubview(button);
    content->addSubview(field);
    window.setContentView(content);
    show(window);

    clickAt(window, centre(*button));
    ASSERT_TRUE(waitFor([&] { return pressed > 0; }));
    EXPECT_EQ(pressed, 1);

    clickAt(window, centre(*field));
    ASSERT_TRUE(waitFor([&] { return field->currentEditor() != nullptr; }));
    // Waits 30 ms between keystrokes so each key event arrives on its own.
    xdotool({"type", "--delay", "30", "Mix 2"});
    EXPECT_TRUE(waitFor([&] { return field->stringValue() == "Mix 2"; })) << field->stringValue();
    xdotool({"key", "BackSpace"});
    // BackSpace removes only the last character, so "Mix 2" becomes "Mix ".
    EXPECT_TRUE(waitFor([&] { return field->stringValue() == "Mix "; })) << field->stringValue();
}

// The cases pin down the modifier mapping the host applies: X ctrl becomes command, alt becomes
// option and super becomes control, while shift stays shift and also changes the characters.
TEST_F(GtkHostTest, KeysArriveWithThePlatformsCodesAndMappedModifiers) {
    Window window(Rect(0, 0, 200, 100));
    window.title = "Keys";
    auto view = std::make_shared<RecordingView>(Rect(0, 0, 200, 100));
    window.setContentView(view);
    show(window);
    // Made first responder after show, so the key events the host delivers go to this view.
    window.makeFirstResponder(view.get());

    struct Case {
        const char* key;
        std::uint16_t keyCode;
        const char* characters;
        ModifierFlags flags;
    };
    const Case cases[] = {
        {"a", 0, "a", {}},
        {"shift+a", 0, "A", {.shift = true}},
        {"ctrl+a", 0, "a", {.command = true}},
        {"alt+a", 0, "a", {.option = true}},
        {"super+a", 0, "a", {.control = true}},
        {"ctrl+shift+z", 6, "Z", {.shift = true, .command = true}},
        {"Return", KeyCode::returnKey, "\r", {}},
        {"KP_Enter", KeyCode::keypadEnter, "\x03", {}},
        {"Escape", KeyCode::escape, "\x1b", {}},
        {"Left", KeyCode::left, "\xEF\x9C\x82", {}},
        {"Home", KeyCode::home, "\xEF\x9C\xA9", {}},
        {"3", 20, "3", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        view->events.clear();
        xdotool({"key", c.key});
        // Waits for the keyUp, so the whole press is recorded before the single keyDown is
        // checked.
        ASSERT_TRUE(waitFor([&] { return !view->of(EventType::keyUp).empty(); }));
        const auto downs = view->of(EventType::keyDown);
        ASSERT_EQ(downs.size(), 1u);
        EXPECT_EQ(downs[0].keyCode, c.keyCode);
        EXPECT_EQ(downs[0].characters, c.characters);
        EXPECT_EQ(downs[0].modifierFlags, c.flags);
        EXPECT_FALSE(downs[0].isARepeat);
        EXPECT_EQ(downs[0].windowNumber, window.windowNumber());
    }

    // A key held down arrives again and again as repeats until released.
    view->events.clear();
    // Holds x for one second. The repeats come only from the X server's autorepeat, as the failure
    // message notes.
    xdotool({"keydown", "x", "sleep", "1", "keyup", "x"});
    ASSERT_TRUE(waitFor([&] { return !view->of(EventType::keyUp).empty(); }));
    const auto held = view->of(EventType::keyDown);
    ASSERT_GE(held.size(), 2u) << "the X server's key repeat is off";
    EXPECT_FALSE(held.front().isARepeat);
    for (std::size_t i = 1; i < held.size(); ++i) EXPECT_TRUE(held[i].isARepeat);
    view->events.clear();
    xdotool({"key", "x"});
    ASSERT_TRUE(waitFor([&] { return !view->of(EventType::keyUp).empty(); }));
    // A fresh press after the repeats must not carry the repeat flag.
    EXPECT_FALSE(view->of(EventType::keyDown).at(0).isARepeat);
}

TEST_F(GtkHostTest, PointerEventsReachTheViewUnderThePointer) {
    Window window(Rect(0, 0, 300, 200));
    window.title = "Pointer";
    auto content = std::make_shared<View>(Rect(0, 0, 300, 200));
    auto target = std::make_shared<RecordingView>(Rect(100, 50, 100, 100));
    content->addSubview(target);
    window.setContentView(content);
    show(window);

    // Window base coordinates grow upward: the desktop's grow downward.
    const Point inside{130, 120};
    // The point (130,120) lies inside the target's frame, which spans 100..200 horizontally and
    // 50..150 vertically.
    clickAt(window, inside);
    ASSERT_TRUE(waitFor([&] { return !target->of(EventType::leftMouseUp).empty(); }));
    const auto downs = target->of(EventType::leftMouseDown);
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_NEAR(downs[0].locationInWindow.x, inside.x, 1);
    EXPECT_NEAR(downs[0].locationInWindow.y, inside.y, 1);
    EXPECT_EQ(downs[0].clickCount, 1);

    // A second press soon after at the same place is a double click.
    target->events.clear();
    // This counts as a double click only because it follows the first press quickly at the same
    // point.
    clickAt(window, inside);
    ASSERT_TRUE(waitFor([&] { return !target->of(EventType::leftMouseUp).empty(); }));
    EXPECT_EQ(target->of(EventType::leftMouseDown)[0].clickCount, 2);

    // The pressed view keeps the drag outside its frame, and the release.
    target->events.clear();
    // The press at (150,100) is inside the target and the release point (280,20) is outside it.
    // The drag events must still go to the target, with window coordinates that have not been
    // clipped.
    xdotool(pointerAt(window, {150, 100}));
    xdotool({"mousedown", "1"});
    ASSERT_TRUE(waitFor([&] { return !target->of(EventType::leftMouseDown).empty(); }));
    xdotool(pointerAt(window, {280, 20}));
    xdotool({"mouseup", "1"});
    ASSERT_TRUE(waitFor([&] { return !target->of(EventType::leftMouseUp).empty(); }));
    const auto drags = target->of(EventType::leftMouseDragged);
    ASSERT_FALSE(drags.empty());
    EXPECT_NEAR(drags.back().locationInWindow.x, 280, 1);
    EXPECT_NEAR(drags.back().locationInWindow.y, 20, 1);

    target->events.clear();
    // Button 3 must give a rightMouseDown and no left press.
    clickAt(window, inside, 3);
    ASSERT_TRUE(waitFor([&] { return !target->of(EventType::rightMouseDown).empty(); }));
    EXPECT_TRUE(target->of(EventType::leftMouseDown).empty());

    // Wheel away from the user scrolls the content down: a positive delta.
    for (const auto& [button, sign] : {std::pair{"4", 1.0}, std::pair{"5", -1.0}}) {
        target->events.clear();
        clickAt(window, inside, std::stoi(button));
        ASSERT_TRUE(waitFor([&] { return !target->of(EventType::scrollWheel).empty(); }));
        const Event wheel = target->of(EventType::scrollWheel)[0];
        EXPECT_GT(wheel.scrollingDeltaY * sign, 0) << "button " << button;
        EXPECT_EQ(wheel.scrollingDeltaX, 0);
        // Discrete wheel steps are reported as imprecise deltas.
        EXPECT_FALSE(wheel.hasPreciseScrollingDeltas);
    }
}

TEST_F(GtkHostTest, AlertRunsAModalLoopUntilAButtonIsChosen) {
    // Large enough that the button stays clear of the alert above it.
    Window window(Rect(0, 0, 600, 400));
    window.title = "Main";
    auto content = std::make_shared<View>(Rect(0, 0, 600, 400));
    auto behind = std::make_shared<Button>(Rect(20, 20, 120, 30), "Behind");
    int pressedBehind = 0;
    behind->action = [&](Control&) { ++pressedBehind; };
    content->addSubview(behind);
    window.setContentView(content);
    show(window);
    // A click on the window behind the alert reaches nothing while it runs.
    auto clickBehind = pointerAt(window, centre(*behind));
    clickBehind.insert(clickBehind.begin(), "xdotool");
    clickBehind.insert(clickBehind.end(), {"click", "1"});

    struct Case {
        const char* key;
        int expected;
    };
    // The buttons are added as Remove, Keep, Cancel, so Return gives the first and Escape gives
    // the third.
    const Case cases[] = {
        {"Return", Alert::firstButtonReturn},
        {"Escape", Alert::thirdButtonReturn},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        Alert alert;
        // A title of its own, so the tool never finds the alert before.
        alert.messageText = std::string("Remove the scene ") + c.key;
        alert.informativeText = "It cannot be brought back.";
        alert.addButton("Remove");
        alert.addButton("Keep");
        alert.addButton("Cancel");
        // Timers keep running while the alert waits.
        int ticks = 0;
        // Set to fire 0.05 s later, while runModal is running; ticks == 1 shows that it fired
        // exactly once.
        MainQueue::shared().after(0.05, [&] { ++ticks; });
        // The key goes to whatever has the focus, as a user's would.
        int found = -1, clicked = -1, focused = -1, typed = -1;
        // The title and key are copied into the thread. "search --sync" blocks until the alert
        // window exists, so the click behind it, the focus change and the key all happen while the
        // alert is up.
        std::thread user([&, title = alert.messageText, key = std::string(c.key)] {
            found = runTool({"xdotool", "search", "--sync", "--name", title});
            clicked = runTool(clickBehind);
            focused = runTool({"xdotool", "search", "--name", title, "windowfocus", "--sync"});
            typed = runTool({"xdotool", "sleep", "0.3", "key", key});
        });
        // Blocks the main thread in the alert's modal loop until a button is chosen, and returns
        // that button's code.
        EXPECT_EQ(alert.runModal(), c.expected);
        user.join();
        EXPECT_EQ(found, 0);
        EXPECT_EQ(clicked, 0);
        EXPECT_EQ(focused, 0);
        EXPECT_EQ(typed, 0);
        EXPECT_EQ(pressedBehind, 0);
        EXPECT_EQ(ticks, 1);
        // Once the alert ends, the main window must be key again.
        EXPECT_TRUE(window.isKeyWindow());
    }
}

TEST_F(GtkHostTest, FocusingAWindowOnTheDesktopMakesItKey) {
    struct KeyLog final : WindowDelegate {
        std::vector<std::string> log;
        void windowDidBecomeKey(Window& w) override { log.push_back("key " + w.title); }
        void windowDidResignKey(Window& w) override { log.push_back("resign " + w.title); }
    } delegate;
    Window first(Rect(0, 0, 200, 100));
    first.title = "First";
    first.setContentView(std::make_shared<View>(Rect(0, 0, 200, 100)));
    Window second(Rect(0, 0, 200, 100));
    second.title = "Second";
    second.setContentView(std::make_shared<View>(Rect(0, 0, 200, 100)));
    first.delegate = &delegate;
    second.delegate = &delegate;
    show(first);
    const std::string firstId = id;
    show(second);
    ASSERT_TRUE(second.isKeyWindow());
    // Cleared after both windows are shown, so the log holds only the switch the test makes, in
    // the order resign then key.
    delegate.log.clear();

    xdotool({"windowfocus", "--sync", firstId});
    ASSERT_TRUE(waitFor([&] { return first.isKeyWindow(); }));
    EXPECT_FALSE(second.isKeyWindow());
    EXPECT_EQ(delegate.log, (std::vector<std::string>{"resign Second", "key First"}));
    EXPECT_TRUE(Application::shared().isActive());
    first.delegate = nullptr;
    second.delegate = nullptr;
}

TEST_F(GtkHostTest, ClipboardCarriesTextBothWays) {
    Window window(Rect(0, 0, 300, 80));
    window.title = "Clipboard";
    const auto field = showEditing(window);
    ASSERT_TRUE(field->currentEditor());

    // Command-V is Ctrl+V here.
    host->setClipboardString("Cue 3");
    // Tests that text set on the host clipboard reaches the field through Ctrl+V.
    xdotool({"key", "ctrl+v"});
    ASSERT_TRUE(waitFor([&] { return field->stringValue() == "Cue 3"; })) << field->stringValue();

    // One xdotool run chains the key and type commands, replacing the whole text with "Talkback".
    xdotool({"key", "ctrl+a", "BackSpace", "type", "Talkback"});
    ASSERT_TRUE(waitFor([&] { return field->stringValue() == "Talkback"; })) << field->stringValue();
    xdotool({"key", "ctrl+a", "ctrl+c"});
    // The copy is checked through the host's clipboard, read back after Ctrl+C.
    EXPECT_TRUE(waitFor([&] { return host->clipboardString() == "Talkback"; }));
}

TEST_F(GtkHostTest, HoveringAViewShowsItsToolTip) {
    Window window(Rect(0, 0, 300, 120));
    window.title = "Tips";
    auto content = std::make_shared<View>(Rect(0, 0, 300, 120));
    auto plain = std::make_shared<View>(Rect(10, 10, 80, 80));
    auto tipped = std::make_shared<View>(Rect(150, 10, 80, 80));
    tipped->setToolTip("Dims the outputs by 20 dB");
    content->addSubview(plain);
    content->addSubview(tipped);
    window.setContentView(content);
    show(window);

    xdotool(pointerAt(window, centre(*plain)));
    // A one-second hover over the view without a tip must leave no tip shown, which the host
    // reports as an empty string.
    host->runUntil([] { return false; }, 1.0);
    EXPECT_EQ(host->shownToolTip(), "");
    xdotool(pointerAt(window, centre(*tipped)));
    EXPECT_TRUE(waitFor([&] { return host->shownToolTip() == "Dims the outputs by 20 dB"; }));
}

TEST_F(GtkHostTest, PopUpButtonMenuOpensInAPopoverAndPicksByKeyboard) {
    Window window(Rect(0, 0, 300, 200));
    window.title = "Menus";
    auto content = std::make_shared<View>(Rect(0, 0, 300, 200));
    auto popUp = std::make_shared<PopUpButton>(Rect(20, 150, 160, 26));
    popUp->addItems({"Stereo", "5.1", "7.1.4"});
    int actions = 0;
    popUp->action = [&](Control&) { ++actions; };
    content->addSubview(popUp);
    window.setContentView(content);
    show(window);

    // The press opens the menu and waits in it; then the keys reach the
    // popover. Nothing is highlighted at first, so the first Down takes the
    // top row.
    const auto pickWith = [&](const std::vector<std::string>& keys) {
        // Spawned rather than run, so the main thread stays free to run the popover's loop;
        // waitpid with WNOHANG returns 0 until the tool has exited.
        auto arguments = pointerAt(window, centre(*popUp));
        arguments.insert(arguments.begin(), "xdotool");
        arguments.insert(arguments.end(), {"click", "1", "sleep", "1.5", "key"});
        arguments.insert(arguments.end(), keys.begin(), keys.end());
        const auto tool = spawnTool(arguments);
        ASSERT_TRUE(tool.has_value());
        EXPECT_TRUE(waitFor([&] { return waitpid(*tool, nullptr, WNOHANG) != 0; }));
        host->runUntil([] { return false; }, 0.5);
    };
    // Both Downs are needed: the first takes the top row "Stereo" and the second moves to "5.1",
    // which Return then picks.
    pickWith({"Down", "Down", "Return"});
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(popUp->titleOfSelectedItem(), "5.1");

    // Escape dismisses without a pick.
    pickWith({"Up", "Escape"});
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(popUp->titleOfSelectedItem(), "5.1");
}

TEST_F(GtkHostTest, OpenPanelAnswersTheFileChosenInTheFileChooser) {
    TemporaryFolder folder("gtk-open-panel");
    const auto sofa = folder.path() / "Room.SOFA";
    std::ofstream(sofa) << "x";
    Window window(Rect(0, 0, 240, 120));
    window.title = "Main";
    window.setContentView(std::make_shared<View>(Rect(0, 0, 240, 120)));
    show(window);

    OpenPanel panel;
    panel.message = "Choose an HRTF file";
    panel.allowedExtensions = {"sofa"};
    // Ctrl+L opens the chooser's location entry; the path is typed there
    // and Return opens it. (A typed path ends the tool's command chain.)
    int typed = -1, confirmed = -1;
    std::thread user([&] {
        typed = runTool({"xdotool", "search", "--sync", "--name", "^Choose an HRTF file$", "windowfocus", "--sync",
                         "sleep", "1", "key", "ctrl+l", "sleep", "0.5", "key", "ctrl+a", "type", "--delay", "20",
                         sofa.string()});
        confirmed = runTool({"xdotool", "sleep", "0.5", "key", "Return"});
    });
    // Runs with no parent window, unlike the save panel; it blocks until the chooser closes.
    const bool chosen = panel.runModal();
    user.join();
    EXPECT_EQ(typed, 0);
    EXPECT_EQ(confirmed, 0);
    EXPECT_TRUE(chosen);
    ASSERT_TRUE(panel.url().has_value());
    EXPECT_EQ(*panel.url(), sofa);
}

TEST_F(GtkHostTest, InputMethodCompositionShowsInTheFieldUntilCommittedOrCancelled) {
    Window window(Rect(0, 0, 300, 80));
    window.title = "Compose";
    const auto field = showEditing(window);
    ASSERT_TRUE(field->currentEditor());
    xdotool({"type", "--delay", "30", "Mix"});
    ASSERT_TRUE(waitFor([&] { return field->stringValue() == "Mix"; })) << field->stringValue();
    // The same editor serves the whole test; each composition step reads its marked and shown
    // text.
    const FieldEditor& editor = *field->currentEditor();

    // The built-in input method composes a character from its code
    // (Ctrl+Shift+U, hex digits, space) and shows the digits meanwhile.
    xdotool({"key", "ctrl+shift+u"});
    xdotool({"type", "--delay", "30", "4e2d"});
    // While composing, the digits are marked text only; stringValue stays "Mix" and shownText is
    // the text followed by the marked part.
    ASSERT_TRUE(waitFor([&] { return editor.markedText().find("4e2d") != std::string::npos; }))
        << "composing text: '" << editor.markedText() << "'";
    EXPECT_EQ(field->stringValue(), "Mix");
    EXPECT_EQ(editor.shownText(), "Mix" + editor.markedText());
    xdotool({"key", "space"});
    // The space commits the composition, so the character with code 4E2D is appended and the
    // marked text is cleared.
    EXPECT_TRUE(waitFor([&] { return field->stringValue() == "Mix\u4E2D"; })) << field->stringValue();
    EXPECT_FALSE(editor.hasMarkedText());

    // Escape drops a composition and leaves the text as it was.
    xdotool({"key", "ctrl+shift+u"});
    xdotool({"type", "--delay", "30", "41"});
    ASSERT_TRUE(waitFor([&] { return editor.markedText().find("41") != std::string::npos; }));
    xdotool({"key", "Escape"});
    EXPECT_TRUE(waitFor([&] { return !editor.hasMarkedText(); })) << editor.markedText();
    EXPECT_EQ(field->stringValue(), "Mix\u4E2D");

    // So does a click in the field; typing afterwards is plain text again.
    xdotool({"key", "ctrl+shift+u"});
    xdotool({"type", "--delay", "30", "42"});
    ASSERT_TRUE(waitFor([&] { return editor.markedText().find("42") != std::string::npos; }));
    clickAt(window, centre(*field));
    EXPECT_TRUE(waitFor([&] { return !editor.hasMarkedText(); })) << editor.markedText();
    EXPECT_EQ(field->stringValue(), "Mix\u4E2D");
    // End moves the caret to the end first, so the q is appended after the committed character.
    xdotool({"key", "End", "key", "q"});
    EXPECT_TRUE(waitFor([&] { return field->stringValue() == "Mix\u4E2Dq"; })) << field->stringValue();
    EXPECT_FALSE(editor.hasMarkedText());
}

TEST_F(GtkHostTest, SetFrameMovesAShownWindowOnTheDesktop) {
    Window window(Rect(0, 0, 240, 120));
    window.title = "Moves";
    window.setContentView(std::make_shared<View>(Rect(0, 0, 240, 120)));
    show(window);
    // Where the X server has the toplevel, from the screen's top left.
    auto position = [&]() -> std::optional<std::pair<long, long>> {
        const auto at = screenOrigin(id);
        if (!at) return std::nullopt;
        return std::pair{std::lround(at->x), std::lround(at->y)};
    };
    // The screen frame is read once because the expected desktop position is computed from it.
    const Rect screen = host->screenInfo().frame;
    const Size size = window.frame().size;
    const Size content = window.contentRect().size;
    for (const Point origin : {Point{150, 300}, Point{420, 90}, Point{37, 511}}) {
        SCOPED_TRACE(std::to_string(origin.x) + "," + std::to_string(origin.y));
        window.setFrame(Rect(origin.x, origin.y, size.width, size.height));
        // Our frames count up from the screen's bottom; the desktop's down
        // from its top.
        const std::pair<long, long> expected{std::lround(origin.x),
                                             std::lround(screen.minY() + screen.height() - origin.y - size.height)};
        std::optional<std::pair<long, long>> at;
        // Polls until the X server reports exactly the expected position; the last reading goes
        // into the failure message.
        EXPECT_TRUE(waitFor([&] { return (at = position()) == expected; }))
            << "at " << (at ? std::to_string(at->first) + "," + std::to_string(at->second) : "unknown");
        // Moving the window must not change its content size.
        EXPECT_EQ(window.contentRect().size, content);
    }
}

TEST_F(GtkHostTest, ResizingAShownWindowResizesItOnTheDesktop) {
    // Runs with and without resizable, since the window must follow setContentSize either way.
    for (const bool resizable : {true, false}) {
        SCOPED_TRACE(resizable ? "resizable" : "fixed size");
        WindowStyle style;
        style.resizable = resizable;
        Window window(Rect(100, 100, 300, 200), style);
        window.title = "Grows";
        window.setContentView(std::make_shared<View>(Rect(0, 0, 300, 200)));
        show(window);
        std::optional<Size> before;
        // The starting size comes from the X server and includes decorations, so it serves as the
        // base for the expected size.
        ASSERT_TRUE(waitFor([&] { return (before = screenSize(id)).has_value(); }));
        // Grown by half as the interface scale does: content size, same top left.
        window.setContentSize({450, 300});
        // The content grows by 150 by 100 (300x200 to 450x300), so the size on the desktop must
        // grow by the same amounts; this means the decorations keep their size.
        const Size expected{before->width + 150, before->height + 100};
        std::optional<Size> after;
        EXPECT_TRUE(waitFor([&] { return (after = screenSize(id)) == expected; }))
            << "now " << (after ? std::to_string(after->width) + "x" + std::to_string(after->height) : "unknown");
        EXPECT_EQ(window.contentRect().size, (Size{450, 300}));
        // Hides this window before the next iteration shows a new one.
        window.orderOut();
    }
}

}  // namespace
