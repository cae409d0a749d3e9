#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/UI/AttributedString.h"
#include "Platform/UI/BezierPath.h"
#include "Platform/UI/Color.h"
#include "Platform/UI/Font.h"
#include "Platform/UI/Rect.h"
#include "Platform/UI/View.h"
#include "ZevroMonitorApp/Look/DeskControlStyle.h"
#include "ZevroMonitorApp/Look/ThemePalette.h"

namespace zevro {

/// How a control draws itself at this redraw.
enum class WidgetLookKind { desk, machined, flat };

/// The illuminated-key drawing of desk themes, supplied by the desk kits.
/// Until a style is installed (or while it reports inactive) every control
/// draws its machined or flat look.
class WidgetDeskStyle {
public:
    using Lamp = DeskControlStyle::Lamp;
    using Swatch = DeskControlStyle::Swatch;

    virtual ~WidgetDeskStyle() = default;
    /// The palette names a desk kit that loads for the current accent.
    virtual bool isActive() const = 0;
    virtual std::optional<Swatch> swatch() const = 0;
    /// Draws a key cap and returns its outline.
    virtual platform::ui::BezierPath drawCap(const platform::ui::Rect& rect, const platform::ui::Color& face, bool lit,
                                             bool pressed, double radius) const = 0;
    virtual void drawGlass(const platform::ui::Rect& rect, double radius) const = 0;
    virtual platform::ui::Color lamp(Lamp lamp) const = 0;
    virtual platform::ui::Color legend(std::optional<Lamp> lit) const = 0;
    /// A warning legend that stays readable on an unlit key.
    virtual platform::ui::Color redPrint() const = 0;
    virtual platform::ui::Color labelColor(const platform::ui::Color& background) const = 0;
};

/// What every control of the widget kit shares: the choice of look, the
/// fonts, the seams where render kits and desk kits plug in, and the small
/// drawing steps that would otherwise repeat in each control.
namespace WidgetLook {

/// The opaque warning red of CUT, selection outlines and failed marks.
platform::ui::Color warningRed();

/// The installed desk style when it is active now, else null.
const WidgetDeskStyle* desk();
void installDeskStyle(const WidgetDeskStyle* style);

/// Desk while a desk style is active, machined for a machined palette, else flat.
WidgetLookKind kind();
WidgetLookKind kind(const ThemePalette& palette);

/// Render-kit seams. `bakedCheck` answers whether an element of `kind`
/// covering `rect` of `view` is already painted into the window's
/// backplate (the caller then draws nothing); `drawPart` draws a named part
/// of the current kit and answers false when there is none (the caller
/// draws its vector fallback). Both answer false until a kit provider is
/// installed.
struct KitHooks {
    std::function<bool(std::string_view kind, const platform::ui::View& view, const platform::ui::Rect& rect)>
        bakedCheck;
    std::function<bool(std::string_view part, const platform::ui::Rect& rect, bool flipped)> drawPart;
};
void installKitHooks(KitHooks hooks);
bool bakedCheck(std::string_view kind, const platform::ui::View& view, const platform::ui::Rect& rect);
bool drawKitPart(std::string_view part, const platform::ui::Rect& rect, bool flipped);

/// Fonts of the interface-font choice, recorded for re-fonting.
platform::ui::Font interfaceFont(double size, platform::ui::FontWeight weight);
platform::ui::Font monospacedFont(double size, platform::ui::FontWeight weight);
/// The legend face of desk keys, the bold system face where it is missing.
platform::ui::Font legendFont(double size);
/// Width of a desk legend: the text upper-cased in the legend face with a
/// kerning of 0.06 × size after every glyph.
double legendWidth(std::string_view text, double size);
platform::ui::AttributedString legendText(std::string_view text, double size, const platform::ui::Color& color);

/// Alpha of a control's view: 1 enabled; disabled 0.4, or 1 under the desk
/// look, whose legend is dimmed instead.
double viewAlpha(bool enabled);
/// Alpha of a desk legend: 1 enabled, 0.35 disabled.
double legendAlpha(bool enabled);

/// The rectangle a single-line text of `size` takes centred in `bounds`,
/// at most `maxWidth` (and at least 0) wide.
platform::ui::Rect centredTextRect(const platform::ui::Rect& bounds, platform::ui::Size size, double maxWidth);
/// Draws `text` centred in `bounds`, truncated at the tail to `maxWidth`;
/// returns the rectangle it was drawn in.
platform::ui::Rect drawCentredTitle(platform::ui::AttributedString text, const platform::ui::Rect& bounds,
                                    double maxWidth);

/// Plain text attributes: font, colour and centred tail-truncating paragraph.
platform::ui::TextAttributes centredAttributes(const platform::ui::Font& font, const platform::ui::Color& color);

/// Strokes `path` `width` wide in `color`.
void stroke(platform::ui::BezierPath path, const platform::ui::Color& color, double width = 1);
void fill(const platform::ui::BezierPath& path, const platform::ui::Color& color);

/// Stores `value` and asks `view` to redraw only when it differs, so
/// values pushed at every metering tick cost nothing while steady.
template <class T>
bool assignRedrawing(platform::ui::View& view, T& field, T value) {
    if (field == value) return false;
    field = std::move(value);
    view.setNeedsDisplay(true);
    return true;
}

/// Stores an enabled state and sets the view's alpha for it (`viewAlpha`).
void assignEnabled(platform::ui::View& view, bool& field, bool enabled);

/// Sets the view's frame size to its intrinsic size, keeping the origin.
void sizeToFit(platform::ui::View& view);

/// Upper-cased text (ASCII and Latin letters through the text layer).
std::string upperCased(std::string_view text);

}  // namespace WidgetLook

}  // namespace zevro
