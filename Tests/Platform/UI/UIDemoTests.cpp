/*
 * Tests the demo window and menu by building them and exercising their controls without a person
 * present. collect and viewsOf flatten a window's content hierarchy into pre-order lists of raw
 * pointers, and ofType filters those lists by dynamic type. Most tests then find a control by type
 * or title, click it, and look for a status label whose text starts with an expected phrase.
 * Scripted modal answers live on the shared Application, so tests that use them reset the script
 * before and after. The last test runs the demo on a real X desktop and closes it from the main
 * queue once an external tool sees the window.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/UI/Alert.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Box.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Menu.h"
#include "Platform/UI/Popover.h"
#include "Platform/UI/PopUpButton.h"
#include "Platform/UI/TableView.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/Slider.h"
#include "Platform/UI/Stepper.h"
#include "Platform/UI/TextField.h"
#include "Platform/UI/UIDemo.h"
#include "ScreenCapture.h"
#include "Support/TemporaryFolder.h"
#include "XServerSession.h"

using namespace zevro::platform::ui;
using zevro::platform::MainQueue;
using zevro::testing_support::keepScreenCapture;
using zevro::testing_support::runTool;
using zevro::testing_support::TemporaryFolder;
using zevro::testing_support::XServerSession;

namespace {

// Depth-first pre-order: each subview is appended before its own descendants. The view passed in
// is never added itself.
void collect(View& view, std::vector<View*>& all) {
    for (const auto& sub : view.subviews()) {
        all.push_back(sub.get());
        collect(*sub, all);
    }
}

// Because the walk starts at the content view, the content view itself is left out and every view
// below it is listed.
std::vector<View*> viewsOf(Window& window) {
    std::vector<View*> all;
    collect(*window.contentView(), all);
    return all;
}

// Keeps the input order. Views that are not a T make dynamic_cast return null and are skipped, so
// an empty result means no view of that type exists.
template <typename T>
std::vector<T*> ofType(const std::vector<View*>& views) {
    std::vector<T*> found;
    for (View* v : views)
        if (auto* t = dynamic_cast<T*>(v)) found.push_back(t);
    return found;
}

TEST(UIDemo, HasEachStandardControl) {
    auto window = makeUIDemoWindow();
    // Lays the window out before frames are read, so the bounds check below sees post-layout
    // positions.
    window->layoutIfNeeded();
    const auto views = viewsOf(*window);
    std::set<Button::Type> buttonTypes;
    for (Button* b : ofType<Button>(views)) buttonTypes.insert(b->type());
    // Comparing whole sets means each of the four button types must occur and no other type may
    // appear; repeated types collapse into one entry.
    EXPECT_EQ(buttonTypes, (std::set{Button::Type::momentaryPushIn, Button::Type::toggle, Button::Type::switchBox,
                                     Button::Type::radio}));
    EXPECT_FALSE(ofType<PopUpButton>(views).empty());
    EXPECT_FALSE(ofType<Stepper>(views).empty());
    EXPECT_FALSE(ofType<Slider>(views).empty());
    EXPECT_FALSE(ofType<ScrollView>(views).empty());
    EXPECT_FALSE(ofType<Box>(views).empty());
    const auto fields = ofType<TextField>(views);
    EXPECT_TRUE(std::any_of(fields.begin(), fields.end(), [](TextField* f) { return f->isEditable; }));
    // Every control lies inside the window.
    const Rect content(0, 0, window->contentRect().width(), window->contentRect().height());
    // Only controls that sit directly in the content view are checked. Converting their bounds to
    // window coordinates gives, for a control at (20, 10, 80, 24), the span x 20…100, and that
    // span must stay within the content width and height.
    for (View* v : views) {
        if (!dynamic_cast<Control*>(v) || v->superview() != window->contentView().get()) continue;
        const Rect r = v->convertTo(v->bounds(), nullptr);
        EXPECT_TRUE(r.minX() >= 0 && r.minY() >= 0 && r.maxX() <= content.maxX() && r.maxY() <= content.maxY())
            << v->accessibilityRole();
    }
}

// The radio buttons act as one group without owning each other: closing
// the window frees them like every other control.
TEST(UIDemo, RadioButtonsChooseOneAndGoWithTheWindow) {
    auto window = makeUIDemoWindow();
    std::vector<std::shared_ptr<View>> all;
    // The walk is a std::function so the lambda can call itself. Unlike collect, it keeps
    // shared_ptr copies, so the views can later be watched through weak_ptrs.
    std::function<void(View&)> walk = [&](View& view) {
        for (const auto& sub : view.subviews()) {
            all.push_back(sub);
            walk(*sub);
        }
    };
    walk(*window->contentView());
    std::vector<std::weak_ptr<Button>> radios;
    // This is the first direct subview of the content view, and it must exist for front() to be
    // valid.
    std::weak_ptr<View> anyView = all.front();
    for (const auto& view : all) {
        if (auto button = std::dynamic_pointer_cast<Button>(view); button && button->type() == Button::Type::radio) {
            radios.push_back(button);
        }
    }
    // Dropping the test's strong references leaves the window hierarchy as the only owner; without
    // this the expired checks at the end could never pass.
    all.clear();
    ASSERT_EQ(radios.size(), 2u);
    // lock() succeeds here because the window still owns the buttons. Clicking the last radio must
    // turn the first one off.
    radios.back().lock()->performClick();
    EXPECT_EQ(radios.front().lock()->state(), Button::State::off);
    EXPECT_EQ(radios.back().lock()->state(), Button::State::on);

    // Releasing the window must free every view. If the grouped radios held strong references to
    // each other, they would outlive it and the final checks would fail.
    window.reset();
    EXPECT_TRUE(anyView.expired()) << "the window itself is still held";
    for (const auto& radio : radios) EXPECT_TRUE(radio.expired());
}

TEST(UIDemo, AlertButtonReportsTheAnswer) {
    // The script is shared process-wide state, so it is cleared here and again at the end to keep
    // answers from reaching other tests.
    Application::shared().modalScript().reset();
    auto window = makeUIDemoWindow();
    const auto views = viewsOf(*window);
    Button* alertButton = nullptr;
    for (Button* b : ofType<Button>(views))
        if (b->title() == "Show alert…") alertButton = b;
    ASSERT_NE(alertButton, nullptr);
    // The answer is queued before the click, so the alert shown by the click consumes it instead
    // of waiting for input.
    Application::shared().modalScript().answerAlert(Alert::firstButtonReturn);
    alertButton->performClick();
    const auto labels = ofType<TextField>(views);
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                            [](TextField* f) { return f->stringValue().starts_with("Alert answered 1000"); }));
    Application::shared().modalScript().reset();
}

// Returns the first button with that exact title, or null when none matches.
Button* buttonTitled(const std::vector<View*>& views, const std::string& title) {
    for (Button* b : ofType<Button>(views))
        if (b->title() == title) return b;
    return nullptr;
}

// True if at least one text field begins with start. An empty start matches any field, so it only
// needs one field to exist.
bool statusStartsWith(const std::vector<View*>& views, const std::string& start) {
    const auto labels = ofType<TextField>(views);
    return std::any_of(labels.begin(), labels.end(), [&](TextField* f) { return f->stringValue().starts_with(start); });
}

TEST(UIDemo, OffersTheSavePanelAPopoverAndATable) {
    Application::shared().modalScript().reset();
    auto window = makeUIDemoWindow();
    EXPECT_TRUE(window->showsMainMenu);
    window->makeKeyAndOrderFront();
    window->layoutIfNeeded();
    const auto views = viewsOf(*window);
    const auto tables = ofType<TableView>(views);
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0]->numberOfRowsShown(), 24);
    // Selection uses a zero-based index while the status text counts from one: row 2 is reported
    // as "row 3".
    tables[0]->selectRow(2);
    EXPECT_TRUE(statusStartsWith(views, "Table row 3 selected"));

    TemporaryFolder folder("ui-demo-save");
    Button* save = buttonTitled(views, "Save file…");
    ASSERT_NE(save, nullptr);
    // The answered path has no extension; the check below expects the demo to write the file as
    // Notes.txt.
    Application::shared().modalScript().answerSavePanel(folder.path() / "Notes");
    save->performClick();
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "Notes.txt"));
    // The views are collected again, so the search covers the hierarchy as it stands after the
    // click.
    EXPECT_TRUE(statusStartsWith(viewsOf(*window), "Saved "));

    Button* popover = buttonTitled(views, "Popover…");
    ASSERT_NE(popover, nullptr);
    popover->performClick();
    ASSERT_EQ(Application::shared().shownPopovers().size(), 1u);
    Popover* shown = Application::shared().shownPopovers().front();
    EXPECT_EQ(shown->side(), Popover::Side::below);
    // A second click on the same button is expected to close the popover it opened.
    popover->performClick();
    EXPECT_TRUE(Application::shared().shownPopovers().empty());
    EXPECT_TRUE(statusStartsWith(viewsOf(*window), "Popover closed"));
    // Ordering the window out and resetting the script restore the shared state changed above.
    window->orderOut();
    Application::shared().modalScript().reset();
}

TEST(UIDemo, MenuReportsPicksAndChecksTheScaleChosen) {
    std::vector<std::string> said;
    // Every reported text is appended, so said records the calls in order.
    auto menu = makeUIDemoMenu([&](const std::string& text) { said.push_back(text); });
    // The menu is installed as the main menu so performKeyEquivalent is routed through it; it is
    // cleared at the end so later tests do not see it.
    Application::shared().mainMenu = menu;
    const ModifierFlags command{false, false, false, true};
    EXPECT_TRUE(Application::shared().performKeyEquivalent(Event::key(EventType::keyDown, 6, "z", command)));
    EXPECT_EQ(said, std::vector<std::string>{"Menu: Undo"});
    Menu* scaling = menu->itemWithTitle("View")->submenu->itemWithTitle("Scaling")->submenu.get();
    ASSERT_NE(scaling, nullptr);
    // Item index 2 is expected to be the 150% entry. Picking it must turn it on and turn the 100%
    // entry off, so only one scale is checked at a time.
    scaling->performActionForItem(2);
    EXPECT_EQ(said.back(), "Scaling 150%");
    EXPECT_EQ(scaling->itemWithTitle("150%")->state, MenuItem::State::on);
    EXPECT_EQ(scaling->itemWithTitle("100%")->state, MenuItem::State::off);
    Application::shared().mainMenu = nullptr;
}

TEST(GtkHostDemo, OpensOnTheDesktopAndEndsWhenClosed) {
    XServerSession* server = XServerSession::shared();
    // Skips instead of failing when there is no X server or no xdotool, because the test needs a
    // real desktop.
    if (!server) GTEST_SKIP() << "no X server for the demo: " << XServerSession::failure();
    if (runTool({"xdotool", "version"}) != 0) GTEST_SKIP() << "xdotool cannot run (is the package installed?)";

    // Someone on the desktop sees the window; then it is closed.
    std::atomic<bool> seen = false;
    // The user thread polls up to 100 times, 100 ms apart (about 10 s), for a visible window whose
    // name is exactly "Controls". It stops early once seen is set.
    std::thread user([&] {
        for (int i = 0; i < 100 && !seen; ++i) {
            if (runTool({"xdotool", "search", "--onlyvisible", "--name", "^Controls$"}) == 0) seen = true;
            else std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    bool closed = false, captured = false;
    // Runs on the main queue and re-schedules itself every 50 ms until the window is seen. On the
    // first pass after that it waits 0.5 s, keeps a screen capture, and then runs again; that
    // second pass closes every visible "Controls" window. Only seen is shared with the other
    // thread, which is why it is atomic.
    std::function<void()> closeWhenSeen = [&] {
        if (!seen) return void(MainQueue::shared().after(0.05, closeWhenSeen));
        // Kept for a person to look at.
        if (!captured) {
            captured = true;
            return void(MainQueue::shared().after(0.5, [&] {
                keepScreenCapture("ui-demo");
                closeWhenSeen();
            }));
        }
        for (Window* w : Application::shared().windows())
            if (w->title == "Controls" && w->isVisible()) {
                w->performClose();
                closed = true;
            }
    };
    MainQueue::shared().after(0.05, closeWhenSeen);
    // Blocks while the demo runs; closing its window is expected to end it with exit code 0.
    const int code = runUIDemo();
    // Setting seen ends the polling loop even if the window was never found, so join cannot wait
    // out the full 100 tries.
    seen = true;
    user.join();
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(closed);
    EXPECT_EQ(Application::shared().headlessHost() != nullptr, true);
}

}  // namespace
