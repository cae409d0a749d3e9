#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Platform/UI/AttributedString.h"
#include "ZevroMonitorApp/Look/ThemePalette.h"
#include "ZevroMonitorApp/Look/Widgets/AccessibleControl.h"
#include "ZevroMonitorApp/Look/Widgets/WidgetLook.h"

namespace zevro {

/// The general push button and on/off pill: a capsule with a short title,
/// drawn flat, as a metal key or plate, or as an illuminated desk key. The
/// action fires on the press.
class PillButton : public AccessibleControl {
public:
    enum class Style { outlineGray, outlineCoral, fillCoral, fillCyan, outlineWarn, fillWarn };
    enum class Prominence { primary, secondary };

    PillButton(std::string title, Style style, bool isOn = false);
    static std::shared_ptr<PillButton> create(std::string title, Style style, bool isOn = false) {
        return std::make_shared<PillButton>(std::move(title), style, isOn);
    }

    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    Style style() const { return style_; }
    void setStyle(Style style);
    bool isOn() const { return isOn_; }
    void setOn(bool on);
    Prominence prominence() const { return prominence_; }
    void setProminence(Prominence prominence);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    /// Corner radius; none draws a capsule (half the height).
    std::optional<double> shapeRadius() const { return shapeRadius_; }
    void setShapeRadius(std::optional<double> radius);
    const std::optional<platform::ui::Color>& foregroundColorOverride() const { return foregroundOverride_; }
    void setForegroundColorOverride(std::optional<platform::ui::Color> color);
    const std::optional<platform::ui::Color>& borderColorOverride() const { return borderOverride_; }
    void setBorderColorOverride(std::optional<platform::ui::Color> color);

    std::function<void()> onClick;
    /// Room added to the title width, in points.
    double horizontalPadding = 24;

    /// Fill (none for outlines), outline and title colour of the style in
    /// its current state, before the look adjusts them.
    struct Colors {
        std::optional<platform::ui::Color> fill;
        platform::ui::Color outline;
        platform::ui::Color title;
    };
    Colors colors(const ThemePalette& palette) const;

    struct DeskAppearance {
        std::optional<WidgetDeskStyle::Lamp> lamp;
        std::optional<platform::ui::Color> legend;
    };
    /// Lamp and legend of the desk key for the style and state;
    /// `desk` supplies the warning print of an unlit warning key.
    DeskAppearance deskAppearance(const WidgetDeskStyle* desk) const;
    double deskLegendInset() const;
    double deskLegendNeed() const;

    /// The title text of the flat and machined looks.
    platform::ui::AttributedString titleText(const ThemePalette& palette) const;
    /// Where the title is drawn: centred, at most the bounds width minus
    /// the padding.
    platform::ui::Rect titleRect() const;

    platform::ui::Size intrinsicContentSize() const override;
    void sizeToFit() { WidgetLook::sizeToFit(*this); }
    void setNeedsDisplay(bool needsDisplay) override;
    void draw(const platform::ui::Rect& dirty) override;
    void mouseDown(const platform::ui::Event& event) override;

    std::string axLabel() const override { return labelOr(title_); }
    std::optional<std::string> axValue() const override { return isOn_ ? "on" : "off"; }
    bool axEnabled() const override { return enabled_; }
    bool axActivate() override;

    /// While set, counts every redraw request per button (repaint economy).
    static std::optional<std::map<const void*, int>> invalidationsForTest;

private:
    bool hasFill() const;
    void drawDeskKey(const WidgetDeskStyle& desk);

    Prominence prominence_ = Prominence::secondary;
    std::string title_;
    Style style_;
    bool isOn_;
    bool enabled_ = true;
    std::optional<double> shapeRadius_;
    std::optional<platform::ui::Color> foregroundOverride_;
    std::optional<platform::ui::Color> borderOverride_;
};

}  // namespace zevro
