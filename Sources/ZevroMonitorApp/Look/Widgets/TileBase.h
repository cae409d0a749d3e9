#pragma once

#include <functional>
#include <optional>

#include "Platform/UI/BezierPath.h"
#include "Platform/UI/Color.h"
#include "Platform/UI/View.h"

namespace zevro {

/// The common base of the selectable source and output tiles: selected and
/// enabled state, the click callback, the tile's colour (a macro colour
/// index or a custom colour), the rounded body, and the rules for text that
/// stays readable on a tinted fill.
class TileBase : public platform::ui::View {
public:
    TileBase();
    explicit TileBase(const platform::ui::Rect& frame);

    bool isFlipped() const override { return true; }

    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    bool isEnabled = true;
    virtual const std::function<void()>& onClick() const { return onClick_; }
    virtual void setOnClick(std::function<void()> action) { onClick_ = std::move(action); }
    /// 1 to 8 picks a macro colour; any other value means no colour.
    int colorIndex() const { return colorIndex_; }
    void setColorIndex(int index);
    /// Wins over the colour index.
    const std::optional<platform::ui::Color>& customColor() const { return customColor_; }
    void setCustomColor(std::optional<platform::ui::Color> color);
    double tileCornerRadius = 6;

    /// The custom colour, else the macro colour of the index, else none.
    std::optional<platform::ui::Color> tintColor() const;
    /// The flat fill of the body: the selected or idle base, tinted.
    platform::ui::Color effectiveFill() const;
    /// The body outline: the bounds inset by 1.5 (selected) or 0.5.
    platform::ui::BezierPath bodyPath() const;
    /// Each tile kind re-picks its text colours here.
    virtual void refreshContrast() {}

    /// 78 % `soft` and 22 % `bg`, opaque.
    static platform::ui::Color idleBase();
    static double relativeLuminance(const platform::ui::Color& color);
    /// The preferred ink when it keeps 4.5:1 against the fill, else black on
    /// fills brighter than 0.179 and white otherwise.
    static platform::ui::Color readableInk(const platform::ui::Color& preferred, const platform::ui::Color& on);
    /// A translucent colour flattened onto a backdrop, opaque.
    static platform::ui::Color compositedFill(const platform::ui::Color& color, const platform::ui::Color& on);
    /// The red selection outline and its inner ink line along a body outline.
    static void strokeSelection(const platform::ui::BezierPath& body);
    /// Replaces the tint strength while set.
    static std::optional<double> tintAlphaOverrideForTest;

    void draw(const platform::ui::Rect& dirty) override;
    void mouseDown(const platform::ui::Event& event) override;

private:
    std::optional<platform::ui::Color> tintOverlay() const;
    platform::ui::Color tintedFill(const platform::ui::Color& base, const platform::ui::Color& tint) const;
    void changed();

    bool selected_ = false;
    std::function<void()> onClick_;
    int colorIndex_ = 0;
    std::optional<platform::ui::Color> customColor_;
};

}  // namespace zevro
