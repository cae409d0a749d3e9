/*
 * Tests a view that paints into its own bitmap and hands it to its layer at the window's backing
 * scale. `BandView` paints a known red-over-blue pattern and counts its draws, so each test can
 * tell whether drawing ran and where pixels landed. The tests cover bitmap size and reuse, upright
 * placement for both flipped and unflipped views, frames too thin to draw, a view with no window,
 * and `LayoutRecorder` recording, during which the view draws straight into the window instead of
 * its layer.
 */
#include <gtest/gtest.h>

#include <memory>

#include "LookRendering.h"
#include "Platform/UI/GraphicsContext.h"
#include "Platform/UI/Window.h"
#include "ZevroMonitorApp/Look/CPULayerView.h"
#include "ZevroMonitorApp/Look/LayoutRecorder.h"
#include "ZevroMonitorApp/Look/MetalStyle.h"

using namespace zevro;
using namespace zevro::testing_support;
using platform::ui::Color;
using platform::ui::Pixel;
using platform::ui::Rect;
using platform::ui::Window;

namespace {

/// Paints a red band across its visual top (4 points) over blue, and a
/// machined screen when asked; counts its draws.
template <bool Flipped>
class BandView : public CPULayerView {
public:
    using CPULayerView::CPULayerView;
    // `Flipped` decides which edge is the visual top, so the red band is painted at minY when
    // flipped and at maxY − 4 when not.
    bool isFlipped() const override { return Flipped; }
    void draw(const Rect&) override {
        ++draws;
        auto* gc = platform::ui::GraphicsContext::current();
        const Rect b = bounds();
        gc->setFill(Color::srgb(0, 0, 1));
        gc->fillRect(b);
        gc->setFill(Color::srgb(1, 0, 0));
        gc->fillRect(Rect(b.minX(), Flipped ? b.minY() : b.maxY() - 4, b.width(), 4));
        // The machined screen is drawn only when `withScreen` is set; only the recording test sets
        // it, so that one entry is recorded.
        if (withScreen) MetalStyle::drawScreen(b.insetBy(2, 2), 3);
    }
    int draws = 0;
    bool withScreen = false;
};

const Pixel kRed{255, 0, 0, 255};
const Pixel kBlue{0, 0, 255, 255};

TEST(CPULayerView, RendersIntoItsOwnBitmapAtTheWindowScale) {
    Window window(Rect(0, 0, 120, 40));
    window.setBackingScaleFactor(2);
    // The width of 100.3 points at scale 2 is 200.6 pixels, and the test expects 201, so
    // fractional sizes round up; the height is 20 × 2 = 40. No bitmap exists until the first
    // display.
    auto view = std::make_shared<BandView<true>>(Rect(0, 0, 100.3, 20));
    window.contentView()->addSubview(view);
    EXPECT_EQ(view->bitmap(), nullptr);
    window.display();
    ASSERT_NE(view->bitmap(), nullptr);
    EXPECT_EQ(view->bitmap()->pixelWidth(), 201);
    EXPECT_EQ(view->bitmap()->pixelHeight(), 40);
    EXPECT_EQ(view->layer.contentsScale, 2);
    EXPECT_EQ(view->draws, 1);

    // A repaint at the same size reuses the bitmap; a resize makes a new one.
    const auto* first = view->bitmap();
    view->setNeedsDisplay(true);
    window.display();
    EXPECT_EQ(view->bitmap(), first);
    EXPECT_EQ(view->draws, 2);
    // 101 × 2 = 202 pixels is a new size, so the old bitmap cannot be reused.
    view->setFrame(Rect(0, 0, 101, 20));
    window.display();
    EXPECT_NE(view->bitmap(), first);
    EXPECT_EQ(view->bitmap()->pixelWidth(), 202);
}

TEST(CPULayerView, ContentsStandUprightInBothOrientations) {
    for (double scale : {1.0, 2.0}) {
        for (bool flipped : {true, false}) {
            SCOPED_TRACE(std::to_string(scale) + (flipped ? " flipped" : " unflipped"));
            Window window(Rect(0, 0, 40, 30));
            window.setBackingScaleFactor(scale);
            window.backgroundColor = Color::white();
            std::shared_ptr<CPULayerView> view;
            if (flipped)
                view = std::make_shared<BandView<true>>(Rect(5, 5, 20, 10.3));
            else
                view = std::make_shared<BandView<false>>(Rect(5, 5, 20, 10.3));
            window.contentView()->addSubview(view);
            window.display();
            // The content view is not flipped: the view's visual top is at 30 − 15.3 = 14.7.
            const auto& out = window.backing();
            // x = 15 lies inside the view (5 to 25). The red band covers 14.7 to 18.7 from the
            // window's top, so rows 15 and 17.5 are red and row 20 is blue, each scaled to pixels.
            // Both orientations must give the same result.
            const int x = static_cast<int>(15 * scale);
            EXPECT_EQ(*out.pixelAt(x, static_cast<int>(15 * scale)), kRed);
            EXPECT_EQ(*out.pixelAt(x, static_cast<int>(17.5 * scale)), kRed);
            EXPECT_EQ(*out.pixelAt(x, static_cast<int>(20 * scale)), kBlue);
        }
    }
}

TEST(CPULayerView, ASliverKeepsTheOldContents) {
    Window window(Rect(0, 0, 40, 30));
    auto view = std::make_shared<BandView<true>>(Rect(0, 0, 20, 10));
    window.contentView()->addSubview(view);
    window.display();
    const auto contents = view->layer.contents;
    ASSERT_TRUE(contents);
    // A frame half a point high or wide must not trigger a redraw, and the layer keeps the
    // contents from the last full draw.
    for (const Rect& frame : {Rect(0, 0, 20, 0.5), Rect(0, 0, 0.5, 10)}) {
        view->setFrame(frame);
        window.display();
        EXPECT_EQ(view->draws, 1);
        EXPECT_EQ(view->layer.contents, contents);
    }
    // Without a window the layer's own scale is used.
    auto lone = std::make_shared<BandView<true>>(Rect(0, 0, 10, 10));
    // The lone view has no window, so `updateLayer` uses the layer's scale of 3: 10 points × 3 =
    // 30 pixels.
    lone->layer.contentsScale = 3;
    lone->updateLayer();
    ASSERT_NE(lone->bitmap(), nullptr);
    EXPECT_EQ(lone->bitmap()->pixelWidth(), 30);
}

TEST(CPULayerView, RecordingDrawsThroughTheCaptureInsteadOfTheLayer) {
    useTheme("satin");
    LayoutRecorder::entries.clear();
    Window window(Rect(0, 0, 60, 40));
    window.setBackingScaleFactor(2);
    auto view = std::make_shared<BandView<true>>(Rect(10, 10, 40, 20));
    view->withScreen = true;
    window.contentView()->addSubview(view);

    // The view's own buffer is not the capture: nothing is recorded.
    LayoutRecorder::deviceHeight = 80;
    LayoutRecorder::active = false;
    EXPECT_TRUE(view->wantsUpdateLayer());
    window.display();
    EXPECT_TRUE(LayoutRecorder::entries.empty());

    // While recording, the view draws straight into the window's bitmap, where it is seen.
    LayoutRecorder::active = true;
    // While recording, `wantsUpdateLayer` turns false, so the window draws the view itself instead
    // of asking it to update its layer.
    EXPECT_FALSE(view->wantsUpdateLayer());
    const auto* bitmap = view->bitmap();
    window.display();
    LayoutRecorder::active = false;
    ASSERT_EQ(LayoutRecorder::entries.size(), 1u);
    EXPECT_EQ(LayoutRecorder::entries[0].kind, "screen");
    // The screen is the bounds inset by 2, which is 36 points wide, and 36 × 2 = 72, so entries
    // are recorded in device pixels.
    EXPECT_EQ(LayoutRecorder::entries[0].w, 72);
    EXPECT_EQ(view->bitmap(), bitmap) << "the layer path did not run";
    // The recorder's state is shared by all tests, so it is cleared here for later tests.
    LayoutRecorder::entries.clear();
    LayoutRecorder::deviceHeight = 0;
}

}  // namespace
