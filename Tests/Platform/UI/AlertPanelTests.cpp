/*
 * Checks how AlertPanel lays out its text, accessory and buttons, and how keys and clicks become a
 * response. request() builds a ModalRequest with fixed texts and the given button titles.
 * centreInWindow() turns a view's centre into window coordinates so that a synthetic click lands
 * on that view. Each test builds a panel and calls layoutIfNeeded before it reads frames or sends
 * events. It then reads response(), which stays empty until a button is chosen.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Platform/UI/AlertPanel.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/KeyCode.h"
#include "Platform/UI/TextField.h"

using namespace zevro::platform::ui;

namespace {

ModalRequest request(std::vector<std::string> buttons) {
    ModalRequest r;
    r.message = "Delete the profile?";
    r.informativeText = "Its filters are lost.";
    r.buttons = std::move(buttons);
    return r;
}

// Passing nullptr to convertTo gives window coordinates, which the mouse events expect.
Point centreInWindow(const View& view) {
    return view.convertTo(Point{view.bounds().midX(), view.bounds().midY()}, nullptr);
}

TEST(AlertPanel, ButtonsRunRightToLeftBelowTheTextAndAccessory) {
    ModalRequest r = request({"Delete", "Keep", "Cancel"});
    r.accessoryView = std::make_shared<TextField>(Rect(0, 0, 260, 24));
    AlertPanel panel(r);
    panel.layoutIfNeeded();
    const auto& buttons = panel.buttons();
    ASSERT_EQ(buttons.size(), 3u);
    const Rect first = buttons[0]->convertTo(buttons[0]->bounds(), nullptr);
    const Rect second = buttons[1]->convertTo(buttons[1]->bounds(), nullptr);
    const Rect third = buttons[2]->convertTo(buttons[2]->bounds(), nullptr);
    // The first button sits at the right edge, inset by the margin, and each later button lies
    // wholly to the left of the one before.
    EXPECT_NEAR(first.maxX(), panel.contentRect().width() - AlertPanel::margin, 1e-9);
    EXPECT_LT(second.maxX(), first.minX());
    EXPECT_LT(third.maxX(), second.minX());
    // Window coordinates grow upward: the accessory lies above the buttons.
    const Rect accessory = r.accessoryView->convertTo(r.accessoryView->bounds(), nullptr);
    EXPECT_GT(accessory.minY(), first.maxY());
    // The panel is wide enough for the 260-point accessory plus a margin on each side.
    EXPECT_GE(panel.contentRect().width(), 260 + 2 * AlertPanel::margin);
    EXPECT_FALSE(panel.response().has_value());
}

TEST(AlertPanel, KeysAndClicksAnswer) {
    struct Case {
        std::vector<std::string> buttons;
        std::optional<std::uint16_t> key;
        std::optional<std::size_t> click;
        std::optional<int> expected;
    };
    // A response is 1000 plus the index of the chosen button. Return and keypad Enter pick index
    // 0, Escape picks the Cancel button (index 2, so 1002), and clicking index 1 gives 1001.
    const Case cases[] = {
        {{"Save", "Cancel"}, KeyCode::returnKey, std::nullopt, 1000},
        {{"Save", "Cancel"}, KeyCode::keypadEnter, std::nullopt, 1000},
        {{"Save", "Don't Save", "Cancel"}, KeyCode::escape, std::nullopt, 1002},
        {{"OK"}, KeyCode::escape, std::nullopt, std::nullopt},  // no Cancel: Escape does nothing
        {{"Save", "Cancel"}, std::nullopt, 1, 1001},
        {{}, KeyCode::returnKey, std::nullopt, 1000},  // the single "OK"
    };
    for (const auto& c : cases) {
        AlertPanel panel(request(c.buttons));
        panel.layoutIfNeeded();
        if (c.key) panel.sendEvent(Event::key(EventType::keyDown, *c.key, ""));
        if (c.click) {
            const Point at = centreInWindow(*panel.buttons()[*c.click]);
            panel.sendEvent(Event::mouse(EventType::leftMouseDown, at));
            panel.sendEvent(Event::mouse(EventType::leftMouseUp, at));
        }
        // The button count in the message identifies the failing case.
        EXPECT_EQ(panel.response(), c.expected) << c.buttons.size();
    }
}

}  // namespace
