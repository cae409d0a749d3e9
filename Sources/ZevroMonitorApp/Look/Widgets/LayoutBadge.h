#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Platform/UI/Color.h"
#include "Platform/UI/View.h"
#include "ZevroMonitorApp/Look/Widgets/WidgetLook.h"

namespace zevro {

/// The outlined speaker-layout name of a tile ("7.1.4").
class LayoutBadge : public platform::ui::View {
public:
    explicit LayoutBadge(std::string text = "7.1.4") : text_(std::move(text)) {}
    static std::shared_ptr<LayoutBadge> create(std::string text) { return std::make_shared<LayoutBadge>(std::move(text)); }

    bool isFlipped() const override { return true; }
    const std::string& text() const { return text_; }
    void setText(std::string text);
    /// Replaces outline (at 55 %) and text colours; tiles set their readable ink.
    const std::optional<platform::ui::Color>& foregroundColorOverride() const { return foreground_; }
    void setForegroundColorOverride(std::optional<platform::ui::Color> color) {
        WidgetLook::assignRedrawing(*this, foreground_, std::move(color));
    }

    /// The text size plus 12 × 4, unrounded.
    platform::ui::Size intrinsicContentSize() const override;
    void sizeToFit() { WidgetLook::sizeToFit(*this); }
    void draw(const platform::ui::Rect& dirty) override;

private:
    std::optional<platform::ui::Color> foreground_;
    std::string text_;
};

}  // namespace zevro
