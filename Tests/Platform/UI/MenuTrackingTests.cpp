/*
 * Tests MenuTracker's keyboard and mouse navigation over the sample menu, its row and panel
 * geometry, MenuView drawing at two backing scales, and PopUpButton selection. The helper track
 * feeds events to a fresh tracker until handle returns false. It reports the picked title, "" when
 * tracking ended with no pick, or "(open)" when still tracking. Row indexes used throughout: Alpha
 * 0, Beta 1, separator 2, Gamma 3, Delta 4.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Platform/UI/Application.h"
#include "Platform/UI/KeyCode.h"
#include "Platform/UI/Menu.h"
#include "Platform/UI/MenuTracker.h"
#include "Platform/UI/MenuView.h"
#include "Platform/UI/StandardControlLook.h"
#include "Platform/UI/PopUpButton.h"
#include "Platform/UI/Window.h"

using namespace zevro::platform::ui;

namespace {

/// Alpha, Beta (disabled), separator, Gamma ▸ {One, Two}, Delta.
std::shared_ptr<Menu> sampleMenu(std::vector<std::string>* log = nullptr) {
    auto menu = std::make_shared<Menu>("Sample");
    menu->autoenablesItems = false;
    // With a null log the item actions do nothing, so callers that only check picks can omit it.
    auto note = [log](MenuItem& item) {
        if (log) log->push_back(item.title);
    };
    menu->addItem("Alpha", note);
    menu->addItem("Beta", note).isEnabled = false;
    menu->addItem(MenuItem::separator());
    auto sub = std::make_shared<Menu>("Gamma");
    sub->autoenablesItems = false;
    sub->addItem("One", note);
    sub->addItem("Two", note);
    // Gamma has no action of its own; it only opens its submenu.
    menu->addItem("Gamma", {}).submenu = sub;
    menu->addItem("Delta", note);
    return menu;
}

// Empty characters make this pure navigation, with no type-to-select. The timestamp only matters
// for typed events.
Event key(std::uint16_t code, double time = 0) {
    Event e = Event::key(EventType::keyDown, code, "");
    e.timestamp = time;
    return e;
}

// Timestamps in seconds decide whether a typed letter extends the current search or starts a new
// one.
Event typed(char c, double time) {
    Event e = Event::key(EventType::keyDown, keyCodeForCharacter(c).value_or(0), std::string(1, c));
    e.timestamp = time;
    return e;
}

std::string track(Menu& menu, const std::vector<Event>& events) {
    MenuTracker tracker(menu, {0, 0});
    for (const auto& e : events)
        if (!tracker.handle(e)) break;
    return tracker.picked() ? tracker.picked()->title : (tracker.isDone() ? "" : "(open)");
}

TEST(MenuTracker, KeyboardMovesSkipsDisabledRowsAndOpensSubmenus) {
    using namespace KeyCode;
    struct Case {
        std::vector<Event> events;
        std::string picked;
    };
    // Traces: Down from nothing lands on Alpha and Up wraps to Delta. Two Downs skip disabled Beta
    // and the separator to reach Gamma. Return or Right on Gamma opens its submenu. Left closes
    // it, so the next Down goes on to Delta. Right on Alpha does nothing. "g" then "a" 0.3 s later
    // finds Gamma, while "d" 2 s after "g" starts over and finds Delta. "b" leaves nothing
    // pickable, so Return does not close the menu. Escape ends tracking before Return arrives.
    const Case cases[] = {
        {{key(down), key(returnKey)}, "Alpha"},
        {{key(up), key(returnKey)}, "Delta"},
        {{key(down), key(down), key(returnKey), key(returnKey)}, "One"},
        {{key(down), key(down), key(right), key(down), key(returnKey)}, "Two"},
        {{key(down), key(down), key(right), key(left), key(down), key(returnKey)}, "Delta"},
        {{key(down), key(right), key(returnKey)}, "Alpha"},
        {{typed('g', 0), typed('a', 0.3), key(right), key(returnKey)}, "One"},
        {{typed('g', 0), typed('d', 2), key(returnKey)}, "Delta"},
        {{typed('b', 0), key(returnKey)}, "(open)"},
        {{key(down), key(escape), key(returnKey)}, ""},
    };
    auto menu = sampleMenu();
    // Each call builds a new tracker, so the cases do not affect each other.
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(track(*menu, cases[i].events), cases[i].picked) << i;
}

TEST(MenuTracker, MouseOpensSubmenusAndPicksOnRelease) {
    auto menu = sampleMenu();
    MenuTracker tracker(*menu, {50, 50});
    // itemRect is local to its panel, so the panel frame's origin is added to get the row's centre
    // in tracker coordinates.
    auto row = [&](const MenuTracker::Panel& panel, std::size_t index) {
        const Rect r = MenuTracker::itemRect(*panel.menu, index);
        return Point{panel.frame.minX() + r.midX(), panel.frame.minY() + r.midY()};
    };
    // Copied so the root's frame stays at hand after the panel list grows.
    const MenuTracker::Panel root = tracker.panels()[0];
    tracker.handle(Event::mouse(EventType::mouseMoved, row(root, 1)));
    EXPECT_EQ(tracker.panels()[0].highlighted, -1);  // Beta is disabled
    // Releasing over the disabled row neither picks it nor ends tracking.
    tracker.handle(Event::mouse(EventType::leftMouseUp, row(root, 1)));
    EXPECT_FALSE(tracker.isDone());
    // Hovering Gamma opens a second panel at the root's right edge, allowing up to 2 points of
    // overlap.
    tracker.handle(Event::mouse(EventType::mouseMoved, row(root, 3)));
    ASSERT_EQ(tracker.panels().size(), 2u);
    EXPECT_GE(tracker.panels()[1].frame.minX(), root.frame.maxX() - 2);
    const MenuTracker::Panel sub = tracker.panels()[1];
    // Dragging into the submenu highlights Two, and the release over it picks it.
    tracker.handle(Event::mouse(EventType::leftMouseDragged, row(sub, 1)));
    EXPECT_EQ(tracker.panels()[1].highlighted, 1);
    tracker.handle(Event::mouse(EventType::leftMouseUp, row(sub, 1)));
    ASSERT_TRUE(tracker.isDone());
    EXPECT_EQ(tracker.picked()->title, "Two");

    MenuTracker outside(*menu, {50, 50});
    // A press outside every panel dismisses the menu with no pick.
    outside.handle(Event::mouse(EventType::leftMouseDown, {10, 10}));
    EXPECT_TRUE(outside.isDone());
    EXPECT_EQ(outside.picked(), nullptr);
}

TEST(MenuTracker, RowsFollowItemFontsAndTitles) {
    Menu menu;
    menu.addItem("Short", {});
    auto big = std::make_shared<MenuItem>("A much longer title than the others");
    big->font = Font::system(24);
    menu.addItem(big);
    // A row's height follows its item's font, so the 24-point item is taller.
    EXPECT_GT(MenuTracker::rowHeight(*big), MenuTracker::rowHeight(*menu.items()[0]));
    EXPECT_GT(MenuTracker::panelSize(menu).width, 300);
    // Rows stack with no gap: row 1 starts where row 0 ends.
    EXPECT_EQ(MenuTracker::itemRect(menu, 1).minY(), MenuTracker::itemRect(menu, 0).maxY());
}

TEST(MenuView, DrawsHighlightMarksAndDisabledRowsAtEachScale) {
    auto menu = sampleMenu();
    menu->items()[0]->state = MenuItem::State::on;
    const auto p = ControlPalette::light();
    // The same menu is drawn at 1x and 2x, and every check is made in view points.
    for (double scale : {1.0, 2.0}) {
        auto view = std::make_shared<MenuView>(*menu);
        // Highlights Delta, row 4.
        view->setHighlightedIndex(4);
        // The window is sized to the view's own frame, so the view fills it.
        Window window(Rect(Point{0, 0}, view->frame().size));
        window.setBackingScaleFactor(scale);
        window.setContentView(view);
        window.display();
        const Bitmap& out = window.backing();
        // Maps view points to backing pixels by multiplying by the scale, e.g. x 6 at 2x reads
        // pixel 12.
        auto colour = [&](double x, double y) { return *out.colorAt(int(x * scale), int(y * scale)); };
        // Scans a rect in half-point steps and returns the lowest red value, so a lower result
        // means darker ink somewhere in it.
        auto darkest = [&](const Rect& r) {
            double d = 1;
            for (double y = r.minY(); y < r.maxY(); y += 0.5)
                for (double x = r.minX(); x < r.maxX(); x += 0.5) d = std::min(d, colour(x, y).red());
            return d;
        };
        const Rect delta = MenuTracker::itemRect(*menu, 4);
        EXPECT_NEAR(colour(6, delta.midY()).blue(), p.accent.blue(), 0.02);
        const Rect alpha = MenuTracker::itemRect(*menu, 0), beta = MenuTracker::itemRect(*menu, 1);
        // The mark column starts 5 points into the row and is 13 wide; the title area starts at 22
        // and is 40 wide.
        auto column = [](const Rect& row) { return Rect(row.minX() + 5, row.minY(), 13, row.size.height); };
        auto titles = [](const Rect& row) { return Rect(row.minX() + 22, row.minY(), 40, row.size.height); };
        EXPECT_LT(darkest(column(alpha)), 0.3);  // the check mark
        EXPECT_GT(darkest(column(beta)), 0.9);   // no mark
        EXPECT_LT(darkest(titles(alpha)), 0.3);
        EXPECT_NEAR(darkest(titles(beta)), p.disabledText.red(), 0.1);
    }
}

// A pop-up button in a window, showing the logging sample menu with Alpha selected. Its own action
// logs "action <title>" into the same list as the item actions, so the order of the two can be
// checked.
struct PopUpFixture : ::testing::Test {
    void SetUp() override {
        Application::shared().modalScript().reset();
        button = std::make_shared<PopUpButton>(Rect(10, 10, 150, 24));
        button->menu = sampleMenu(&log);
        button->selectItem(0);
        button->action = [this](Control& c) { log.push_back("action " + c.stringValue()); };
        window.setContentView(std::make_shared<View>(Rect(0, 0, 200, 60)));
        window.contentView()->addSubview(button);
    }
    void TearDown() override { Application::shared().modalScript().reset(); }
    // A press and release at (20, 20), inside the button's frame at (10, 10) sized 150 by 24.
    void click() {
        window.sendEvent(Event::mouse(EventType::leftMouseDown, {20, 20}));
        window.sendEvent(Event::mouse(EventType::leftMouseUp, {20, 20}));
    }
    Window window{Rect(0, 0, 200, 60)};
    std::shared_ptr<PopUpButton> button;
    std::vector<std::string> log;
};

TEST_F(PopUpFixture, PickingATopLevelItemSelectsItAndRunsBothActions) {
    // Up from the open menu wraps to Delta and Return picks it. The item's action runs before the
    // button's, and the on-state mark moves from Alpha to Delta.
    Application::shared().modalScript().trackMenu({key(KeyCode::up), key(KeyCode::returnKey)});
    click();
    EXPECT_EQ(button->titleOfSelectedItem(), "Delta");
    EXPECT_EQ(button->indexOfSelectedItem(), 4);
    EXPECT_EQ(log, (std::vector<std::string>{"Delta", "action Delta"}));
    EXPECT_EQ(button->itemAt(4)->state, MenuItem::State::on);
    EXPECT_EQ(button->itemAt(0)->state, MenuItem::State::off);
}

TEST_F(PopUpFixture, SubmenuItemsAndDismissalLeaveTheSelection) {
    // Picking Two in the Gamma submenu runs only Two's action and leaves the selection on Alpha.
    // The later Escape, sent through an accessibility press, closes the menu with no change.
    Application::shared().modalScript().pickMenuItem({"Gamma", "Two"});
    click();
    Application::shared().modalScript().trackMenu({key(KeyCode::escape)});
    button->accessibilityPerformPress();
    EXPECT_EQ(button->titleOfSelectedItem(), "Alpha");
    EXPECT_EQ(log, (std::vector<std::string>{"Two"}));
}

TEST_F(PopUpFixture, SelectByTitleTagAndIndex) {
    EXPECT_TRUE(button->selectItem(std::string_view("Delta")));
    EXPECT_EQ(button->indexOfSelectedItem(), 4);
    // A failed lookup returns false and keeps the current selection.
    EXPECT_FALSE(button->selectItem(std::string_view("Nope")));
    EXPECT_EQ(button->indexOfSelectedItem(), 4);
    button->itemAt(1)->tag = 7;
    EXPECT_TRUE(button->selectItemWithTag(7));
    EXPECT_EQ(button->titleOfSelectedItem(), "Beta");
    button->menu->insertItem(std::make_shared<MenuItem>("First"), 0);
    // Inserting at 0 moves Beta from index 1 to 2.
    EXPECT_EQ(button->indexOfSelectedItem(), 2);  // the selection follows its item
    button->removeAllItems();
    EXPECT_EQ(button->indexOfSelectedItem(), -1);
    EXPECT_EQ(button->titleOfSelectedItem(), "");
    // Adding items to an empty button selects the first one.
    button->addItems({"(offline)", "Live"});
    EXPECT_EQ(button->titleOfSelectedItem(), "(offline)");
    // A pull-down keeps showing its first item's title whichever item is selected.
    button->pullsDown = true;
    button->selectItem(1);
    EXPECT_EQ(button->titleOfSelectedItem(), "(offline)");
}

}  // namespace
