/*
 * Adapts the desk control kits to the widget kit's WidgetDeskStyle interface by forwarding each
 * call to the matching DeskControlStyle function. It also wires the render kit into the widget
 * kit's baked-image and part-drawing hooks. Installing sets both at once, and removing clears both
 * at once.
 */
#include "ZevroMonitorApp/Look/Widgets/DeskWidgetStyle.h"

#include "ZevroMonitorApp/Look/DeskControlStyle.h"
#include "ZevroMonitorApp/Look/RenderKit.h"

namespace zevro {

using platform::ui::BezierPath;
using platform::ui::Color;
using platform::ui::Rect;

bool DeskWidgetStyle::isActive() const { return DeskControlStyle::isActive(); }

std::optional<WidgetDeskStyle::Swatch> DeskWidgetStyle::swatch() const { return DeskControlStyle::swatch(); }

BezierPath DeskWidgetStyle::drawCap(const Rect& rect, const Color& face, bool lit, bool pressed, double radius) const {
    return DeskControlStyle::drawCap(rect, face, lit, pressed, radius);
}

void DeskWidgetStyle::drawGlass(const Rect& rect, double radius) const { DeskControlStyle::drawGlass(rect, radius); }

Color DeskWidgetStyle::lamp(Lamp lamp) const { return DeskControlStyle::lamp(lamp); }

Color DeskWidgetStyle::legend(std::optional<Lamp> lit) const { return DeskControlStyle::legend(lit); }

Color DeskWidgetStyle::redPrint() const { return DeskControlStyle::redPrint(); }

Color DeskWidgetStyle::labelColor(const Color& background) const { return DeskControlStyle::labelColor(background); }

void DeskWidgetStyle::installIntoWidgetKit() {
    // A function-local static, so the pointer handed to the widget kit stays valid for the rest of
    // the program and repeated installs share one instance.
    static const DeskWidgetStyle shared;
    WidgetLook::installDeskStyle(&shared);
    WidgetLook::installKitHooks({
        .bakedCheck = [](std::string_view kind, const platform::ui::View& view,
                         const Rect& rect) { return RenderKit::bakedCheck(kind, view, rect); },
        .drawPart =
            [](std::string_view part, const Rect& rect, bool flipped) {
                // Returns false when no render kit is current or the kit lacks this part, which
                // leaves the caller to draw its vector look, as Card does.
                const auto kit = RenderKit::current();
                if (!kit || !kit->part(part)) return false;
                kit->draw(part, rect, flipped);
                return true;
            },
    });
}

void DeskWidgetStyle::removeFromWidgetKit() {
    // A null style and empty hooks leave the widget kit with no desk style and no kit seams.
    WidgetLook::installDeskStyle(nullptr);
    WidgetLook::installKitHooks({});
}

}  // namespace zevro
