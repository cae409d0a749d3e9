/*
 * Checks MetalStyle's colour formulas and drawing routines against the built-in palettes. Each
 * test selects a palette with useTheme, which sets the base palette directly; no fixture restores
 * it, so every test sets the theme it needs. Drawing goes through renderLook and Canvas::place, so
 * one visual rectangle is drawn in both flipped and unflipped contexts. Results are compared with
 * pixelDifference, largestDifference, pixelsDiffering and isBlank. Expected numbers are taken per
 * palette: satin, for instance, is the only one with a nonzero screen bezel inset.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>

#include "LookRendering.h"
#include "Platform/UI/GraphicsContext.h"
#include "ZevroMonitorApp/Look/ColorHex.h"
#include "ZevroMonitorApp/Look/MetalStyle.h"
#include "ZevroMonitorApp/Look/Theme.h"

using namespace zevro;
using namespace zevro::testing_support;
using platform::ui::BezierPath;
using platform::ui::Bitmap;
using platform::ui::Color;
using platform::ui::Rect;
using platform::ui::Size;

namespace {

// Uses equal x and y radii, giving circular corners.
BezierPath roundedPath(const Rect& r, double radius) { return BezierPath::roundedRect(r, radius, radius); }

// In satin the inset grows with the rectangle: 10×70 and 7×7 give 2, 21×40 gives 3, and 100×100
// gives 4. fentolight and noir give 0 at every size.
TEST(MetalStyle, ScreenBezelInsetOnlyInMachinedMetalThemes) {
    const struct {
        const char* theme;
        Rect rect;
        double inset;
    } cases[] = {
        {"satin", {0, 0, 10, 70}, 2}, {"satin", {0, 0, 21, 40}, 3},      {"satin", {0, 0, 100, 100}, 4},
        {"satin", {0, 0, 7, 7}, 2},   {"fentolight", {0, 0, 100, 100}, 0}, {"noir", {0, 0, 100, 100}, 0},
    };
    for (const auto& c : cases) {
        useTheme(c.theme);
        EXPECT_DOUBLE_EQ(MetalStyle::screenBezelInset(c.rect), c.inset) << c.theme << " " << c.rect.width();
    }
    // A flat theme with metal tokens has no bezel either.
    ThemeRecipe flatMetal = ThemePalette::named("satin")->recipe();
    // Keeps satin's recipe and changes only the material to flat. The expected inset of 0 shows
    // that the bezel depends on the material.
    flatMetal.material = ThemeMaterial::flat;
    Theme::setBase(ThemePalette::make(flatMetal));
    EXPECT_EQ(MetalStyle::screenBezelInset({0, 0, 100, 100}), 0);
}

TEST(MetalStyle, ContrastRatioAndCapInk) {
    // These are the usual WCAG ratio and sRGB relative luminance. Black against white gives 21,
    // any colour against itself gives 1, and the order of the arguments does not matter. Mid grey
    // 0x80 gives about 0.21586.
    EXPECT_NEAR(MetalStyle::contrastRatio(Color::black(), Color::white()), 21, 1e-9);
    const Color c = colorFromHex(0x76551F);
    EXPECT_DOUBLE_EQ(MetalStyle::contrastRatio(c, c), 1);
    EXPECT_DOUBLE_EQ(MetalStyle::contrastRatio(c, Color::white()), MetalStyle::contrastRatio(Color::white(), c));
    EXPECT_NEAR(MetalStyle::relativeLuminance(colorFromHex(0x808080)), 0.2158605, 1e-6);

    EXPECT_EQ(MetalStyle::capInk(Color::white()), Color::srgb(0.16, 0.13, 0.10));
    EXPECT_EQ(MetalStyle::capInk(Color::black()), Color::srgb(0.74, 0.72, 0.68));
    // A saturated dark cap: the light ink is brighter than its own base.
    const Color red = Color::srgb(0.6, 0, 0);
    // Red 0.6 gets the light ink, with 0.3 × 0.6 = 0.18 added to its red channel, giving 0.92,
    // 0.72, 0.68.
    EXPECT_EQ(MetalStyle::capInk(red), Color::srgb(0.3 * 0.6 + 0.74, 0.72, 0.68));
}

TEST(MetalStyle, ColourTransforms) {
    // A factor of 1.5 multiplies each channel: 0.5 becomes 0.75 and 0.2 becomes 0.3. The green
    // value 0.8 × 1.5 = 1.2 is compared unclamped, and the expected colour is built without the
    // 0.4 alpha.
    EXPECT_EQ(MetalStyle::shadeExposed(Color::srgb(0.5, 0.8, 0.2, 0.4), 1.5), Color::srgb(0.75, 0.8 * 1.5, 0.2 * 1.5));
    useTheme("satin");
    const Color surface = Theme::current().surface;
    const Color tint = Color::srgb(1, 0, 0.5);
    // Each channel is 0.46 times the tint plus 0.54 times the satin surface, so a tint channel of
    // 0 leaves only 0.54 times the surface.
    EXPECT_EQ(MetalStyle::anodised(tint), Color::srgb(0.46 + 0.54 * surface.red(), 0.54 * surface.green(),
                                                      0.46 * 0.5 + 0.54 * surface.blue()));
}

// The shadow's vertical offset follows the current context: +1 when flipped and -1 when not,
// always one point below the text. fentolight expects a white shadow at alpha 0.55, and text in
// the muted colour when no colour is given.
TEST(MetalStyle, EngravedShadowSitsBelowTheTextInEitherOrientation) {
    useTheme("fentolight");
    const auto font = platform::ui::Font::system(12);
    for (bool flipped : {true, false}) {
        // Only the returned attributes are read, so a 10 by 10 bitmap is enough to give the call a
        // current context.
        Bitmap bitmap(10, 10, 1);
        platform::ui::GraphicsContext context(bitmap, flipped);
        platform::ui::GraphicsContext::Scope scope(context);
        const auto text = MetalStyle::engraved("GAIN", font, std::nullopt, platform::ui::ParagraphStyle::Align::center);
        ASSERT_EQ(text.runs().size(), 1u);
        const auto& attributes = text.runs()[0].second;
        ASSERT_TRUE(attributes.shadow);
        EXPECT_EQ(attributes.shadow->offset.height, flipped ? 1 : -1);
        EXPECT_EQ(attributes.shadow->offset.width, 0);
        EXPECT_EQ(attributes.shadow->blurRadius, 0);
        EXPECT_EQ(attributes.shadow->color, Color::white().withAlpha(0.55));
        EXPECT_EQ(attributes.color, Theme::current().muted);
        EXPECT_EQ(attributes.paragraph.align, platform::ui::ParagraphStyle::Align::center);
        EXPECT_EQ(attributes.font, font);
    }
    useTheme("noir");
    const auto own = MetalStyle::engraved("X", font, Color::srgb(1, 0, 0), platform::ui::ParagraphStyle::Align::left);
    EXPECT_EQ(own.runs()[0].second.color, Color::srgb(1, 0, 0));
    EXPECT_EQ(own.runs()[0].second.shadow->color, Color::white().withAlpha(0.13));
    EXPECT_EQ(own.runs()[0].second.shadow->offset.height, 1) << "no context counts as y-down";
}

// A rounded face of 32 by 16 points with radius 4, drawn at scale 2 on a 40 by 24 canvas (80 by 48
// pixels).
Bitmap faceOf(std::function<void(const BezierPath&)> draw, bool flipped = true) {
    return renderLook({40, 24}, {2, flipped}, [&](const Canvas& canvas) {
        draw(roundedPath(canvas.place({4, 4, 32, 16}), 4));
    });
}

TEST(MetalStyle, FaceBrightnessIsClampedAndBrightMetalUsesTheRaisedToken) {
    for (const char* theme : {"noir", "satin"}) {
        SCOPED_TRACE(theme);
        useTheme(theme);
        const auto at = [](double b) { return faceOf([b](const BezierPath& p) { MetalStyle::drawFace(p, b); }); };
        // The results imply a brightness range of 0.1 to 2: 5 draws like 2, while -3 and NaN both
        // draw like 0.1.
        EXPECT_EQ(largestDifference(at(5), at(2)), 0);
        EXPECT_EQ(largestDifference(at(NAN), at(0.1)), 0);
        EXPECT_EQ(largestDifference(at(-3), at(0.1)), 0);
        EXPECT_GT(largestDifference(at(0.5), at(0.9)), 10) << "brightness shows";
    }
    useTheme("satin");
    const Color raised = Theme::current().metal->raised;
    // In satin, brightness 1.34 is expected to draw the same as brightness 1 using the metal
    // raised colour, and to differ visibly from brightness 1 on the plain surface.
    const Bitmap bright = faceOf([](const BezierPath& p) { MetalStyle::drawFace(p, 1.34); });
    const Bitmap raisedAtOne = faceOf([&](const BezierPath& p) { MetalStyle::drawFace(p, 1, raised); });
    const Bitmap surfaceAtOne = faceOf([](const BezierPath& p) { MetalStyle::drawFace(p, 1); });
    EXPECT_EQ(largestDifference(bright, raisedAtOne), 0);
    EXPECT_GT(largestDifference(bright, surfaceAtOne), 5);
}

// Colour differences along one pixel row in the middle of a dyed cap.
int rowVariation(const Bitmap& b) {
    // Scans the middle pixel row and skips 12 pixels at each end. At scale 2 the face covers
    // pixels 8 to 71, so this keeps to the flat part of the cap. The result is the spread of the
    // green channel.
    const int y = b.pixelHeight() / 2;
    int lo = 255, hi = 0;
    for (int x = 12; x < b.pixelWidth() - 12; ++x) {
        lo = std::min<int>(lo, b.pixelAt(x, y)->g);
        hi = std::max<int>(hi, b.pixelAt(x, y)->g);
    }
    return hi - lo;
}

// The same dyed cap must vary by at least 3 along the row in noir and midnight-desk, and by at
// most 1 in fentolight and satin.
TEST(MetalStyle, BrushedLinesOnlyInDarkPalettes) {
    const Color tint = Color::srgb(0.2, 0.5, 0.9);
    for (const auto& [theme, brushed] : {std::pair{"noir", true}, {"midnight-desk", true}, {"fentolight", false},
                                         {"satin", false}}) {
        useTheme(theme);
        const Bitmap cap = faceOf([&](const BezierPath& p) { MetalStyle::drawDyedCap(p, tint, false); });
        if (brushed) {
            EXPECT_GE(rowVariation(cap), 3) << theme;
        } else {
            EXPECT_LE(rowVariation(cap), 1) << theme;
        }
    }
}

TEST(MetalStyle, ContactShadowNeedsLiftAndMetal) {
    const auto shadow = [](double lift) {
        return renderLook({40, 40}, {1, true}, [lift](const Canvas& canvas) {
            MetalStyle::drawContactShadow(roundedPath(canvas.place({10, 10, 20, 20}), 3), lift);
        });
    };
    // Even with a lift of 2, fentolight and noir must draw no contact shadow.
    for (const char* theme : {"fentolight", "noir"}) {
        useTheme(theme);
        EXPECT_TRUE(isBlank(shadow(2))) << theme;
    }
    useTheme("satin");
    EXPECT_TRUE(isBlank(shadow(0)));
    EXPECT_TRUE(isBlank(shadow(-1)));
    EXPECT_TRUE(isBlank(shadow(NAN)));
    const Bitmap cast = shadow(3);
    EXPECT_FALSE(isBlank(cast));
    // Blurred beyond the path, offset towards the top right.
    EXPECT_GT(cast.pixelAt(20, 8)->a, cast.pixelAt(20, 31)->a);
    EXPECT_GT(cast.pixelAt(31, 20)->a, cast.pixelAt(8, 20)->a);
    EXPECT_GT(cast.pixelAt(20, 8)->a, 0);
}

// Topmost and bottommost rows of the red cap in the middle column.
std::pair<int, int> redRows(const Bitmap& b) {
    // Scans the middle pixel column for pixels whose red channel exceeds green by more than 40,
    // which marks the red cap as opposed to the bezel and shadow.
    const int x = b.pixelWidth() / 2;
    int first = -1, last = -1;
    for (int y = 0; y < b.pixelHeight(); ++y) {
        const auto p = *b.pixelAt(x, y);
        if (p.r > p.g + 40) {
            if (first < 0) first = y;
            last = y;
        }
    }
    return {first, last};
}

TEST(MetalStyle, ReleasedKeyIsLiftedTowardsTheTopInBothOrientations) {
    const Rect key{10, 10, 40, 30};
    for (const char* theme : {"fentolight", "satin", "noir"}) {
        useTheme(theme);
        for (const auto& o : kOrientations) {
            SCOPED_TRACE(std::string(theme) + (o.flipped ? " flipped " : " unflipped ") + std::to_string(o.scale));
            for (bool pressed : {false, true}) {
                Rect cap;
                const Bitmap b = renderLook({60, 50}, o, [&](const Canvas& canvas) {
                    cap = MetalStyle::drawKey(canvas.place(key), 4, Color::srgb(0.9, 0.1, 0.1), pressed, false);
                });
                // The returned face, in visual terms.
                const Rect visual = Canvas{{60, 50}, o.flipped}.place(cap);
                // The key spans y 10 to 40. Released, the visual cap spans 11.5 to 36.5: an inset
                // of 2.5, then lifted by 1. Pressed, it spans 13.5 to 36.5: an inset of 3.5 with
                // no lift.
                const double inset = pressed ? 3.5 : 2.5, liftBy = pressed ? 0 : 1;
                EXPECT_DOUBLE_EQ(visual.minY(), key.minY() + inset - liftBy);
                EXPECT_DOUBLE_EQ(visual.maxY(), key.maxY() - inset - liftBy);
                EXPECT_DOUBLE_EQ(visual.minX(), key.minX() + inset);
                // And in pixels.
                const auto [first, last] = redRows(b);
                ASSERT_GE(first, 0);
                // key.minY × scale is the first pixel row of the key, and key.maxY × scale − 1 is
                // its last, so the two gaps count the pixel rows between the key's edges and the
                // red cap.
                const int topGap = first - static_cast<int>(key.minY() * o.scale);
                const int bottomGap = static_cast<int>(key.maxY() * o.scale) - 1 - last;
                if (pressed) {
                    EXPECT_LE(std::abs(topGap - bottomGap), 1) << topGap << " " << bottomGap;
                } else {
                    // A released key must leave at least 2 × scale − 1 more rows below the cap
                    // than above it; for example, at least 3 pixels at scale 2.
                    EXPECT_GE(bottomGap - topGap, static_cast<int>(2 * o.scale) - 1) << topGap << " " << bottomGap;
                }
            }
        }
    }
}

// name labels each case in SCOPED_TRACE; draw receives the Canvas so it can place its shapes the
// same way in either orientation.
struct Operation {
    const char* name;
    std::function<void(const Canvas&)> draw;
};

// Each routine draws at a fixed visual position inside the 80 by 40 canvas, so flipped and
// unflipped renders can be compared pixel for pixel.
const Operation kOperations[] = {
    {"well", [](const Canvas& c) { MetalStyle::drawWell(roundedPath(c.place({6, 6, 60, 24}), 5)); }},
    {"bevel", [](const Canvas& c) { MetalStyle::drawBevel(roundedPath(c.place({6, 6, 60, 24}), 5), 1); }},
    {"face", [](const Canvas& c) { MetalStyle::drawFace(roundedPath(c.place({6, 6, 60, 24}), 5), 1.2); }},
    {"dyed cap",
     [](const Canvas& c) {
         MetalStyle::drawDyedCap(roundedPath(c.place({6, 6, 60, 24}), 5), Color::srgb(0.2, 0.6, 0.3), false);
     }},
    {"screen", [](const Canvas& c) { MetalStyle::drawScreen(c.place({4, 4, 70, 32}), 5); }},
    {"key", [](const Canvas& c) { MetalStyle::drawKey(c.place({4, 4, 50, 32}), 5, std::nullopt, false, true); }},
    {"tinted key",
     [](const Canvas& c) { MetalStyle::drawKey(c.place({4, 4, 50, 32}), 5, Color::srgb(0.9, 0.5, 0.1), false, false); }},
    {"plate", [](const Canvas& c) { MetalStyle::drawPlate(c.place({4, 4, 70, 32}), 6, std::nullopt, false, false); }},
    {"channel", [](const Canvas& c) { MetalStyle::drawChannel(roundedPath(c.place({30, 2, 12, 36}), 6)); }},
    {"indicator",
     [](const Canvas& c) { MetalStyle::drawChannelIndicator(c.place({10, 10, 50, 8}), Color::srgb(0.1, 0.6, 0.9)); }},
    {"chassis", [](const Canvas& c) { MetalStyle::drawChassis(c.place({0, 0, 80, 40})); }},
    {"workspace", [](const Canvas& c) { MetalStyle::drawWorkspace(c.place({4, 4, 70, 32}), 6); }},
    {"contact shadow",
     [](const Canvas& c) { MetalStyle::drawContactShadow(roundedPath(c.place({10, 10, 50, 20}), 4), 1.6); }},
};

// The etched outline is left out: its highlight clip reaches 2 points past
// the middle in y-up contexts and 4 below the bottom in y-down ones, as the
// look defines it; its own test checks the lower half in both.
TEST(MetalStyle, EveryOperationLooksTheSameInFlippedAndUnflippedViews) {
    for (const char* theme : {"fentolight", "noir", "satin"}) {
        useTheme(theme);
        for (const auto& op : kOperations) {
            for (double scale : {1.0, 2.0}) {
                SCOPED_TRACE(std::string(theme) + " " + op.name + " @" + std::to_string(scale));
                const Bitmap flipped = renderLook({80, 40}, {scale, true}, op.draw);
                const Bitmap unflipped = renderLook({80, 40}, {scale, false}, op.draw);
                // The contact shadow is exempt from the non-blank check outside satin, matching
                // ContactShadowNeedsLiftAndMetal.
                if (std::string(op.name) != "contact shadow" || std::string(theme) == "satin") {
                    EXPECT_FALSE(isBlank(flipped));
                }
                // The rasteriser may round a curved corner's coverage a little differently.
                EXPECT_LE(pixelsDiffering(flipped, unflipped, 3), 4);
                // Allows at most 4 pixels differing by more than 3, and no pixel differing by more
                // than 16.
                EXPECT_LE(largestDifference(flipped, unflipped), 16);
            }
        }
    }
}

// Fills the whole 40 by 40 canvas with the well. Rows at visual y 10 and 30, scaled to pixels,
// compare the summed RGB of the top against the bottom.
TEST(MetalStyle, WellGradientIsDarkAtTheVisualTop) {
    for (const char* theme : {"fentolight", "noir", "satin"}) {
        useTheme(theme);
        for (const auto& o : kOrientations) {
            SCOPED_TRACE(std::string(theme) + (o.flipped ? " flipped" : " unflipped"));
            const Bitmap b = renderLook({40, 40}, o, [](const Canvas& c) {
                MetalStyle::drawWell(BezierPath::rect(c.place({0, 0, 40, 40})));
            });
            const int x = b.pixelWidth() / 2;
            const auto top = *b.pixelAt(x, static_cast<int>(10 * o.scale));
            const auto bottom = *b.pixelAt(x, static_cast<int>(30 * o.scale));
            EXPECT_LT(top.r + top.g + top.b, bottom.r + bottom.g + bottom.b);
        }
    }
}

TEST(MetalStyle, EtchedHighlightFollowsOnlyTheLowerHalf) {
    useTheme("fentolight");
    for (const auto& o : kOrientations) {
        SCOPED_TRACE(std::string(o.flipped ? "flipped " : "unflipped ") + std::to_string(o.scale));
        const Bitmap b = renderLook({60, 40}, o, [](const Canvas& c) {
            auto* gc = platform::ui::GraphicsContext::current();
            gc->setFill(Color::black());
            gc->fillRect(c.place({0, 0, 60, 40}));
            // Draws the rectangle spanning y 10 to 30 in red over black. Any green must therefore
            // come from the highlight, which is probed one row inside the top edge and one row
            // inside the bottom edge.
            MetalStyle::drawEtchedOutline(BezierPath::rect(c.place({10, 10, 40, 20})), Color::srgb(1, 0, 0));
        });
        const int x = static_cast<int>(30 * o.scale);
        EXPECT_EQ(b.pixelAt(x, static_cast<int>(11 * o.scale))->g, 0) << "no highlight under the top edge";
        EXPECT_GT(b.pixelAt(x, static_cast<int>(31 * o.scale))->g, 20) << "highlight under the bottom edge";
        EXPECT_GT(b.pixelAt(x, static_cast<int>(10 * o.scale))->r, 100) << "the outline itself";
    }
}

TEST(MetalStyle, ScreenAndPlateReturnTheirContentAreas) {
    const Rect r{0, 0, 100, 40};
    const struct {
        const char* theme;
        Rect content;
    } screens[] = {{"satin", {12, 7, 76, 26}}, {"fentolight", {9, 3, 82, 34}}, {"noir", {9, 3, 82, 34}}};
    for (const auto& s : screens) {
        useTheme(s.theme);
        Rect content;
        renderLook({100, 40}, {1, true}, [&](const Canvas&) { content = MetalStyle::drawScreen(r, 6); });
        EXPECT_EQ(content, s.content) << s.theme;
    }
    useTheme("satin");
    MetalStyle::PlateContent plate;
    renderLook({100, 40}, {1, true}, [&](const Canvas&) { plate = MetalStyle::drawPlate(r, 6, std::nullopt, true, false); });
    // The satin plate's content is the rectangle inset by half a point on every side, with the
    // radius of 6 kept.
    EXPECT_EQ(plate, (MetalStyle::PlateContent{{0.5, 0.5, 99, 39}, 6}));
    // Without metal tokens a plate is a key: its cap and the reduced radius.
    useTheme("noir");
    for (const auto& o : kOrientations) {
        Rect keyCap;
        renderLook({100, 40}, o, [&](const Canvas&) {
            plate = MetalStyle::drawPlate(r, 6, std::nullopt, false, false);
            keyCap = MetalStyle::drawKey(r, 6, std::nullopt, false, false);
        });
        // In every orientation the plate is expected to return the key's cap, with a radius one
        // less than the 6 passed in.
        EXPECT_EQ(plate, (MetalStyle::PlateContent{keyCap, 5}));
    }
}

}  // namespace
