/*
 * Draws a row of lettered square chips and, on a click, flips that chip's entry in the state
 * vector, reporting the change through onToggle. The state vector is kept apart from the labels:
 * chips past its end draw as off and ignore clicks. Colours come from the palette. When
 * automaticallyAdjustsContrast is set, they are composited over the enclosing tile's fill, with an
 * ink chosen to read on the result.
 */
#include "ZevroMonitorApp/Look/Widgets/CueChips.h"

#include "ZevroMonitorApp/Look/MetalStyle.h"
#include "ZevroMonitorApp/Look/Theme.h"
#include "ZevroMonitorApp/Look/Widgets/TileBase.h"
#include "ZevroMonitorApp/Look/Widgets/WidgetLook.h"

namespace zevro {

using platform::ui::AttributedString;
using platform::ui::BezierPath;
using platform::ui::Color;
using platform::ui::Rect;

// The initial 65 × 14 frame fits four chips: 4 × 14 + 3 × 3 = 65.
CueChips::CueChips(std::vector<bool> initialState) : View(Rect(0, 0, 65, 14)), state_(std::move(initialState)) {}

void CueChips::setChipsState(std::vector<bool> state) {
    state_ = std::move(state);
    setNeedsDisplay(true);
}

std::pair<Color, Color> CueChips::chipColors(bool isOn) const {
    const ThemePalette palette = Theme::current();
    Color fill = isOn ? palette.cyan : palette.meterTrack;
    Color ink = isOn ? palette.cyanText : palette.cueInactiveText;
    if (!automaticallyAdjustsContrast) return {fill, ink};
    // The backdrop is the superview's effective fill when that superview is a TileBase; otherwise
    // it is the palette's soft colour.
    const auto* tile = dynamic_cast<const TileBase*>(superview());
    const Color backdrop = tile ? tile->effectiveFill() : palette.soft;
    fill = TileBase::compositedFill(fill, backdrop);
    return {fill, TileBase::readableInk(ink, fill)};
}

platform::ui::Size CueChips::intrinsicContentSize() const {
    // This matches chipRect because kPitch equals kSide + kGap, so four chips give 4 × 14 + 3 × 3
    // = 65.
    const double n = static_cast<double>(labels_.size());
    return {n * kSide + (n - 1) * kGap, kSide};
}

void CueChips::draw(const Rect&) {
    const bool machined = Theme::current().material == ThemeMaterial::machined;
    const auto font = WidgetLook::interfaceFont(9, platform::ui::FontWeight::bold);
    for (std::size_t i = 0; i < labels_.size(); ++i) {
        const Rect chip = chipRect(static_cast<int>(i));
        const bool on = i < state_.size() && state_[i];
        const auto [fill, ink] = chipColors(on);
        // On machined palettes an off chip is drawn as an unlit key with no fill colour.
        if (machined)
            MetalStyle::drawKey(chip, kRadius, on ? std::optional(fill) : std::nullopt, false, false);
        else
            WidgetLook::fill(BezierPath::roundedRect(chip, kRadius, kRadius), fill);
        const AttributedString label(labels_[i], WidgetLook::centredAttributes(font, ink));
        const auto size = label.size();
        label.draw(WidgetLook::centredTextRect(chip, size, size.width));
    }
}

void CueChips::mouseDown(const platform::ui::Event& event) {
    const auto point = convertFrom(event.locationInWindow, nullptr);
    for (std::size_t i = 0; i < labels_.size(); ++i) {
        if (!mouse(point, chipRect(static_cast<int>(i)))) continue;
        // A click on a chip that has no state entry changes nothing and calls nothing.
        if (i >= state_.size()) return;
        state_[i] = !state_[i];
        setNeedsDisplay(true);
        if (auto action = onToggle) action(static_cast<int>(i), state_[i]);
        setNeedsDisplay(true);
        return;
    }
}

}  // namespace zevro
