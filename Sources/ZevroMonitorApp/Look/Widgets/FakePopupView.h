#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/UI/AttributedString.h"
#include "ZevroMonitorApp/Look/ThemePalette.h"
#include "ZevroMonitorApp/Look/Widgets/AccessibleControl.h"
#include "ZevroMonitorApp/Look/Widgets/WidgetLook.h"

namespace zevro {

/// Looks like a pop-up button (the choice and a "▾") but owns no menu: a
/// press, key or accessibility press calls `onClick`, and the owner pops up
/// its own menu and writes the chosen item back into the title.
class FakePopupView : public AccessibleControl {
public:
    explicit FakePopupView(std::string title, bool isCoral = false);
    static std::shared_ptr<FakePopupView> create(std::string title, bool isCoral = false) {
        return std::make_shared<FakePopupView>(std::move(title), isCoral);
    }

    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    /// Coral outline and text instead of the neutral ones; shows at the next redraw.
    bool isCoral = false;
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    std::function<void()> onClick;

    /// The title without a trailing " ▾".
    std::string titleOfSelectedItem() const;
    /// The title as shown: with " ▾" appended unless it ends with "▾".
    std::string displayedText() const;
    /// The shown text of the flat and machined looks, or the desk look's
    /// choice and triangle.
    platform::ui::AttributedString titleText(const ThemePalette& palette) const;
    platform::ui::Rect titleRect() const;

    platform::ui::Size intrinsicContentSize() const override;
    void sizeToFit() { WidgetLook::sizeToFit(*this); }
    void draw(const platform::ui::Rect& dirty) override;
    void mouseDown(const platform::ui::Event& event) override;

    std::string axRole() const override { return "AXPopUpButton"; }
    std::string axLabel() const override { return labelOr(titleOfSelectedItem()); }
    std::optional<std::string> axValue() const override { return titleOfSelectedItem(); }
    bool axEnabled() const override { return enabled_; }
    bool axActivate() override;

private:
    std::string title_;
    bool enabled_ = true;
};

}  // namespace zevro
