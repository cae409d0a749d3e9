#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Platform/UI/Color.h"
#include "Platform/UI/View.h"
#include "Platform/UI/WeakRef.h"

namespace zevro {

/// A row of eight preset colour dots (the macro colours) and a ninth slot
/// for a custom colour picked in the shared colour panel. Setting the
/// selection from code calls nothing back.
class ColorDotPicker : public platform::ui::View {
public:
    ColorDotPicker();
    explicit ColorDotPicker(const platform::ui::Rect& frame);
    static std::shared_ptr<ColorDotPicker> create() { return std::make_shared<ColorDotPicker>(); }

    static constexpr int customSlot = 9;

    /// 0: none; 1 to 8: a preset; 9: the custom slot.
    int selectedIndex() const { return selectedIndex_; }
    void setSelectedIndex(int index);
    const std::optional<platform::ui::Color>& customColor() const { return customColor_; }
    void setCustomColor(std::optional<platform::ui::Color> color);
    double dotSize = 20;
    double dotGap = 4;
    /// A preset dot was clicked (1 to 8).
    std::function<void(int)> onPick;
    /// The colour panel changed the custom colour.
    std::function<void(const platform::ui::Color&)> onPickCustom;

    /// Slot 0 to 8, left to right.
    platform::ui::Rect slotRect(int slot) const;
    /// Opens the shared colour panel for this picker.
    void showColorPanel();
    /// Lets go of the colour panel when this picker holds it, and closes it.
    void detachColorPanel();
    /// The picker that opened the colour panel last, while it exists.
    static ColorDotPicker* panelOwner();
    /// An outline that reads on the colour: 45 % toward black on light
    /// colours, toward white on dark ones.
    static platform::ui::Color edgeColor(const platform::ui::Color& color);

    bool isFlipped() const override { return true; }
    platform::ui::Size intrinsicContentSize() const override;
    void draw(const platform::ui::Rect& dirty) override;
    void mouseDown(const platform::ui::Event& event) override;

private:
    void colorPanelChanged(const platform::ui::Color& color);

    int selectedIndex_ = 0;
    std::optional<platform::ui::Color> customColor_;
};

}  // namespace zevro
