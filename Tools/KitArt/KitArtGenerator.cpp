// Draws the shipped kit art with the machined-metal drawing and writes it as
// PNG files with their manifests: the render kits "studio-<theme>" (two
// pixels per point) and "studio-<theme>-1x" (one), and the desk kits of the
// four built-in themes with their accent overlays, laid out after the desk
// layout file. Run by the build; usage: kit-art-generator <desk-v3.json> <out>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/UI/BezierPath.h"
#include "Platform/UI/Bitmap.h"
#include "Platform/UI/Color.h"
#include "Platform/UI/Gradient.h"
#include "Platform/UI/GraphicsContext.h"
#include "ZevroMonitorApp/Look/ColorHex.h"
#include "ZevroMonitorApp/Look/DeskAccent.h"
#include "ZevroMonitorApp/Look/DeskKit.h"
#include "ZevroMonitorApp/Look/DeskLayout.h"
#include "ZevroMonitorApp/Look/MetalStyle.h"
#include "ZevroMonitorApp/Look/Theme.h"

namespace {

namespace fs = std::filesystem;
using namespace zevro;
using nlohmann::json;
using platform::ui::BezierPath;
using platform::ui::Bitmap;
using platform::ui::Color;
using platform::ui::Gradient;
using platform::ui::GraphicsContext;
using platform::ui::Rect;
using platform::ui::Size;

// Converts degrees to radians for the knurl, pointer and LED angles.
constexpr double kPi = 3.14159265358979323846;

// Renders `draw` into a transparent flipped canvas of `points` at `scale` and writes it.
void paint(const fs::path& file, Size points, double scale, const std::function<void()>& draw,
           const std::function<void(Bitmap&)>& finish = {}) {
    // The context lives in its own block, so drawing is finished before `finish` changes pixels
    // and before the PNG is written.
    Bitmap bitmap = Bitmap::forPoints(points, scale);
    {
        GraphicsContext context(bitmap, true);
        GraphicsContext::Scope scope(context);
        draw();
    }
    if (finish) finish(bitmap);
    if (!bitmap.writePNG(file)) {
        std::cerr << "kit-art-generator: cannot write " << file << "\n";
        // The first write that fails stops the whole generator with status 1.
        std::exit(1);
    }
}

// Grey of the pixel's luminance, alpha kept, stretched so the brightest
// covered pixel is nearly white: the luma pass of a tintable part, which a
// tint multiplies, so a dark theme's cap still shows its tint.
void toLuma(Bitmap& bitmap) {
    const auto luminance = [](const platform::ui::Pixel& p) { return 0.2126 * p.r + 0.7152 * p.g + 0.0722 * p.b; };
    // Only pixels more than half covered (alpha above 128) set the brightest value, and it starts
    // at 1 so the gain stays finite on an empty canvas. For example, a brightest luminance of 200
    // gives a gain of 1.225, so that pixel becomes 245.
    double brightest = 1;
    for (int y = 0; y < bitmap.pixelHeight(); ++y)
        for (int x = 0; x < bitmap.pixelWidth(); ++x)
            if (const auto p = *bitmap.pixelAt(x, y); p.a > 128) brightest = std::max(brightest, luminance(p));
    const double gain = 245 / brightest;
    for (int y = 0; y < bitmap.pixelHeight(); ++y)
        for (int x = 0; x < bitmap.pixelWidth(); ++x) {
            const auto p = *bitmap.pixelAt(x, y);
            // Lightly covered pixels can be brighter than the measured maximum, so the scaled
            // value is capped at 255.
            const auto v = static_cast<std::uint8_t>(std::lround(std::min(255.0, luminance(p) * gain)));
            bitmap.setPixel(x, y, {v, v, v, p.a});
        }
}

BezierPath rounded(const Rect& r, double radius) { return BezierPath::roundedRect(r, radius, radius); }

// Indents the JSON by one space and ends the file with a newline.
void writeJSON(const fs::path& file, const json& value) {
    std::ofstream out(file);
    out << value.dump(1) << "\n";
}

// ---- render kits ----------------------------------------------------------

struct PartArt {
    // name becomes the PNG base name and the manifest key.
    std::string name;
    std::string kind;
    // The control's size in points. outset adds that much space on every side of the canvas.
    Size size;
    std::vector<double> insets;
    double outset;
    // Tintable parts get two extra passes, luma and gloss, listed in the manifest.
    bool tintable;
    std::function<void(const Rect&)> draw;  // the control rectangle inside the canvas
};

std::vector<PartArt> renderParts() {
    // A raised cap is inset 2.5 and lifted 1 point with a stronger contact shadow and face. A
    // pressed cap is inset 3.5, not lifted, and shaded more softly.
    const auto cap = [](bool pressed) {
        return [pressed](const Rect& r) {
            const Rect c = r.insetBy(pressed ? 3.5 : 2.5, pressed ? 3.5 : 2.5).offsetBy(0, pressed ? 0 : -1);
            const BezierPath path = rounded(c, 4);
            MetalStyle::drawContactShadow(path, pressed ? 0.4 : 1.6);
            MetalStyle::drawFace(path, pressed ? 1.06 : 1.26);
            MetalStyle::drawBevel(path, pressed ? 0.5 : 1);
        };
    };
    // The up and down sockets use the same drawer, so their images match.
    const auto socket = [](const Rect& r) { MetalStyle::drawWell(rounded(r.insetBy(0.5, 0.5), 6.5)); };
    return {
        {"key_socket_up", "nine", {40, 28}, {6, 6, 6, 6}, 2, false, socket},
        {"key_socket_down", "nine", {40, 28}, {6, 6, 6, 6}, 2, false, socket},
        {"key_cap_up", "nine", {40, 28}, {6, 6, 6, 6}, 2, true, cap(false)},
        {"key_cap_down", "nine", {40, 28}, {6, 6, 6, 6}, 2, true, cap(true)},
        {"plate", "nine", {60, 30}, {6, 6, 6, 6}, 0, true,
         [](const Rect& r) {
             const BezierPath p = rounded(r.insetBy(0.5, 0.5), 5);
             MetalStyle::drawFace(p, 1.05);
             MetalStyle::drawBevel(p, 0.5);
         }},
        {"screen", "nine", {80, 36}, {8, 8, 8, 8}, 0, false, [](const Rect& r) { MetalStyle::drawScreen(r, 5); }},
        {"channel", "three-vertical", {8, 60}, {6, 0, 6, 0}, 0, false,
         [](const Rect& r) { MetalStyle::drawChannel(rounded(r, 4)); }},
        {"well", "nine", {120, 80}, {10, 10, 10, 10}, 0, false, [](const Rect& r) { MetalStyle::drawWorkspace(r, 8); }},
        {"fader_cap", "fixed", {24, 14}, {0, 0, 0, 0}, 1, false,
         [](const Rect& r) {
             const BezierPath p = rounded(r, 3);
             MetalStyle::drawFace(p, 1.3);
             MetalStyle::drawBevel(p, 1);
         }},
        {"panel", "nine", {100, 60}, {10, 10, 10, 10}, 0, false,
         [](const Rect& r) { MetalStyle::drawFace(rounded(r.insetBy(0.5, 0.5), 8), 1.0); }},
    };
}

// Writes one PNG per part at `scale`, plus luma and gloss PNGs for tintable parts, then a manifest
// that describes every part.
void writeRenderKit(const fs::path& root, const std::string& id, double scale) {
    const fs::path folder = root / id;
    fs::create_directories(folder);
    json parts = json::object();
    for (const PartArt& part : renderParts()) {
        // The canvas is the control plus the outset on each side. A 40x28 key cap with outset 2
        // gets a 44x32-point canvas.
        const Size canvas{part.size.width + 2 * part.outset, part.size.height + 2 * part.outset};
        const Rect control(part.outset, part.outset, part.size.width, part.size.height);
        // Each pass of one part uses this closure, so all of them draw the same geometry.
        const auto drawPart = [&] { part.draw(control); };
        paint(folder / (part.name + ".png"), canvas, scale, drawPart);
        json passes = json::array();
        if (part.tintable) {
            paint(folder / (part.name + "_luma.png"), canvas, scale, drawPart, toLuma);
            // The gloss is a white gradient clipped to the control inset by 3. Its alpha falls
            // from 0.32 to 0 by 0.45 of the way along. Save and restore keep the clip from lasting
            // past this draw.
            paint(folder / (part.name + "_gloss.png"), canvas, scale, [&] {
                GraphicsContext::current()->saveState();
                rounded(control.insetBy(3, 3), 4).addClip();
                Gradient({{Color::white().withAlpha(0.32), 0.0}, {Color::white().withAlpha(0), 0.45}}).draw(control, 90);
                GraphicsContext::current()->restoreState();
            });
            // Parts that are not tintable keep an empty passes array.
            passes = {"luma", "gloss"};
        }
        json spec = {{"kind", part.kind},
                     {"size", {part.size.width, part.size.height}},
                     {"insets", part.insets},
                     {"outset", part.outset},
                     {"passes", passes}};
        // Only the screen part records a glass inset.
        if (part.name == "screen") spec["glassInset"] = 3;
        parts[part.name] = spec;
    }
    // pxPerPt records the scale each PNG was drawn at, so the 2 and 1 kits differ only here and in
    // pixel size.
    writeJSON(folder / "manifest.json", {{"kit", id}, {"pxPerPt", scale}, {"parts", parts}});
}

// ---- desk kits ------------------------------------------------------------

struct DeskArt {
    std::string id;
    std::string theme;
    // Laid over the chassis with multiply compositing.
    std::optional<Color> wash;  // laid over the chassis to tell a kit from its sibling theme
};

// Desk art is drawn at 2 pixels per point. Knob layers use 120-point square cells.
constexpr double kDeskScale = 2;
constexpr double kKnobCell = 120;
// 15 knurl frames in one row, and 64 pointer frames in 8 columns, which makes 8 rows.
constexpr int kKnurlFrames = 15;
constexpr int kPointerFrames = 64;
constexpr int kPointerCols = 8;
constexpr double kLedSize = 10;

// The names "cyan", "amber" and "red" map to fixed colours. Any other name, such as "warm", takes
// the accent's lamp for a dark or light palette, with a fixed colour when the accent has none.
Color lampColour(const std::string& lit, const ThemePalette& palette, DeskAccent accent) {
    if (lit == "cyan") return palette.cyan;
    if (lit == "amber") return palette.warn;
    if (lit == "red") return colorFromHex(0xFF453A);
    const auto lamp = palette.isDark ? onDark(accent) : onLight(accent);
    return lamp.value_or(colorFromHex(0xEEC46E));
}

// Layers from the bottom up: the chassis, then the optional wash, then every section, and only
// after that the windows, key wells and knob wells, so no section covers them.
void drawBackplate(const DeskLayout& layout, const DeskArt& art) {
    const Rect face(0, 0, layout.sizePt.width, layout.sizePt.height);
    MetalStyle::drawChassis(face);
    if (art.wash) {
        auto* gc = GraphicsContext::current();
        gc->saveState();
        gc->setCompositing(platform::ui::Compositing::multiply);
        gc->setFill(*art.wash);
        gc->fillRect(face);
        gc->restoreState();
    }
    for (const auto& e : layout.elements) {
        if (e.kind == "section") MetalStyle::drawWorkspace(e.rect, e.radius);
    }
    for (const auto& e : layout.elements) {
        if (e.kind == "window") MetalStyle::drawScreen(e.rect, e.radius);
        // A key well is inset 0.5 with its radius grown by 1.5, so it follows the cap's outline.
        if (e.kind == "key") MetalStyle::drawWell(rounded(e.rect.insetBy(0.5, 0.5), e.radius + 1.5));
        // The negative inset makes the knob well an oval 6 points larger than the knob on each
        // side.
        if (e.kind == "knob") MetalStyle::drawWell(BezierPath::oval(e.rect.insetBy(-6, -6)));
    }
}

// Draws only key elements. In the lit state a key with a lit name gets that lamp colour. A lit key
// without one gets no tint and has the last flag set instead.
void drawCaps(const DeskLayout& layout, CapState state, const ThemePalette& palette, DeskAccent accent) {
    for (const auto& e : layout.elements) {
        if (e.kind != "key") continue;
        std::optional<Color> tint;
        if (state == CapState::lit && !e.lit.empty()) tint = lampColour(e.lit, palette, accent);
        MetalStyle::drawKey(e.rect, e.radius, tint, state == CapState::pressed, state == CapState::lit && !tint);
    }
}

// In a 120-point cell the body is a 100-point oval and the inner well is 52 points across.
void drawKnobBody(const Rect& cell) {
    const BezierPath body = BezierPath::oval(cell.insetBy(10, 10));
    MetalStyle::drawContactShadow(body, 2);
    MetalStyle::drawFace(body, 1.2);
    MetalStyle::drawBevel(body, 1.2);
    MetalStyle::drawWell(BezierPath::oval(cell.insetBy(34, 34)));
}

// There are 48 ridges 7.5 degrees apart around the circle, drawn from radius 42 to 49. The pattern
// repeats every 7.5 degrees, so the frames step f*7.5/15: 15 frames of 0.5 degrees cover one
// period, which matches knurlPeriodDeg.
void drawKnurl(const Rect& cell, double rotationDeg, const ThemePalette& palette) {
    const double cx = cell.midX(), cy = cell.midY();
    BezierPath ridges;
    for (int i = 0; i < 48; ++i) {
        const double a = (i * 7.5 + rotationDeg) * kPi / 180;
        ridges.moveTo({cx + std::cos(a) * 42, cy - std::sin(a) * 42});
        ridges.lineTo({cx + std::cos(a) * 49, cy - std::sin(a) * 49});
    }
    ridges.setLineWidth(1.6);
    // Dark palettes get darker ridges: black at alpha 0.55 instead of 0.3.
    GraphicsContext::current()->setStroke(palette.isDark ? Color::black().withAlpha(0.55) : Color::black().withAlpha(0.3));
    ridges.stroke();
}

void drawPointer(const Rect& cell, double position, const Color& colour) {
    // Position 0 points at 225 degrees, 0.5 at 90 and 1 at -45, a 270-degree sweep. The stroke
    // runs from radius 12 to 24.
    const double a = (225 - 270 * position) * kPi / 180;
    const double cx = cell.midX(), cy = cell.midY();
    BezierPath line;
    line.moveTo({cx + std::cos(a) * 12, cy - std::sin(a) * 12});
    line.lineTo({cx + std::cos(a) * 24, cy - std::sin(a) * 24});
    line.setLineWidth(3.5);
    line.setLineCap(platform::ui::LineCap::round);
    GraphicsContext::current()->setStroke(colour);
    line.stroke();
}

void drawLed(const Color& colour) {
    const Rect r(0, 0, kLedSize, kLedSize);
    // A radial fade: full colour at the centre, 0.7 alpha at 0.45 of the radius, clear at the
    // edge.
    Gradient({{colour, 0.0}, {colour.withAlpha(0.7), 0.45}, {colour.withAlpha(0), 1.0}})
        .drawRadial({r.midX(), r.midY()}, kLedSize / 2, r);
}

// Places the LEDs of the "main.volume" ring on the pointer's 225 to -45 degree arc, 10 points
// outside the ring. With the default count of 21 they are 13.5 degrees apart. With no ring the
// array stays empty.
json ledCentres(const DeskLayout& layout) {
    json leds = json::array();
    const DeskElement* ring = layout.element("ledring", "main.volume");
    if (!ring) return leds;
    const int count = static_cast<int>(ring->count.value_or(21));
    for (int i = 0; i < count; ++i) {
        const double a = (225 - 270.0 * i / (count - 1)) * kPi / 180;
        leds.push_back({ring->rect.midX() + std::cos(a) * (ring->rect.width() / 2 + 10),
                        ring->rect.midY() - std::sin(a) * (ring->rect.width() / 2 + 10)});
    }
    return leds;
}

// Knob layers and LED for one accent; returns the manifest entries naming them.
void writeKnobAndLed(const fs::path& folder, const ThemePalette& palette, DeskAccent accent) {
    const Size cell{kKnobCell, kKnobCell};
    paint(folder / "knob_body.png", cell, kDeskScale, [&] { drawKnobBody(Rect(0, 0, kKnobCell, kKnobCell)); });
    // The knurl frames lie in one strip, 1800x120 points.
    paint(folder / "knob_knurl.png", {kKnobCell * kKnurlFrames, kKnobCell}, kDeskScale, [&] {
        for (int f = 0; f < kKnurlFrames; ++f)
            drawKnurl(Rect(f * kKnobCell, 0, kKnobCell, kKnobCell), f * 7.5 / kKnurlFrames, palette);
    });
    // The pointer and the LED share the accent's warm lamp colour.
    const Color pointer = lampColour("warm", palette, accent);
    // The sheet is 8x8 cells, 960x960 points. Frame f sits at column f%8 and row f/8, so frame 9
    // is at (1, 1), and it shows position f/63.
    paint(folder / "knob_pointer.png", {kKnobCell * kPointerCols, kKnobCell * (kPointerFrames / kPointerCols)},
          kDeskScale, [&] {
              for (int f = 0; f < kPointerFrames; ++f)
                  drawPointer(Rect((f % kPointerCols) * kKnobCell, (f / kPointerCols) * kKnobCell, kKnobCell, kKnobCell),
                              double(f) / (kPointerFrames - 1), pointer);
          });
    paint(folder / "led_on.png", {kLedSize, kLedSize}, kDeskScale, [&] { drawLed(pointer); });
}

std::string hexText(const Color& c) {
    char text[8];
    // Formats as '#' and six uppercase hex digits. The 8-byte buffer holds exactly those 7
    // characters and the terminator.
    std::snprintf(text, sizeof text, "#%06X", hexValue(c));
    return text;
}

void writeDeskKit(const fs::path& root, const DeskLayout& layout, const DeskArt& art) {
    const ThemePalette palette = *ThemePalette::named(art.theme);
    // Everything this call draws uses this palette as the Theme base. The accent loop below
    // switches it and then restores it.
    Theme::setBase(palette);
    const fs::path folder = root / art.id;
    fs::create_directories(folder);
    const Size desk = layout.sizePt;
    paint(folder / "backplate.png", desk, kDeskScale, [&] { drawBackplate(layout, art); });
    // Writes one caps PNG per CapState, named after its case, while the manifest lists only idle,
    // lit and pressed.
    for (const CapState state : platform::allCases<CapState>())
        paint(folder / ("caps_" + std::string(platform::toString(state)) + ".png"), desk, kDeskScale,
              [&] { drawCaps(layout, state, palette, DeskAccent::default_); });
    writeKnobAndLed(folder, palette, DeskAccent::default_);
    // With no "main.volume" knob in the layout, the manifest's knob centre is 0,0.
    const DeskElement* knob = layout.element("knob", "main.volume");
    const Color legend = palette.isDark ? colorFromHex(0xCCC9C2) : colorFromHex(0x2A2724);
    json manifest = {
        {"pxPerPt", kDeskScale},
        {"backplate", "backplate.png"},
        {"caps_idle", "caps_idle.png"},
        {"caps_lit", "caps_lit.png"},
        {"caps_pressed", "caps_pressed.png"},
        {"knob",
         {{"body", "knob_body.png"},
          {"knurl", "knob_knurl.png"},
          {"pointer", "knob_pointer.png"},
          {"cellPt", kKnobCell},
          {"centerPt", {knob ? knob->rect.midX() : 0, knob ? knob->rect.midY() : 0}},
          {"knurlFrames", kKnurlFrames},
          {"knurlPeriodDeg", 7.5},
          {"knurlRefDeg", 90},
          {"pointerFrames", kPointerFrames},
          {"pointerCols", kPointerCols}}},
        {"led", {{"file", "led_on.png"}, {"sizePt", kLedSize}}},
        {"leds", ledCentres(layout)},
        {"colors",
         {{"legend", hexText(legend)},
          {"legendLit", "#100C08"},
          {"legendOnRed", "#FFF4EE"},
          {"paint", hexText(palette.muted)},
          {"accent", hexText(lampColour("warm", palette, DeskAccent::default_))},
          {"oled", palette.screen ? hexText(palette.screen->ink) : "#E8E4D8"},
          {"dim", hexText(palette.muted)},
          {"glass", palette.screen ? hexText(palette.screen->glass) : "#101314"}}}};
    writeJSON(folder / "manifest.json", manifest);

    // Each accent except the default gets its own folder with only the lit caps, the knob layers
    // and the LED redrawn, plus a small manifest.
    for (const DeskAccent accent : platform::allCases<DeskAccent>()) {
        if (accent == DeskAccent::default_) continue;
        const fs::path overlay = folder / ("accent-" + std::string(platform::toString(accent)));
        fs::create_directories(overlay);
        // The accent is applied to the Theme base only while its overlay is drawn. Restoring the
        // base afterwards means the next accent starts from the plain palette.
        Theme::setBase(palette.applying(accent));
        // drawCaps gets the plain palette, and the accent reaches the lamp colour through its own
        // argument.
        paint(overlay / "caps_lit.png", desk, kDeskScale, [&] { drawCaps(layout, CapState::lit, palette, accent); });
        writeKnobAndLed(overlay, palette, accent);
        Theme::setBase(palette);
        writeJSON(overlay / "manifest.json",
                  {{"accent", platform::toString(accent)},
                   {"caps_lit", "caps_lit.png"},
                   {"led", {{"file", "led_on.png"}}},
                   {"body", "knob_body.png"},
                   {"knurl", "knob_knurl.png"},
                   {"pointer", "knob_pointer.png"},
                   {"colors", {{"accent", hexText(lampColour("warm", palette, accent))}}}});
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Exit code 2 means wrong arguments, and 1 means an unreadable layout.
    if (argc != 3) {
        std::cerr << "usage: kit-art-generator <desk-v3.json> <output folder>\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    std::stringstream text;
    text << in.rdbuf();
    const auto layout = DeskLayout::parse(text.str());
    if (!layout) {
        std::cerr << "kit-art-generator: cannot read the desk layout " << argv[1] << "\n";
        return 1;
    }
    const fs::path out = argv[2];
    // Each theme gets a render kit at 2 pixels per point and a "-1x" kit at 1, both drawn with
    // that theme as the Theme base.
    for (const char* theme : {"fentolight", "noir", "satin", "midnight-desk"}) {
        Theme::setBase(*ThemePalette::named(theme));
        const std::string id = std::string("studio-") + theme;
        writeRenderKit(out, id, 2);
        writeRenderKit(out, id + "-1x", 1);
    }
    // desk-silver is drawn from the "satin" theme. Only desk-midnight gets a wash.
    const std::vector<DeskArt> desks{{"desk-fentolight", "fentolight", std::nullopt},
                                     {"desk-noir", "noir", std::nullopt},
                                     {"desk-silver", "satin", std::nullopt},
                                     {"desk-midnight", "midnight-desk", colorFromHex(0x9FB4E6)}};
    // Each desk kit sets its own Theme base, so the theme left by the render-kit loop does not
    // matter here.
    for (const auto& desk : desks) writeDeskKit(out, *layout, desk);
    return 0;
}
