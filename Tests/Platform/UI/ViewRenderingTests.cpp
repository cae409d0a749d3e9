/*
 * Renders views into a window's backing bitmap and compares individual pixels with colours worked
 * out by hand. The helpers build flipped or unflipped plain containers and filled views.
 * MarkedView also paints its origin corner, so orientation shows in the output. The tests cover
 * backing scales 1 and 2, bounds scaling, alpha applied to a whole group versus per view, hidden
 * views, layer background, corners, border and transform, the row order of cached bitmaps, and
 * layer contents that replace draw. Bitmap rows are read with row 0 at the top throughout.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Platform/UI/Application.h"
#include "Platform/UI/View.h"
#include "Platform/UI/Window.h"
#include "RenderSupport.h"

using namespace zevro::platform::ui;

namespace {

// Opaque 8-bit pixels that the solid sRGB fills and the white background are expected to produce.
const Pixel kWhite{255, 255, 255, 255};
const Pixel kRed{255, 0, 0, 255};
const Pixel kBlue{0, 0, 255, 255};

class FlippedView : public View {
public:
    using View::View;
    bool isFlipped() const override { return true; }
};

/// Fills its bounds and marks its own origin corner with a 2 × 2 square.
template <class Base>
class MarkedView : public Base {
public:
    // Templated on the base class, so the same drawing works in both flipped and unflipped views;
    // without a mark, only the fill is painted.
    MarkedView(const Rect& frame, Color fill, std::optional<Color> mark = std::nullopt)
        : Base(frame), fill_(fill), mark_(mark) {}
    void draw(const Rect&) override {
        auto* gc = GraphicsContext::current();
        gc->setFill(fill_);
        gc->fillRect(this->bounds());
        if (mark_) {
            gc->setFill(*mark_);
            // The 2 × 2 square sits at the bounds origin, which is the top left in a flipped base
            // and the bottom left otherwise.
            gc->fillRect(Rect(this->bounds().origin, Size{2, 2}));
        }
    }

private:
    Color fill_;
    std::optional<Color> mark_;
};

// Containers draw nothing, so their area shows the window background.
std::shared_ptr<View> container(bool flipped, const Rect& frame) {
    if (flipped) return std::make_shared<FlippedView>(frame);
    return std::make_shared<View>(frame);
}

std::shared_ptr<View> marked(bool flipped, const Rect& frame, Color fill, std::optional<Color> mark = std::nullopt) {
    if (flipped) return std::make_shared<MarkedView<FlippedView>>(frame, fill, mark);
    return std::make_shared<MarkedView<View>>(frame, fill, mark);
}

struct Setup {
    double scale;
    bool parentFlipped;
    bool childFlipped;
};
// All eight combinations of backing scale 1 or 2 with a flipped or unflipped parent and child.
const Setup kSetups[] = {{1, true, true},  {1, true, false},  {1, false, true},  {1, false, false},
                         {2, true, true},  {2, true, false},  {2, false, true},  {2, false, false}};

TEST(ViewRendering, FilledRectLandsOnExactPixelsInEveryOrientation) {
    for (const auto& s : kSetups) {
        // A fresh window for each setup, so no pixels carry over between setups.
        Window window(Rect(0, 0, 40, 30));
        window.setBackingScaleFactor(s.scale);
        window.backgroundColor = Color::white();
        auto parent = container(s.parentFlipped, Rect(0, 0, 40, 30));
        parent->addSubview(marked(s.childFlipped, Rect(5, 4, 10, 6), Color::srgb(1, 0, 0), Color::srgb(0, 0, 1)));
        window.setContentView(parent);
        window.display();
        const Bitmap& out = window.backing();
        // k converts points to pixels: the 40-point window is 40k pixels wide.
        const int k = static_cast<int>(s.scale);
        ASSERT_EQ(out.pixelWidth(), 40 * k);
        // Rows from the top: the frame is at y 4…10 from the top in a flipped
        // parent and 4…10 from the bottom otherwise.
        const int top = (s.parentFlipped ? 4 : 20) * k, bottom = (s.parentFlipped ? 10 : 26) * k;
        // The mark sits at the child's origin: its top left when flipped.
        const int markTop = s.childFlipped ? top : bottom - 2 * k;
        // Example: at scale 2 with both views unflipped, the child covers rows 40…51 and columns
        // 10…29, and the mark covers rows 48…51 and columns 10…13.
        for (int y = 0; y < out.pixelHeight(); ++y)
            for (int x = 0; x < out.pixelWidth(); ++x) {
                const bool inside = x >= 5 * k && x < 15 * k && y >= top && y < bottom;
                const bool inMark = x >= 5 * k && x < 7 * k && y >= markTop && y < markTop + 2 * k;
                // The mark is tested first because it lies inside the child's filled area.
                ASSERT_EQ(*out.pixelAt(x, y), inMark ? kBlue : inside ? kRed : kWhite)
                    << "scale " << s.scale << " parent flipped " << s.parentFlipped << " child flipped "
                    << s.childFlipped << " at " << x << "," << y;
            }
    }
}

TEST(ViewRendering, ScaledBoundsDrawAtTheScaledSize) {
    for (double scale : {1.0, 2.0}) {
        for (bool flipped : {true, false}) {
            Window window(Rect(0, 0, 40, 30));
            window.setBackingScaleFactor(scale);
            window.backgroundColor = Color::white();
            auto content = container(flipped, Rect());
            window.setContentView(content);
            // The content view fills the 40 × 30 content area, so 20 × 15 bounds make each canvas
            // unit 2 points. Canvas (1, 1, 4, 3) therefore covers window x 2…10 and y 2…8; when
            // unflipped, y is counted from the bottom, so its top is row 30 − 8.
            content->setBoundsSize({20, 15});  // a fixed canvas shown twice as large
            content->addSubview(marked(flipped, Rect(1, 1, 4, 3), Color::srgb(1, 0, 0)));
            auto scaled = marked(flipped, Rect(10, 2, 4, 4), Color::srgb(0, 0, 1));
            // The frame (10, 2, 4, 4) covers window x 20…28 and y 4…12; scaling the unit square by
            // 2 halves the bounds to 2 × 2, while the drawn area stays the same.
            scaled->scaleUnitSquare({2, 2});  // bounds 2 × 2 still fill the frame
            content->addSubview(scaled);
            EXPECT_EQ(scaled->bounds().size, (Size{2, 2}));
            window.display();
            const Bitmap& out = window.backing();
            const int k = static_cast<int>(scale);
            auto pixelAtPoint = [&](double x, double yFromTop) {
                return *out.pixelAt(static_cast<int>(x * k), static_cast<int>(yFromTop * k));
            };
            // Canvas (1,1,4,3) covers window points 2…10 × 2…8 from its origin corner.
            const double redTop = flipped ? 2 : 30 - 8;
            EXPECT_EQ(pixelAtPoint(2, redTop), kRed);
            // Probes sit 0.1 points inside or outside each edge, so boundary rounding does not
            // decide the result.
            EXPECT_EQ(pixelAtPoint(9.9, redTop + 5.9), kRed);
            EXPECT_EQ(pixelAtPoint(10.1, redTop), kWhite);
            EXPECT_EQ(pixelAtPoint(2, redTop + 6.1), kWhite);
            // The doubly scaled view covers window points 20…28.
            const double blueTop = flipped ? 4 : 30 - 12;
            EXPECT_EQ(pixelAtPoint(20, blueTop), kBlue);
            EXPECT_EQ(pixelAtPoint(27.9, blueTop + 7.9), kBlue);
            EXPECT_EQ(pixelAtPoint(28.1, blueTop), kWhite);
        }
    }
}

TEST(ViewRendering, AlphaComposesTheSubtreeAsOneGroup) {
    for (double scale : {1.0, 2.0}) {
        // The window is returned in a unique_ptr, so its backing stays valid after the lambda
        // ends.
        auto render = [&](bool groupAlpha) {
            auto window = std::make_unique<Window>(Rect(0, 0, 20, 10));
            window->setBackingScaleFactor(scale);
            window->backgroundColor = Color::white();
            auto group = container(true, Rect(0, 0, 20, 10));
            auto red = marked(true, Rect(0, 0, 12, 10), Color::srgb(1, 0, 0));
            auto blue = marked(true, Rect(8, 0, 12, 10), Color::srgb(0, 0, 1));
            group->addSubview(red);
            group->addSubview(blue);
            if (groupAlpha) {
                group->setAlphaValue(0.5);
            } else {
                red->setAlphaValue(0.5);
                blue->setAlphaValue(0.5);
            }
            window->contentView()->addSubview(group);
            window->display();
            return window;
        };
        const int k = static_cast<int>(scale);
        const auto grouped = render(true);
        // Point (10, 5) lies where red (x 0…12) and blue (x 8…20) overlap.
        const Pixel overlap = *grouped->backing().pixelAt(10 * k, 5 * k);
        // Blue alone at half strength over white: the red beneath does not show.
        EXPECT_NEAR(overlap.r, 128, 1);
        EXPECT_NEAR(overlap.g, 128, 1);
        EXPECT_EQ(overlap.b, 255);
        const auto separate = render(false);
        const Pixel stacked = *separate->backing().pixelAt(10 * k, 5 * k);
        // Drawn separately, red at half strength turns white into (255, 127.5, 127.5); blue at
        // half strength over that gives r 127.5, g 63.75 and b 191.25, which round to 128, 64 and
        // 191.
        EXPECT_NEAR(stacked.r, 128, 1);
        EXPECT_NEAR(stacked.g, 64, 1);
        EXPECT_NEAR(stacked.b, 191, 1);
    }
}

TEST(ViewRendering, HiddenViewsAndLayerProperties) {
    Window window(Rect(0, 0, 30, 30));
    window.backgroundColor = Color::white();
    auto hidden = marked(true, Rect(0, 0, 30, 30), Color::srgb(1, 0, 0));
    hidden->setHidden(true);
    auto card = container(true, Rect(5, 5, 20, 20));
    // The card is layer-backed, so its layer background, corner radius and border are what get
    // drawn.
    card->wantsLayer = true;
    card->layer.backgroundColor = Color::srgb(0, 0, 1);
    card->layer.cornerRadius = 6;
    card->layer.borderColor = Color::black();
    card->layer.borderWidth = 1;
    window.contentView()->addSubview(hidden);
    window.contentView()->addSubview(card);
    window.display();
    const Bitmap& out = window.backing();
    EXPECT_EQ(*out.pixelAt(1, 1), kWhite);               // hidden view drew nothing
    EXPECT_EQ(*out.pixelAt(15, 15), kBlue);              // layer background
    // (5, 5) is the card's corner pixel, and it falls outside the 6-point rounded corner.
    EXPECT_EQ(*out.pixelAt(5, 5), kWhite);               // rounded corner cut away
    // (15, 5) is the middle of the card's top edge, inside its 1-point border.
    EXPECT_EQ(*out.pixelAt(15, 5), (Pixel{0, 0, 0, 255}));  // border on the top edge
}

TEST(ViewRendering, LayerTransformAppliesAboutTheCentre) {
    for (bool transformed : {false, true}) {
        Window window(Rect(0, 0, 30, 30));
        window.backgroundColor = Color::white();
        auto square = marked(true, Rect(10, 10, 10, 10), Color::srgb(1, 0, 0));
        square->wantsLayer = true;
        // Scaling by 2 about the centre (15, 15) grows the square from 10…20 to 5…25. (6, 6) is
        // therefore red only when transformed, and (26, 26) stays outside in both cases.
        if (transformed) square->layer.transform = AffineTransform::scale(2, 2);
        window.contentView()->addSubview(square);
        window.display();
        EXPECT_EQ(*window.backing().pixelAt(6, 6), transformed ? kRed : kWhite);
        EXPECT_EQ(*window.backing().pixelAt(15, 15), kRed);
        EXPECT_EQ(*window.backing().pixelAt(26, 26), kWhite);
    }
}

TEST(ViewRendering, CachedDisplayPutsTheTopOfTheViewInRowZero) {
    for (bool flipped : {true, false}) {
        // A 58 × 58 view with a band across its visual top.
        auto view = marked(flipped, Rect(0, 0, 58, 58), Color::white());
        // The band always covers the visual top 10 points: y 0 in a flipped view and y 48…58 in an
        // unflipped one. Rows 0…9 must be red and row 10 white in both cases.
        auto band = marked(flipped, Rect(0, flipped ? 0 : 48, 58, 10), Color::srgb(1, 0, 0));
        view->addSubview(band);
        Bitmap bitmap = view->bitmapForCachingDisplay(view->bounds());
        view->cacheDisplay(view->bounds(), bitmap);
        ASSERT_EQ(bitmap.pixelHeight(), 58);
        EXPECT_EQ(*bitmap.pixelAt(29, 0), kRed) << flipped;
        EXPECT_EQ(*bitmap.pixelAt(29, 9), kRed) << flipped;
        EXPECT_EQ(*bitmap.pixelAt(29, 10), kWhite) << flipped;
    }
}

/// Keeps its picture in the layer: a 2 × 2 pixel image, red above blue.
template <class Base>
class SelfUpdatingView : public Base {
public:
    using Base::Base;
    // Returning true has display call updateLayer instead of draw while the view is layer-backed;
    // the counters record which path ran.
    bool wantsUpdateLayer() const override { return true; }
    void updateLayer() override {
        ++updates;
        Bitmap picture(2, 2, 1);
        // Row 0 of the picture is red and row 1 is blue, so its upright placement can be seen in
        // the window.
        for (int x = 0; x < 2; ++x) {
            picture.setPixel(x, 0, {255, 0, 0, 255});
            picture.setPixel(x, 1, {0, 0, 255, 255});
        }
        this->layer.contents = Image::fromBitmap(std::move(picture));
    }
    void draw(const Rect&) override { ++draws; }
    int updates = 0;
    int draws = 0;
};

TEST(ViewRendering, LayerContentsReplaceDrawingAndUpdateOnlyWhenAsked) {
    for (bool flipped : {true, false}) {
        SCOPED_TRACE(flipped);
        Window window(Rect(0, 0, 10, 10));
        window.backgroundColor = Color::white();
        std::shared_ptr<View> view;
        int* updates = nullptr;
        int* draws = nullptr;
        if (flipped) {
            auto v = std::make_shared<SelfUpdatingView<FlippedView>>(Rect(2, 2, 4, 4));
            updates = &v->updates, draws = &v->draws, view = v;
        } else {
            auto v = std::make_shared<SelfUpdatingView<View>>(Rect(2, 2, 4, 4));
            updates = &v->updates, draws = &v->draws, view = v;
        }
        view->wantsLayer = true;
        window.contentView()->addSubview(view);
        window.display();
        // Two displays but only one update: after the first display, nothing is left pending.
        window.display();
        EXPECT_EQ(*updates, 1);
        EXPECT_EQ(*draws, 0);
        // The picture sits upright at the view's top-left corner (the content
        // view is not flipped: the view's top is row 4), at its own size.
        EXPECT_EQ(*window.backing().pixelAt(2, 4), kRed);
        EXPECT_EQ(*window.backing().pixelAt(3, 5), kBlue);
        EXPECT_EQ(*window.backing().pixelAt(2, 6), kWhite);
        // Marking the view as needing display is what causes the second updateLayer call.
        view->setNeedsDisplay(true);
        window.display();
        EXPECT_EQ(*updates, 2);
        // The test expects that turning the layer off is enough for the next display to call draw
        // once.
        view->wantsLayer = false;
        window.display();
        EXPECT_EQ(*draws, 1);
    }
}

}  // namespace
