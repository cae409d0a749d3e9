/*
 * Checks where a Popover is placed and how long it stays open, using a real window tree. The
 * fixture puts a flipped anchor inside the unflipped content view of a key window, and show()
 * opens the popover at the anchor's maxY edge. sideFor turns an edge into a visual side according
 * to the anchor's flipping. contentFrame places the content beside the anchor rectangle with a gap
 * of arrowLength. show opens a PopoverWindow that takes key status. However the popover closes
 * (Escape, outside clicks, deactivation, its host, or its anchor window going away), onDidClose
 * must run once per shown period. TearDown closes it and orders the window out so later tests
 * start with no shown popovers.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Platform/UI/Application.h"
#include "Platform/UI/KeyCode.h"
#include "Platform/UI/Popover.h"
#include "Platform/UI/PopoverWindow.h"
#include "Platform/UI/Window.h"

using namespace zevro::platform::ui;

namespace {

// In a flipped view y grows downward, so maxY is the visual bottom.
class Flipped final : public View {
public:
    using View::View;
    bool isFlipped() const override { return true; }
};

struct Popovers : ::testing::Test {
    Window window{Rect(100, 100, 400, 300)};
    std::shared_ptr<View> content = std::make_shared<View>(Rect(0, 0, 400, 300));
    // The anchor is flipped while its parent content view is not.
    std::shared_ptr<View> anchor = std::make_shared<Flipped>(Rect(50, 200, 80, 28));
    Popover popover;
    // Counts onDidClose calls, so each test can check that a close is reported only once.
    int closes = 0;

    void SetUp() override {
        content->addSubview(anchor);
        window.setContentView(content);
        window.makeKeyAndOrderFront();
        popover.contentSize = {340, 360};
        popover.contentView = std::make_shared<Flipped>(Rect(0, 0, 340, 360));
        popover.onDidClose = [this](Popover&) { ++closes; };
    }
    void TearDown() override {
        popover.close();
        window.orderOut();
    }
    void show() { popover.show(anchor->bounds(), *anchor, Popover::Edge::maxY); }
};

TEST_F(Popovers, EdgesFollowTheViewsOrientation) {
    auto plain = std::make_shared<View>(Rect(10, 10, 40, 20));
    content->addSubview(plain);
    struct Case {
        View* view;
        Popover::Edge edge;
        Popover::Side side;
    };
    // In a flipped view maxY is below and minY above; in an unflipped view it is the other way
    // round. The x edges map to left and right either way.
    const Case cases[] = {
        {anchor.get(), Popover::Edge::maxY, Popover::Side::below},
        {anchor.get(), Popover::Edge::minY, Popover::Side::above},
        {plain.get(), Popover::Edge::maxY, Popover::Side::above},
        {plain.get(), Popover::Edge::minY, Popover::Side::below},
        {plain.get(), Popover::Edge::minX, Popover::Side::left},
        {anchor.get(), Popover::Edge::maxX, Popover::Side::right},
    };
    for (const auto& c : cases) EXPECT_EQ(Popover::sideFor(*c.view, c.edge), c.side);
    const Rect a(50, 72, 80, 28);
    // Anchor a spans x 50..130 and y 72..100. A 40x20 content is centred across it at x 50 + (80 -
    // 40) / 2 = 70. Below puts its top arrowLength under y 72, so y = 72 - arrowLength - 20. Above
    // starts arrowLength past 100. Right starts at 130 + arrowLength, centred at y 72 + (28 - 20)
    // / 2 = 76.
    EXPECT_EQ(Popover::contentFrame(a, {40, 20}, Popover::Side::below),
              Rect(70, 72 - Popover::arrowLength - 20, 40, 20));
    EXPECT_EQ(Popover::contentFrame(a, {40, 20}, Popover::Side::above), Rect(70, 100 + Popover::arrowLength, 40, 20));
    EXPECT_EQ(Popover::contentFrame(a, {40, 20}, Popover::Side::right), Rect(130 + Popover::arrowLength, 76, 40, 20));
}

TEST_F(Popovers, ShowsItsContentBelowTheAnchorInAWindowOfItsOwn) {
    show();
    ASSERT_TRUE(popover.isShown());
    EXPECT_EQ(popover.side(), Popover::Side::below);
    // The anchor's bounds in window coordinates (the content is not flipped).
    EXPECT_EQ(popover.anchorRect(), Rect(50, 200, 80, 28));
    PopoverWindow* shown = popover.window();
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_TRUE(shown->isKeyWindow());
    EXPECT_EQ(shown->contentView(), popover.contentView);
    // The expected frame is worked out in the parent window's content coordinates, then shifted by
    // that window's content origin to screen coordinates.
    const Rect expected = Popover::contentFrame(Rect(50, 200, 80, 28), {340, 360}, Popover::Side::below)
                              .offsetBy(window.contentRect().minX(), window.contentRect().minY());
    EXPECT_EQ(shown->contentRect(), expected);
    EXPECT_EQ(Application::shared().shownPopovers(), std::vector<Popover*>{&popover});

    // Escape closes it, once, and gives the key back.
    shown->sendEvent(Event::key(EventType::keyDown, KeyCode::escape, "\x1b"));
    EXPECT_FALSE(popover.isShown());
    EXPECT_FALSE(shown->isVisible());
    // Once the popover window goes, key status returns to the anchor's window.
    EXPECT_TRUE(window.isKeyWindow());
    EXPECT_EQ(closes, 1);
    // Closing again when already closed does not call onDidClose a second time.
    popover.close();
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(Application::shared().shownPopovers().empty());
}

TEST_F(Popovers, AnAnchorOutsideAnyWindowLeavesItClosed) {
    auto loose = std::make_shared<Flipped>(Rect(0, 0, 80, 28));
    // This anchor has no superview or window, so show does nothing, creates no window and reports
    // no close.
    popover.show(loose->bounds(), *loose, Popover::Edge::maxY);
    EXPECT_FALSE(popover.isShown());
    EXPECT_EQ(popover.window(), nullptr);
    EXPECT_EQ(closes, 0);
}

TEST_F(Popovers, ClicksOutsideCloseItAsItsBehaviourSays) {
    Window other(Rect(600, 100, 200, 100));
    other.setContentView(std::make_shared<View>(Rect(0, 0, 200, 100)));
    other.orderFront();
    struct Case {
        Popover::Behavior behavior;
        bool closedByClickInApp, closedByClickElsewhere, closedByDeactivation;
    };
    // transient closes on any outside click and on deactivation. semitransient closes only for a
    // click in another window of this application. applicationDefined never closes by itself.
    const Case cases[] = {
        {Popover::Behavior::transient, true, true, true},
        {Popover::Behavior::semitransient, true, false, false},
        {Popover::Behavior::applicationDefined, false, false, false},
    };
    for (const auto& c : cases) {
        popover.behavior = c.behavior;
        show();
        // A click inside the popover's own window keeps it.
        popover.window()->sendEvent(Event::mouse(EventType::leftMouseDown, {10, 10}));
        EXPECT_TRUE(popover.isShown());
        other.sendEvent(Event::mouse(EventType::leftMouseDown, {10, 10}));
        EXPECT_EQ(!popover.isShown(), c.closedByClickInApp);
        show();
        // A click outside the application, which only the transient behaviour closes for.
        popover.clickedOutside(false);
        EXPECT_EQ(!popover.isShown(), c.closedByClickElsewhere);
        show();
        Application::shared().deactivate();
        Application::shared().activate();
        EXPECT_EQ(!popover.isShown(), c.closedByDeactivation);
        // Closes before the next case so each case starts from a hidden popover.
        popover.close();
    }
    other.orderOut();
}

TEST_F(Popovers, AHostDismissalTellsTheOwnerOnceAndShowingAgainMoves) {
    show();
    // hostDidClose closes the popover and reports it; calling it again while closed reports
    // nothing.
    popover.hostDidClose();
    EXPECT_FALSE(popover.isShown());
    EXPECT_EQ(closes, 1);
    popover.hostDidClose();
    EXPECT_EQ(closes, 1);
    show();
    anchor->setFrameOrigin({200, 40});
    show();  // already shown: moves, no close in between
    EXPECT_EQ(closes, 1);
    // anchorRect follows the anchor's new origin on the second show.
    EXPECT_EQ(popover.anchorRect(), Rect(200, 40, 80, 28));
}

TEST_F(Popovers, ClosesWhenItsAnchorWindowGoes) {
    auto other = std::make_unique<Window>(Rect(0, 0, 200, 100));
    auto otherContent = std::make_shared<Flipped>(Rect(0, 0, 200, 100));
    other->setContentView(otherContent);
    other->orderFront();
    popover.show(Rect(10, 10, 20, 20), *otherContent, Popover::Edge::maxY);
    ASSERT_TRUE(popover.isShown());
    // Destroying the anchor's window closes the popover and clears its anchorWindow.
    other.reset();
    EXPECT_FALSE(popover.isShown());
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(popover.anchorWindow(), nullptr);
}

}  // namespace
