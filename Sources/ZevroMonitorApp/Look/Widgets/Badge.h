#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Platform/UI/Color.h"
#include "Platform/UI/Font.h"
#include "Platform/UI/View.h"
#include "ZevroMonitorApp/Look/Refontable.h"
#include "ZevroMonitorApp/Look/Widgets/WidgetLook.h"

namespace zevro {

/// A short outlined text beside a tile's name ("CUE A", "BM", "!"). Not
/// interactive. An interface-font change re-fonts it in place.
class Badge : public platform::ui::View, public Refontable {
public:
    /// Unset values: the palette's `line` and `muted`, the interface font at 10 pt bold.
    explicit Badge(std::string text = "OK", std::optional<platform::ui::Color> strokeColor = std::nullopt,
                   std::optional<platform::ui::Color> textColor = std::nullopt,
                   std::optional<platform::ui::Font> font = std::nullopt, double cornerRadius = 4);
    static std::shared_ptr<Badge> create(std::string text) { return std::make_shared<Badge>(std::move(text)); }

    bool isFlipped() const override { return true; }
    const std::string& text() const { return text_; }
    void setText(std::string text);
    const platform::ui::Color& strokeColor() const { return strokeColor_; }
    void setStrokeColor(platform::ui::Color color) { WidgetLook::assignRedrawing(*this, strokeColor_, color); }
    const platform::ui::Color& textColor() const { return textColor_; }
    void setTextColor(platform::ui::Color color) { WidgetLook::assignRedrawing(*this, textColor_, color); }
    platform::ui::Font font;
    double cornerRadius;

    /// The text size rounded up plus 10 × 4, at least 16 × 16.
    platform::ui::Size intrinsicContentSize() const override;
    void sizeToFit() { WidgetLook::sizeToFit(*this); }
    void draw(const platform::ui::Rect& dirty) override;

    const platform::ui::Font& refontableFont() const override { return font; }
    void setRefontableFont(const platform::ui::Font& newFont) override;

private:
    std::string text_;
    platform::ui::Color strokeColor_;
    platform::ui::Color textColor_;
};

/// Draws an outlined badge body and its centred text: etched with an
/// engraved text on machined palettes, a plain 1 pt outline otherwise.
void drawOutlinedBadge(const platform::ui::Rect& bounds, double radius, const platform::ui::Color& stroke,
                       const std::string& text, const platform::ui::Font& font, const platform::ui::Color& ink);

}  // namespace zevro
