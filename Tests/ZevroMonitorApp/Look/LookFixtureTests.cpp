/*
 * Draws each palette's colour fields as a grid of swatches, followed by a set of MetalStyle
 * machined elements, into a flipped canvas. The result is written to PNG, read back, and sampled
 * to check it. swatchRect is shared by drawing and sampling, so the checked pixel is always the
 * centre of the swatch that was drawn. A second test draws an engraved key for two themes and
 * compares its cap with the chassis.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "LookRendering.h"
#include "PaletteFields.h"
#include "Platform/UI/AttributedString.h"
#include "Platform/UI/BezierPath.h"
#include "Platform/UI/Font.h"
#include "Support/TemporaryFolder.h"
#include "ZevroMonitorApp/Look/ColorHex.h"
#include "ZevroMonitorApp/Look/MetalStyle.h"
#include "ZevroMonitorApp/Look/Theme.h"

// Renders each theme's swatch sheet and a machined key at scales 1 and 2 to
// PNG files, for people to look at. Set ZEVRO_LOOK_FIXTURES to a folder to
// keep them; otherwise they go to a temporary folder that is removed.

using namespace zevro;
using namespace zevro::testing_support;
using platform::ui::AttributedString;
using platform::ui::BezierPath;
using platform::ui::Bitmap;
using platform::ui::Color;
using platform::ui::Font;
using platform::ui::FontWeight;
using platform::ui::GraphicsContext;
using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::TextAttributes;

namespace {

// The sheet is 760 × 560 points. Swatches sit in 5 columns of 150 × 30 point cells that start 40
// points down.
constexpr double kSheetWidth = 760, kSheetHeight = 560;
constexpr int kColumns = 5;
constexpr double kCellWidth = 150, kCellHeight = 30, kGridTop = 40, kGridLeft = 8;

Rect swatchRect(std::size_t index) {
    // The column is index % 5 and the row is index / 5. For example, index 7 gives x 8 + 2 × 150 =
    // 308 and y 40 + 30 = 70, with a 22-point square.
    const double x = kGridLeft + static_cast<double>(index % kColumns) * kCellWidth;
    const double y = kGridTop + static_cast<double>(index / kColumns) * kCellHeight;
    return {x, y, 22, 22};
}

void text(const std::string& s, Point at, const Color& color, double size = 11,
          FontWeight weight = FontWeight::regular) {
    TextAttributes attributes;
    attributes.font = Font::system(size, weight);
    attributes.color = color;
    AttributedString(s, attributes).draw(at);
}

void fill(const Rect& r, const Color& c) {
    // fill and text draw into the current graphics context, so they may only run inside a render.
    auto* gc = GraphicsContext::current();
    gc->setFill(c);
    gc->fillRect(r);
}

// The sheet is drawn flipped (top-left origin).
void drawSheet(const ThemePalette& p) {
    MetalStyle::drawChassis(Rect(0, 0, kSheetWidth, kSheetHeight));
    text(p.displayName + "  (" + p.id + (p.isDark ? ", dark" : ", light") + ")", {8, 10}, p.ink, 16,
         FontWeight::semibold);
    for (std::size_t i = 0; i < kPaletteColorFields.size(); ++i) {
        // Each field entry pairs a label with a pointer to a ThemePalette colour member, and
        // p.*field reads that member.
        const auto& [name, field] = kPaletteColorFields[i];
        const Rect r = swatchRect(i);
        fill(r, p.*field);
        BezierPath border = BezierPath::rect(r.insetBy(0.5, 0.5));
        GraphicsContext::current()->setStroke(p.ink.withAlpha(0.35));
        border.stroke();
        text(std::string(name), {r.maxX() + 6, r.minY() + 4}, p.ink, 10);
    }

    // The machined elements in this palette.
    const double top = kGridTop + 10 * kCellHeight + 12;
    MetalStyle::drawWorkspace(Rect(8, top, kSheetWidth - 16, 180), 8);
    const double row = top + 14;
    const Rect keys[] = {{24, row, 64, 44}, {100, row, 64, 44}, {176, row, 64, 44}, {252, row, 64, 44}};
    // The four keys are plain, then each boolean flag set in turn, then tinted with coral.
    MetalStyle::drawKey(keys[0], 6, std::nullopt, false, false);
    MetalStyle::drawKey(keys[1], 6, std::nullopt, true, false);
    MetalStyle::drawKey(keys[2], 6, std::nullopt, false, true);
    // drawKey returns the face rect, and the legend is placed inside it.
    const Rect tinted = MetalStyle::drawKey(keys[3], 6, p.coral, false, false);
    text("MUTE", {tinted.minX() + 12, tinted.minY() + 12}, MetalStyle::capInk(p.coral), 11, FontWeight::bold);
    const auto plate = MetalStyle::drawPlate(Rect(332, row, 120, 44), 8, std::nullopt, false, false);
    MetalStyle::engraved("PLATE", Font::system(11, FontWeight::semibold), std::nullopt,
                         platform::ui::ParagraphStyle::Align::center)
        .draw(plate.rect.insetBy(0, 14));
    const Rect screen = MetalStyle::drawScreen(Rect(468, row, 150, 44), 5);
    // Palettes with a screen use its readout colour, and other palettes use ink.
    text("-12.5 dB", {screen.minX(), screen.minY() + 6}, p.screen ? p.screen->readout : p.ink, 16,
         FontWeight::medium);
    MetalStyle::drawChannel(BezierPath::roundedRect(Rect(650, row, 12, 150), 6, 6));
    MetalStyle::drawChannelIndicator(Rect(632, row + 100, 48, 10), p.coral);
    MetalStyle::drawEtchedOutline(BezierPath::roundedRect(Rect(24, row + 64, 200, 80), 8, 8));
    MetalStyle::engraved("ETCHED OUTLINE", Font::system(12, FontWeight::bold), std::nullopt,
                         platform::ui::ParagraphStyle::Align::center)
        .draw(Rect(24, row + 96, 200, 20));
    const Rect well{252, row + 64, 120, 80};
    MetalStyle::drawWell(BezierPath::roundedRect(well, 8, 8));
    MetalStyle::drawDyedCap(BezierPath::roundedRect(Rect(388, row + 64, 120, 80), 8, 8), p.coral, false);
    MetalStyle::drawFace(BezierPath::roundedRect(Rect(524, row + 64, 100, 80), 8, 8), 1.2);
}

class LookFixtures : public ::testing::Test {
protected:
    std::filesystem::path folder() const {
        // A folder named in ZEVRO_LOOK_FIXTURES is created when missing and is kept after the run.
        if (const char* keep = std::getenv("ZEVRO_LOOK_FIXTURES")) {
            std::filesystem::create_directories(keep);
            return keep;
        }
        return temporary.path();
    }
    TemporaryFolder temporary{"zevro-look-fixtures"};
};

TEST_F(LookFixtures, SwatchSheetsShowEveryPaletteColour) {
    const auto out = folder();
    for (const auto& palette : ThemePalette::all()) {
        Theme::setBase(palette);
        for (double scale : {1.0, 2.0}) {
            SCOPED_TRACE(palette.id + " @" + std::to_string(scale));
            const Bitmap sheet = renderLook({kSheetWidth, kSheetHeight}, {scale, true},
                                            [&](const Canvas&) { drawSheet(palette); });
            const auto file = out / ("swatches-" + palette.id + "@" + std::to_string(int(scale)) + "x.png");
            ASSERT_TRUE(sheet.writePNG(file));
            const auto back = Bitmap::readPNG(file);
            ASSERT_TRUE(back);
            EXPECT_EQ(back->pixelWidth(), int(kSheetWidth * scale));
            // The middle of each opaque swatch is the palette's colour.
            for (std::size_t i = 0; i < kPaletteColorFields.size(); ++i) {
                const auto& [name, field] = kPaletteColorFields[i];
                const Color expected = palette.*field;
                // Translucent colours are skipped, since on the sheet they blend with the chassis
                // behind them.
                if (expected.alpha() < 1) continue;
                const Rect r = swatchRect(i);
                // The check samples the swatch centre in pixels. For example, index 0 at scale 2
                // is sampled at (38, 102).
                const auto got = back->colorAt(int(r.midX() * scale), int(r.midY() * scale));
                ASSERT_TRUE(got);
                const auto a = hexValue(*got), e = hexValue(expected);
                // Each channel may differ by 1, which allows for rounding when the PNG is written
                // and read back.
                for (int shift : {16, 8, 0})
                    EXPECT_LE(std::abs(int((a >> shift) & 0xFF) - int((e >> shift) & 0xFF)), 1) << name;
            }
        }
    }
}

TEST_F(LookFixtures, MachinedKeyAtBothScales) {
    const auto out = folder();
    for (const char* id : {"satin", "noir"}) {
        useTheme(id);
        for (double scale : {1.0, 2.0}) {
            Rect face;
            const Bitmap key = renderLook({120, 90}, {scale, true}, [&](const Canvas&) {
                MetalStyle::drawChassis(Rect(0, 0, 120, 90));
                face = MetalStyle::drawKey(Rect(20, 15, 80, 60), 8, std::nullopt, false, false);
                MetalStyle::engraved("DIM", Font::system(14, FontWeight::bold), std::nullopt,
                                     platform::ui::ParagraphStyle::Align::center)
                    .draw(face.insetBy(0, 18));
            });
            const auto file = out / (std::string("machined-key-") + id + "@" + std::to_string(int(scale)) + "x.png");
            ASSERT_TRUE(key.writePNG(file));
            EXPECT_EQ(Bitmap::readPNG(file)->pixelHeight(), int(90 * scale));
            // The lit cap face is brighter than the chassis around the key.
            const auto cap = *key.pixelAt(int(face.midX() * scale), int((face.minY() + 6) * scale));
            const auto chassis = *key.pixelAt(int(5 * scale), int(5 * scale));
            EXPECT_GT(cap.r + cap.g + cap.b, chassis.r + chassis.g + chassis.b) << id;
        }
    }
}

}  // namespace
