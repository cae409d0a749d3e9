/*
 * Checks GraphicsContext drawing, gradients, shadows, compositing modes, stroked paths, PNG files
 * and images by rendering with renderPoints and inspecting pixels. Most tests loop over
 * kOrientations, two scales with flipped and unflipped contexts, so each expectation must hold in
 * all four set-ups. Bitmap rows count from the top, so tests mirror y when they pick rows from an
 * unflipped drawing. A pixel nothing drew on equals Pixel{}.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <unistd.h>

#include "Platform/UI/BezierPath.h"
#include "Platform/UI/Gradient.h"
#include "Platform/UI/Image.h"
#include "Platform/UI/SymbolImage.h"
#include "RenderSupport.h"

using namespace zevro::platform::ui;
using zevro::platform::ui::testing::inkPixels;
using zevro::platform::ui::testing::renderPoints;

namespace {

struct Orientation {
    double scale;
    bool flipped;
};
// Covers scales 1 and 2, each with a flipped and an unflipped context.
constexpr Orientation kOrientations[] = {{1, true}, {1, false}, {2, true}, {2, false}};

const Pixel kRed{255, 0, 0, 255};
const Pixel kBlue{0, 0, 255, 255};

TEST(Drawing, FilledRectLandsOnExactPixels) {
    for (const auto& o : kOrientations) {
        const Bitmap bitmap = renderPoints({20, 10}, o.scale, o.flipped, [](GraphicsContext& gc) {
            gc.setFill(Color::srgb(1, 0, 0));
            gc.fillRect(Rect(2, 1, 5, 4));
        });
        const int s = static_cast<int>(o.scale);
        ASSERT_EQ(bitmap.pixelWidth(), 20 * s);
        // y counts from the top row: flipped rows 1…5, unflipped rows 5…9.
        const int top = (o.flipped ? 1 : 5) * s, bottom = (o.flipped ? 5 : 9) * s;
        for (int y = 0; y < bitmap.pixelHeight(); ++y)
            for (int x = 0; x < bitmap.pixelWidth(); ++x) {
                // The rectangle covers x from 2 to 2 + 5 points, with the right and bottom edges
                // exclusive.
                const bool inside = x >= 2 * s && x < 7 * s && y >= top && y < bottom;
                ASSERT_EQ(*bitmap.pixelAt(x, y), inside ? kRed : Pixel{})
                    << "scale " << o.scale << " flipped " << o.flipped << " at " << x << "," << y;
            }
    }
}

TEST(Drawing, DeviceSpaceCountsPixelsFromTheBottomLeft) {
    // A 10-point-high bitmap at scale 2 is 20 pixels high.
    struct Case {
        bool flipped;
        Rect device;
        double verticalScale;
    };
    // In the unflipped case user y counts up from the bottom, so device rows are 2 × 2 = 4 up to 4
    // + 8.
    const Case cases[] = {
        {true, Rect(2, 8, 6, 8), -2},   // user y 2…6 from the top is device rows 8…16 from the bottom
        {false, Rect(2, 4, 6, 8), 2},
    };
    for (const auto& c : cases) {
        renderPoints({10, 10}, 2, c.flipped, [&](GraphicsContext& gc) {
            EXPECT_EQ(gc.userToDevice(Rect(1, 2, 3, 4)), c.device) << c.flipped;
            EXPECT_EQ(gc.ctm().d, c.verticalScale);
            EXPECT_EQ(gc.isFlipped(), c.flipped);
            EXPECT_EQ(gc.bitmapPixelHeight(), 20);
            // Inside saveState/restoreState a translate plus a negative y scale flips the
            // orientation. restoreState must undo both.
            gc.saveState();
            gc.translate(0, 5);
            gc.scale(1, -1);  // a local flip turns the orientation over
            EXPECT_EQ(gc.isFlipped(), !c.flipped);
            gc.restoreState();
            EXPECT_EQ(gc.isFlipped(), c.flipped);
        });
    }
}

TEST(Drawing, EqualGradientStopsGiveAHardEdge) {
    // Two stops at 0.5 with different colours make a step with no blend between the colours.
    const Gradient gradient({{Color::srgb(1, 0, 0), 0.0},
                             {Color::srgb(1, 0, 0), 0.5},
                             {Color::srgb(0, 0, 1), 0.5},
                             {Color::srgb(0, 0, 1), 1.0}});
    for (const auto& o : kOrientations) {
        for (double angle : {0.0, 90.0}) {
            const Bitmap bitmap = renderPoints({20, 20}, o.scale, o.flipped,
                                               [&](GraphicsContext&) { gradient.draw(Rect(0, 0, 20, 20), angle); });
            const int n = bitmap.pixelWidth();
            for (int i = 0; i < n; ++i) {
                // Angle 90 runs towards +y: downwards only in a flipped context.
                const Pixel p = angle == 0 ? *bitmap.pixelAt(i, n / 3) : *bitmap.pixelAt(n / 3, i);
                // At angle 0 the first half is the left half in every orientation. At 90 it is the
                // top half when flipped and the bottom half otherwise. For example, at scale 2, n
                // = 40, and indices 0…19 form the first half.
                const bool firstHalf = angle == 0 || o.flipped ? i < n / 2 : i >= n / 2;
                ASSERT_EQ(p, firstHalf ? kRed : kBlue) << "angle " << angle << " index " << i << " scale " << o.scale;
            }
        }
    }
}

TEST(Drawing, TransparencyLayerComposesAsOneGroup) {
    for (const auto& o : kOrientations) {
        auto draw = [](GraphicsContext& gc, bool grouped) {
            // Grouped, two opaque shapes go into a layer that is composited at 0.5. Ungrouped,
            // each shape carries alpha 0.5 itself.
            if (grouped) gc.beginTransparencyLayer(0.5);
            gc.setFill(Color::srgb(1, 0, 0, grouped ? 1 : 0.5));
            gc.fillRect(Rect(0, 0, 6, 10));
            gc.setFill(Color::srgb(0, 0, 1, grouped ? 1 : 0.5));
            gc.fillRect(Rect(4, 0, 6, 10));
            if (grouped) gc.endTransparencyLayer();
        };
        const Bitmap group = renderPoints({10, 10}, o.scale, o.flipped, [&](GraphicsContext& gc) { draw(gc, true); });
        const Bitmap single = renderPoints({10, 10}, o.scale, o.flipped, [&](GraphicsContext& gc) { draw(gc, false); });
        const int s = static_cast<int>(o.scale);
        // Where the two overlap the group shows only the top shape at half alpha.
        const Pixel overlap = *group.pixelAt(5 * s, 5 * s);
        EXPECT_EQ(overlap.b, 255);
        EXPECT_EQ(overlap.r, 0);
        EXPECT_NEAR(overlap.a, 128, 1);
        EXPECT_NEAR(group.pixelAt(1 * s, 5 * s)->a, 128, 1);
        // Drawn one by one the overlap stacks alpha and mixes colours.
        const Pixel stacked = *single.pixelAt(5 * s, 5 * s);
        // Two half-alpha shapes stack to 1 − 0.5 × 0.5 = 0.75, about 191 of 255, where the group
        // gives 128.
        EXPECT_NEAR(stacked.a, 191, 1);
        EXPECT_GT(stacked.r, 0);
    }
}

TEST(Drawing, BlurredShadowSpreadsBeyondTheShape) {
    for (const auto& o : kOrientations) {
        const Bitmap bitmap = renderPoints({40, 40}, o.scale, o.flipped, [](GraphicsContext& gc) {
            // The shadow is offset 4 points along +y and blurred by 3.
            gc.setShadow(Shadow{{0, 4}, 3, Color::black()});
            gc.setFill(Color::srgb(1, 0, 0));
            gc.fillRect(Rect(15, 15, 10, 10));
        });
        const int s = static_cast<int>(o.scale);
        auto alphaAt = [&](double xPt, double yPtFromTop) {
            return bitmap.pixelAt(static_cast<int>(xPt * s), static_cast<int>(yPtFromTop * s))->a;
        };
        // A positive offset points along +y: down when flipped, up otherwise.
        const double beyond = o.flipped ? 27 : 13;  // 2 pt past the shape on the shadow's side
        const double opposite = o.flipped ? 11 : 29;  // 4 pt past the shape on the other side
        // Two points past the shape on the offset side the shadow is partly opaque. Four points
        // out on the other side nothing shows.
        EXPECT_GT(alphaAt(20, beyond), 40) << "scale " << o.scale;
        EXPECT_LT(alphaAt(20, beyond), 255);
        // x 13.5 is 1.5 points left of the shape's edge at x 15.
        EXPECT_GT(alphaAt(13.5, 20), 0);  // blur reaches sideways
        EXPECT_EQ(alphaAt(20, opposite), 0);
        EXPECT_EQ(alphaAt(2, 2), 0);
        EXPECT_EQ(*bitmap.pixelAt(20 * s, 20 * s), kRed);  // the shape stays on top
    }
}

TEST(Drawing, RadialGradientFadesOutwardsInsideItsOval) {
    const Gradient glow({{Color::srgb(1, 0, 0, 1), 0.0}, {Color::srgb(1, 0, 0, 0), 1.0}});
    for (const auto& o : kOrientations) {
        const Bitmap out = renderPoints({32, 32}, o.scale, o.flipped, [&](GraphicsContext&) {
            glow.drawRadial(Point{16, 16}, 16, Rect(0, 0, 32, 32));
        });
        const int s = static_cast<int>(o.scale);
        // The gradient runs from the centre out to radius 16, so x 24 is halfway and should have
        // about half alpha.
        const int centre = out.pixelAt(16 * s, 16 * s)->a;
        const int halfway = out.pixelAt(24 * s, 16 * s)->a;
        EXPECT_GT(centre, 240);
        EXPECT_NEAR(halfway, 128, 12);
        // The corner point (1, 1) lies outside the circle of radius 16, where nothing is drawn.
        EXPECT_EQ(out.pixelAt(1 * s, 1 * s)->a, 0) << "outside the oval";
    }
}

TEST(Drawing, CompositingModes) {
    struct Case {
        Compositing mode;
        Pixel expected;  // blue drawn over red
    };
    // Blue goes over the left half of a red square. Source-over shows blue, destination-over keeps
    // red, and clear and destination-out leave nothing. Source-atop shows blue because the opaque
    // red lies under the whole blue shape.
    const Case cases[] = {
        {Compositing::sourceOver, kBlue},
        {Compositing::destinationOver, kRed},
        {Compositing::clear, Pixel{}},
        {Compositing::destinationOut, Pixel{}},
        {Compositing::sourceAtop, kBlue},
    };
    for (const auto& c : cases) {
        const Bitmap out = renderPoints({4, 4}, 1, true, [&](GraphicsContext& gc) {
            gc.setFill(Color::srgb(1, 0, 0));
            gc.fillRect(Rect(0, 0, 4, 4));
            gc.setCompositing(c.mode);
            gc.setFill(Color::srgb(0, 0, 1));
            gc.fillRect(Rect(0, 0, 2, 4));
        });
        EXPECT_EQ(*out.pixelAt(1, 1), c.expected) << static_cast<int>(c.mode);
        // The mode affects only pixels under the new shape, and column 3 is right of the blue
        // rectangle.
        EXPECT_EQ(*out.pixelAt(3, 1), kRed) << "outside the shape stays";
    }
    // Saved state brings the mode back.
    const Bitmap out = renderPoints({4, 4}, 1, true, [&](GraphicsContext& gc) {
        gc.setFill(Color::srgb(1, 0, 0));
        gc.fillRect(Rect(0, 0, 4, 4));
        gc.saveState();
        gc.setCompositing(Compositing::clear);
        gc.restoreState();
        gc.setFill(Color::srgb(0, 0, 1));
        gc.fillRect(Rect(0, 0, 2, 4));
    });
    EXPECT_EQ(*out.pixelAt(1, 1), kBlue);
}

TEST(Drawing, StrokesHonourDashesAndCaps) {
    const Bitmap dashed = renderPoints({16, 4}, 1, true, [](GraphicsContext& gc) {
        BezierPath line;
        line.moveTo({0, 2});
        line.lineTo({16, 2});
        line.setLineWidth(2);
        line.setDash({4, 4}, 0);
        gc.setStroke(Color::black());
        line.stroke();
    });
    // The dash {4, 4} at phase 0 inks x 0…3, skips 4…7, and so on. Row 1 lies inside the 2-point
    // line centred on y 2.
    for (int x = 0; x < 16; ++x) EXPECT_EQ(dashed.pixelAt(x, 1)->a, (x / 4) % 2 == 0 ? 255 : 0) << x;

    const Bitmap capped = renderPoints({16, 4}, 1, true, [](GraphicsContext& gc) {
        BezierPath line;
        line.moveTo({4, 2});
        line.lineTo({12, 2});
        line.setLineWidth(2);
        line.setLineCap(LineCap::square);
        gc.setStroke(Color::black());
        line.stroke();
    });
    // A square cap extends the line by half its width, 1 point, so ink starts at x 3 instead of 4
    // and x 2 stays empty.
    EXPECT_EQ(capped.pixelAt(3, 1)->a, 255);
    EXPECT_EQ(capped.pixelAt(2, 1)->a, 0);
}

TEST(Drawing, RoundedRectBoundsAndContainment) {
    const BezierPath path = BezierPath::roundedRect(Rect(0, 0, 20, 10), 30, 30);  // radii clamp to 10 × 5
    const Rect b = path.bounds();
    EXPECT_NEAR(b.minX(), 0, 1e-9);
    EXPECT_NEAR(b.maxX(), 20, 1e-9);
    EXPECT_NEAR(b.maxY(), 10, 1e-9);
    EXPECT_TRUE(path.contains({10, 5}));
    EXPECT_FALSE(path.contains({0.5, 0.5}));  // cut away by the corner
    // The oval meets y 0 at its middle, so (5, 0.5) is inside.
    EXPECT_TRUE(BezierPath::oval(Rect(0, 0, 10, 10)).contains({5, 0.5}));
}

TEST(Drawing, PngRoundTripIsIdentical) {
    const Bitmap bitmap = renderPoints({30, 20}, 2, false, [](GraphicsContext& gc) {
        gc.setFill(Color::srgb(0.1, 0.2, 0.3));
        gc.fillRect(Rect(0, 0, 30, 20));
        Gradient(Color::srgb(1, 0.5, 0), Color::srgb(0, 0.7, 1)).draw(BezierPath::oval(Rect(3, 3, 20, 12)), 30);
    });
    // The process id keeps test runs in parallel from writing the same file.
    const auto path = std::filesystem::temp_directory_path() / ("zevro-ui-" + std::to_string(getpid()) + ".png");
    ASSERT_TRUE(bitmap.writePNG(path));
    const auto back = Bitmap::readPNG(path);
    std::filesystem::remove(path);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->pixelWidth(), bitmap.pixelWidth());
    ASSERT_EQ(back->pixelHeight(), bitmap.pixelHeight());
    for (int y = 0; y < bitmap.pixelHeight(); ++y)
        for (int x = 0; x < bitmap.pixelWidth(); ++x) ASSERT_EQ(*back->pixelAt(x, y), *bitmap.pixelAt(x, y));
    // The file has been removed by now, so reading it again gives no bitmap.
    EXPECT_FALSE(Bitmap::readPNG(path));
}

TEST(Images, DrawUprightCropAndTint) {
    // A 2 × 2 source: top row red, bottom row blue.
    Bitmap source(2, 2, 1);
    source.setPixel(0, 0, kRed);
    source.setPixel(1, 0, kRed);
    source.setPixel(0, 1, kBlue);
    source.setPixel(1, 1, kBlue);
    // Row 0 of a Bitmap is the top row, so the image is red above and blue below.
    const auto image = Image::fromBitmap(std::move(source));
    for (const auto& o : kOrientations) {
        const Bitmap out = renderPoints({4, 4}, o.scale, o.flipped, [&](GraphicsContext& gc) {
            gc.setImageInterpolation(Interpolation::none);
            image->draw(Rect(0, 0, 4, 4));
        });
        // The image draws upright in every orientation: its top output row is red and its bottom
        // row blue.
        EXPECT_EQ(*out.pixelAt(0, 0), kRed) << o.scale << o.flipped;
        EXPECT_EQ(*out.pixelAt(0, out.pixelHeight() - 1), kBlue);
    }
    // The crop starts at x 0, y 1 and is 2 wide and 1 high, which is the bottom row.
    const auto bottom = image->cropped(0, 1, 2, 1);
    ASSERT_TRUE(bottom);
    EXPECT_EQ(bottom->size(), (Size{2, 1}));
    EXPECT_EQ(bottom->pixel(1, 0), Color::srgb(0, 0, 1));
    // A crop that runs past the 2 × 2 image fails.
    EXPECT_FALSE(image->cropped(1, 1, 2, 2));
    const auto tinted = image->tinted(Color::srgb(0, 1, 0));
    // Tinting with green turns the opaque top-left pixel green.
    EXPECT_EQ(tinted->pixel(0, 0), Color::srgb(0, 1, 0));
}

TEST(Images, DrawnImageRunsItsHandlerAtTheTargetScale) {
    int calls = 0;
    // The handler fills the first half of the height it is given, and counts its calls.
    const auto image = Image::drawn({4, 4}, true, [&](const Rect& r) {
        ++calls;
        GraphicsContext::current()->setFill(Color::srgb(1, 0, 0));
        GraphicsContext::current()->fillRect(Rect(0, 0, r.width(), r.height() / 2));
        return true;
    });
    const Bitmap out = renderPoints({4, 4}, 2, false, [&](GraphicsContext&) { image->draw(Rect(0, 0, 4, 4)); });
    // At scale 2 the 4-point image covers 8 × 8 pixels. Pixel (7, 0) is in the red half, and (7,
    // 7), the bottom-right pixel, stays clear.
    EXPECT_EQ(*out.pixelAt(7, 0), kRed);  // top half, full resolution
    EXPECT_EQ(out.pixelAt(7, 7)->a, 0);
    const auto failing = Image::drawn({4, 4}, true, [](const Rect&) { return false; });
    const Bitmap none = renderPoints({4, 4}, 1, true, [&](GraphicsContext&) { failing->draw(Rect(0, 0, 4, 4)); });
    EXPECT_EQ(inkPixels(none, 0, 0, 4, 4), 0);
    // Only the first handler counts calls, and it ran exactly once for the one draw. The failing
    // handler leaves no ink.
    EXPECT_EQ(calls, 1);
}

TEST(Images, SymbolsDrawInTheirColourAndMicSitsHigh) {
    // An unknown symbol name gives no image.
    EXPECT_FALSE(symbolImage("no.such.symbol", 22, FontWeight::regular, Color::white()));
    struct Probe {
        const char* name;
        int x, y;  // a pixel inside the solid part
    };
    // Each probe names a pixel inside the solid part of the 22-point symbol.
    for (const auto& [name, px, py] : {Probe{"mic.fill", 11, 5}, Probe{"lock.fill", 11, 16}}) {
        const auto symbol = symbolImage(name, 22, FontWeight::regular, Color::srgb(0, 1, 0));
        ASSERT_TRUE(symbol) << name;
        const Bitmap out = renderPoints({22, 22}, 1, true, [&](GraphicsContext&) { symbol->draw(Rect(0, 0, 22, 22)); });
        EXPECT_GT(inkPixels(out, 0, 0, 22, 22), 60) << name;
        EXPECT_EQ(*out.pixelAt(px, py), (Pixel{0, 255, 0, 255})) << name;
    }
    // Rows with ink above the centre outnumber those below.
    const auto mic = symbolImage("mic.fill", 58, FontWeight::regular, Color::white());
    const Bitmap out = renderPoints({58, 58}, 1, true, [&](GraphicsContext&) { mic->draw(Rect(0, 0, 58, 58)); });
    int upper = 0, lower = 0;
    // Each row with any ink counts once toward the upper or lower half of the 58-point image.
    for (int y = 0; y < 58; ++y) (y < 29 ? upper : lower) += inkPixels(out, 0, y, 58, y + 1) > 0;
    EXPECT_GT(upper, lower);
}

}  // namespace
