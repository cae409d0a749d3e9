/*
 * Draws the integrated-loudness bar and decides which tick labels fit. xPosition maps LUFS onto
 * the bar piecewise, and the fill, the target marker, the tick marks and the label placement all
 * use it, so they line up. labelFrames measures each label that is not hidden, sorts them by left
 * edge and thins out overlaps. draw paints the track (machined or flat), clips a green-yellow-red
 * gradient to the filled width, then draws the target line and triangle, the ticks and the labels.
 * Any tick within 0.1 of the target is drawn in the warn colour.
 */
#include "ZevroMonitorApp/Look/Widgets/LufsBar.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Platform/UI/AttributedString.h"
#include "Platform/UI/BezierPath.h"
#include "Platform/UI/Gradient.h"
#include "Platform/UI/GraphicsContext.h"
#include "ZevroMonitorApp/Look/InterfaceFont.h"
#include "ZevroMonitorApp/Look/LayoutRecorder.h"
#include "ZevroMonitorApp/Look/MetalStyle.h"
#include "ZevroMonitorApp/Look/PpmThresholds.h"
#include "ZevroMonitorApp/Look/Theme.h"
#include "ZevroMonitorApp/Look/Widgets/ScaleLabels.h"
#include "ZevroMonitorApp/Look/Widgets/WidgetLook.h"

namespace zevro {

using platform::ui::AttributedString;
using platform::ui::BezierPath;
using platform::ui::Font;
using platform::ui::Rect;

namespace {

void verticalLine(double x, double y0, double y1, const platform::ui::Color& color, double width) {
    BezierPath path;
    path.moveTo({x, y0});
    path.lineTo({x, y1});
    WidgetLook::stroke(path, color, width);
}

}  // namespace

LufsBar::LufsBar(double integrated, double target)
    : View(Rect(0, 0, 200, 38)), integrated_(integrated), target_(target) {}

const std::vector<LufsBar::Tick>& LufsBar::ticks() {
    static const std::vector<Tick> table{
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {-54, "-54"},
        {-45, "-45"},
        {-36, "-36"},
        {-27, "-27"},
        {-9, "-9"},
        {-6, "-6"},
        {-3, "-3"},
        {0, "0"},
    };
    return table;
}

void LufsBar::setIntegrated(double lufs) {
    // NaN never equals itself, so the second test keeps a repeated NaN from triggering a redraw
    // each time.
    if (lufs == integrated_ || (std::isnan(lufs) && std::isnan(integrated_))) return;
    integrated_ = lufs;
    setNeedsDisplay(true);
}

void LufsBar::setTarget(double lufs) {
    if (lufs == target_ || (std::isnan(lufs) && std::isnan(target_))) return;
    target_ = lufs;
    setNeedsDisplay(true);
}

void LufsBar::setHiddenTickLabels(std::set<std::string> labels) {
    WidgetLook::assignRedrawing(*this, hiddenTickLabels_, std::move(labels));
}

// Example on a 200-pt bar: −27 gives 200 × (36/36 × 0.6) = 120; −9 gives 200 × (18/27 × 0.4 + 0.6)
// ≈ 173.3; −∞, NaN and anything at or below −63 give 0.
double LufsBar::xPosition(double lufs, double width) {
    if (!std::isfinite(lufs) || lufs <= -63) return 0;
    if (lufs >= 0) return width;
    if (lufs <= -27) return width * ((lufs + 63) / 36 * 0.6);
    return width * ((lufs + 27) / 27 * 0.4 + 0.6);
}

std::vector<LufsBar::LabelFrame> LufsBar::labelFrames(double barW, const Font& font) const {
    if (barW <= 0) return {};
    std::vector<LabelFrame> candidates;
    const auto& table = ticks();
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (hiddenTickLabels_.contains(table[i].label)) continue;
        const auto size = platform::ui::measure(table[i].label, font);
        double x;
        // −∞ is pinned to the left edge and 0 is right-aligned, so neither label hangs off the
        // bar; every other label is centred on its tick.
        if (std::isinf(table[i].db))
            x = 0;
        else if (table[i].db >= 0)
            x = barW - size.width;
        else
            x = xPosition(table[i].db, barW) - size.width / 2;
        candidates.push_back({i, table[i].label, Rect(x, 0, size.width, size.height)});
    }
    // The stable sort keeps table order for equal left edges. thinScaleLabels returns indices into
    // the parallel frames vector, which map straight back to these sorted candidates.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const LabelFrame& a, const LabelFrame& b) { return a.frame.minX() < b.frame.minX(); });
    std::vector<Rect> frames;
    for (const auto& c : candidates) frames.push_back(c.frame);
    std::vector<LabelFrame> kept;
    for (std::size_t i : thinScaleLabels(frames, 4)) kept.push_back(candidates[i]);
    return kept;
}

void LufsBar::draw(const Rect&) {
    const double w = bounds().width(), h = bounds().height();
    if (w <= 0 || h <= 0) return;
    const ThemePalette palette = Theme::current();
    const Rect barRect(0, 5, w, 6);
    const BezierPath bar = BezierPath::roundedRect(barRect, 5, 5);
    if (palette.material == ThemeMaterial::machined) {
        const bool baked = WidgetLook::bakedCheck("channel", *this, barRect);
        LayoutRecorder::record("channel", baked ? "LoudnessCard" : "", barRect, 5);
        if (!baked) MetalStyle::drawChannel(bar);
    } else {
        WidgetLook::fill(bar, palette.meterTrack);
    }

    auto* gc = platform::ui::GraphicsContext::current();
    const double ix = xPosition(integrated_, w);
    // The fill is clipped first to the rounded bar and then to the filled width. The gradient is
    // drawn across the whole bar, so it keeps the rounded ends and its colours stay fixed rather
    // than stretching with the fill. Nothing is filled at −63 or below.
    if (ix > 0 && gc) {
        gc->saveState();
        bar.addClip();
        gc->clipToRect(Rect(0, 5, ix, 6));
        platform::ui::Gradient({{PpmThresholds::greenColor(), 0.0},
                                {PpmThresholds::yellowColor(), 0.6},
                                {PpmThresholds::redColor(), 1.0}})
            .draw(barRect, 0);
        gc->restoreState();
    }

    const double tx = xPosition(target_, w);
    // The line's x is rounded to a whole point for a crisp stroke; the triangle above it uses the
    // unrounded x.
    verticalLine(std::round(tx), 5, 11, palette.warn, 2);
    BezierPath marker;
    marker.moveTo({tx - 3.5, 1});
    marker.lineTo({tx + 3.5, 1});
    marker.lineTo({tx, 5});
    marker.close();
    WidgetLook::fill(marker, palette.warn);

    const Font font = InterfaceFont::monospacedSystemFont(9, platform::ui::FontWeight::regular);
    // A tick counts as on target within 0.1 LU; both its mark and its label then take the warn
    // colour.
    const auto onTarget = [&](std::size_t index) { return std::abs(ticks()[index].db - target_) < 0.1; };
    for (std::size_t i = 0; i < ticks().size(); ++i)
        verticalLine(std::round(xPosition(ticks()[i].db, w)), 13, 16, onTarget(i) ? palette.warn : palette.line, 1);
    for (const auto& label : labelFrames(w, font)) {
        platform::ui::TextAttributes attributes = WidgetLook::centredAttributes(font, onTarget(label.index) ? palette.warn : palette.muted);
        attributes.paragraph.lineBreak = platform::ui::ParagraphStyle::Break::clip;
        AttributedString(label.text, attributes).draw(Rect(label.frame.minX(), 18, label.frame.width(), label.frame.height()));
    }
}

}  // namespace zevro
