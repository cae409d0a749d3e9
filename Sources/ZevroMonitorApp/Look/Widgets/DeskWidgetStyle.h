#pragma once

#include <optional>

#include "ZevroMonitorApp/Look/Widgets/WidgetLook.h"

namespace zevro {

/// The widget kit's desk look served by the desk kits (`DeskControlStyle`)
/// and its render-kit seams by `RenderKit`.
class DeskWidgetStyle final : public WidgetDeskStyle {
public:
    bool isActive() const override;
    std::optional<Swatch> swatch() const override;
    platform::ui::BezierPath drawCap(const platform::ui::Rect& rect, const platform::ui::Color& face, bool lit,
                                     bool pressed, double radius) const override;
    void drawGlass(const platform::ui::Rect& rect, double radius) const override;
    platform::ui::Color lamp(Lamp lamp) const override;
    platform::ui::Color legend(std::optional<Lamp> lit) const override;
    platform::ui::Color redPrint() const override;
    platform::ui::Color labelColor(const platform::ui::Color& background) const override;

    /// Installs the shared desk style and the render-kit hooks into the
    /// widget kit; the application does this once as it sets up its look.
    static void installIntoWidgetKit();
    /// Takes both out again (tests that draw the bare vector looks).
    static void removeFromWidgetKit();
};

}  // namespace zevro
