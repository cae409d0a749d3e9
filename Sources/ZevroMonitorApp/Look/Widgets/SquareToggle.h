#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ZevroMonitorApp/Look/Widgets/AccessibleControl.h"
#include "ZevroMonitorApp/Look/Widgets/WidgetLook.h"

namespace zevro {

/// A small square key with a short title ("S", "M") that switches a flag
/// on each click (on the press), lit in its tint while on.
class SquareToggle : public AccessibleControl {
public:
    /// Without a tint, the current palette's coral at the time of creation.
    SquareToggle(std::string title, std::optional<platform::ui::Color> tint = std::nullopt, bool isOn = false);
    static std::shared_ptr<SquareToggle> create(std::string title, std::optional<platform::ui::Color> tint = std::nullopt,
                                                bool isOn = false) {
        return std::make_shared<SquareToggle>(std::move(title), std::move(tint), isOn);
    }

    const std::string& title() const { return title_; }
    void setTitle(std::string title) { WidgetLook::assignRedrawing(*this, title_, std::move(title)); }
    bool isOn() const { return isOn_; }
    /// From code: redraws but does not call `onToggle`.
    void setOn(bool on) { WidgetLook::assignRedrawing(*this, isOn_, on); }
    const platform::ui::Color& tint() const { return tint_; }
    void setTint(platform::ui::Color tint) { WidgetLook::assignRedrawing(*this, tint_, tint); }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    bool titleShownOnlyWhenOn() const { return titleOnlyWhenOn_; }
    void setTitleShownOnlyWhenOn(bool only) { WidgetLook::assignRedrawing(*this, titleOnlyWhenOn_, only); }

    std::function<void(bool)> onToggle;

    /// Empty while off when the title shows only while on.
    std::string drawnTitle() const { return titleOnlyWhenOn_ && !isOn_ ? std::string() : title_; }
    /// The lamp the tint stands for in the desk look.
    WidgetDeskStyle::Lamp deskLamp() const;

    platform::ui::Size intrinsicContentSize() const override { return {28, 28}; }
    void sizeToFit() { WidgetLook::sizeToFit(*this); }
    void draw(const platform::ui::Rect& dirty) override;
    platform::ui::View* hitTest(platform::ui::Point pointInSuperview) override;
    void mouseDown(const platform::ui::Event& event) override;

    std::string axRole() const override { return "AXCheckBox"; }
    std::string axLabel() const override { return labelOr(title_); }
    std::optional<std::string> axValue() const override { return isOn_ ? "on" : "off"; }
    bool axEnabled() const override { return enabled_; }
    bool axActivate() override;

private:
    void drawDesk(const WidgetDeskStyle& desk);

    std::string title_;
    bool isOn_;
    platform::ui::Color tint_;
    bool enabled_ = true;
    bool titleOnlyWhenOn_ = false;
};

}  // namespace zevro
