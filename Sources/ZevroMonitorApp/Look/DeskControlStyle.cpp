/*
 * Derives the desk look for controls outside the desk face from the current theme's desk kit, and
 * draws key caps and glass wells to match. currentKit resolves the theme's desk and accent to a
 * kit. sampled then cuts small squares from that kit's idle and lit cap pictures under keys of the
 * desk layout, averages them with averageColor and adds the kit's named colours. swatch caches the
 * result per kit cacheKey in a process-wide map. The colour helpers prefer the swatch and fall
 * back to the theme palette when no kit is in force. drawCap and drawGlass paint into the current
 * graphics context and read its flip state to orient gradients and highlights.
 */
#include "ZevroMonitorApp/Look/DeskControlStyle.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <string>

#include "Platform/UI/AttributedString.h"
#include "Platform/UI/Gradient.h"
#include "Platform/UI/GraphicsContext.h"
#include "Platform/UI/Image.h"
#include "Platform/UI/Window.h"
#include "ZevroMonitorApp/Look/DeskKit.h"
#include "ZevroMonitorApp/Look/DeskLayout.h"
#include "ZevroMonitorApp/Look/DeskPrint.h"
#include "ZevroMonitorApp/Look/MetalStyle.h"
#include "ZevroMonitorApp/Look/Theme.h"

namespace zevro {

using platform::ui::BezierPath;
using platform::ui::Color;
using platform::ui::GraphicsContext;
using platform::ui::Rect;

namespace DeskControlStyle {

namespace {

// Keyed by DeskKit::cacheKey (id|accent), so each kit and accent is sampled once. Nothing in this
// file removes entries.
std::map<std::string, Swatch>& swatchCache() {
    static std::map<std::string, Swatch> cache;
    return cache;
}

// Gives none when the theme names no desk or an empty one. DeskKit::named may itself give none, or
// fall back to the default accent's kit.
std::shared_ptr<DeskKit> currentKit() {
    const auto desk = Theme::current().desk;
    if (!desk || desk->empty()) return nullptr;
    return DeskKit::named(*desk, Theme::accent());
}

Color blendedOrSelf(const Color& color, double fraction, const Color& toward) {
    return color.blended(fraction, toward).value_or(color);
}

// The kit's picture of a state under the 6 × 6 pt square centred on a key.
std::optional<Color> sample(DeskKit& kit, CapState state, const DeskElement& key) {
    // The square is in desk points and cap() scales it by pxPerPt. With pxPerPt 2, a key centred
    // at (100, 40) cuts pixels 194…206 across and 74…86 down.
    const Rect square(key.rect.midX() - 3, key.rect.midY() - 3, 6, 6);
    const auto cut = kit.cap(state, square);
    return averageColor(cut.get());
}

Swatch sampled(DeskKit& kit) {
    const ThemePalette palette = Theme::current();
    // Only layout elements of kind "key" are sampled. Without a layout the list stays empty and
    // every colour below keeps its palette fallback.
    std::vector<DeskElement> keys;
    if (const auto layout = DeskLayout::load())
        for (const auto& e : layout->elements)
            if (e.kind == "key") keys.push_back(e);
    Swatch s;
    s.cap = palette.surface;
    if (!keys.empty()) {
        // The cap colour is read from the idle picture of the first key that has a lamp, else of
        // the first key.
        const auto lit = std::find_if(keys.begin(), keys.end(), [](const DeskElement& e) { return !e.lit.empty(); });
        if (auto average = sample(kit, CapState::idle, lit != keys.end() ? *lit : keys.front())) s.cap = *average;
    }
    // Each lamp colour comes from the lit picture of the first key whose lit name equals the
    // lamp's table name, such as "amber". Lamps without such a key stay out of the map, so lamp()
    // falls back to the palette. Warm is not sampled; only the kit's "accent" colour sets it.
    for (const Lamp lamp : {Lamp::cyan, Lamp::amber, Lamp::red}) {
        const auto key = std::find_if(keys.begin(), keys.end(),
                                      [&](const DeskElement& e) { return e.lit == platform::toString(lamp); });
        if (key != keys.end())
            if (auto average = sample(kit, CapState::lit, *key)) s.lamps[lamp] = *average;
    }
    if (auto accent = kit.color("accent")) s.lamps[Lamp::warm] = *accent;
    // Kit colours win. Without a screen palette, glass falls back to the theme's bg and display
    // ink to its ink.
    s.glass = kit.color("glass").value_or(palette.screen ? palette.screen->glass : palette.bg);
    s.displayInk = kit.color("oled").value_or(palette.screen ? palette.screen->ink : palette.ink);
    s.dim = kit.color("dim").value_or(palette.muted);
    return s;
}

}  // namespace

std::optional<Color> averageColor(const platform::ui::Image* image) {
    if (!image) return std::nullopt;
    const auto [w, h] = image->pixelSize();
    if (w <= 0 || h <= 0) return std::nullopt;
    double r = 0, g = 0, b = 0, a = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto p = image->pixel(x, y);
            if (!p) continue;
            // Premultiplied 8-bit sums, as a bitmap of the image holds them.
            const double alpha = std::round(p->alpha() * 255);
            r += std::round(p->red() * alpha);
            g += std::round(p->green() * alpha);
            b += std::round(p->blue() * alpha);
            a += alpha;
        }
    // No covered pixel (all transparent or unreadable) gives none. Dividing the premultiplied sums
    // by the alpha sum undoes the premultiplication: one pixel of red 1 at alpha 0.5 adds 128 to
    // both r and a, giving red 1. The result is always opaque.
    if (a <= 0) return std::nullopt;
    return Color::srgb(r / a, g / a, b / a, 1);
}

bool isActive() { return currentKit() != nullptr; }

// A hit returns the first sample for this id and accent, palette fallbacks included, even after
// the theme palette changes. A miss samples once and stores the result.
Swatch swatch(const DeskKit& kit) {
    auto& cache = swatchCache();
    const std::string key = kit.cacheKey();
    if (const auto found = cache.find(key); found != cache.end()) return found->second;
    // Cutting caps fills the kit's own cut cache, which does not change what it shows.
    Swatch s = sampled(const_cast<DeskKit&>(kit));
    cache.emplace(key, s);
    return s;
}

std::optional<Swatch> realSwatch() {
    const auto kit = currentKit();
    if (!kit) return std::nullopt;
    return swatch(*kit);
}

std::optional<Swatch> swatch() { return realSwatch(); }

Color labelColor(const Color& background) {
    const Color paint = DeskPrint::paint();
    if (MetalStyle::contrastRatio(paint, background) >= 3) return paint;
    if (const auto s = swatch()) return s->dim;
    return Theme::current().muted;
}

// A red lamp uses the on-red legend colour when DeskPrint has one, else the plain legend. Any
// other lamp uses the lit legend.
Color legend(std::optional<Lamp> lit) {
    if (!lit) return DeskPrint::legend();
    if (*lit == Lamp::red) return DeskPrint::legendOnRed().value_or(DeskPrint::legend());
    return DeskPrint::legendLit();
}

// The swatch lamp comes first. Without a kit, or without that lamp in it, the palette is used:
// warm is coral, cyan is cyan and amber is warn. Red has no palette entry and gets the fixed sRGB
// value below.
Color lamp(Lamp which) {
    if (const auto s = swatch())
        if (const auto found = s->lamps.find(which); found != s->lamps.end()) return found->second;
    const ThemePalette palette = Theme::current();
    switch (which) {
        case Lamp::warm: return palette.coral;
        case Lamp::cyan: return palette.cyan;
        case Lamp::amber: return palette.warn;
        case Lamp::red: break;
    }
    return Color::srgb(1, 69.0 / 255, 58.0 / 255, 1);
}

// Starting from pure red at fraction 0, each step moves 0.1 further toward the legend colour. The
// first candidate reaching contrast 3 on the cap wins, and the loop returns the current candidate
// once fraction reaches 1 whatever its contrast.
Color redPrint() {
    const Color red = lamp(Lamp::red);
    const auto s = swatch();
    const Color cap = s ? s->cap : Theme::current().surface;
    const Color toward = DeskPrint::legend();
    Color candidate = red;
    double fraction = 0;
    while (true) {
        if (MetalStyle::contrastRatio(candidate, cap) >= 3 || fraction >= 1) return candidate;
        fraction += 0.1;
        candidate = red.blended(fraction, toward).value_or(red);
    }
}

// When the legend face cannot be loaded, the bold system font at the same size measures the text.
double legendWidth(std::string_view text, double size) {
    std::string upper(text);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    platform::ui::TextAttributes attributes;
    attributes.font = platform::ui::Font::named(DeskPrint::legendFaceName, size).value_or(platform::ui::Font::boldSystem(size));
    attributes.kern = size * 0.06;
    return platform::ui::AttributedString(upper, attributes).size().width;
}

BezierPath drawCap(const Rect& rect, const Color& face, bool lit, bool pressed, double radius) {
    GraphicsContext* gc = GraphicsContext::current();
    // A missing context, or a non-positive y scale, counts as flipped, so the gradient's light end
    // and the highlight line land on the visual top edge either way.
    const bool flipped = !gc || gc->isFlipped() || gc->ctm().d <= 0;
    // The rim is inset half a point so its 1 pt stroke stays inside rect. The face sits a full
    // point in, with its radius reduced by 1 but kept at least 1.
    BezierPath rim = BezierPath::roundedRect(rect.insetBy(0.5, 0.5), radius, radius);
    rim.setLineWidth(1);
    const Rect faceRect = rect.insetBy(1, 1);
    const double faceRadius = std::max(radius - 1, 1.0);
    const BezierPath facePath = BezierPath::roundedRect(faceRect, faceRadius, faceRadius);
    // Without a context nothing is drawn, yet the caller still gets the face path.
    if (!gc) return facePath;
    gc->setStroke(Color::black().withAlpha(0.55));
    rim.stroke();
    // A pressed cap is darkened 18 % toward black and gets no highlight line. The gradient runs
    // from 10 % lighter to 14 % darker than the base.
    const Color base = pressed ? blendedOrSelf(face, 0.18, Color::black()) : face;
    platform::ui::Gradient(blendedOrSelf(base, 0.10, Color::white()), blendedOrSelf(base, 0.14, Color::black()))
        .draw(facePath, flipped ? 90 : -90);
    if (!pressed) {
        // The highlight runs half a point inside the top face edge and stops radius short of each
        // side. It is brighter on lit caps (alpha 0.35 against 0.16).
        const double y = flipped ? faceRect.minY() + 0.5 : faceRect.maxY() - 0.5;
        BezierPath highlight;
        highlight.moveTo({faceRect.minX() + radius, y});
        highlight.lineTo({faceRect.maxX() - radius, y});
        highlight.setLineWidth(1);
        gc->setStroke(Color::white().withAlpha(lit ? 0.35 : 0.16));
        highlight.stroke();
    }
    return facePath;
}

void drawGlass(const Rect& rect, double radius) {
    GraphicsContext* gc = GraphicsContext::current();
    if (!gc) return;
    const ThemePalette palette = Theme::current();
    const auto s = swatch();
    const Color glass = s ? s->glass : (palette.screen ? palette.screen->glass : palette.bg);
    const BezierPath path = BezierPath::roundedRect(rect.insetBy(0.5, 0.5), radius, radius);
    gc->setFill(glass);
    path.fill();
    // Inner shadow: inside the well's clip, an even-odd ring (rect grown by 8 pt, minus the well)
    // is filled black with a shadow offset (0, −1). Only the shadow reaches into the clip.
    // Restoring state drops both the clip and the shadow.
    gc->saveState();
    path.addClip();
    gc->setShadow(platform::ui::Shadow{{0, -1}, 1, Color::black().withAlpha(0.9)});
    BezierPath ring;
    ring.appendRect(rect.insetBy(-8, -8));
    ring.append(path);
    ring.setWindingRule(platform::ui::WindingRule::evenOdd);
    gc->setFill(Color::black());
    ring.fill();
    gc->restoreState();
}

}  // namespace DeskControlStyle

void applyMonitorSettingsAppearance(platform::ui::Window& window) {
    const Color bg = Theme::current().bg;
    // Weighted luma of the background's sRGB components. For example, mid grey 0.5 gives 0.5,
    // which is above 0.45 and so selects the light look.
    const double luma = 0.2126 * bg.red() + 0.7152 * bg.green() + 0.0722 * bg.blue();
    window.appearance = luma > 0.45 ? platform::ui::Window::Appearance::light : platform::ui::Window::Appearance::dark;
}

}  // namespace zevro
