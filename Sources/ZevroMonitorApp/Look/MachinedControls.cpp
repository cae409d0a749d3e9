/*
 * Walks a view tree depth first and replaces the standard look of each recognised control with a
 * machined cell. Only controls still wearing a StandardControlLook are swapped, so a later walk
 * does not swap the same control again. Controls keep their own state; the walk changes only the
 * look, some display flags and, for desk legends, the attributed text. Which controls take part
 * depends on the theme when adopt runs: machined material adds sliders and scroll views, an active
 * desk kit alone covers the rest, and anything else leaves the tree untouched.
 */
#include "ZevroMonitorApp/Look/MachinedControls.h"

#include <memory>
#include <typeinfo>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Text/UnicodeCase.h"
#include "Platform/UI/AttributedString.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/PopUpButton.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/Slider.h"
#include "Platform/UI/StandardControlLook.h"
#include "Platform/UI/Stepper.h"
#include "Platform/UI/TextField.h"
#include "Platform/UI/Window.h"
#include "ZevroMonitorApp/Look/DeskControlStyle.h"
#include "ZevroMonitorApp/Look/MachinedControlStyle.h"
#include "ZevroMonitorApp/Look/MachinedPopUpButtonCell.h"
#include "ZevroMonitorApp/Look/MachinedPushButtonCell.h"
#include "ZevroMonitorApp/Look/MachinedScroller.h"
#include "ZevroMonitorApp/Look/MachinedSliderCell.h"
#include "ZevroMonitorApp/Look/MachinedStepperCell.h"
#include "ZevroMonitorApp/Look/MachinedTextFieldCell.h"
#include "ZevroMonitorApp/Look/MachinedToggleButtonCell.h"
#include "ZevroMonitorApp/Look/Theme.h"
#include "ZevroMonitorApp/Look/Widgets/Eyebrow.h"

namespace zevro {

using platform::ui::Button;
using platform::ui::Control;
using platform::ui::TextField;
using platform::ui::View;

namespace {

// Labels longer than this many characters are never turned into legends.
constexpr std::size_t kLegendMaxCharacters = 48;
// Point size for a legend when the label's font reports none.
constexpr double kLegendDefaultSize = 11;

/// The control still wears a standard look: only those are swapped, so a
/// control already skinned (or dressed by another look) is left alone.
bool wearsStandardLook(const Control& control) {
    return std::dynamic_pointer_cast<platform::ui::StandardControlLook>(control.look()) != nullptr;
}

template <class Cell>
std::shared_ptr<Cell> swapCell(Control& control) {
    // A control with no look, or with a look other than the standard one, is left alone and yields
    // null, which every caller treats as "skip the rest".
    if (!control.look() || !wearsStandardLook(control)) return nullptr;
    auto cell = std::make_shared<Cell>();
    // The control holds its own state (values, targets, menu, font), so
    // nothing needs carrying over: the new look draws the same control.
    control.setLook(cell);
    control.setNeedsDisplay(true);
    return cell;
}

/// Removes the platform layer's own views a control holds directly; views
/// of the application's classes stay.
void dropStaleCellViews(Control& control) {
    // Copied first because removeFromSuperview changes the list being iterated.
    const std::vector<std::shared_ptr<View>> subviews = control.subviews();
    for (const auto& view : subviews)
        if (view->qualifiedClassName().starts_with("zevro::platform::")) view->removeFromSuperview();
}

void adoptPopUp(platform::ui::PopUpButton& button, bool dropStaleViews) {
    // Read before the swap and reselected afterwards only when it is still a valid index, for
    // example 2 of 3 items; -1, meaning no selection, is not reselected.
    const int selected = button.indexOfSelectedItem();
    if (!swapCell<MachinedPopUpButtonCell>(button)) return;
    if (selected >= 0 && static_cast<std::size_t>(selected) < button.numberOfItems()) button.selectItem(selected);
    if (dropStaleViews) dropStaleCellViews(button);
}

bool isRadio(const Button& button) { return button.type() == Button::Type::radio; }

void adoptButton(Button& button) {
    if (!button.isBordered && button.title().empty()) return;  // icon buttons keep their look
    if (button.isBordered) {
        if (!swapCell<MachinedPushButtonCell>(button)) return;
        // Bordered buttons become momentary push-in buttons whatever their former type.
        button.setType(Button::Type::momentaryPushIn);
    } else {
        // Decided before the swap: a button that allows a mixed state is never treated as radio,
        // even when its type is radio.
        const bool radio = !button.allowsMixedState && isRadio(button);
        const auto cell = swapCell<MachinedToggleButtonCell>(button);
        if (!cell) return;
        // The cell's flag selects its radio drawing. Any button typed radio keeps that type for
        // grouping, and every other borderless titled button becomes a switch box.
        cell->isRadio = radio;
        // Radio buttons keep their type: it is what turns their siblings off.
        if (!radio && button.type() != Button::Type::radio) button.setType(Button::Type::switchBox);
    }
    dropStaleCellViews(button);
    button.setNeedsDisplay(true);
}

// Searches the ancestor chain by class name up to the root, so labels at any depth inside a source
// or output speaker row are excluded from legends.
bool insideSpeakerRow(const View& view) {
    for (const View* v = view.superview(); v; v = v->superview()) {
        const std::string name = v->className();
        if (name == "SourceSpeakerRowView" || name == "OutputSpeakerRowView") return true;
    }
    return false;
}

void adoptLabel(TextField& field) {
    if (!DeskControlStyle::isActive()) return;
    // Only plain static labels qualify: eyebrows and editable, bezeled or background-drawing
    // fields are skipped.
    if (dynamic_cast<const Eyebrow*>(&field) || field.isEditable || field.isBezeled || field.drawsBackground) return;
    if (insideSpeakerRow(field)) return;
    const std::string text = field.stringValue();
    // The text must be 1 to 48 characters, contain a letter and equal its own uppercase form.
    // "GAIN 2" qualifies, while "Gain" and "12" do not.
    if (text.empty() || platform::characterCount(text) > kLegendMaxCharacters || !platform::containsLetter(text) ||
        platform::uppercased(text) != text)
        return;
    const double size = field.font().pointSize() > 0 ? field.font().pointSize() : kLegendDefaultSize;
    const platform::ui::Color color = DeskControlStyle::labelColor(Theme::current().bg);
    // Starts from the field's existing attributed value when there is one, else from its plain
    // string in the label colour.
    platform::ui::AttributedString legend =
        field.attributedValue() ? *field.attributedValue() : field.attributedStringValue(color);
    // Over the whole length: the legend face and paint, other attributes kept.
    for (auto [range, attributes] : std::vector(legend.runs())) {
        attributes.font = MachinedControlStyle::legendFont(size);
        attributes.color = color;
        legend.setAttributes(range, attributes);
    }
    field.setAttributedStringValue(std::move(legend));
}

void adoptTextField(TextField& field) {
    adoptLabel(field);
    // Only editable, bezeled fields whose dynamic type is exactly TextField get the cell;
    // subclasses keep their look. adoptLabel skips editable or bezeled fields, so it and this code
    // never both act on one field.
    if (!field.isEditable || !field.isBezeled || typeid(field) != typeid(TextField)) return;
    if (!swapCell<MachinedTextFieldCell>(field)) return;
    const ThemePalette palette = Theme::current();
    const auto swatch = DeskControlStyle::swatch();
    // The text colour is fixed at adoption: the swatch's display ink on the desk, else the
    // palette's screen ink or plain ink.
    if (DeskControlStyle::isActive() && swatch) field.textColor = swatch->displayInk;
    else field.textColor = palette.screen ? palette.screen->ink : palette.ink;
    // Clearing isBezeled also makes any later walk stop at the isBezeled check for this field.
    field.drawsBackground = false;
    field.isBezeled = false;
}

void adoptScrollView(platform::ui::ScrollView& scroll) {
    // A scroller is replaced when there is none or it is not already a MachinedScroller, so repeat
    // walks keep the existing one.
    const auto needs = [](const std::shared_ptr<platform::ui::Scroller>& current) {
        return !current || !dynamic_cast<const MachinedScroller*>(current.get());
    };
    if (scroll.hasVerticalScroller && needs(scroll.verticalScroller()))
        scroll.setVerticalScroller(std::make_shared<MachinedScroller>());
    if (scroll.hasHorizontalScroller && needs(scroll.horizontalScroller()))
        scroll.setHorizontalScroller(std::make_shared<MachinedScroller>());
    // The background is reset on each machined walk, so it matches the theme at the most recent
    // adopt.
    scroll.backgroundColor = Theme::current().bg;
    scroll.drawsBackground = true;
    scroll.setNeedsDisplay(true);
}

void walk(View& view, bool machined) {
    // Only the first matching type in this chain is adopted. Pop-ups, steppers, buttons and fields
    // are handled in both looks; sliders and scroll views only when machined is true.
    if (auto* popUp = dynamic_cast<platform::ui::PopUpButton*>(&view)) adoptPopUp(*popUp, true);
    else if (auto* stepper = dynamic_cast<platform::ui::Stepper*>(&view)) swapCell<MachinedStepperCell>(*stepper);
    else if (auto* slider = dynamic_cast<platform::ui::Slider*>(&view)) {
        if (machined) swapCell<MachinedSliderCell>(*slider);
    } else if (auto* button = dynamic_cast<Button*>(&view)) adoptButton(*button);
    else if (auto* field = dynamic_cast<TextField*>(&view)) adoptTextField(*field);
    else if (auto* scroll = dynamic_cast<platform::ui::ScrollView*>(&view)) {
        if (machined) adoptScrollView(*scroll);
    }
    // Taken after the adoption: a scroll view's new scrollers are walked too.
    const std::vector<std::shared_ptr<View>> subviews = view.subviews();
    for (const auto& subview : subviews) walk(*subview, machined);
}

}  // namespace

// Machined material walks with sliders and scroll views included. Otherwise an active desk kit
// walks without them, and a theme with neither leaves the tree untouched.
void MachinedControls::adopt(View& root) {
    if (Theme::current().material == ThemeMaterial::machined) walk(root, true);
    else if (DeskControlStyle::isActive()) walk(root, false);
}

void MachinedControls::adoptMachinedControls(platform::ui::Window& window) {
    const auto content = window.contentView();
    if (!content) return;
    // Layout runs first so the walk sees the subtree as laid out.
    content->layoutSubtreeIfNeeded();
    adopt(*content);
}

}  // namespace zevro
