/*
 * A speaker tile whose body is the bounds minus bodyInsets, the margin left for a level-driven
 * glow. Setters store state and redraw, and colors picks the body, text and glow colours from that
 * state and the palette. draw paints the glow layers, the body and a centred label. hitTest and
 * mouseDown make only the body clickable, toggling the selection and then calling onClick.
 */
#include "ZevroMonitorApp/Look/Widgets/SpeakerBox.h"

#include <algorithm>
#include <cmath>

#include "Platform/UI/AttributedString.h"
#include "Platform/UI/BezierPath.h"
#include "ZevroMonitorApp/Look/InterfaceFont.h"
#include "ZevroMonitorApp/Look/MetalStyle.h"
#include "ZevroMonitorApp/Look/Theme.h"
#include "ZevroMonitorApp/Look/Widgets/WidgetLook.h"

namespace zevro {

using platform::ui::BezierPath;
using platform::ui::Color;
using platform::ui::Rect;

namespace {

// Width and height are clamped at zero, so insets larger than the rect give an empty rect at the
// inset origin.
Rect inset(const Rect& r, const platform::ui::EdgeInsets& e) {
    return {r.minX() + e.left, r.minY() + e.top, std::max(r.width() - e.left - e.right, 0.0),
            std::max(r.height() - e.top - e.bottom, 0.0)};
}

}  // namespace

SpeakerBox::SpeakerBox(std::string text, SpeakerLayer layer, bool isSelected)
    : layerType(layer), label(std::move(text)), selected_(isSelected) {
    wantsLayer = true;
}

void SpeakerBox::setLevel(double level) {
    WidgetLook::assignRedrawing(*this, level_, std::isfinite(level) ? level : 0.0);
}

void SpeakerBox::setCalibrationActive(bool active) { WidgetLook::assignRedrawing(*this, calibrationActive_, active); }

void SpeakerBox::setSpeakerCheckActive(bool active) { WidgetLook::assignRedrawing(*this, speakerCheckActive_, active); }

void SpeakerBox::setMuteMode(bool mute) { WidgetLook::assignRedrawing(*this, muteMode_, mute); }

void SpeakerBox::setSelected(bool selected) { WidgetLook::assignRedrawing(*this, selected_, selected); }

SpeakerBox::Colors SpeakerBox::colors() const { return colors(Theme::current()); }

// Checked in priority order: the speaker check beats selection, mute mode matters only while
// selected, and group matters only when neither applies.
SpeakerBox::Colors SpeakerBox::colors(const ThemePalette& p) const {
    if (speakerCheckActive_) return {p.coral, p.coralInk, p.coral};
    if (selected_ && muteMode_) return {p.spkMuteBg, p.spkMuteText, p.spkMuteGlow};
    if (selected_) return {p.spkSoloBg, p.spkSoloText, p.spkSoloGlow};
    const Colors front{p.spkFrontBg, p.spkFrontText, p.spkFrontGlow};
    const Colors top{p.spkTopBg, p.spkTopText, p.spkTopGlow};
    const Colors lfe{p.spkLfeBg, p.spkLfeText, p.spkLfeGlow};
    if (group) {
        switch (*group) {
            case SpeakerGroup::front: return front;
            case SpeakerGroup::side: return {p.spkSideBg, p.spkSideText, p.spkSideGlow};
            case SpeakerGroup::rear: return {p.spkRearBg, p.spkRearText, p.spkRearGlow};
            case SpeakerGroup::top: return top;
            case SpeakerGroup::lfe: return lfe;
        }
    }
    // Without a group the layer decides, and bed uses the front colours.
    switch (layerType) {
        case SpeakerLayer::top: return top;
        case SpeakerLayer::lfe: return lfe;
        case SpeakerLayer::bed: break;
    }
    return front;
}

Rect SpeakerBox::body() const { return inset(bounds(), bodyInsets); }

// Unlike body, which is in the view's own coordinates, this is in the superview's coordinates
// through frame, unless pinnedBody overrides it.
Rect SpeakerBox::bodyFrame() const { return pinnedBody ? *pinnedBody : inset(frame(), bodyInsets); }

std::vector<Rect> SpeakerBox::clickableRects() const { return {body()}; }

std::vector<SpeakerBox::GlowLayer> SpeakerBox::glowLayers(double level) {
    // The negated comparison also rejects NaN, and levels above 1 glow as 1. At level 0.5 the
    // layers are grow 6, 4, 2.25, radius increase 5, 3, 1.25 and alpha 0.05, 0.11, 0.225.
    if (!(level > 0.03)) return {};
    const double g = std::min(level, 1.0);
    return {{1 + 10 * g, 10 * g, 0.10 * g}, {1 + 6 * g, 6 * g, 0.22 * g}, {1 + 2.5 * g, 2.5 * g, 0.45 * g}};
}

// A 20-point body gets radius 6; from 40 points up the radius is capped at 12.
double SpeakerBox::cornerRadius(double bodyHeight) { return std::min(bodyHeight * 0.3, 12.0); }

platform::ui::View* SpeakerBox::hitTest(platform::ui::Point pointInSuperview) {
    if (isHidden()) return nullptr;
    const auto point = convertFrom(pointInSuperview, superview());
    // Points in the glow margin miss, so this view does not take clicks there.
    for (const Rect& r : clickableRects())
        if (mouse(point, r)) return this;
    return nullptr;
}

void SpeakerBox::mouseDown(const platform::ui::Event&) {
    // The selection flips before onClick runs, so the owner reads the new state.
    setSelected(!selected_);
    if (auto click = onClick) click();
    setNeedsDisplay(true);
}

void SpeakerBox::draw(const Rect&) {
    const ThemePalette palette = Theme::current();
    const Colors c = colors(palette);
    const Rect b = body();
    const double r = cornerRadius(b.height());
    // Glow layers are filled outermost first, beneath the body.
    for (const GlowLayer& layer : glowLayers(level_)) {
        const double radius = r + layer.radiusIncrease;
        WidgetLook::fill(BezierPath::roundedRect(b.insetBy(-layer.grow, -layer.grow), radius, radius),
                         c.glow.withAlpha(layer.alpha));
    }
    const BezierPath bodyPath = BezierPath::roundedRect(b, r, r);
    if (palette.material == ThemeMaterial::machined) {
        MetalStyle::drawFace(bodyPath, 1.18);
        // In the machined look the state colour is laid at 34 % alpha over the metal face.
        WidgetLook::fill(bodyPath, c.body.withAlpha(0.34));
        MetalStyle::drawBevel(bodyPath, 0.85);
    } else {
        WidgetLook::fill(bodyPath, c.body);
        WidgetLook::stroke(bodyPath, Color::white().withAlpha(0.35));
    }
    if (calibrationActive_)
        WidgetLook::stroke(BezierPath::roundedRect(b.insetBy(-1, -1), r + 1, r + 1), palette.muted);
    // Bed labels are 12 point; top and LFE labels are 11.
    const double size = layerType == SpeakerLayer::bed ? 12 : 11;
    platform::ui::TextAttributes attributes =
        WidgetLook::centredAttributes(InterfaceFont::systemFont(size, platform::ui::FontWeight::bold), c.text);
    attributes.paragraph.lineBreak = platform::ui::ParagraphStyle::Break::clip;
    const platform::ui::AttributedString text(label, attributes);
    const auto natural = text.size();
    // The label is drawn at its natural size centred on the body, so a label wider than the body
    // spills past its sides.
    text.draw(Rect(b.midX() - natural.width / 2, b.midY() - natural.height / 2, natural.width, natural.height));
}

}  // namespace zevro
