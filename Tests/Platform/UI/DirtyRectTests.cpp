#include <gtest/gtest.h>

#include <memory>

#include "Platform/UI/GraphicsContext.h"
#include "Platform/UI/View.h"
#include "Platform/UI/Window.h"

using namespace zevro::platform::ui;

namespace {

// Fills its bounds with whatever colour it holds when asked to draw.
class Swatch final : public View {
public:
    using View::View;
    bool isFlipped() const override { return true; }
    void draw(const Rect&) override {
        auto* gc = GraphicsContext::current();
        gc->setFill(fill);
        gc->fillRect(bounds());
        ++draws;
    }
    Color fill = Color::srgb(1, 0, 0);
    int draws = 0;
};

class DirtyRects : public ::testing::TestWithParam<double> {};

TEST_P(DirtyRects, OnlyTheAskedRectanglesArePaintedAgain) {
    const double scale = GetParam();
    Window window(Rect(0, 0, 100, 40));
    window.setBackingScaleFactor(scale);
    window.backgroundColor = Color::white();
    auto content = std::make_shared<View>(Rect(0, 0, 100, 40));
    window.setContentView(content);
    auto swatch = std::make_shared<Swatch>(Rect(10, 10, 80, 20));
    content->addSubview(swatch);
    window.displayIfNeeded();
    ASSERT_TRUE(window.dirtyRects().empty());
    const auto at = [&](double x, double y) {  // window points, from the top
        return *window.backing().pixelAt(static_cast<int>(x * scale), static_cast<int>(y * scale));
    };
    EXPECT_EQ(at(20, 20), (Pixel{255, 0, 0, 255}));

    // A new colour, but only the left quarter of the swatch asked for: the
    // rest keeps the old pixels until something asks for it.
    swatch->fill = Color::srgb(0, 0, 1);
    swatch->setNeedsDisplayInRect(Rect(0, 0, 20, 20));
    ASSERT_EQ(window.dirtyRects().size(), 1u);
    EXPECT_EQ(window.dirtyRects()[0], swatch->convertTo(Rect(0, 0, 20, 20), nullptr));
    window.displayIfNeeded();
    EXPECT_TRUE(window.dirtyRects().empty());
    EXPECT_EQ(at(15, 20), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(at(60, 20), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(at(5, 20), (Pixel{255, 255, 255, 255})) << "outside the swatch";

    // A whole-view request takes over the rectangles.
    swatch->setNeedsDisplayInRect(Rect(0, 0, 5, 5));
    swatch->setNeedsDisplay(true);
    swatch->setNeedsDisplayInRect(Rect(40, 0, 5, 5));
    EXPECT_EQ(window.dirtyRects().size(), 1u) << "nothing is collected once everything is due";
    window.displayIfNeeded();
    EXPECT_EQ(at(60, 20), (Pixel{0, 0, 255, 255}));

    // An empty rectangle asks for nothing; nothing asked, nothing drawn.
    const int draws = swatch->draws;
    swatch->setNeedsDisplayInRect(Rect(3, 3, 0, 5));
    window.displayIfNeeded();
    EXPECT_EQ(swatch->draws, draws);
}

INSTANTIATE_TEST_SUITE_P(Scales, DirtyRects, ::testing::Values(1.0, 2.0));

}  // namespace
