/*
 * Draws and hit-tests nine round slots: eight preset colours from colorForIndex and one custom
 * slot fed by the shared colour panel. A click on a preset updates the selection and calls onPick.
 * A click on the custom slot selects it and opens the panel, whose changes come back through
 * colorPanelChanged and onPickCustom. A file-level weak reference remembers which picker opened
 * the panel last, so only that picker can close it.
 */
#include "ZevroMonitorApp/Look/Widgets/ColorDotPicker.h"

#include "Platform/UI/AttributedString.h"
#include "Platform/UI/BezierPath.h"
#include "Platform/UI/ColorPanel.h"
#include "ZevroMonitorApp/Look/InterfaceFont.h"
#include "ZevroMonitorApp/Look/Theme.h"
#include "ZevroMonitorApp/Look/Widgets/DisplayColor.h"
#include "ZevroMonitorApp/Look/Widgets/WidgetLook.h"

namespace zevro {

using platform::ui::BezierPath;
using platform::ui::Color;
using platform::ui::ColorPanel;
using platform::ui::Rect;

namespace {

// Held weakly, so it names the last opener only while that picker exists.
platform::ui::WeakRef<ColorDotPicker>& owner() {
    static platform::ui::WeakRef<ColorDotPicker> picker;
    return picker;
}

}  // namespace

ColorDotPicker::ColorDotPicker() = default;

ColorDotPicker::ColorDotPicker(const Rect& frame) : View(frame) {}

void ColorDotPicker::setSelectedIndex(int index) { WidgetLook::assignRedrawing(*this, selectedIndex_, index); }

void ColorDotPicker::setCustomColor(std::optional<Color> color) {
    WidgetLook::assignRedrawing(*this, customColor_, std::move(color));
}

ColorDotPicker* ColorDotPicker::panelOwner() { return owner().get(); }

// Nine dots and eight gaps in a row. With the defaults that is 9 × 20 + 8 × 4 = 212 wide and 24
// high, which leaves 2 pt above and below each dot.
platform::ui::Size ColorDotPicker::intrinsicContentSize() const { return {9 * dotSize + 8 * dotGap, dotSize + 4}; }

// Slot x is slot × (dotSize + dotGap), so slot 8 spans 192 to 212, the intrinsic width. Dots are
// centred vertically in the current bounds.
Rect ColorDotPicker::slotRect(int slot) const {
    return {slot * (dotSize + dotGap), (bounds().height() - dotSize) / 2, dotSize, dotSize};
}

Color ColorDotPicker::edgeColor(const Color& color) {
    // These are Rec. 709 luma weights. Pure white gives 1.0 and gets a darkened edge; pure blue
    // gives 0.0722 and gets a lightened one. If blending yields nothing, the colour itself is
    // used.
    const double y = 0.2126 * color.red() + 0.7152 * color.green() + 0.0722 * color.blue();
    return color.blended(0.45, y > 0.5 ? Color::black() : Color::white()).value_or(color);
}

void ColorDotPicker::draw(const Rect&) {
    const ThemePalette palette = Theme::current();
    // The selection ring sits 3 pt outside the dot, in the palette's coral.
    const auto ring = [&](int slot) {
        WidgetLook::stroke(BezierPath::oval(slotRect(slot).insetBy(-3, -3)), palette.coral, 2);
    };
    for (int slot = 0; slot < 8; ++slot) {
        // Slot k shows colour index k + 1. The result is dereferenced unchecked, so indexes 1 to 8
        // must resolve.
        const Color color = *colorForIndex(slot + 1, palette);
        const BezierPath dot = BezierPath::oval(slotRect(slot));
        WidgetLook::fill(dot, color);
        WidgetLook::stroke(dot, edgeColor(color));
        if (selectedIndex_ == slot + 1) ring(slot);
    }
    const Rect custom = slotRect(8);
    BezierPath dot = BezierPath::oval(custom);
    if (customColor_) {
        WidgetLook::fill(dot, *customColor_);
        WidgetLook::stroke(dot, edgeColor(*customColor_));
    } else {
        // Without a custom colour, the slot is a dashed empty circle with a muted plus sign at 70
        // % of the dot size.
        dot.setDash({3, 2}, 0);
        WidgetLook::stroke(dot, palette.line);
        WidgetLook::drawCentredTitle(
            platform::ui::AttributedString(
                "+", WidgetLook::centredAttributes(InterfaceFont::systemFont(0.7 * dotSize), palette.muted)),
            custom, custom.width());
    }
    if (selectedIndex_ == customSlot) ring(8);
}

void ColorDotPicker::mouseDown(const platform::ui::Event& event) {
    // Presets are tested first. A click between dots fails both tests and does nothing.
    const auto point = convertFrom(event.locationInWindow, nullptr);
    for (int slot = 0; slot < 8; ++slot) {
        if (!mouse(point, slotRect(slot))) continue;
        setSelectedIndex(slot + 1);
        if (auto pick = onPick) pick(slot + 1);
        return;
    }
    if (!mouse(point, slotRect(8))) return;
    // Selecting the custom slot here calls no callback; onPickCustom fires only once the panel
    // reports a colour.
    selectedIndex_ = customSlot;
    setNeedsDisplay(true);
    showColorPanel();
}

void ColorDotPicker::showColorPanel() {
    ColorPanel& panel = ColorPanel::shared();
    auto self = weakRef<ColorDotPicker>();
    // The callback captures a weak reference, so a panel change that arrives after the picker is
    // gone is dropped.
    panel.setOwner(this, [self](const Color& color) {
        if (auto* picker = self.get()) picker->colorPanelChanged(color);
    });
    owner() = self;
    panel.isContinuous = true;
    panel.showsAlpha = false;
    // Seeds the panel with the current custom colour so it opens on it.
    if (customColor_) panel.setColor(*customColor_);
    panel.orderFront();
}

void ColorDotPicker::detachColorPanel() {
    // Only the last opener may close the panel, so one picker cannot close a panel that another
    // picker opened.
    if (owner().get() != this) return;
    ColorPanel& panel = ColorPanel::shared();
    panel.detach(this);
    panel.orderOut();
    owner() = {};
}

void ColorDotPicker::colorPanelChanged(const Color& color) {
    setCustomColor(color);
    // Any panel change makes the custom slot the selection, even if a preset was picked after the
    // panel opened.
    selectedIndex_ = customSlot;
    setNeedsDisplay(true);
    if (auto pick = onPickCustom) pick(color);
}

}  // namespace zevro
