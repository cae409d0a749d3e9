/*
 * Picks the colours that stand for an accent and paints its menu image. An accent with a
 * dark-theme lamp uses that lamp for both its swatch and its key lamp. The default accent has no
 * lamp, so both colours come from the desk kit named by the current theme, with fixed fallbacks
 * when no kit loads or the kit lacks the colour.
 */
#include "ZevroMonitorApp/Look/AccentSwatch.h"

#include "Platform/UI/BezierPath.h"
#include "Platform/UI/GraphicsContext.h"
#include "ZevroMonitorApp/Look/ColorHex.h"
#include "ZevroMonitorApp/Look/DeskControlStyle.h"
#include "ZevroMonitorApp/Look/DeskKit.h"
#include "ZevroMonitorApp/Look/Theme.h"

namespace zevro {

using platform::ui::BezierPath;
using platform::ui::Color;
using platform::ui::Rect;

namespace {

// The kit is loaded with the default accent, so the colours sampled are the kit's own rather than
// an accent's.
std::shared_ptr<DeskKit> plainThemeKit() {
    return DeskKit::named(Theme::current().desk.value_or(""), DeskAccent::default_);
}

}  // namespace

Color accentSwatch(DeskAccent accent) {
    if (const auto lamp = onDark(accent)) return *lamp;
    if (const auto kit = plainThemeKit())
        if (const auto colour = kit->color("accent")) return *colour;
    return colorFromHex(0xEEC46E);
}

Color accentKeyLamp(DeskAccent accent) {
    if (const auto lamp = onDark(accent)) return *lamp;
    if (const auto kit = plainThemeKit()) {
        const auto swatch = DeskControlStyle::swatch(*kit);
        if (const auto found = swatch.lamps.find(DeskControlStyle::Lamp::cyan); found != swatch.lamps.end())
            return found->second;
    }
    return Theme::current().cyan;
}

std::shared_ptr<platform::ui::Image> accentMenuSwatch(DeskAccent accent) {
    // Both colours are worked out here and captured by value, so drawing the image does not
    // consult the theme again.
    const Color swatch = accentSwatch(accent);
    const Color lamp = accentKeyLamp(accent);
    const bool isDefault = accent == DeskAccent::default_;
    return platform::ui::Image::drawn({12, 12}, false, [=](const Rect& bounds) {
        auto* gc = platform::ui::GraphicsContext::current();
        const BezierPath oval = BezierPath::oval(bounds.insetBy(1, 1));
        gc->setFill(swatch);
        oval.fill();
        // The lamp colour is clipped to the upper-left triangle, so the default accent's oval
        // shows swatch and lamp split along its diagonal.
        if (isDefault) {
            // Unflipped: the top edge is maxY.
            gc->saveState();
            BezierPath triangle;
            triangle.moveTo({bounds.minX(), bounds.maxY()});
            triangle.lineTo({bounds.maxX(), bounds.maxY()});
            triangle.lineTo({bounds.minX(), bounds.minY()});
            triangle.close();
            triangle.addClip();
            gc->setFill(lamp);
            oval.fill();
            gc->restoreState();
        }
        // The ring is stroked last so it lies over both halves.
        BezierPath ring = oval;
        ring.setLineWidth(0.5);
        gc->setStroke(Color::black().withAlpha(0.35));
        ring.stroke();
        return true;
    });
}

}  // namespace zevro
