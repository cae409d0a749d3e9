/*
 * Tests NativeChildView::placement. It gives the view's frame and its visible part in window
 * coordinates with y measured down from the top, after clipping by every ancestor. It is empty
 * while the window is not shown or an ancestor is hidden.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Platform/UI/NativeChildView.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/Window.h"

using namespace zevro::platform::ui;

namespace {

TEST(NativeChildView, PlacementFollowsTheViewAndIsClippedToWhatIsInSight) {
    Window window(Rect(0, 0, 400, 300));
    auto content = std::make_shared<View>(Rect(0, 0, 400, 300));
    auto holder = std::make_shared<View>(Rect(20, 30, 200, 100));
    auto slot = std::make_shared<NativeChildView>(Rect(10, 10, 120, 40));
    holder->addSubview(slot);
    content->addSubview(holder);
    window.setContentView(content);
    EXPECT_FALSE(slot->placement().has_value());  // the window is not shown
    window.orderFront();

    // Our y grows up: the slot's top is 300 − (30 + 10 + 40) = 220 from the top.
    using P = NativeChildView::Placement;
    EXPECT_EQ(slot->placement(), (P{Rect(30, 220, 120, 40), Rect(30, 220, 120, 40)}));
    holder->setFrameOrigin({50, 60});
    // Holder at (50, 60): x is 50 + 10 = 60 and the top is 300 − (60 + 10 + 40) = 190.
    EXPECT_EQ(slot->placement(), (P{Rect(60, 190, 120, 40), Rect(60, 190, 120, 40)}));
    // Partly outside its superview: the part in sight only.
    slot->setFrameOrigin({150, 80});
    // Slot at (150, 80) in the 200 × 100 holder: frame top is 300 − (60 + 80 + 40) = 120. Only 200
    // − 150 = 50 wide and 100 − 80 = 20 high fit inside, with the top at 300 − (60 + 100) = 140.
    EXPECT_EQ(slot->placement(), (P{Rect(200, 120, 120, 40), Rect(200, 140, 50, 20)}));
    // Entirely clipped away: placed, but nothing in sight.
    slot->setFrameOrigin({300, 10});
    EXPECT_TRUE(slot->placement()->visible.isEmpty());
    slot->setFrameOrigin({10, 10});
    // Hiding an ancestor is enough to remove the placement.
    holder->setHidden(true);
    EXPECT_FALSE(slot->placement().has_value());
    holder->setHidden(false);
    EXPECT_TRUE(slot->placement().has_value());
    window.orderOut();
    EXPECT_FALSE(slot->placement().has_value());
}

TEST(NativeChildView, InsideAScrollViewTheScrolledPartIsCutOff) {
    Window window(Rect(0, 0, 300, 200));
    auto scroll = std::make_shared<ScrollView>(Rect(0, 0, 300, 200));
    auto document = std::make_shared<View>(Rect(0, 0, 300, 600));
    auto slot = std::make_shared<NativeChildView>(Rect(0, 0, 300, 600));
    document->addSubview(slot);
    scroll->setDocumentView(document);
    window.setContentView(scroll);
    window.orderFront();
    // Scrolling 100 moves the frame's top to −100, while the visible part stays the scroll view's
    // 300 × 200.
    scroll->scrollTo({0, 100});
    const auto placed = slot->placement();
    ASSERT_TRUE(placed.has_value());
    EXPECT_EQ(placed->frame, Rect(0, -100, 300, 600));
    EXPECT_EQ(placed->visible, Rect(0, 0, 300, 200));
    int widget = 0;
    // nativeWidget returns the pointer that was set.
    slot->setNativeWidget(&widget);
    EXPECT_EQ(slot->nativeWidget(), &widget);
    window.orderOut();
}

}  // namespace
