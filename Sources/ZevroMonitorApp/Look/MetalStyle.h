#pragma once

#include <optional>
#include <string>

#include "Platform/UI/AttributedString.h"
#include "Platform/UI/BezierPath.h"
#include "Platform/UI/Color.h"
#include "Platform/UI/Font.h"
#include "Platform/UI/ParagraphStyle.h"
#include "Platform/UI/Rect.h"

namespace zevro {

/// Stateless drawing of machined metal: brushed faces, wells, bevels,
/// screens behind glass, keys, plates, slider channels, chassis and
/// workspace, engraved labels and readable ink on coloured caps. Every call
/// reads `Theme::current()` afresh and draws into the current graphics
/// context; a metal variant is drawn when the palette has metal tokens, a
/// plain one otherwise. "Up" is decided by the context: a positive vertical
/// scale is y-up, anything else (flipped, no context) y-down, and vertical
/// gradients start at the visual top either way.
namespace MetalStyle {

/// WCAG 2 relative luminance of the sRGB components.
double relativeLuminance(const platform::ui::Color& color);
/// (Lmax + 0.05) / (Lmin + 0.05): 1…21, in either argument order.
double contrastRatio(const platform::ui::Color& a, const platform::ui::Color& b);
/// Width of a screen's metal bezel: 2…4 in a machined metal theme, else 0.
double screenBezelInset(const platform::ui::Rect& rect);

/// Each channel × factor, unclamped.
platform::ui::Color shadeExposed(const platform::ui::Color& color, double factor);
/// 46 % tint over 54 % `surface`.
platform::ui::Color anodised(const platform::ui::Color& tint);
/// The dark or light ink with the better contrast on `cap` (dark on a tie).
platform::ui::Color capInk(const platform::ui::Color& cap);

/// A label attributed as engraved: a one-point light shadow below the text.
platform::ui::AttributedString engraved(std::string text, const platform::ui::Font& font,
                                        std::optional<platform::ui::Color> color,
                                        platform::ui::ParagraphStyle::Align alignment);

/// A brushed face. Brightness above 2 draws as 2, below 0.1 (or not a
/// number) as 0.1; without a base colour a bright face (> 1.01) of a metal
/// theme is the raised metal at brightness 1, anything else `surface`.
void drawFace(const platform::ui::BezierPath& path, double brightness,
              std::optional<platform::ui::Color> base = std::nullopt);
void drawWell(const platform::ui::BezierPath& path);
void drawBevel(const platform::ui::BezierPath& path, double strength);
/// A blurred shadow under a lifted part; nothing for no lift or without metal tokens.
void drawContactShadow(const platform::ui::BezierPath& under, double lift);
void drawDyedCap(const platform::ui::BezierPath& path, const platform::ui::Color& tint, bool pressed);

/// Returns the content rectangle inside the glass.
platform::ui::Rect drawScreen(const platform::ui::Rect& rect, double radius);
/// Returns the cap face: a released cap is lifted one point towards the top of the screen.
platform::ui::Rect drawKey(const platform::ui::Rect& rect, double radius, std::optional<platform::ui::Color> tint,
                           bool pressed, bool hovered);

struct PlateContent {
    platform::ui::Rect rect;
    double radius = 0;
    bool operator==(const PlateContent&) const = default;
};
/// A plate in a metal theme; a key elsewhere (its cap, reduced radius).
PlateContent drawPlate(const platform::ui::Rect& rect, double radius, std::optional<platform::ui::Color> tint,
                       bool pressed, bool hovered);

void drawChannel(const platform::ui::BezierPath& path);
void drawChannelIndicator(const platform::ui::Rect& rect, const platform::ui::Color& tint);
void drawChassis(const platform::ui::Rect& rect);
void drawWorkspace(const platform::ui::Rect& rect, double radius);
/// An outline with a faint highlight along its lower half.
void drawEtchedOutline(const platform::ui::BezierPath& path, std::optional<platform::ui::Color> stroke = std::nullopt);

}  // namespace MetalStyle

}  // namespace zevro
