#pragma once

#include <array>
#include <map>
#include <optional>
#include <string_view>

#include "Platform/Foundation/EnumTable.h"
#include "Platform/UI/BezierPath.h"
#include "Platform/UI/Color.h"
#include "Platform/UI/Rect.h"

namespace zevro::platform::ui {
class Image;
class Window;
}  // namespace zevro::platform::ui

namespace zevro {

class DeskKit;

/// The desk look for controls outside the desk face. While the current
/// theme names a desk kit that loads, colours are sampled from the kit's own
/// key-cap pictures and colour table (once per kit and accent), and key caps
/// and glass wells are drawn to match. Main thread only.
namespace DeskControlStyle {

enum class Lamp { warm, cyan, amber, red };

struct Swatch {
    platform::ui::Color cap;
    platform::ui::Color glass;
    platform::ui::Color displayInk;
    platform::ui::Color dim;
    /// Lit-key colours found in the kit; lamps not found are absent.
    std::map<Lamp, platform::ui::Color> lamps;
};

/// The current theme names a desk kit that loads for the current accent.
bool isActive();
/// The cached swatch of a kit, sampled on first use.
Swatch swatch(const DeskKit& kit);
/// The current kit's swatch; none while the desk style is not in force.
std::optional<Swatch> swatch();
std::optional<Swatch> realSwatch();

/// The paint colour when it reads at a contrast of 3 or more on
/// `background`, else the swatch's dim ink (the palette's `muted` without one).
platform::ui::Color labelColor(const platform::ui::Color& background);
platform::ui::Color legend(std::optional<Lamp> lit);
platform::ui::Color lamp(Lamp lamp);
/// The red lamp, blended towards the legend colour in tenths until it
/// reads at a contrast of 3 on the cap colour.
platform::ui::Color redPrint();
/// Width of a legend: upper-cased, in the legend face, kerned size × 0.06.
double legendWidth(std::string_view text, double size);

/// A key cap; returns the path of its face.
platform::ui::BezierPath drawCap(const platform::ui::Rect& rect, const platform::ui::Color& face, bool lit,
                                 bool pressed, double radius);
/// A glass well with an inner shadow.
void drawGlass(const platform::ui::Rect& rect, double radius);

/// Alpha-weighted mean colour of an image's pixels; none without pixels or coverage.
std::optional<platform::ui::Color> averageColor(const platform::ui::Image* image);

}  // namespace DeskControlStyle

/// Gives a settings window the light or dark look by the lightness of the
/// current theme's background (luma above 0.45 is light).
void applyMonitorSettingsAppearance(platform::ui::Window& window);

}  // namespace zevro

template <>
struct zevro::platform::EnumTable<zevro::DeskControlStyle::Lamp> {
    static constexpr std::array<EnumCase<zevro::DeskControlStyle::Lamp>, 4> cases{{
        {zevro::DeskControlStyle::Lamp::warm, "warm"},
        {zevro::DeskControlStyle::Lamp::cyan, "cyan"},
        {zevro::DeskControlStyle::Lamp::amber, "amber"},
        {zevro::DeskControlStyle::Lamp::red, "red"},
    }};
};
