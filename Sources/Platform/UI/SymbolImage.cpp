/*
 * Draws named symbols as images that scale with the point size. Each table entry pairs a name with
 * a lift and a drawing function; symbolImage finds the entry, derives a stroke width from the
 * weight and returns an image whose drawing handler scales the 24-unit grid to the image rectangle
 * and fills and strokes in the given colour.
 */
#include "Platform/UI/SymbolImage.h"

#include <array>
#include <functional>

#include "Platform/UI/BezierPath.h"
#include "Platform/UI/GraphicsContext.h"

namespace zevro::platform::ui {

namespace {

// Symbols are designed on a 24-unit grid, y down.
constexpr double kGrid = 24;

// Weight 100 gives 1.4 units, 400 gives 2.0 and 700 gives 2.6.
double strokeFor(FontWeight weight) { return 1.4 + 0.2 * (numericWeight(weight) - 100) / 100.0; }

void drawMicrophone(double stroke) {
    // Capsule, yoke, stem and base. The glyph is centred on the grid; the
    // caller lifts it so it sits visibly above the box centre.
    BezierPath capsule = BezierPath::roundedRect(Rect(8.5, 2, 7, 12.5), 3.5, 3.5);
    capsule.fill();
    BezierPath yoke;
    yoke.moveTo({5.5, 10.5});
    yoke.curveTo({12, 17.5}, {5.5, 14.5}, {8.5, 17.5});
    yoke.curveTo({18.5, 10.5}, {15.5, 17.5}, {18.5, 14.5});
    yoke.moveTo({12, 17.5});
    yoke.lineTo({12, 21});
    yoke.moveTo({8.5, 21.5});
    yoke.lineTo({15.5, 21.5});
    yoke.setLineWidth(stroke);
    yoke.setLineCap(LineCap::round);
    yoke.setLineJoin(LineJoin::round);
    yoke.stroke();
}

void drawPadlock(double stroke) {
    BezierPath body = BezierPath::roundedRect(Rect(4.5, 10.5, 15, 11.5), 2.5, 2.5);
    body.fill();
    BezierPath shackle;
    shackle.moveTo({8, 11});
    shackle.lineTo({8, 7.5});
    shackle.curveTo({12, 3.5}, {8, 5.3}, {9.8, 3.5});
    shackle.curveTo({16, 7.5}, {14.2, 3.5}, {16, 5.3});
    shackle.lineTo({16, 11});
    // The shackle is drawn 1.3 times thicker, with flat ends that meet the body.
    shackle.setLineWidth(stroke * 1.3);
    shackle.setLineCap(LineCap::butt);
    shackle.stroke();
}

struct Symbol {
    std::string_view name;
    double liftPoints;  // how far above the box centre the glyph sits
    void (*draw)(double stroke);
};

constexpr std::array<Symbol, 2> kSymbols{{
    {"mic.fill", 1.0, drawMicrophone},
    {"lock.fill", 0.0, drawPadlock},
}};

}  // namespace

std::shared_ptr<Image> symbolImage(std::string_view name, double pointSize, FontWeight weight, const Color& color) {
    for (const auto& symbol : kSymbols) {
        if (symbol.name != name) continue;
        const double stroke = strokeFor(weight);
        const double lift = symbol.liftPoints;
        auto draw = symbol.draw;
        return Image::drawn({pointSize, pointSize}, true, [=](const Rect& rect) {
            GraphicsContext* gc = GraphicsContext::current();
            if (!gc) return false;
            gc->saveState();
            // The lift is applied before scaling, so it is in points, not grid units; a negative y
            // moves the glyph up in the y-down space.
            gc->translate(0, -lift);
            // At 16 points the factor is 16 / 24, about 0.67 per grid unit.
            gc->scale(rect.width() / kGrid, rect.height() / kGrid);
            gc->setFill(color);
            gc->setStroke(color);
            draw(stroke);
            gc->restoreState();
            return true;
        });
    }
    // Names not in the table give no image.
    return nullptr;
}

}  // namespace zevro::platform::ui
