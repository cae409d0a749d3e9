/*
 * Tests how the UI layer routes mouse, key, menu and action events through a headless window, and
 * checks a few Application and window services. A Fixture builds a 200 × 100 window with a flipped
 * root view. Probe views append each event they receive to the Fixture's shared Log, and each test
 * compares that log with the sequence it expects. Points given to the fixture are in the root's
 * y-down space and are converted to window space before sending; probes convert them back into
 * their own space when logging. The Application singleton is shared by every test, so the Fixture
 * resets its modal script and tests that install a delegate clear it before returning.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/UI/Application.h"
#include "Platform/UI/ClickGestureRecognizer.h"
#include "Platform/UI/HeadlessHost.h"
#include "Platform/UI/KeyCode.h"
#include "Platform/UI/Menu.h"
#include "Platform/UI/View.h"
#include "Platform/UI/Window.h"

using namespace zevro::platform::ui;

namespace {

using Log = std::vector<std::string>;

/// A flipped view that records what reaches it. Keys in `handledKeys` stop
/// here; others climb to the next responder.
class Probe : public View {
public:
    // The log is borrowed, not owned; Fixture declares its Log before the window and root, so the
    // log outlives the probes that write to it.
    Probe(const Rect& frame, std::string name, Log* log) : View(frame), name_(std::move(name)), log_(log) {}
    bool isFlipped() const override { return true; }
    bool acceptsFirstResponder() const override { return focusable; }
    // A probe can accept focus here yet still decline it, which the tab test uses to show that
    // such views are skipped.
    bool becomeFirstResponder() override { return !refusesFocus; }

    void mouseDown(const Event& e) override { note("down", e); }
    void mouseDragged(const Event& e) override { note("dragged", e); }
    void mouseUp(const Event& e) override { note("up", e); }
    void mouseEntered(const Event&) override { log_->push_back(name_ + " entered"); }
    void mouseExited(const Event&) override { log_->push_back(name_ + " exited"); }
    // Every key is logged before the handled check, so a key that climbs appears once for each
    // probe it passes; unhandled keys go on through View::keyDown, which in the key test passes
    // them to the superview.
    void keyDown(const Event& e) override {
        log_->push_back(name_ + " key " + std::to_string(e.keyCode));
        for (auto k : handledKeys)
            if (k == e.keyCode) return;
        View::keyDown(e);
    }
    std::shared_ptr<Menu> menuFor(const Event&) override { return menu; }
    // Removal walks a copy of the list so the vector being changed is never iterated; one area
    // over the current bounds is then re-added, which lets a resize rebuild it.
    void updateTrackingAreas() override {
        for (auto area : std::vector<TrackingArea>(trackingAreas())) removeTrackingArea(area);
        if (tracks) addTrackingArea({bounds(), trackingOptions, this});
    }
    // Returning false for any other action lets the chain keep looking for a handler.
    bool performAction(std::string_view action, void*) override {
        if (action != handledAction) return false;
        log_->push_back(name_ + " performed " + std::string(action));
        return true;
    }

    bool focusable = false;
    bool refusesFocus = false;
    bool tracks = false;
    TrackingArea::Options trackingOptions{true, false, false, true, false, true};
    std::vector<std::uint16_t> handledKeys;
    std::string handledAction;
    std::shared_ptr<Menu> menu;

private:
    // Converts from window coordinates into this flipped view's own space; a press at root (20,20)
    // on a probe framed at (10,10) logs "10,10".
    void note(const char* what, const Event& e) {
        const Point p = convertFrom(e.locationInWindow, nullptr);
        log_->push_back(name_ + " " + what + " " + std::to_string(static_cast<int>(p.x)) + "," +
                        std::to_string(static_cast<int>(p.y)));
    }
    std::string name_;
    Log* log_;
};

// Root is flipped so probe frames read y-down, like the points the tests pass to the fixture.
class FlippedRoot : public View {
public:
    using View::View;
    bool isFlipped() const override { return true; }
};

/// A 200 × 100 window whose flipped root holds probes; `at` turns a point in
/// the root (y down) into window coordinates (y up).
struct Fixture {
    Log log;
    Window window{Rect(0, 0, 200, 100)};
    std::shared_ptr<View> root = std::make_shared<FlippedRoot>();
    // The window is made key because keys and tracking areas act on the key window; the modal
    // script is reset so answers queued by an earlier test on the shared Application cannot leak
    // in.
    Fixture() {
        window.setContentView(root);
        window.makeKeyAndOrderFront();
        Application::shared().modalScript().reset();
    }
    std::shared_ptr<Probe> add(const Rect& frame, const std::string& name, View* parent = nullptr) {
        auto p = std::make_shared<Probe>(frame, name, &log);
        (parent ? parent : root.get())->addSubview(p);
        return p;
    }
    // Flips y within the 100-point window height: at(20,20) gives (20,80).
    static Point at(double x, double y) { return {x, 100 - y}; }
    void mouse(EventType type, double x, double y) { window.sendEvent(Event::mouse(type, at(x, y))); }
    void key(std::uint16_t code, ModifierFlags flags = {}) {
        window.sendEvent(Event::key(EventType::keyDown, code, "", flags));
    }
};

// Only the press picks a view: the drag over b and the release outside both still reach a, in a's
// coordinates, so (190,90) logs as 180,80; after release no view is held, so a lone drag reaches
// nobody.
TEST(EventRouting, PressCapturesTheViewForDragsAndRelease) {
    Fixture f;
    auto a = f.add(Rect(10, 10, 50, 50), "a");
    auto b = f.add(Rect(100, 10, 50, 50), "b");
    f.mouse(EventType::leftMouseDown, 20, 20);
    f.mouse(EventType::leftMouseDragged, 120, 30);  // over b now
    f.mouse(EventType::leftMouseUp, 190, 90);        // outside both
    EXPECT_EQ(f.log, (Log{"a down 10,10", "a dragged 110,20", "a up 180,80"}));
    f.log.clear();
    f.mouse(EventType::leftMouseDragged, 120, 30);  // no press: nobody
    EXPECT_TRUE(f.log.empty());
}

TEST(EventRouting, KeysReachTheFirstResponderAndClimbWhenUnhandled) {
    Fixture f;
    auto parent = f.add(Rect(0, 0, 200, 100), "parent");
    parent->handledKeys = {KeyCode::escape};
    auto field = f.add(Rect(10, 10, 50, 20), "field", parent.get());
    field->focusable = true;
    field->handledKeys = {KeyCode::space};

    // A click on a view that accepts focus makes it first responder.
    f.mouse(EventType::leftMouseDown, 20, 15);
    EXPECT_EQ(f.window.firstResponder(), field.get());
    f.log.clear();
    f.key(KeyCode::space);
    f.key(KeyCode::escape);
    f.key(KeyCode::returnKey);  // unhandled: reaches the window and stops
    // Space stops at field; escape goes from field to parent, which handles it; return passes
    // field and parent and goes on. The numbers are the key codes as they appear in the log.
    EXPECT_EQ(f.log, (Log{"field key 49", "field key 53", "parent key 53", "field key 36", "parent key 36"}));

    // Without a focused view keys go to the window itself.
    f.window.makeFirstResponder(nullptr);
    f.log.clear();
    f.key(KeyCode::space);
    EXPECT_TRUE(f.log.empty());
    // Removing the focused view returns focus to the window.
    f.window.makeFirstResponder(field.get());
    // The focused view leaves the hierarchy here, and focus must fall back to the window rather
    // than keep pointing at it.
    field->removeFromSuperview();
    EXPECT_EQ(f.window.firstResponder(), &f.window);
}

// From no focus, tab gives topLeft (10,10), topRight (120,10), bottomLeft (10,60), then wraps to
// topLeft. Hidden is skipped while hidden, refusing declines focus and plain never accepts it.
TEST(EventRouting, TabWalksTheKeyViewLoopByPosition) {
    Fixture f;
    // Added out of order; the loop follows position: rows top to bottom, then left to right.
    auto bottomLeft = f.add(Rect(10, 60, 40, 20), "bottomLeft");
    auto topRight = f.add(Rect(120, 10, 40, 20), "topRight");
    auto topLeft = f.add(Rect(10, 10, 40, 20), "topLeft");
    auto hidden = f.add(Rect(60, 10, 40, 20), "hidden");
    auto refusing = f.add(Rect(120, 60, 40, 20), "refusing");
    auto plain = f.add(Rect(60, 60, 40, 20), "plain");  // does not accept focus
    for (auto* p : {bottomLeft.get(), topRight.get(), topLeft.get(), hidden.get(), refusing.get()}) p->focusable = true;
    hidden->setHidden(true);
    refusing->refusesFocus = true;

    std::vector<Responder*> forward;
    for (int i = 0; i < 4; ++i) {
        f.key(KeyCode::tab);
        forward.push_back(f.window.firstResponder());
    }
    EXPECT_EQ(forward, (std::vector<Responder*>{topLeft.get(), topRight.get(), bottomLeft.get(), topLeft.get()}));
    std::vector<Responder*> backward;
    for (int i = 0; i < 3; ++i) {
        // With the first modifier flag set the loop runs backward from topLeft: bottomLeft,
        // topRight, topLeft.
        f.key(KeyCode::tab, ModifierFlags{true, false, false, false});
        backward.push_back(f.window.firstResponder());
    }
    EXPECT_EQ(backward, (std::vector<Responder*>{bottomLeft.get(), topRight.get(), topLeft.get()}));
}

// Four scripted answers are used up in order by four right clicks: Rename runs, the disabled
// Delete runs nothing, Move then Left runs the submenu item, and the dismissal runs nothing. Each
// shown menu is recorded with its title and top-level item titles.
TEST(EventRouting, RightClickShowsMenuForAndTheScriptedPickRunsTheAction) {
    Fixture f;
    auto parent = f.add(Rect(0, 0, 200, 100), "parent");
    auto child = f.add(Rect(10, 10, 50, 50), "child", parent.get());
    std::vector<std::string> ran;
    auto menu = std::make_shared<Menu>("Output");
    menu->addItem("Rename", [&](MenuItem& item) { ran.push_back(item.title); });
    auto disabled = std::make_shared<MenuItem>("Delete", [&](MenuItem& item) { ran.push_back(item.title); });
    disabled->isEnabled = false;
    // Automatic enabling is off here, and with isEnabled false the scripted pick of Delete runs
    // nothing.
    menu->autoenablesItems = false;
    menu->addItem(disabled);
    auto submenu = std::make_shared<Menu>("Move");
    submenu->addItem("Left", [&](MenuItem& item) { ran.push_back("Move " + item.title); });
    auto moveItem = std::make_shared<MenuItem>("Move");
    moveItem->submenu = submenu;
    menu->addItem(moveItem);
    parent->menu = menu;  // the child has none: the click climbs to the parent

    ModalScript& script = Application::shared().modalScript();
    script.pickMenuItem({"Rename"});
    script.pickMenuItem({"Delete"});
    script.pickMenuItem({"Move", "Left"});
    script.dismissMenu();
    for (int i = 0; i < 4; ++i) f.mouse(EventType::rightMouseDown, 20, 20);
    EXPECT_EQ(ran, (std::vector<std::string>{"Rename", "Move Left"}));
    ASSERT_EQ(script.shown().size(), 4u);
    EXPECT_EQ(script.shown()[0].title, "Output");
    EXPECT_EQ(script.shown()[0].items, (std::vector<std::string>{"Rename", "Delete", "Move"}));
    // The script is now empty, so this menu is dismissed and no action runs.
    f.mouse(EventType::rightMouseDown, 20, 20);  // nothing scripted: dismissed
    EXPECT_EQ(ran.size(), 2u);
}

// The pad spans x 50–110, y 20–60 in root space. (60,30) enters, the next two moves stay inside,
// (150,90) exits, (55,25) enters again. After resizing to 80 × 40, (56,26) is still inside and
// sends nothing, and the drag to (5,5) exits.
TEST(EventRouting, TrackingAreasReportEachCrossingOnce) {
    Fixture f;
    auto view = f.add(Rect(50, 20, 60, 40), "pad");
    view->tracks = true;
    const Point path[] = {{10, 10}, {60, 30}, {70, 35}, {80, 40}, {150, 90}, {160, 95}, {55, 25}};
    for (const auto& p : path) f.mouse(EventType::mouseMoved, p.x, p.y);
    // Resizing rebuilds the area; the mouse inside stays inside.
    view->setFrameSize({80, 40});
    f.mouse(EventType::mouseMoved, 56, 26);
    f.mouse(EventType::leftMouseDragged, 5, 5);  // drags cross too
    EXPECT_EQ(f.log, (Log{"pad entered", "pad exited", "pad entered", "pad exited"}));

    // "Active in the key window": nothing while another window is key.
    f.log.clear();
    // Making another window key leaves the fixture's window inactive, so moving into the pad logs
    // nothing.
    Window other(Rect(0, 0, 10, 10));
    other.makeKeyAndOrderFront();
    f.mouse(EventType::mouseMoved, 60, 30);
    EXPECT_TRUE(f.log.empty());
}

// Runs once hiding the pad itself and once hiding its parent. The pad sits at x 50–110, y 20–60 in
// root space, so (60,30) is inside it.
TEST(EventRouting, HidingAHoveredViewOrItsAncestorSendsItMouseExited) {
    for (const bool hideParent : {false, true}) {
        Fixture f;
        auto parent = f.add(Rect(40, 10, 100, 80), "parent");
        auto pad = f.add(Rect(10, 10, 60, 40), "pad", parent.get());
        pad->tracks = true;
        View& hidden = hideParent ? static_cast<View&>(*parent) : *pad;
        f.mouse(EventType::mouseMoved, 60, 30);
        hidden.setHidden(true);
        EXPECT_EQ(f.log, (Log{"pad entered", "pad exited"})) << hideParent;
        // Moving over a hidden view sends no new enter; showing it again and moving sends one.
        f.mouse(EventType::mouseMoved, 62, 32);  // still over the hidden view
        hidden.setHidden(false);
        f.mouse(EventType::mouseMoved, 64, 34);
        EXPECT_EQ(f.log, (Log{"pad entered", "pad exited", "pad entered"})) << hideParent;
    }
    // Hiding a view the mouse is not over sends nothing.
    Fixture f;
    auto pad = f.add(Rect(50, 20, 60, 40), "pad");
    pad->tracks = true;
    f.mouse(EventType::mouseMoved, 10, 10);
    pad->setHidden(true);
    EXPECT_TRUE(f.log.empty());
}

// The press keeps its view even after it is hidden: drag and release still arrive in button
// coordinates, so (22,21) logs as 12,11.
TEST(EventRouting, HidingThePressedViewStillDeliversItsRelease) {
    Fixture f;
    auto button = f.add(Rect(10, 10, 50, 30), "button");
    int clicks = 0;
    button->addGestureRecognizer(std::make_shared<ClickGestureRecognizer>([&] { ++clicks; }));
    f.mouse(EventType::leftMouseDown, 20, 20);
    button->setHidden(true);
    f.mouse(EventType::leftMouseDragged, 22, 21);
    f.mouse(EventType::leftMouseUp, 25, 22);
    EXPECT_EQ(f.log, (Log{"button down 10,10", "button dragged 12,11", "button up 15,12"}));
    EXPECT_EQ(clicks, 0) << "a hidden view is not clicked";

    // Removing it still ends the press.
    f.log.clear();
    button->setHidden(false);
    f.mouse(EventType::leftMouseDown, 20, 20);
    // Once the pressed view is removed, the release reaches no view and only the earlier press is
    // logged.
    button->removeFromSuperview();
    f.mouse(EventType::leftMouseUp, 25, 22);
    EXPECT_EQ(f.log, (Log{"button down 10,10"}));
}

// The heading spans x 10–90, y 10–30: the release at (30,20) is inside and counts as a click,
// while the release at (150,80) is outside and does not.
TEST(EventRouting, ClickRecognizerFiresOnlyWhenReleasedOverItsView) {
    Fixture f;
    auto heading = f.add(Rect(10, 10, 80, 20), "heading");
    int clicks = 0;
    heading->addGestureRecognizer(std::make_shared<ClickGestureRecognizer>([&] { ++clicks; }));
    f.mouse(EventType::leftMouseDown, 20, 20);
    f.mouse(EventType::leftMouseUp, 30, 20);
    f.mouse(EventType::leftMouseDown, 20, 20);
    f.mouse(EventType::leftMouseUp, 150, 80);
    EXPECT_EQ(clicks, 1);
}

// With no explicit target, the action starts at the first responder; field declines it, so it
// reaches parent.
TEST(EventRouting, ActionsClimbTheChainThenReachTheDelegate) {
    Fixture f;
    auto parent = f.add(Rect(0, 0, 200, 100), "parent");
    parent->handledAction = "openCommandPalette:";
    auto field = f.add(Rect(10, 10, 50, 20), "field", parent.get());
    field->focusable = true;
    f.window.makeFirstResponder(field.get());
    Application& app = Application::shared();
    EXPECT_TRUE(app.sendAction("openCommandPalette:", nullptr, nullptr));
    EXPECT_EQ(f.log, (Log{"parent performed openCommandPalette:"}));

    struct Delegate : ApplicationDelegate {
        std::string seen;
        bool performAction(std::string_view action, void*) override {
            seen = std::string(action);
            return true;
        }
    } delegate;
    app.delegate = &delegate;
    // No view handles showHelp:, so it falls through to the application delegate.
    EXPECT_TRUE(app.sendAction("showHelp:", nullptr, nullptr));
    EXPECT_EQ(delegate.seen, "showHelp:");
    EXPECT_FALSE(app.sendAction("showHelp:", field.get(), nullptr)) << "an explicit target is asked alone";
    // The delegate is a local, so it is cleared before it goes out of scope while the shared
    // Application still refers to it.
    app.delegate = nullptr;
}

// currentEvent is set only while an event is being dispatched and is null afterwards.
// currentModifierFlags still reports option after the event has been handled.
TEST(EventRouting, CurrentEventAndModifierState) {
    Fixture f;
    std::optional<ModifierFlags> seen;
    struct Catch : View {
        std::optional<ModifierFlags>* out;
        explicit Catch(std::optional<ModifierFlags>* o) : View(Rect(0, 0, 200, 100)), out(o) {}
        void mouseDown(const Event&) override {
            if (const Event* current = Application::shared().currentEvent()) *out = current->modifierFlags;
        }
    };
    f.root->addSubview(std::make_shared<Catch>(&seen));
    f.window.sendEvent(Event::mouse(EventType::leftMouseDown, Fixture::at(5, 5), 1, ModifierFlags{false, false, true, false}));
    ASSERT_TRUE(seen);
    EXPECT_TRUE(seen->option);
    EXPECT_EQ(Application::shared().currentEvent(), nullptr);
    EXPECT_TRUE(Event::currentModifierFlags().option);
}

TEST(EventRouting, HostedModifierMapping) {
    struct Case {
        HostModifiers host;
        ModifierFlags expected;
    };
    const Case cases[] = {
        {{false, true, false, false}, {false, false, false, true}},  // Ctrl → Command
        {{false, false, true, false}, {false, false, true, false}},  // Alt → Option
        {{false, false, false, true}, {false, true, false, false}},  // Super → Control
        {{true, false, false, false}, {true, false, false, false}},
    };
    for (const auto& c : cases) EXPECT_EQ(modifierFlagsFromHost(c.host), c.expected);
    // An uppercase letter maps to a key code as well, and a tab character has no key code, giving
    // an empty result.
    EXPECT_EQ(keyCodeForCharacter('3'), 20);
    EXPECT_EQ(keyCodeForCharacter('Q'), 12);
    EXPECT_EQ(characterForKeyCode(0), 'a');
    EXPECT_FALSE(keyCodeForCharacter('\t'));
}

// A weak reference taken inside the constructor, before make_shared returns, still resolves
// afterwards. The copied closure holds only that weak reference, so it stops resolving once the
// last shared_ptr is reset.
TEST(EventRouting, WeakReferencesTakenInConstructorsExpire) {
    struct Holder : View {
        std::function<bool()> alive;
        Holder() {
            auto self = weakRef<Holder>();
            alive = [self] { return self.get() != nullptr; };
        }
    };
    auto holder = std::make_shared<Holder>();
    auto check = holder->alive;
    EXPECT_TRUE(check());
    holder.reset();
    EXPECT_FALSE(check());
}

// windows() lists front to back, so the window ordered in last comes first; ordering the key
// window out makes the previous window key again.
TEST(Application, WindowOrderKeyStatusAndModalDefaults) {
    Application& app = Application::shared();
    app.modalScript().reset();
    Window first(Rect(0, 0, 10, 10));
    Window second(Rect(0, 0, 10, 10));
    first.makeKeyAndOrderFront();
    second.makeKeyAndOrderFront();
    ASSERT_GE(app.windows().size(), 2u);
    EXPECT_EQ(app.windows()[0], &second);
    EXPECT_EQ(app.windows()[1], &first);
    EXPECT_EQ(app.keyWindow(), &second);
    EXPECT_TRUE(second.isKeyWindow());
    second.orderOut();
    EXPECT_EQ(app.keyWindow(), &first);
    EXPECT_FALSE(second.isVisible());

    struct Refuse : WindowDelegate {
        bool windowShouldClose(Window&) override { return false; }
    } refuse;
    first.delegate = &refuse;
    // performClose asks the delegate's windowShouldClose, and a false answer leaves the window
    // visible.
    first.performClose();
    EXPECT_TRUE(first.isVisible());
    first.delegate = nullptr;

    Host& host = app.host();
    // Unscripted alerts give 1001 with two buttons and 1000 with one; a scripted answer overrides
    // this, and an unanswered open panel gives no path.
    EXPECT_EQ(host.runModal({ModalKind::alert, "Delete?", "", {"Delete", "Cancel"}}).button, 1001);
    EXPECT_EQ(host.runModal({ModalKind::alert, "Done", "", {"OK"}}).button, 1000);
    app.modalScript().answerAlert(1000);
    EXPECT_EQ(host.runModal({ModalKind::alert, "Delete?", "", {"Delete", "Cancel"}}).button, 1000);
    EXPECT_FALSE(host.runModal({ModalKind::openPanel, "Choose", "", {}}).path);
    app.modalScript().answerOpenPanel(std::filesystem::path("/tmp/x.sofa"));
    EXPECT_EQ(host.runModal({ModalKind::openPanel, "Choose", "", {}}).path, std::filesystem::path("/tmp/x.sofa"));
    ASSERT_NE(app.headlessHost(), nullptr);
    // Compared with the count before the call because the host is shared across tests.
    const int beeps = app.headlessHost()->beepCount();
    app.beep();
    EXPECT_EQ(app.headlessHost()->beepCount(), beeps + 1);
}

}  // namespace
