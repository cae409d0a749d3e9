/*
 * Tests ScrollView geometry and input on a 200x100 scroll view wrapping a Page document whose
 * flipping is chosen per test. The visible rectangle stays inside the document, and the vertical
 * scroller's value and knob size follow it. An unflipped document starts at its top, and
 * autohiding shows only the scrollers an overflowing document needs. Wheel events and knob drags
 * move the view. Box drawing is checked pixel by pixel at scales 1 and 2.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Platform/UI/Box.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/Window.h"

using namespace zevro::platform::ui;

namespace {

class Page : public View {
public:
    Page(const Rect& frame, bool flipped) : View(frame), flipped_(flipped) {}
    bool isFlipped() const override { return flipped_; }

private:
    bool flipped_;
};

// Builds a scroll view with a vertical scroller over a document of the given size; flipped by
// default, so y 0 is the document's top.
std::shared_ptr<ScrollView> scrolling(Size document, bool flipped = true) {
    auto scroll = std::make_shared<ScrollView>(Rect(0, 0, 200, 100));
    scroll->hasVerticalScroller = true;
    scroll->setDocumentView(std::make_shared<Page>(Rect(0, 0, document.width, document.height), flipped));
    return scroll;
}

TEST(ScrollView, ScrollingStaysInsideTheDocumentAndMovesTheScroller) {
    auto scroll = scrolling({185, 400});
    EXPECT_EQ(scroll->documentVisibleRect(), Rect(0, 0, 185, 100));
    scroll->scrollTo({0, 1000});
    // A 400-high document in a 100-high view scrolls to at most 400 - 100 = 300, so 1000 is
    // clamped. The scroller value is then 300 / 300 = 1 and the knob is 100 / 400 = 0.25 of the
    // track.
    EXPECT_EQ(scroll->documentVisibleRect(), Rect(0, 300, 185, 100));
    EXPECT_DOUBLE_EQ(scroll->verticalScroller()->doubleValue(), 1);
    EXPECT_DOUBLE_EQ(scroll->verticalScroller()->knobProportion(), 0.25);
    scroll->scrollTo({-5, -5});
    EXPECT_EQ(scroll->documentVisibleRect().origin, (Point{0, 0}));
    // A shrinking document pulls the position back inside.
    scroll->scrollTo({0, 300});
    // The new maximum is 150 - 100 = 50, so tile() pulls the position of 300 back to 50.
    scroll->documentView()->setFrameSize({185, 150});
    scroll->tile();
    EXPECT_EQ(scroll->documentVisibleRect(), Rect(0, 50, 185, 100));
}

TEST(ScrollView, UnflippedDocumentShowsItsTopFirst) {
    auto scroll = scrolling({185, 400}, false);
    // Unflipped, y 0 is the bottom, so the first view shows y 300..400, the top; scrolling to 300
    // reaches the bottom, y 0.
    EXPECT_EQ(scroll->documentVisibleRect(), Rect(0, 300, 185, 100));
    scroll->scrollTo({0, 300});
    EXPECT_EQ(scroll->documentVisibleRect(), Rect(0, 0, 185, 100));
}

TEST(ScrollView, AutohidingShowsOnlyTheScrollersTheDocumentNeeds) {
    struct Case {
        Size document;
        bool autohides, vertical, horizontal;
    };
    // 100x50 fits, and 400 high needs a vertical bar. 190 wide would fit, but not beside the
    // vertical bar, so a horizontal bar follows. 300 wide needs a horizontal bar, whose height
    // leaves too little room for 90, which brings a vertical bar too. With autohiding off, both
    // bars show regardless.
    const Case cases[] = {
        {{100, 50}, true, false, false},  {{100, 400}, true, true, false}, {{190, 400}, true, true, true},
        {{300, 50}, true, false, true},   {{300, 90}, true, true, true},   {{100, 50}, false, true, true},
    };
    for (const auto& c : cases) {
        auto scroll = scrolling(c.document);
        scroll->hasHorizontalScroller = true;
        scroll->autohidesScrollers = c.autohides;
        scroll->tile();
        EXPECT_EQ(!scroll->verticalScroller()->isHidden(), c.vertical) << c.document.width << "x" << c.document.height;
        EXPECT_EQ(!scroll->horizontalScroller()->isHidden(), c.horizontal) << c.document.width << "x" << c.document.height;
        // The clip view loses Scroller::width only when the vertical bar shows.
        EXPECT_EQ(scroll->contentView().frame().size.width, 200 - (c.vertical ? Scroller::width : 0));
    }
}

TEST(ScrollView, WheelAndKnobDragScroll) {
    Window window(Rect(0, 0, 200, 100));
    auto scroll = scrolling({185, 500});
    window.setContentView(scroll);
    Event wheel = Event::mouse(EventType::scrollWheel, {50, 50});
    // A coarse delta of -3 scrolls 30 points, 10 per step; with precise deltas the -7 is taken as
    // points, reaching 37.
    wheel.scrollingDeltaY = -3;
    window.sendEvent(wheel);
    EXPECT_DOUBLE_EQ(scroll->documentVisibleRect().minY(), 30);
    wheel.hasPreciseScrollingDeltas = true;
    wheel.scrollingDeltaY = -7;
    window.sendEvent(wheel);
    EXPECT_DOUBLE_EQ(scroll->documentVisibleRect().minY(), 37);

    scroll->scrollTo({0, 0});
    const Scroller& bar = *scroll->verticalScroller();
    // The 100-point track with 100 of 500 visible gives a 20-point knob, leaving 80 points of
    // travel.
    const Rect knob = bar.knobRect();  // 20 of 100 points
    const double travel = 100 - knob.size.height;
    // Converts a point in the scroller to window coordinates so the event goes through the
    // window's hit testing; x 7 lies inside the scroller.
    auto inWindow = [&](double y) { return bar.convertTo(Point{7, y}, nullptr); };
    window.sendEvent(Event::mouse(EventType::leftMouseDown, inWindow(knob.midY())));
    // Dragging the knob half its travel scrolls to half the maximum: (500 - 100) / 2 = 200.
    window.sendEvent(Event::mouse(EventType::leftMouseDragged, inWindow(knob.midY() + travel / 2)));
    window.sendEvent(Event::mouse(EventType::leftMouseUp, inWindow(knob.midY() + travel / 2)));
    EXPECT_NEAR(scroll->documentVisibleRect().minY(), 200, 1e-9);
    // A press below the knob pages down by one visible height.
    window.sendEvent(Event::mouse(EventType::leftMouseDown, inWindow(95)));
    window.sendEvent(Event::mouse(EventType::leftMouseUp, inWindow(95)));
    // Paging from 200 by the 100-point visible height gives 300.
    EXPECT_NEAR(scroll->documentVisibleRect().minY(), 300, 1e-9);
}

TEST(Box, FillsBordersAndDrawsSeparatorsAtEachScale) {
    for (double scale : {1.0, 2.0}) {
        Window window(Rect(0, 0, 40, 40));
        window.setBackingScaleFactor(scale);
        window.backgroundColor = Color::white();
        auto content = std::make_shared<Page>(Rect(0, 0, 40, 40), true);
        auto box = std::make_shared<Box>(Rect(4, 4, 20, 20));
        box->fillColor = Color::srgb(0, 0, 1);
        box->borderColor = Color::srgb(1, 0, 0);
        box->borderWidth = 2;
        auto line = std::make_shared<Box>(Rect(0, 30, 40, 5), Box::Type::separator);
        line->fillColor = Color::black();
        content->addSubview(box);
        content->addSubview(line);
        window.setContentView(content);
        window.display();
        // k turns points into backing pixels, so the same points are sampled at both scales.
        const int k = static_cast<int>(scale);
        auto at = [&](double x, double y) { return *window.backing().pixelAt(int(x * k), int(y * k)); };
        // Point 14,14 is inside the blue fill, 4.5 is inside the 2-point red border that starts at
        // 4, and 2 is outside the box on the white background.
        EXPECT_EQ(at(14, 14), (Pixel{0, 0, 255, 255}));
        EXPECT_EQ(at(4.5, 14), (Pixel{255, 0, 0, 255}));
        EXPECT_EQ(at(2, 14), (Pixel{255, 255, 255, 255}));
        // The separator draws only a thin line across the middle of its 5-point frame, so y 32.5
        // is black while y 31 stays white.
        EXPECT_EQ(at(20, 32.5), (Pixel{0, 0, 0, 255}));
        EXPECT_EQ(at(20, 31), (Pixel{255, 255, 255, 255}));
    }
}

}  // namespace
