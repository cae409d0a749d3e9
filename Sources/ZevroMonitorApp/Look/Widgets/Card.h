#pragma once

#include <memory>
#include <optional>

#include "Platform/UI/Color.h"
#include "Platform/UI/View.h"

namespace zevro {

/// The rounded panel under a group of controls: flat fill and outline, or
/// a machined panel (the render kit's "panel" part when it has one).
class Card : public platform::ui::View {
public:
    /// Unset colours are the palette's `surface` and `line` at creation.
    explicit Card(std::optional<platform::ui::Color> bgColor = std::nullopt,
                  std::optional<platform::ui::Color> borderColor = std::nullopt, double cornerRadius = 6);
    static std::shared_ptr<Card> create(std::optional<platform::ui::Color> bgColor = std::nullopt,
                                        std::optional<platform::ui::Color> borderColor = std::nullopt,
                                        double cornerRadius = 6) {
        return std::make_shared<Card>(bgColor, borderColor, cornerRadius);
    }

    bool isFlipped() const override { return true; }
    const platform::ui::Color& bgColor() const { return bgColor_; }
    void setBgColor(platform::ui::Color color);
    const platform::ui::Color& borderColor() const { return borderColor_; }
    void setBorderColor(platform::ui::Color color);
    double cornerRadius;

    void draw(const platform::ui::Rect& dirty) override;

private:
    platform::ui::Color bgColor_;
    platform::ui::Color borderColor_;
};

}  // namespace zevro
