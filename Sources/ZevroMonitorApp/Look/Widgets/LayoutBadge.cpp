/*
 * Sizes and draws a tile's outlined text badge. setText stores the text, invalidates the intrinsic
 * size and asks for a redraw. The size is the measured text plus fixed padding. Drawing takes its
 * outline and text colours from the override when one is set, otherwise from the current theme.
 */
#include "ZevroMonitorApp/Look/Widgets/LayoutBadge.h"

#include "ZevroMonitorApp/Look/Theme.h"
#include "ZevroMonitorApp/Look/Widgets/Badge.h"

namespace zevro {

namespace {

platform::ui::Font badgeFont() { return WidgetLook::interfaceFont(10, platform::ui::FontWeight::bold); }

}  // namespace

void LayoutBadge::setText(std::string text) {
    text_ = std::move(text);
    invalidateIntrinsicContentSize();
    setNeedsDisplay(true);
}

platform::ui::Size LayoutBadge::intrinsicContentSize() const {
    const auto font = badgeFont();
    // An empty text still takes a line's height.
    const double height = text_.empty() ? font.lineHeight() : measure(text_, font).height;
    // Example: a text measuring 30 × 12 gives 42 × 16.
    return {measure(text_, font).width + 12, height + 4};
}

void LayoutBadge::draw(const platform::ui::Rect&) {
    const ThemePalette palette = Theme::current();
    drawOutlinedBadge(bounds(), 6, foreground_ ? foreground_->withAlpha(0.55) : palette.line, text_, badgeFont(),
                      foreground_.value_or(palette.muted));
}

}  // namespace zevro
