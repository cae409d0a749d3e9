/*
 * A read-only, borderless, backgroundless text field that shows a heading upper-cased and
 * letter-spaced. setText picks the font and colour from the palette and the desk style at the
 * moment it runs, and caches its arguments. setLetterSpacingPx rebuilds the shown text from the
 * font and colour of its first run.
 */
#include "ZevroMonitorApp/Look/Widgets/Eyebrow.h"

#include "ZevroMonitorApp/Look/Theme.h"
#include "ZevroMonitorApp/Look/Widgets/WidgetLook.h"

namespace zevro {

using platform::ui::AttributedString;
using platform::ui::Color;
using platform::ui::FontWeight;
using platform::ui::ParagraphStyle;
using platform::ui::TextAttributes;

Eyebrow::Eyebrow(std::string title, double fontSize) {
    isEditable = false;
    isSelectable = false;
    isBezeled = false;
    drawsBackground = false;
    setText(std::move(title), fontSize, ParagraphStyle::Align::left);
}

void Eyebrow::setText(std::string title, double fontSize, ParagraphStyle::Align alignment) {
    // The empty-text check makes an empty title rebuild every time, including the constructor's
    // default call, whose arguments match the cached defaults. Because of the cache, repeating the
    // same arguments after a palette change keeps the old colours.
    if (title == lastTitle_ && fontSize == lastSize_ && alignment == lastAlignment_ && !stringValue().empty()) return;
    lastTitle_ = title;
    lastSize_ = fontSize;
    lastAlignment_ = alignment;
    const ThemePalette palette = Theme::current();
    TextAttributes attributes;
    const WidgetDeskStyle* desk = WidgetLook::desk();
    // With a desk style active, panel labels use the legend face in the desk's label colour for
    // the palette background. Labels on a screen keep the interface font.
    if (desk && !onScreen) {
        attributes.font = WidgetLook::legendFont(fontSize);
        attributes.color = desk->labelColor(palette.bg);
    } else {
        attributes.font = WidgetLook::interfaceFont(fontSize, FontWeight::semibold);
        attributes.color = onScreen && palette.screen ? palette.screen->muted : palette.muted;
    }
    // Spacing scales with the font size: 11 pt gives 1.98 pt.
    attributes.kern = 0.18 * fontSize;
    attributes.paragraph.align = alignment;
    setFont(attributes.font);
    setAttributedStringValue(AttributedString(WidgetLook::upperCased(title), attributes));
}

void Eyebrow::setLetterSpacingPx(double spacing) {
    const AttributedString shown = attributedStringValue(Theme::current().muted);
    TextAttributes attributes;
    attributes.font = WidgetLook::interfaceFont(10, FontWeight::semibold);
    attributes.color = Theme::current().muted;
    // The font and colour come from the first run when there is one; otherwise they are 10 pt
    // semibold in muted.
    if (!shown.runs().empty()) {
        attributes.font = shown.runs().front().second.font;
        if (shown.runs().front().second.color) attributes.color = shown.runs().front().second.color;
    }
    attributes.kern = spacing;
    attributes.paragraph.align = ParagraphStyle::Align::center;
    setAttributedStringValue(AttributedString(shown.string(), attributes));
}

}  // namespace zevro
