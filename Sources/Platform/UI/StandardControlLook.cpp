/*
 * Draws the standard appearance of buttons, check boxes and radios, menus, pop-up buttons,
 * steppers, sliders and text fields into GraphicsContext::current(), using the look's palette_.
 * Disabled controls take the same colours at half alpha through enabledOr. Geometry assumes
 * flipped coordinates, with y growing down. The free functions let other code reuse text-field
 * rendering and the palette; currentControlPalette falls back to the light palette when the
 * standard look is not a StandardControlLook.
 */
#include "Platform/UI/StandardControlLook.h"

#include <algorithm>
#include <cmath>

#include "Platform/UI/AttributedString.h"
#include "Platform/UI/BezierPath.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/GraphicsContext.h"
#include "Platform/UI/Image.h"
#include "Platform/UI/Menu.h"
#include "Platform/UI/MenuTracker.h"
#include "Platform/UI/PopUpButton.h"
#include "Platform/UI/Slider.h"
#include "Platform/UI/Stepper.h"
#include "Platform/UI/TextField.h"

namespace zevro::platform::ui {

Color StandardControlLook::enabledOr(const Control& control, const Color& color) const {
    // Example: a colour with alpha 0.8 is drawn at alpha 0.4 when the control is disabled.
    return control.isEnabled() ? color : color.withAlpha(color.alpha() * 0.5);
}

void StandardControlLook::fillRounded(const Rect& rect, double radius, const Color& fill, const Color& border) const {
    GraphicsContext* gc = GraphicsContext::current();
    if (!gc) return;
    // Inset by half a point so that the 1-point stroke, centred on the path, stays inside rect.
    auto path = BezierPath::roundedRect(rect.insetBy(0.5, 0.5), radius, radius);
    gc->setFill(fill);
    path.fill();
    path.setLineWidth(1);
    gc->setStroke(border);
    path.stroke();
}

void StandardControlLook::drawButton(const Button& button, const Rect& bounds) {
    GraphicsContext* gc = GraphicsContext::current();
    if (!gc) return;
    const ControlPalette& p = palette_;
    const Color text = button.isEnabled() ? p.text : p.disabledText;
    // Check boxes and radios get no bezel: a mark box at the left edge, vertically centred, with
    // the title left-aligned beside it.
    if (button.type() == Button::Type::switchBox || button.type() == Button::Type::radio) {
        const double s = markSize;
        const Rect box(bounds.minX() + 1, std::round(bounds.midY() - s / 2), s, s);
        drawMark(button, box);
        TextAttributes attributes = button.textAttributes(text);
        attributes.paragraph.align = ParagraphStyle::Align::left;
        AttributedString title(button.title(), attributes);
        const double h = title.size().height;
        // The title starts 5 points right of the box; its width is floored at zero in narrow
        // bounds.
        title.draw(Rect(box.maxX() + 5, bounds.midY() - h / 2, std::max(0.0, bounds.maxX() - box.maxX() - 5), h));
        return;
    }
    // Only toggle buttons use the "on" fill, and the mixed state counts as on.
    const bool on = button.type() == Button::Type::toggle && button.state() != Button::State::off;
    if (button.isBordered) {
        // A pressed look takes precedence over on, and on over the normal bezel.
        Color fill = button.isHighlighted() ? p.bezelPressed : on ? p.accent : p.bezel;
        fillRounded(bounds, cornerRadius, enabledOr(button, fill), enabledOr(button, p.border));
    }
    // Text on the accent fill uses onAccent; an unbordered toggle keeps the normal text colour
    // because it has no fill.
    TextAttributes attributes = button.textAttributes(on && button.isBordered ? p.onAccent : text);
    if (button.alignment() == ParagraphStyle::Align::natural) attributes.paragraph.align = ParagraphStyle::Align::center;
    attributes.paragraph.lineBreak = ParagraphStyle::Break::truncateTail;
    AttributedString title(button.title(), attributes);
    const double h = title.size().height;
    // The title keeps 6 points of padding on each side and is truncated at the tail.
    title.draw(Rect(bounds.minX() + 6, bounds.midY() - h / 2, std::max(0.0, bounds.size.width - 12), h));
}

void StandardControlLook::drawMark(const Button& button, const Rect& box) {
    GraphicsContext* gc = GraphicsContext::current();
    const ControlPalette& p = palette_;
    const bool radio = button.type() == Button::Type::radio;
    const bool set = button.state() != Button::State::off;
    // The mark's fill goes by precedence: set, then pressed, then the plain field background.
    const Color fill = enabledOr(button, set ? p.accent : button.isHighlighted() ? p.bezelPressed : p.fieldBackground);
    if (radio) {
        auto circle = BezierPath::oval(box.insetBy(0.5, 0.5));
        gc->setFill(fill);
        circle.fill();
        gc->setStroke(enabledOr(button, set ? p.accent : p.border));
        circle.stroke();
        if (set) {
            gc->setFill(enabledOr(button, p.onAccent));
            // The inner dot is inset by 32% on each side, leaving 36% of the box.
            BezierPath::oval(box.insetBy(box.size.width * 0.32, box.size.height * 0.32)).fill();
        }
        return;
    }
    fillRounded(box, 3, fill, enabledOr(button, set ? p.accent : p.border));
    if (!set) return;
    BezierPath mark;
    // The mixed state draws a horizontal dash; any other set state draws a check mark.
    if (button.state() == Button::State::mixed) {
        mark.moveTo({box.minX() + 3.5, box.midY()});
        mark.lineTo({box.maxX() - 3.5, box.midY()});
    } else {  // flipped: y grows downwards
        mark.moveTo({box.minX() + 3, box.midY()});
        mark.lineTo({box.minX() + 5.8, box.maxY() - 3.5});
        mark.lineTo({box.maxX() - 3, box.minY() + 3.5});
    }
    mark.setLineWidth(2);
    mark.setLineCap(LineCap::round);
    mark.setLineJoin(LineJoin::round);
    gc->setStroke(enabledOr(button, p.onAccent));
    mark.stroke();
}

void StandardControlLook::drawMenu(const Menu& menu, int highlighted, const Rect& bounds) {
    GraphicsContext* gc = GraphicsContext::current();
    if (!gc) return;
    const ControlPalette& p = palette_;
    fillRounded(bounds, cornerRadius, p.fieldBackground, p.border);
    const auto& items = menu.items();
    for (std::size_t i = 0; i < items.size(); ++i) {
        const MenuItem& item = *items[i];
        // Row rects come from MenuTracker, so the drawn rows line up with its item layout.
        const Rect row = MenuTracker::itemRect(menu, i);
        if (item.isSeparatorItem()) {
            gc->setFill(p.border);
            gc->fillRect(Rect(row.minX() + 8, row.midY() - 0.5, row.size.width - 16, 1));
            continue;
        }
        // A highlighted index of −1, or any index outside the items, lights no row.
        const bool lit = static_cast<int>(i) == highlighted;
        if (lit) {
            gc->setFill(p.accent);
            BezierPath::roundedRect(row.insetBy(4, 1), 4, 4).fill();
        }
        // A disabled item's colour takes precedence over highlighting.
        const Color ink = !menu.isItemEnabled(item) ? p.disabledText : lit ? p.onAccent : p.text;
        const double pad = MenuTracker::horizontalPadding;
        // The state mark and the image share the left column.
        if (item.state != MenuItem::State::off) {
            BezierPath mark;
            if (item.state == MenuItem::State::mixed) {
                mark.moveTo({row.minX() + 7, row.midY()});
                mark.lineTo({row.minX() + 15, row.midY()});
            } else {
                mark.moveTo({row.minX() + 7, row.midY()});
                mark.lineTo({row.minX() + 10, row.midY() + 3.5});
                mark.lineTo({row.minX() + 16, row.midY() - 4});
            }
            mark.setLineWidth(1.8);
            gc->setStroke(ink);
            mark.stroke();
        } else if (item.image) {
            const Size s = item.image->size();
            // With no state mark, the item's image is centred in the left padding column.
            item.image->draw(Rect(row.minX() + (pad - s.width) / 2, row.midY() - s.height / 2, s.width, s.height));
        }
        TextAttributes attributes;
        // Items without their own font use the 13-point system font.
        attributes.font = item.font.value_or(Font::system(13));
        attributes.color = ink;
        attributes.paragraph.lineBreak = ParagraphStyle::Break::truncateTail;
        AttributedString title(item.title, attributes);
        const double h = title.size().height;
        title.draw(Rect(row.minX() + pad, row.midY() - h / 2, std::max(0.0, row.size.width - 2 * pad), h));
        // An item with a submenu gets a right-pointing arrow 10–14 points in from the right edge.
        if (item.submenu) {
            BezierPath arrow;
            arrow.moveTo({row.maxX() - 14, row.midY() - 4});
            arrow.lineTo({row.maxX() - 10, row.midY()});
            arrow.lineTo({row.maxX() - 14, row.midY() + 4});
            arrow.setLineWidth(1.5);
            gc->setStroke(ink);
            arrow.stroke();
        }
    }
}

void StandardControlLook::drawPopUpButton(const PopUpButton& button, const Rect& bounds) {
    GraphicsContext* gc = GraphicsContext::current();
    if (!gc) return;
    const ControlPalette& p = palette_;
    fillRounded(bounds, cornerRadius, enabledOr(button, button.isHighlighted() ? p.bezelPressed : p.bezel),
                enabledOr(button, p.border));
    TextAttributes attributes = button.textAttributes(button.isEnabled() ? p.text : p.disabledText);
    // Natural alignment becomes left-aligned for the selected item's title.
    if (attributes.paragraph.align == ParagraphStyle::Align::natural) attributes.paragraph.align = ParagraphStyle::Align::left;
    attributes.paragraph.lineBreak = ParagraphStyle::Break::truncateTail;
    AttributedString title(button.titleOfSelectedItem(), attributes);
    const double h = title.size().height;
    // The title leaves 30 points on the right, clearing the 18-point chevron cap.
    title.draw(Rect(bounds.minX() + 8, bounds.midY() - h / 2, std::max(0.0, bounds.size.width - 30), h));
    // Up/down chevrons in an accent cap at the right end.
    const Rect cap(bounds.maxX() - 18, bounds.minY() + 3, 15, bounds.size.height - 6);
    gc->setFill(enabledOr(button, p.accent));
    BezierPath::roundedRect(cap, 3, 3).fill();
    BezierPath chevrons;
    chevrons.moveTo({cap.midX() - 3, cap.midY() - 1.5});
    chevrons.lineTo({cap.midX(), cap.midY() - 4.5});
    chevrons.lineTo({cap.midX() + 3, cap.midY() - 1.5});
    chevrons.moveTo({cap.midX() - 3, cap.midY() + 1.5});
    chevrons.lineTo({cap.midX(), cap.midY() + 4.5});
    chevrons.lineTo({cap.midX() + 3, cap.midY() + 1.5});
    chevrons.setLineWidth(1.5);
    gc->setStroke(enabledOr(button, p.onAccent));
    chevrons.stroke();
}

void StandardControlLook::drawStepper(const Stepper& stepper, const Rect& bounds) {
    GraphicsContext* gc = GraphicsContext::current();
    if (!gc) return;
    const ControlPalette& p = palette_;
    fillRounded(bounds, cornerRadius, enabledOr(stepper, p.bezel), enabledOr(stepper, p.border));
    // The upper half is the increment arrow and the lower half the decrement; the sign of
    // pressedArrow picks which half is shaded.
    const double half = bounds.size.height / 2;
    const Rect upper(bounds.minX(), bounds.minY(), bounds.size.width, half);
    const Rect lower(bounds.minX(), bounds.minY() + half, bounds.size.width, half);
    if (stepper.pressedArrow() != 0) {
        gc->setFill(p.bezelPressed);
        gc->fillRect((stepper.pressedArrow() > 0 ? upper : lower).insetBy(1, 1));
    }
    gc->setFill(enabledOr(stepper, p.border));
    gc->fillRect(Rect(bounds.minX() + 1, bounds.midY() - 0.5, bounds.size.width - 2, 1));
    gc->setFill(stepper.isEnabled() ? p.text : p.disabledText);
    // Arrows are at most 7 points wide and 4 tall, and shrink in smaller steppers.
    const double w = std::min(7.0, bounds.size.width - 6), h = std::min(4.0, half - 4);
    for (int dir : {1, -1}) {
        const Rect r = dir > 0 ? upper : lower;
        // In flipped coordinates the upper arrow's tip is its smaller y, so it points up; the
        // lower arrow points down.
        const double tipY = dir > 0 ? r.midY() - h / 2 : r.midY() + h / 2;
        const double baseY = dir > 0 ? r.midY() + h / 2 : r.midY() - h / 2;
        BezierPath arrow;
        arrow.moveTo({r.midX() - w / 2, baseY});
        arrow.lineTo({r.midX(), tipY});
        arrow.lineTo({r.midX() + w / 2, baseY});
        arrow.close();
        arrow.fill();
    }
}

void StandardControlLook::drawSlider(const Slider& slider, const Rect&) {
    GraphicsContext* gc = GraphicsContext::current();
    if (!gc) return;
    const ControlPalette& p = palette_;
    const Point a = slider.trackStart(), b = slider.trackEnd();
    const double thickness = 4;
    const bool vertical = slider.isVertical();
    // Draws a 4-point-thick rounded bar between two points along the slider's axis, whichever
    // order they come in.
    auto bar = [&](Point from, Point to, const Color& color) {
        Rect r = vertical ? Rect(from.x - thickness / 2, std::min(from.y, to.y), thickness, std::abs(to.y - from.y))
                          : Rect(std::min(from.x, to.x), from.y - thickness / 2, std::abs(to.x - from.x), thickness);
        gc->setFill(color);
        BezierPath::roundedRect(r, thickness / 2, thickness / 2).fill();
    };
    const Rect knob = slider.knobRect();
    bar(a, b, enabledOr(slider, p.track));
    // The accent part runs from the minimum end of the track to the knob's centre.
    bar(a, {knob.midX(), knob.midY()}, enabledOr(slider, p.accent));
    gc->setFill(enabledOr(slider, p.border));
    for (int i = 0; i < slider.numberOfTickMarks; ++i) {
        const Point t = slider.tickMarkPosition(i);
        // Tick marks are 4-point strokes placed just past the knob: to its right when vertical,
        // below it when horizontal.
        gc->fillRect(vertical ? Rect(knob.maxX() + 1, t.y - 0.5, 4, 1) : Rect(t.x - 0.5, knob.maxY() + 1, 1, 4));
    }
    auto circle = BezierPath::oval(knob.insetBy(0.5, 0.5));
    gc->setFill(enabledOr(slider, slider.isHighlighted() ? p.bezelPressed : p.knob));
    circle.fill();
    gc->setStroke(enabledOr(slider, p.border));
    circle.stroke();
}

void StandardControlLook::drawTextField(const TextField& field, const Rect& bounds) {
    GraphicsContext* gc = GraphicsContext::current();
    if (!gc) return;
    const ControlPalette& p = palette_;
    const FieldEditor* editor = field.currentEditor();
    // Focus is shown only while an editor is attached and the field is editable; the border then
    // turns to the accent colour.
    const bool focused = editor && field.isEditable;
    // A field that neither draws a background nor is bezeled gets no fill, only its interior.
    if (field.drawsBackground || field.isBezeled) {
        const Color fill = enabledOr(field, field.backgroundColor.value_or(p.fieldBackground));
        if (field.isBezeled) {
            // Only the rounded bezel style gets corner radius; other bezel styles are square.
            const double radius = field.bezelStyle == TextField::Bezel::rounded ? cornerRadius : 0;
            fillRounded(bounds, radius, fill, enabledOr(field, focused ? p.accent : p.border));
        } else {
            gc->setFill(fill);
            gc->fillRect(bounds);
        }
    }
    drawTextFieldInterior(field, p);
}

// Draws the selection, the text or placeholder, the composition underline and the caret, all
// clipped to textRect. The save/restore pair keeps that clip from affecting later drawing.
void drawTextFieldInterior(const TextField& field, const ControlPalette& p) {
    GraphicsContext* gc = GraphicsContext::current();
    if (!gc) return;
    const FieldEditor* editor = field.currentEditor();
    const Rect text = field.textRect();
    gc->saveState();
    gc->clipToRect(text);
    if (editor && editor->selectionLength() > 0) {
        // Selection offsets are mapped to shown offsets and then to x positions within the field.
        const double x0 = field.xForOffset(editor->shownOffset(editor->selectionStart()));
        const double x1 = field.xForOffset(editor->shownOffset(editor->selectionStart() + editor->selectionLength()));
        gc->setFill(p.selection);
        gc->fillRect(Rect(x0, text.minY(), x1 - x0, text.size.height));
    }
    const Color ink = field.isEnabled() ? p.text : p.disabledText;
    // The placeholder appears only while the value is empty, even during editing.
    if (field.stringValue().empty() && !field.placeholderString.empty()) {
        TextAttributes attributes = field.textAttributes(p.placeholder);
        attributes.paragraph.lineBreak = ParagraphStyle::Break::truncateTail;
        AttributedString(field.placeholderString, attributes).draw(text);
    } else if (editor) {
        AttributedString shown = field.attributedStringValue(ink);
        // While editing, the text is drawn from a point at offset 0's x instead of into the rect,
        // so it can run past the text rect and is clipped there rather than truncated.
        shown.draw(Point{field.xForOffset(0), text.minY()});
    } else {
        field.attributedStringValue(ink).draw(text);
    }
    if (editor && editor->hasMarkedText()) {
        // Composing text is underlined just below the baseline.
        const double x0 = field.xForOffset(editor->markedStart());
        const double x1 = field.xForOffset(editor->markedStart() + editor->markedText().size());
        gc->setFill(ink);
        // A 1-point line placed one point below the baseline, which is the text top plus the
        // font's ascender, rounded.
        gc->fillRect(Rect(x0, std::round(text.minY() + field.font().ascender()) + 1, x1 - x0, 1));
    }
    if (field.showsCaret()) {
        gc->setFill(p.text);
        // The caret is 1 point wide, spans the full text height, and its x is rounded to a whole
        // point.
        gc->fillRect(Rect(std::round(field.xForOffset(editor->shownCaret())), text.minY(), 1, text.size.height));
    }
    gc->restoreState();
}

void drawBarBackground(const Rect& bounds) {
    GraphicsContext* gc = GraphicsContext::current();
    if (!gc) return;
    // No look is passed in, so the palette is taken from the current standard look.
    const ControlPalette palette = currentControlPalette();
    gc->setFill(palette.fieldBackground);
    gc->fillRect(bounds);
    gc->setFill(palette.border);
    // Draws a 1-point rule along the bottom edge of the bar.
    gc->fillRect(Rect(bounds.minX(), bounds.maxY() - 1, bounds.size.width, 1));
}

ControlPalette currentControlPalette() {
    // A null standard look, or one of another type, yields ControlPalette::light().
    const auto look = std::dynamic_pointer_cast<StandardControlLook>(ControlLook::standard());
    return look ? look->palette() : ControlPalette::light();
}

}  // namespace zevro::platform::ui
