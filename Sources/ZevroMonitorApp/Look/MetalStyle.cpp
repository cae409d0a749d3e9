/*
 * Implements the machined-metal drawing calls. Each public call builds a Pen, which reads the
 * theme palette, the current graphics context, its orientation and any render kit once for that
 * call. Calls whose bitmap kit has the needed part draw that bitmap; the others compose helpers in
 * the same order: a well or socket, a contact shadow, a face or dyed cap, then a bevel. Helpers
 * that clip wrap the clip in a SavedState scope so it ends with the helper. Layout-bearing calls
 * also report their rectangle and radius to LayoutRecorder.
 */
#include "ZevroMonitorApp/Look/MetalStyle.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "Platform/UI/Gradient.h"
#include "Platform/UI/GraphicsContext.h"
#include "Platform/UI/Shadow.h"
#include "Platform/UI/TextAttributes.h"
#include "ZevroMonitorApp/Look/LayoutRecorder.h"
#include "ZevroMonitorApp/Look/RenderKit.h"
#include "ZevroMonitorApp/Look/Theme.h"

namespace zevro::MetalStyle {

using platform::ui::BezierPath;
using platform::ui::Color;
using platform::ui::Gradient;
using platform::ui::GraphicsContext;
using platform::ui::Point;
using platform::ui::Rect;

namespace {

// What one operation reads once: the palette and the orientation of the context.
struct Pen {
    // Both members are read when the Pen is built, so one drawing call sees a single palette and
    // context even if the theme changes later.
    ThemePalette palette = Theme::current();
    GraphicsContext* gc = GraphicsContext::current();
    // A positive vertical scale in the transform means y grows upwards; with no context, up is
    // false and drawing is treated as top-down.
    bool up = gc && gc->ctm().d > 0;
    // The bitmap kit in force: only machined themes draw one.
    std::shared_ptr<const RenderKit> kit =
        palette.material == ThemeMaterial::machined && palette.renderKit && !palette.renderKit->empty()
            ? RenderKit::named(*palette.renderKit)
            : nullptr;

    // Metal tokens in the palette select the metal variants; their absence selects the plain ones.
    bool metal() const { return palette.metal.has_value(); }
    bool dark() const { return palette.isDark; }
    // Towards the centre from the visual top or bottom edge.
    double topInward(const Rect& r, double n) const { return up ? r.maxY() - n : r.minY() + n; }
    double bottomInward(const Rect& r, double n) const { return up ? r.minY() + n : r.maxY() - n; }
    // Angle that puts a gradient's first stop at the visual top.
    double downwards() const { return up ? 270 : 90; }
    // Glass comes from the screen tokens when the palette has them, else the background colour.
    Color glass() const { return palette.screen ? palette.screen->glass : palette.bg; }
};

// Saves the graphics state for a scope (clips, shadows, colours).
class SavedState {
public:
    // With no context there is nothing to save, and the destructor then restores nothing, so the
    // saves and restores always pair up.
    explicit SavedState(GraphicsContext* gc) : gc_(gc) {
        if (gc_) gc_->saveState();
    }
    ~SavedState() {
        if (gc_) gc_->restoreState();
    }
    // Copying is deleted because a copy would restore the same saved state twice.
    SavedState(const SavedState&) = delete;
    SavedState& operator=(const SavedState&) = delete;

private:
    GraphicsContext* gc_;
};

Color opaque(double r, double g, double b) { return Color::srgb(r, g, b, 1); }

// Applies `f` to red, green and blue and returns an opaque colour; alpha is always dropped to 1.
template <class F>
Color perChannel(const Color& c, F f) {
    return opaque(f(c.red()), f(c.green()), f(c.blue()));
}

// Dark palettes scale each channel and add a specular lift, clamped at 1. Example: k 1.06,
// specular 0.055 and channel 0.5 give 0.585. Light palettes shift every channel by one offset: k
// 0.988 gives (−0.012)·0.45 = −0.0054, with the result clamped to 0…1.
Color shade(const Color& c, double k, double specular, bool dark) {
    if (dark) return perChannel(c, [&](double v) { return std::min(specular + k * v, 1.0); });
    // Darkening (k < 1) moves the offset at 0.45 per unit of k and brightening at 0.32, so light
    // faces change only slightly.
    const double offset = 0.6 * specular + (k - 1) * (k < 1 ? 0.45 : 0.32);
    return perChannel(c, [&](double v) { return std::clamp(v + offset, 0.0, 1.0); });
}

// Scales each channel by `k` and adds `a`, capped at 1. Example: k 0.62 and a 0 on a channel of
// 0.8 give 0.496.
Color lift(const Color& c, double k, double a) {
    return perChannel(c, [&](double v) { return std::min(a + k * v, 1.0); });
}

// Strokes a straight segment in `color`; it draws nothing without a context.
void strokeLine(GraphicsContext* gc, Point from, Point to, double width, const Color& color) {
    if (!gc) return;
    BezierPath line;
    line.moveTo(from);
    line.lineTo(to);
    line.setLineWidth(width);
    gc->setStroke(color);
    line.stroke();
}

// Draws a horizontal line across the full width of `r` at `y`; the callers clip it to their shape.
void edgeLine(GraphicsContext* gc, const Rect& r, double y, double width, const Color& color) {
    strokeLine(gc, {r.minX(), y}, {r.maxX(), y}, width, color);
}

// `path` is taken by value so that setting the line width leaves the caller's path unchanged.
void strokePath(GraphicsContext* gc, BezierPath path, double width, const Color& color) {
    if (!gc) return;
    path.setLineWidth(width);
    gc->setStroke(color);
    path.stroke();
}

void fillPath(GraphicsContext* gc, const BezierPath& path, const Color& color) {
    if (!gc) return;
    gc->setFill(color);
    path.fill();
}

void fillRect(GraphicsContext* gc, const Rect& r, const Color& color) {
    if (!gc) return;
    gc->setFill(color);
    // The fill follows whatever compositing mode the context is in, and the callers leave that
    // mode as it is.
    gc->fillRect(r);  // in the context's current compositing operation
}

// Passes pen.downwards() as the angle so the first stop sits at the visual top in either
// orientation.
void verticalGradient(const Pen& pen, std::vector<Gradient::Stop> stops, const Rect& r) {
    Gradient(std::move(stops)).draw(r, pen.downwards());
}

// Hairlines across the face every 3 points, black and white in turn; only
// dark palettes show the grain.
void brushedLines(const Pen& pen, const Rect& r, double alpha) {
    // The grain shows only in dark palettes and needs a context; otherwise the call returns at
    // once.
    if (!pen.dark() || !pen.gc) return;
    // The lines alternate between two paths, so the whole grain costs two strokes whatever the
    // width of `r`.
    BezierPath lines[2];  // black, white
    int which = 0;
    // `which ^= 1` switches colour on each step. The range is widened to whole points so lines
    // reach both edges of a fractional rectangle.
    for (double x = std::floor(r.minX()); x <= std::ceil(r.maxX()); x += 3, which ^= 1) {
        // The half-point offset puts each one-point hairline on a pixel column instead of across
        // two.
        lines[which].moveTo({x + 0.5, r.minY()});
        lines[which].lineTo({x + 0.5, r.maxY()});
    }
    strokePath(pen.gc, lines[0], 1, Color::black().withAlpha(alpha));
    strokePath(pen.gc, lines[1], 1, Color::white().withAlpha(alpha));
}

BezierPath rounded(const Rect& r, double radius) { return BezierPath::roundedRect(r, radius, radius); }

// Reduces the radius by one for a shape nested inside another, with 1 as the minimum. Example: 3
// gives 2, and 1.5 gives 1.
double reduced(double radius) { return std::max(radius - 1, 1.0); }

// A NaN brightness falls to 0.1. Example: 2.5 gives 2 and 0.05 gives 0.1.
double clampedBrightness(double b) {
    if (std::isnan(b)) return 0.1;
    return b > 2 ? 2 : std::max(b, 0.1);
}

// Fills `path` with a four-stop vertical gradient of the base colour, brighter at the top, then
// adds faint grain. The clip stays in force only for this call.
void face(const Pen& pen, const BezierPath& path, double brightness, std::optional<Color> givenBase) {
    SavedState saved(pen.gc);
    path.addClip();
    double b = clampedBrightness(brightness);
    Color base = pen.palette.surface;
    // A given base colour always wins; only without one can a bright metal face switch to the
    // raised metal colour.
    if (givenBase) {
        base = *givenBase;
    } else if (b > 1.01 && pen.metal()) {
        base = pen.palette.metal->raised;
        b = 1;
    }
    const bool dark = pen.dark();
    const Rect bounds = path.bounds();
    // The dark gradient spreads from 1.06 to 0.81 of b for visible relief; the light one stays
    // within 1.018 to 0.978 so pale faces don't look grey.
    if (dark)
        verticalGradient(pen,
                         {{shade(base, b * 1.06, 0.055, dark), 0.0},
                          {shade(base, b, 0, dark), 0.26},
                          {shade(base, b * 0.9, 0, dark), 0.74},
                          {shade(base, b * 0.81, 0, dark), 1.0}},
                         bounds);
    else
        verticalGradient(pen,
                         {{shade(base, b * 1.018, 0.008, dark), 0.0},
                          {shade(base, b * 1.004, 0, dark), 0.38},
                          {shade(base, b * 0.988, 0, dark), 0.8},
                          {shade(base, b * 0.978, 0, dark), 1.0}},
                         bounds);
    brushedLines(pen, bounds, 0.006);
}

void well(const Pen& pen, const BezierPath& path) {
    SavedState saved(pen.gc);
    path.addClip();
    const bool metal = pen.metal();
    // A metal palette uses its recess colour at 0.88 to 1.02; a plain one darkens `surface` to 0.4
    // to 0.66, so the plain well looks much deeper.
    const Color base = metal ? pen.palette.metal->recess : pen.palette.surface;
    const double k[3] = {metal ? 0.88 : 0.4, metal ? 0.96 : 0.54, metal ? 1.02 : 0.66};
    const Rect bounds = path.bounds();
    verticalGradient(pen,
                     {{shade(base, k[0], 0, pen.dark()), 0.0},
                      {shade(base, k[1], 0, pen.dark()), 0.45},
                      {shade(base, k[2], 0, pen.dark()), 1.0}},
                     bounds);
    // A wide dark line along the inner top edge and a faint light line along the bottom make the
    // well read as sunk in.
    edgeLine(pen.gc, bounds, pen.topInward(bounds, 0.75), 1.5, Color::black().withAlpha(0.55));
    edgeLine(pen.gc, bounds, pen.bottomInward(bounds, 0.5), 1, Color::white().withAlpha(0.1));
}

// Lights the top and left edges and darkens the bottom and right, as if the light came from the
// upper left. `strength` scales every alpha, so 0.5 halves the relief.
void bevel(const Pen& pen, const BezierPath& path, double strength) {
    SavedState saved(pen.gc);
    path.addClip();
    const Rect b = path.bounds();
    const bool dark = pen.dark();
    edgeLine(pen.gc, b, pen.topInward(b, 0.5), 1, Color::white().withAlpha((dark ? 0.22 : 0.42) * strength));
    edgeLine(pen.gc, b, pen.bottomInward(b, 0.5), 1, Color::black().withAlpha((dark ? 0.6 : 0.3) * strength));
    strokeLine(pen.gc, {b.minX() + 0.5, b.minY()}, {b.minX() + 0.5, b.maxY()}, 1,
               Color::white().withAlpha((dark ? 0.09 : 0.34) * strength));
    strokeLine(pen.gc, {b.maxX() - 0.5, b.minY()}, {b.maxX() - 0.5, b.maxY()}, 1,
               Color::black().withAlpha((dark ? 0.36 : 0.22) * strength));
}

void contactShadow(const Pen& pen, const BezierPath& under, double liftBy) {
    // The negated test also rejects a NaN lift. The shadow is drawn only for metal palettes.
    if (!(liftBy > 0) || !pen.metal() || !pen.gc) return;
    SavedState saved(pen.gc);
    // Offset, blur and strength all grow with lift. Example: lift 1.6 gives an offset of (0.448,
    // ±0.88) towards the bottom of the screen and a blur of 1.44.
    pen.gc->setShadow(platform::ui::Shadow{{0.28 * liftBy, (pen.up ? 0.55 : -0.55) * liftBy},
                                           0.9 * liftBy,
                                           Color::black().withAlpha(pen.dark() ? 0.55 : 0.17)});
    // Fills the cap's shape so that its shadow falls on the well; the cap drawn next covers the
    // fill itself.
    fillPath(pen.gc, under, pen.palette.surface);
}

// A released cap runs from a lifted tint at the top, through the plain tint at 45 %, to 0.62 of it
// at the bottom. A pressed cap is darker overall and darkest at the bottom, to 0.56.
void dyedCap(const Pen& pen, const BezierPath& path, const Color& tint, bool pressed) {
    SavedState saved(pen.gc);
    path.addClip();
    const Rect bounds = path.bounds();
    if (pressed)
        verticalGradient(pen, {{lift(tint, 0.96, 0.02), 0.0}, {lift(tint, 0.86, 0), 0.45}, {lift(tint, 0.56, 0), 1.0}},
                         bounds);
    else
        verticalGradient(pen, {{lift(tint, 1, 0.1), 0.0}, {tint, 0.45}, {lift(tint, 0.62, 0), 1.0}}, bounds);
    brushedLines(pen, bounds, 0.02);
}

// A kit's glass inset for its screen part wins; without one, only machined metal themes get a
// bezel.
double bezelInset(const Pen& pen, const Rect& rect) {
    if (pen.kit)
        if (const auto* screen = pen.kit->part("screen"); screen && screen->glassInset) return *screen->glassInset;
    if (pen.palette.material != ThemeMaterial::machined || !pen.metal()) return 0;
    // Takes a seventh of the shorter side, clamped to 2…4. Example: 70 × 21 gives 3, a
    // 10-point-high field gives 2, and 100 × 50 gives 4.
    const double inset = std::min(std::min(rect.width(), rect.height()) / 7, 4.0);
    return std::max(inset, 2.0);
}

// Draws a socket and a cap in `rect` and returns the cap's rectangle, so that callers can place
// the legend on the face.
Rect key(const Pen& pen, const Rect& rect, double radius, std::optional<Color> tint, bool pressed, bool hovered) {
    LayoutRecorder::record("key", "", rect, radius);
    // The pressed cap is a point smaller and not lifted, so it reads as sunk into its socket.
    const double capInset = pressed ? 3.5 : 2.5;
    // The lift is one point towards the top of the screen: +1 in y-up drawing and −1 in top-down
    // drawing.
    const double liftOnScreen = pressed ? 0 : (pen.up ? 1 : -1);
    const Rect cap = rect.insetBy(capInset, capInset).offsetBy(0, liftOnScreen);

    // With a kit, the socket and cap come from bitmaps and the vector path below is skipped. The
    // returned cap rectangle is worked out the same way in both paths.
    if (pen.kit) {
        pen.kit->draw(pressed ? "key_socket_down" : "key_socket_up", rect);
        const char* capPart = pressed ? "key_cap_down" : "key_cap_up";
        if (tint)
            pen.kit->drawTinted(capPart, rect, *tint);
        else
            pen.kit->draw(capPart, rect);
        // The hover state in the kit path is a 6 % white wash over the cap's outline.
        if (hovered) fillPath(pen.gc, rounded(cap, reduced(radius)), Color::white().withAlpha(0.06));
        return cap;
    }
    // The socket is one and a half points rounder than the cap so the ring between them looks
    // even.
    well(pen, rounded(rect.insetBy(0.5, 0.5), radius + 1.5));
    const BezierPath capPath = rounded(cap, reduced(radius));
    contactShadow(pen, capPath, pressed ? 0.4 : 1.6);
    if (tint) {
        dyedCap(pen, capPath, *tint, pressed);
        bevel(pen, capPath, pressed ? 0.5 : 1);
    } else {
        // A hovered metal key is brighter and bevelled a little more strongly; in a plain theme
        // hover changes nothing.
        const bool brightMetal = !pressed && hovered && pen.metal();
        face(pen, capPath, pressed ? 1.06 : (brightMetal ? 1.34 : 1.26), std::nullopt);
        bevel(pen, capPath, pressed ? 0.5 : (brightMetal ? 1.15 : 1));
    }
    return cap;
}

}  // namespace

// Each sRGB channel is linearised and weighted, as the header states. Example: pure white gives 1,
// and black 0.
double relativeLuminance(const Color& color) {
    const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(color.red()) + 0.7152 * linear(color.green()) + 0.0722 * linear(color.blue());
}

// Adding 0.05 to both sides keeps the ratio finite for black. Example: white on black is 1.05 /
// 0.05 = 21.
double contrastRatio(const Color& a, const Color& b) {
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Builds a fresh Pen so the inset follows the current theme and kit.
double screenBezelInset(const Rect& rect) { return bezelInset(Pen{}, rect); }

// Unlike shade and lift this does not clamp, so factors above 1 can push channels past 1.
Color shadeExposed(const Color& color, double factor) {
    return perChannel(color, [&](double v) { return factor * v; });
}

// Reads the theme's surface colour when called, so the same tint can give different results in
// different themes.
Color anodised(const Color& tint) {
    const Color surface = Theme::current().surface;
    return opaque(0.46 * tint.red() + 0.54 * surface.red(), 0.46 * tint.green() + 0.54 * surface.green(),
                  0.46 * tint.blue() + 0.54 * surface.blue());
}

// The dark ink keeps a small share of the cap's hue; the light ink is a warm near-white that rises
// with the cap.
Color capInk(const Color& cap) {
    const Color dark = opaque(0.16 * cap.red(), 0.13 * cap.green(), 0.10 * cap.blue());
    const Color light = opaque(std::min(0.3 * cap.red() + 0.74, 1.0), std::min(0.3 * cap.green() + 0.72, 1.0),
                               std::min(0.3 * cap.blue() + 0.68, 1.0));
    // The strict comparison picks dark when both contrasts are equal. Example: on a black cap,
    // dark ink is black (ratio 1), so the light ink wins.
    return contrastRatio(light, cap) > contrastRatio(dark, cap) ? light : dark;
}

// Text colour falls back to the palette's muted colour; the light shadow is stronger in light
// palettes (0.55) than dark ones (0.13).
platform::ui::AttributedString engraved(std::string text, const platform::ui::Font& font, std::optional<Color> color,
                                        platform::ui::ParagraphStyle::Align alignment) {
    const Pen pen;
    platform::ui::TextAttributes attributes;
    attributes.font = font;
    attributes.color = color.value_or(pen.palette.muted);
    attributes.paragraph.align = alignment;
    // One point below the text on screen in either orientation.
    attributes.shadow = platform::ui::Shadow{{0, pen.up ? -1.0 : 1.0}, 0,
                                             Color::white().withAlpha(pen.dark() ? 0.13 : 0.55)};
    // The font, colour, alignment and shadow are all taken in by this one attributed string.
    return platform::ui::AttributedString(std::move(text), attributes);
}

// The public wrappers below each build a Pen, so every call reads the current theme and context.
void drawFace(const BezierPath& path, double brightness, std::optional<Color> base) {
    face(Pen{}, path, brightness, base);
}

void drawWell(const BezierPath& path) { well(Pen{}, path); }

void drawBevel(const BezierPath& path, double strength) { bevel(Pen{}, path, strength); }

void drawContactShadow(const BezierPath& under, double liftBy) { contactShadow(Pen{}, under, liftBy); }

void drawDyedCap(const BezierPath& path, const Color& tint, bool pressed) { dyedCap(Pen{}, path, tint, pressed); }

// Draws a screen in `rect` and returns the area for its content. Kit bitmaps, the metal bezel and
// plain glass are tried in that order.
Rect drawScreen(const Rect& rect, double radius) {
    const Pen pen;
    LayoutRecorder::record("screen", "", rect, radius);
    Rect r = rect;
    double rad = radius;
    // The kit's bezel bitmap needs glass painted behind it, so the gradient is clipped just inside
    // the bezel and the bitmap is drawn on top.
    if (pen.kit && pen.kit->part("screen")) {
        const double inset = bezelInset(pen, r);
        {
            SavedState saved(pen.gc);
            rounded(r.insetBy(inset - 0.5, inset - 0.5), reduced(rad)).addClip();
            verticalGradient(pen, {{shadeExposed(pen.glass(), 0.34), 0.0}, {shadeExposed(pen.glass(), 0.62), 1.0}},
                             r);
        }
        pen.kit->draw("screen", r);
        // The content sits inside the bezel, then inside the corner radius plus three points
        // horizontally and three points vertically.
        return r.insetBy(inset, inset).insetBy(reduced(rad) + 3, 3);
    }
    // The vector metal bezel fills the outer shape, bevels it, and rings the glass with a dark
    // line. The glass then becomes the smaller shape with a reduced radius.
    if (pen.metal()) {
        const BezierPath bezel = rounded(r.insetBy(0.5, 0.5), rad + 1);
        {
            SavedState saved(pen.gc);
            bezel.addClip();
            fillRect(pen.gc, r, pen.palette.metal->bezel);
        }
        bevel(pen, bezel, 1);
        const double inset = bezelInset(pen, r);
        const Rect glassRect = r.insetBy(inset, inset);
        // The ring is one point outside the glass so it covers the seam between bezel and glass.
        strokePath(pen.gc, rounded(glassRect.insetBy(-1, -1), reduced(rad) + 1), 1.5, Color::black().withAlpha(0.3));
        r = glassRect;
        rad = reduced(rad);
    }
    {
        SavedState saved(pen.gc);
        rounded(r.insetBy(0.5, 0.5), rad).addClip();
        verticalGradient(pen, {{shadeExposed(pen.glass(), 0.34), 0.0}, {shadeExposed(pen.glass(), 0.62), 1.0}}, r);
    }
    // A two-point shadow along the inner top and a faint highlight along the bottom stop short of
    // the corners by the radius.
    const double top = pen.topInward(r, 1), bottom = pen.bottomInward(r, 0.5);
    strokeLine(pen.gc, {r.minX() + rad, top}, {r.maxX() - rad, top}, 2, Color::black().withAlpha(0.75));
    strokeLine(pen.gc, {r.minX() + rad, bottom}, {r.maxX() - rad, bottom}, 1, Color::white().withAlpha(0.09));
    // Example: 100 × 30 at radius 5 in metal has bezel 4, giving 92 × 22 glass at radius 4; the
    // content is then 78 × 16.
    return r.insetBy(rad + 3, 3);
}

Rect drawKey(const Rect& rect, double radius, std::optional<Color> tint, bool pressed, bool hovered) {
    return key(Pen{}, rect, radius, tint, pressed, hovered);
}

// Draws a plate and returns its content area and radius. A kit bitmap is used when the kit has a
// plate; otherwise metal palettes get a flat vector plate and plain ones a key.
PlateContent drawPlate(const Rect& rect, double radius, std::optional<Color> tint, bool pressed, bool hovered) {
    const Pen pen;
    LayoutRecorder::record("plate", "", rect, radius);
    if (pen.kit && pen.kit->part("plate")) {
        if (tint)
            pen.kit->drawTinted("plate", rect, *tint);
        else
            pen.kit->draw("plate", rect);
        // The kit path and the metal path return the same half-point inset and the radius
        // unchanged.
        return {rect.insetBy(0.5, 0.5), radius};
    }
    // Without metal tokens the plate is a key: the returned area is the cap, and the radius one
    // less.
    if (!pen.metal()) return {key(pen, rect, radius, tint, pressed, hovered), reduced(radius)};
    const BezierPath plate = rounded(rect.insetBy(0.5, 0.5), radius);
    Color outline;
    if (tint) {
        dyedCap(pen, plate, *tint, pressed);
        bevel(pen, plate, pressed ? 0.35 : 0.55);
        outline = tint->withAlpha(0.55);
    } else {
        face(pen, plate, pressed ? 0.98 : (hovered ? 1.1 : 1.05), std::nullopt);
        bevel(pen, plate, pressed ? 0.3 : 0.5);
        outline = pen.palette.line.withAlpha(pressed ? 1 : 0.85);
    }
    // The outline follows the tint when dyed; otherwise it is the palette's line colour.
    strokePath(pen.gc, plate, 1, outline);
    return {rect.insetBy(0.5, 0.5), radius};
}

// Draws the groove of a slider. Metal palettes get dark glass that lightens towards the bottom;
// plain ones get a well.
void drawChannel(const BezierPath& path) {
    const Pen pen;
    const Rect b = path.bounds();
    LayoutRecorder::record("channel", "", b, std::min(b.width(), b.height()) / 2);
    if (!pen.metal()) {
        well(pen, path);
        return;
    }
    SavedState saved(pen.gc);
    path.addClip();
    const Color g = pen.glass();
    // These factors are not clamped: the last stop brightens the glass by 45 %.
    verticalGradient(pen, {{shadeExposed(g, 0.55), 0.0}, {shadeExposed(g, 1.05), 0.45}, {shadeExposed(g, 1.45), 1.0}},
                     b);
    edgeLine(pen.gc, b, pen.topInward(b, 0.75), 1.5, Color::black().withAlpha(0.7));
    edgeLine(pen.gc, b, pen.bottomInward(b, 0.5), 1, Color::white().withAlpha(0.12));
}

// Fills a fully rounded bar with the tint, darkened at both ends. It reads neither the theme nor
// the orientation, and angle 0 bypasses downwards().
void drawChannelIndicator(const Rect& rect, const Color& tint) {
    const double radius = std::min(rect.width(), rect.height()) / 2;
    Gradient({{shadeExposed(tint, 0.58), 0.0}, {tint, 0.45}, {shadeExposed(tint, 0.8), 1.0}})
        .draw(rounded(rect, radius), 0);
}

// Paints the window background, then adds grain clipped to `rect`, so lines widened to whole
// points don't spill outside it.
void drawChassis(const Rect& rect) {
    const Pen pen;
    fillRect(pen.gc, rect, pen.palette.bg);
    SavedState saved(pen.gc);
    if (pen.gc) pen.gc->clipToRect(rect);
    brushedLines(pen, rect, 0.005);
}

// Draws a sunken panel. The kit's well bitmap is used if present; otherwise a filled rounded panel
// gets inner shadows at the top and left, a highlight at the bottom, and an outline.
void drawWorkspace(const Rect& rect, double radius) {
    const Pen pen;
    LayoutRecorder::record("workspace", "", rect, radius);
    if (pen.kit && pen.kit->part("well")) {
        pen.kit->draw("well", rect);
        return;
    }
    const BezierPath plate = rounded(rect.insetBy(0.5, 0.5), radius);
    const bool dark = pen.dark();
    {
        SavedState saved(pen.gc);
        plate.addClip();
        // Metal palettes use their workspace colour; the others use the room background.
        fillRect(pen.gc, rect, pen.metal() ? pen.palette.metal->workspace : pen.palette.roomBg);
        edgeLine(pen.gc, rect, pen.topInward(rect, 1), 2, Color::black().withAlpha(dark ? 0.5 : 0.16));
        edgeLine(pen.gc, rect, pen.bottomInward(rect, 0.5), 1, Color::white().withAlpha(dark ? 0.06 : 0.3));
        strokeLine(pen.gc, {rect.minX() + 1, rect.minY()}, {rect.minX() + 1, rect.maxY()}, 2,
                   Color::black().withAlpha(dark ? 0.4 : 0.12));
    }
    // The outline is drawn after the clip scope ends, so the whole stroke is visible.
    strokePath(pen.gc, plate, 1, pen.palette.line.withAlpha(dark ? 1 : 0.45));
}

// Does nothing without a context. Otherwise it strokes the outline, then a light copy one point
// lower on screen, shown only along the lower half.
void drawEtchedOutline(const BezierPath& path, std::optional<Color> stroke) {
    const Pen pen;
    if (!pen.gc) return;
    strokePath(pen.gc, path, 1, stroke.value_or(pen.palette.line));
    const Rect b = path.bounds();
    SavedState saved(pen.gc);
    // Moving down on screen means −1 in y-up drawing and +1 in top-down drawing.
    const BezierPath lowered =
        path.transformed(platform::ui::AffineTransform::translation(0, pen.up ? -1 : 1));
    // Only the lower half of the outline catches the highlight.
    pen.gc->clipToRect(Rect(b.minX() - 2, pen.up ? b.minY() - 2 : b.midY(), b.width() + 4, b.height() / 2 + 4));
    // The clip keeps the highlight to the lower half, with two points of margin so the shifted
    // stroke is not cut.
    strokePath(pen.gc, lowered, 1, Color::white().withAlpha(pen.dark() ? 0.06 : 0.35));
}

}  // namespace zevro::MetalStyle
