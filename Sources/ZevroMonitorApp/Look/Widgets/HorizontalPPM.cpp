/*
 * Draws a per-channel level meter from the fractions in levels_ and holds_, with labels_ setting
 * the channel count and holdsDB_ adding a column of numeric readouts. Setters redraw only when a
 * list actually changes, and those that alter the static layout also drop the cached image. Each
 * normal draw builds a key from size, palette, labels, readout presence, scale labels and the
 * baked flag. When the key differs, the image is rebuilt by a closure that re-enters draw with
 * renderingStatic_ set, painting only the screen and the one-column scale row. The normal pass
 * then draws that image and puts the moving bars, hold markers, readouts and lamps on top.
 */
#include "ZevroMonitorApp/Look/Widgets/HorizontalPPM.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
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
using platform::ui::Color;
using platform::ui::Font;
using platform::ui::FontWeight;
using platform::ui::GraphicsContext;
using platform::ui::Rect;
using platform::ui::Size;

namespace {

// Height kept above the first row for the scale labels; every row's y starts below it.
constexpr double kScaleBand = 14;
// Width of the right-aligned channel name box at the left edge of each row.
constexpr double kLabelColumn = 34;
constexpr double kBarX = 40;  // label column and a 6-point gap

// Entry `i` as a bar fraction; missing, not-a-number and infinite entries are silence.
double unitAt(const std::vector<double>& list, std::size_t i) {
    // For example, asking for index 3 of a one-entry list gives 0, and so does a NaN entry; 1.3
    // clamps to 1 and -0.2 to 0.
    if (i >= list.size() || !std::isfinite(list[i])) return 0;
    return std::clamp(list[i], 0.0, 1.0);
}

// NaN never equals itself, so without the isnan test a list holding NaN would count as changed on
// every update and force a redraw each time.
bool sameList(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i])))) return false;
    return true;
}

struct Colors {
    Color scale, ink, glass;
};

Colors colorsOf(const ThemePalette& p) {
    // Scale and ink colours come from the screen palette only in the machined look, but glass
    // comes from it whenever one exists and otherwise falls back to the background.
    const bool screen = p.material == ThemeMaterial::machined && p.screen;
    return {screen ? p.screen->muted : p.muted, screen ? p.screen->ink : p.ink, p.screen ? p.screen->glass : p.bg};
}

// The separator goes only between entries, so {"a","b"} with "|" gives "a|b", and an empty list
// gives an empty string.
std::string joined(const std::vector<std::string>& parts, const char* separator) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) text += (i ? separator : "") + parts[i];
    return text;
}

platform::ui::TextAttributes rightAligned(const Font& font, const Color& color) {
    platform::ui::TextAttributes attributes;
    attributes.font = font;
    attributes.color = color;
    attributes.paragraph.align = platform::ui::ParagraphStyle::Align::right;
    return attributes;
}

}  // namespace

std::optional<double> HorizontalPPM::peakThresholdOverride;

double HorizontalPPM::peakThreshold() { return peakThresholdOverride.value_or(59.0 / 60.0); }

double HorizontalPPM::fraction(double dB) { return PpmThresholds::fraction(dB); }

const std::vector<HorizontalPPM::ScaleMark>& HorizontalPPM::defaultScale() {
    // Built once on first use and shared; each meter copies it into scaleValues. scaleLabelFrames
    // places the infinite first mark at fraction 0.
    static const std::vector<ScaleMark> scale{
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {-54, "-54"},
        {-45, "-45"},
        {-36, "-36"},
        {-27, "-27"},
        {-24, "-24"},
        {-18, "-18"},
        {-9, "-9"},
        {-6, "-6"},
        {-1, "-1"},
    };
    return scale;
}

HorizontalPPM::HorizontalPPM(std::vector<double> levels, std::vector<std::string> labels)
    : levels_(std::move(levels)), labels_(std::move(labels)) {}

void HorizontalPPM::setLevels(std::vector<double> levels) {
    // Equal lists, with NaN matching NaN, return early, so repeated identical meter updates cause
    // no redraw.
    if (sameList(levels, levels_)) return;
    levels_ = std::move(levels);
    setNeedsDisplay(true);
}

void HorizontalPPM::setHolds(std::vector<double> holds) {
    if (sameList(holds, holds_)) return;
    holds_ = std::move(holds);
    setNeedsDisplay(true);
}

void HorizontalPPM::setLabels(std::vector<std::string> labels) {
    // Labels feed both the cache key and the row layout, so a change drops the cached image as
    // well as redrawing.
    if (labels == labels_) return;
    labels_ = std::move(labels);
    dropStaticCache();
    setNeedsDisplay(true);
}

void HorizontalPPM::setHoldsDB(std::vector<double> holdsDB) {
    // The readout column changes the bar width, which the cached scale row depends on.
    if (holdsDB.empty() != holdsDB_.empty()) dropStaticCache();
    if (sameList(holdsDB, holdsDB_)) return;
    holdsDB_ = std::move(holdsDB);
    setNeedsDisplay(true);
}

// The key is cleared along with the image, so staticCacheKey() stays empty until the next draw
// rebuilds it.
void HorizontalPPM::dropStaticCache() {
    staticCache_.reset();
    staticCacheKey_.clear();
}

void HorizontalPPM::setFrame(const Rect& frame) {
    // Only the size affects the cached image, so moving the view keeps the image.
    if (frame.size != this->frame().size) dropStaticCache();
    CPULayerView::setFrame(frame);
}

void HorizontalPPM::setBounds(const Rect& newBounds) {
    if (newBounds.size != bounds().size) dropStaticCache();
    CPULayerView::setBounds(newBounds);
}

double HorizontalPPM::currentRowH() const {
    if (labels_.empty()) return 0;
    // With a 54-point height and 4 labels, 40 / 4 = 10 gives one column of 10-point rows. At 44
    // points, 30 / 4 = 7.5 is too low, so the labels share ceil(4 / 2) = 2 rows of 15.
    const double available = std::max(bounds().height() - kScaleBand, 0.0);
    const double n = static_cast<double>(labels_.size());
    return available / n >= 10 ? available / n : available / std::ceil(n / 2);
}

std::vector<std::pair<std::string, Rect>> HorizontalPPM::scaleLabelFrames(double barX, double barW,
                                                                          const Font& font) const {
    // A bar with no width gets no labels.
    if (barW <= 0) return {};
    std::vector<std::pair<std::string, Rect>> candidates;
    for (const auto& mark : scaleValues) {
        const auto size = platform::ui::measure(mark.label, font);
        // A label wider than the whole bar is dropped outright rather than thinned.
        if (size.width > barW) continue;
        // Same mapping as fraction(): infinity goes to 0, and -6 dB gives (−6 + 60) / 60 = 0.9.
        const double f = std::isinf(mark.db) ? 0 : std::clamp((mark.db + 60) / 60, 0.0, 1.0);
        // Centres the label on its mark and then keeps it inside the bar. With barX 40, barW 200
        // and a 12-point label, -6 dB gives 40 + 180 − 6 = 214, which fits. The infinite mark
        // gives 34, which is pulled up to 40.
        double x = barX + barW * f - size.width / 2;
        x = std::max(std::min(x, barX + barW - size.width), barX);
        candidates.push_back({mark.label, Rect(x, 0, size.width, size.height)});
    }
    // Clamping can reorder labels, so they are sorted left to right; stable_sort keeps scale order
    // among labels with equal x.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.second.minX() < b.second.minX(); });
    std::vector<Rect> frames;
    for (const auto& c : candidates) frames.push_back(c.second);
    std::vector<std::pair<std::string, Rect>> kept;
    // thinScaleLabels returns indices into frames, which match the sorted candidates, so each
    // index picks its text back out.
    for (std::size_t i : thinScaleLabels(frames, 5)) kept.push_back(candidates[i]);
    return kept;
}

void HorizontalPPM::drawScaleRow(double barX, double barW, const Font& font) {
    // Only the drawing is skipped; the rows below still start after the 14-point band.
    if (hidesScaleRow) return;
    const Color scale = colorsOf(Theme::current()).scale;
    for (const auto& [text, frame] : scaleLabelFrames(barX, barW, font))
        AttributedString(text, rightAligned(font, scale)).draw(frame);
}

void HorizontalPPM::draw(const Rect&) {
    const ThemePalette palette = Theme::current();
    const bool machined = palette.material == ThemeMaterial::machined;
    const Rect b = bounds();
    const double W = b.width(), H = b.height();
    const double pad = machined ? MetalStyle::screenBezelInset(b) + 6 : 0;
    const double L = W - 2 * pad;
    const std::size_t n = labels_.size();
    // Nothing is drawn, not even the cached image, when the bezel inset leaves no room or there
    // are no channels.
    if (L <= 0 || H - 2 * pad <= 0 || n == 0) return;
    // The 38-point readout column and its 6-point gap are reserved only when there are hold
    // readouts.
    const double holdW = holdsDB_.empty() ? 0 : 38, gap = holdsDB_.empty() ? 0 : 6;
    const Font font = InterfaceFont::monospacedSystemFont(9, FontWeight::regular);
    const bool baked = WidgetLook::bakedCheck("screen", *this, b);

    // Normal pass only. The nested static pass skips this block, so rebuilding the image cannot
    // recurse into itself.
    if (!renderingStatic_) {
        std::vector<std::string> scaleLabels;
        for (const auto& mark : scaleValues) scaleLabels.push_back(mark.label);
        char size[64];
        std::snprintf(size, sizeof size, "%gx%g", W, H);
        // The key joins every input the static image depends on with "|", e.g.
        // "300x60|<id>|L,R|false|-inf,-54,…|baked=true"; the fourth field is false when readouts
        // are shown.
        const std::string key = joined({size, palette.id, joined(labels_, ","), holdsDB_.empty() ? "true" : "false",
                                        joined(scaleLabels, ","), std::string("baked=") + (baked ? "true" : "false")},
                                       "|");
        if (machined) LayoutRecorder::record("screen", "", b, 4);
        if (!staticCache_ || staticCacheKey_ != key) {
            staticCacheKey_ = key;
            // The closure holds only a weak reference, so the image can outlive the view; once the
            // view is gone the closure returns false and draws nothing.
            auto self = weakRef<HorizontalPPM>();
            const Size drawnSize = b.size;
            staticCache_ = platform::ui::Image::drawn(drawnSize, true, [self, drawnSize](const Rect&) {
                HorizontalPPM* view = self.get();
                if (!view) return false;
                // The flag makes the re-entered draw paint only the static layer. It is cleared
                // straight afterwards so the following normal work draws the live parts.
                view->renderingStatic_ = true;
                view->draw(Rect(0, 0, drawnSize.width, drawnSize.height));
                view->renderingStatic_ = false;
                return true;
            });
        }
        staticCache_->draw(b, 1, true);
    }

    auto* gc = GraphicsContext::current();
    if (!gc) return;
    // In the machined static pass the screen is painted here unless bakedCheck reported that it is
    // already provided.
    if (machined && renderingStatic_ && !baked) MetalStyle::drawScreen(b, 4);
    gc->saveState();
    // Row geometry below is relative to the inner area, so shifting by pad keeps it inside the
    // bezel.
    if (pad > 0) gc->translate(pad, pad);
    const double available = H - 2 * pad - kScaleBand;
    // Rows never drop below 9 points, even if they then overflow. With 30 points for 4 channels,
    // max(30, 36) / 4 = 9, which is under 10 and switches to two columns. Two channels in 40
    // points get 20-point rows in one column.
    const double rowH = std::max(available, 9.0 * n) / n;
    if (rowH >= 10) {
        // The bar gets what is left after the 40-point label area, the 6-point gap and 10-point
        // lamp, the readout gap and column, and a 2-point margin, with a floor of 10. For example,
        // width 300 with readouts gives 300 − 40 − 6 − 10 − 6 − 38 − 2 = 198.
        const double barW = std::max(L - kBarX - 6 - 10 - gap - holdW - 2, 10.0);
        // In one column the scale row is static and lives in the cached image, while the channels
        // are redrawn in every normal pass.
        if (renderingStatic_) {
            drawScaleRow(kBarX, barW, font);
        } else {
            for (std::size_t i = 0; i < n; ++i) drawChannel(i, {0, kScaleBand + rowH * i, rowH, barW, true}, L, font);
        }
    } else if (!renderingStatic_) {
        // The first half, rounded up, goes in the left column. Five channels give 3 rows: channels
        // 0–2 on the left, and 3–4 in rows 0–1 on the right.
        const std::size_t rows = (n + 1) / 2;
        const double colW = std::max((L - 8) / 2, 10.0), stride = colW + 8;
        const double R = std::max(available, 9.0 * rows) / rows;
        // Each column loses the 40-point label area, the 6-point gap, the 10-point lamp and 2
        // points of margin. The 8-point gutter separates the columns, and no readout column is
        // reserved.
        const double barW = std::max(colW - 58, 10.0);
        if (!hidesScaleRow) {
            const Color scale = colorsOf(palette).scale;
            for (int c = 0; c < 2; ++c)
                for (const auto& [text, frame] : scaleLabelFrames(stride * c + kBarX, barW, font))
                    AttributedString(text, rightAligned(font, scale)).draw(frame);
        }
        for (std::size_t i = 0; i < n; ++i) {
            const bool second = i >= rows;
            const double index = static_cast<double>(second ? i - rows : i);
            // readout is false here, so hold readouts appear only in the one-column layout.
            drawChannel(i, {second ? stride : 0, kScaleBand + R * index, R, barW, false}, L, font);
        }
    }
    gc->restoreState();
}

void HorizontalPPM::drawChannel(std::size_t i, const Row& row, double innerWidth, const Font& font) {
    const ThemePalette palette = Theme::current();
    const bool machined = palette.material == ThemeMaterial::machined;
    const Colors colors = colorsOf(palette);
    // Bar thickness is 35% of the row, held between 3 and 6 points, so a 12-point row gives a
    // 4.2-point bar.
    const double R = row.height, barH = std::clamp(0.35 * R, 3.0, 6.0), bx = row.x0 + kBarX;

    const AttributedString name(labels_[i], rightAligned(font, colors.scale));
    const double th = name.size().height;
    // The name is centred vertically in the 34-point column at the row's left edge.
    name.draw(Rect(row.x0, row.y + (R - th) / 2, kLabelColumn, th));

    if (row.readout && i < holdsDB_.size()) {
        const double v = holdsDB_[i];
        char text[32];
        // Finite readings above -60 show one decimal; everything else, NaN included, shows the
        // fixed text below.
        if (std::isfinite(v) && v > -60)
            std::snprintf(text, sizeof text, "%.1f", v);
        else
            std::snprintf(text, sizeof text, "\xE2\x88\x92\xE2\x88\x9E");
        const Font digits = InterfaceFont::monospacedDigitSystemFont(9, FontWeight::medium);
        // Readings above -1 turn red; NaN compares false and keeps the ink colour.
        const AttributedString readout(text, rightAligned(digits, v > -1 ? WidgetLook::warningRed() : colors.ink));
        const double rh = readout.size().height;
        // The right edge leaves the same 2-point margin and 38-point column that draw subtracted
        // from the bar width.
        readout.draw(Rect(innerWidth - 2 - 38, row.y + (R - rh) / 2, 38, rh));
    }

    const Rect barRect(bx, row.y + (R - barH) / 2, row.barW, barH);
    const BezierPath bar = BezierPath::roundedRect(barRect, barH / 2, barH / 2);
    const double level = unitAt(levels_, i);
    auto* gc = GraphicsContext::current();
    if (!machined) {
        WidgetLook::fill(bar, palette.meterTrack);
        if (row.barW * level > 0) {
            gc->saveState();
            bar.addClip();
            // The clip covers both the rounded bar and the lit width, while the gradient spans the
            // whole bar. This keeps each colour at a fixed bar position, so the bar turns yellow
            // only past 70% of its length whatever the level.
            gc->clipToRect(Rect(bx, barRect.minY(), row.barW * level, barH));
            platform::ui::Gradient({{PpmThresholds::greenColor(), 0.0},
                                    {PpmThresholds::yellowColor(), 0.7},
                                    {PpmThresholds::redColor(), 1.0}})
                .draw(barRect, 0);
            gc->restoreState();
        }
    } else if (row.barW >= 3.5) {
        const double BW = row.barW, filled = level >= 1 ? BW : level * BW;
        const Color unlit = MetalStyle::shadeExposed(colors.glass, 1.55);
        for (double x = 0; x + 3.5 <= BW; x += 5) {
            Color color = unlit;
            // A segment lights only when it lies wholly inside the filled width. With BW 100 and
            // level 0.5 the fill is 50, so the segment at 45 (ending at 48.5) lights and the one
            // at 50 does not. Its colour zone comes from the segment's centre.
            if (x + 3.5 <= filled) {
                switch (PpmThresholds::zone((x + 1.75) / std::max(BW, 1.0), PpmThresholds::yellowFraction,
                                            PpmThresholds::redFraction)) {
                    case PpmThresholds::ColorZone::red: color = PpmThresholds::redColor(); break;
                    case PpmThresholds::ColorZone::yellow: color = PpmThresholds::yellowColor(); break;
                    case PpmThresholds::ColorZone::green: color = PpmThresholds::greenColor(); break;
                }
            }
            WidgetLook::fill(BezierPath::roundedRect(Rect(bx + x, barRect.minY(), 3.5, barH), 0.75, 0.75), color);
        }
    }

    const double hold = unitAt(holds_, i);
    if (i < holds_.size() && hold > 0) {
        gc->saveState();
        bar.addClip();
        // The 2-point marker is centred on the hold position and kept inside the bar, so hold 1
        // puts it flush with the right end.
        const double x = std::max(std::min(bx + row.barW * hold - 1, bx + row.barW - 2), bx);
        // Red at or above the peak threshold, yellow from yellowFraction, otherwise the ink
        // colour.
        const Color marker = hold >= peakThreshold() ? PpmThresholds::redColor()
                             : hold >= PpmThresholds::yellowFraction ? PpmThresholds::yellowColor()
                                                                      : colors.ink;
        gc->setFill(marker);
        gc->fillRect(Rect(x, barRect.minY(), 2, barH));
        gc->restoreState();
    }

    // The lamp lights when either the live level or the hold reaches the threshold, so it stays
    // lit while a peak is held.
    const bool lit = std::max(hold, level) >= peakThreshold();
    // The 10-point lamp sits 6 points past the bar's end, the space draw reserved in barW.
    const Rect lamp(bx + row.barW + 6, row.y + (R - 10) / 2, 10, 10);
    const BezierPath lampPath = BezierPath::oval(lamp);
    if (!machined) {
        WidgetLook::fill(lampPath, lit ? palette.coral : palette.line);
    } else if (lit) {
        const platform::ui::Point c{lamp.midX(), lamp.midY()};
        // A lit machined lamp gets a wide faint halo of radius 16 and a brighter core of radius 7,
        // then the solid lamp on top.
        platform::ui::Gradient({{palette.coral.withAlpha(0.42), 0.0}, {palette.coral.withAlpha(0.18), 0.45},
                                {palette.coral.withAlpha(0), 1.0}})
            .drawRadial(c, 16, Rect(c.x - 16, c.y - 16, 32, 32));
        platform::ui::Gradient({{palette.coral, 0.0}, {palette.coral.withAlpha(0.85), 0.6}, {palette.coral.withAlpha(0), 1.0}})
            .drawRadial(c, 7, Rect(c.x - 7, c.y - 7, 14, 14));
        WidgetLook::fill(lampPath, palette.coral);
    } else {
        WidgetLook::fill(lampPath, MetalStyle::shadeExposed(colors.glass, 1.9));
        WidgetLook::stroke(lampPath, Color::black().withAlpha(0.55), 1);
    }
}

}  // namespace zevro
