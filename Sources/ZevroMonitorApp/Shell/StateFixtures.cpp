/*
 * Builds two fixed sheets of widgets in chosen states, renders each offscreen and writes it as a
 * PNG, returning a one-line report or a failure message. Each sheet is a flipped view that places
 * cells left to right in rows, records their captions along with section headings, and paints the
 * captions itself over a chassis or a flat fill chosen by the current theme's material. The state
 * sheet shows controls idle, hovered, pressed, on and disabled, plus readouts, meters and faders;
 * the value sheet shows tiles and PPMs with no data, normal signal and over levels. Colours are
 * read from the theme when each sheet is built.
 */
#include "ZevroMonitorApp/Shell/StateFixtures.h"

#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "Platform/UI/AttributedString.h"
#include "Platform/UI/Bitmap.h"
#include "Platform/UI/Event.h"
#include "Platform/UI/GraphicsContext.h"
#include "Platform/UI/Window.h"
#include "ZevroMonitorApp/Look/InterfaceFont.h"
#include "ZevroMonitorApp/Look/MetalStyle.h"
#include "ZevroMonitorApp/Look/Theme.h"
#include "ZevroMonitorApp/Look/Widgets/Badge.h"
#include "ZevroMonitorApp/Look/Widgets/FakePopupView.h"
#include "ZevroMonitorApp/Look/Widgets/FlippedView.h"
#include "ZevroMonitorApp/Look/Widgets/HorizontalPPM.h"
#include "ZevroMonitorApp/Look/Widgets/HorizontalSlider.h"
#include "ZevroMonitorApp/Look/Widgets/LayoutBadge.h"
#include "ZevroMonitorApp/Look/Widgets/LufsBar.h"
#include "ZevroMonitorApp/Look/Widgets/MiniMeter.h"
#include "ZevroMonitorApp/Look/Widgets/PillButton.h"
#include "ZevroMonitorApp/Look/Widgets/PillToggle.h"
#include "ZevroMonitorApp/Look/Widgets/SquareToggle.h"
#include "ZevroMonitorApp/Look/Widgets/StatTile.h"
#include "ZevroMonitorApp/Look/Widgets/WidgetLook.h"

namespace zevro {

using platform::ui::Color;
using platform::ui::FontWeight;
using platform::ui::Rect;
using platform::ui::View;

namespace {

// Negative infinity stands for no signal: the -inf fader and the no-data PPM's dB holds.
constexpr double silence = -std::numeric_limits<double>::infinity();
const char* const emDash = "\xE2\x80\x94";

struct Caption {
    std::string text;
    Rect rect;
};

// The width sets the cell's frame and is the base of its caption's width.
struct Cell {
    std::shared_ptr<View> view;
    std::string caption;
    double width;
};

// A flipped page of captioned cells.
class Sheet final : public FlippedView {
public:
    // The caption margin widens each cell's caption beyond its cell; the heading width is the
    // width of every heading caption.
    Sheet(const Rect& frame, double captionMargin, double headingWidth)
        : FlippedView(frame), captionMargin_(captionMargin), headingWidth_(headingWidth) {}

    std::vector<Caption> captions;

    void heading(const std::string& title, double y) {
        // Headings sit at x 14, 12 high, upper-cased, and share the captions list with cell
        // captions.
        captions.push_back({WidgetLook::upperCased(title), Rect(14, y, headingWidth_, 12)});
    }
    // Cells start at x 14 and advance by their width plus 18, so widths 92 and 92 put the second
    // cell at 124 and the third at 234. Every cell gets the row's top and height. Its caption sits
    // at captionTop, wider than the cell by the caption margin, so narrow cells can carry longer
    // captions.
    void row(const std::vector<Cell>& cells, double top, double height, double captionTop) {
        double x = 14;
        for (const Cell& cell : cells) {
            cell.view->setFrame(Rect(x, top, cell.width, height));
            addSubview(cell.view);
            captions.push_back({cell.caption, Rect(x, captionTop, cell.width + captionMargin_, 12)});
            x += cell.width + 18;
        }
    }

    void draw(const Rect&) override {
        const ThemePalette palette = Theme::current();
        // The machined material paints the metal chassis; any other fills the bounds with the
        // palette's background.
        const bool machined = palette.material == ThemeMaterial::machined;
        if (machined)
            MetalStyle::drawChassis(bounds());
        else
            WidgetLook::fill(platform::ui::BezierPath::rect(bounds()), palette.bg);
        platform::ui::TextAttributes attributes;
        attributes.font = InterfaceFont::systemFont(9, FontWeight::medium);
        attributes.color = palette.muted;
        attributes.paragraph.lineBreak = platform::ui::ParagraphStyle::Break::truncateTail;
        // Machined captions get a white shadow, fainter on dark palettes (0.13 against 0.55). Its
        // vertical offset flips sign when the context's transform has a positive d, so it follows
        // the context's orientation.
        if (machined) {
            const auto* gc = platform::ui::GraphicsContext::current();
            const double dy = gc && gc->ctm().d > 0 ? -1 : 1;
            attributes.shadow = platform::ui::Shadow{{0, dy}, 0, Color::white().withAlpha(palette.isDark ? 0.13 : 0.55)};
        }
        // Captions are drawn after the background so they sit on top, and are cut at the tail when
        // longer than their rect.
        for (const Caption& caption : captions) platform::ui::AttributedString(caption.text, attributes).draw(caption.rect);
    }

private:
    double captionMargin_;
    double headingWidth_;
};

std::shared_ptr<StatTile> statTile(const std::string& title, const std::string& value, const std::string& unit,
                                   std::optional<Color> valueColor = std::nullopt) {
    auto tile = StatTile::create(title, value, 16, false, Theme::current().soft, 9);
    tile->setMetricUnit(unit);
    if (valueColor) tile->setValueColor(*valueColor);
    // The update comes after the unit and optional colour are set, so the shown value is applied
    // with them.
    tile->update(value);
    return tile;
}

// The values sheet's tiles: the palette's ink, or the over red.
std::shared_ptr<StatTile> valueTile(const std::string& title, const std::string& value, const std::string& unit,
                                    bool over) {
    // An over value shows in a fixed red; any other uses the palette's ink.
    return statTile(title, value, unit, over ? Color::srgb(1.0, 0.2706, 0.2275) : Theme::current().ink);
}

std::shared_ptr<HorizontalPPM> ppm(std::vector<std::string> labels, std::vector<double> levels,
                                   std::vector<double> holds, std::vector<double> holdsDB) {
    // Labels come first to this helper but second to create; every call here passes one level,
    // hold and dB hold per label.
    auto meter = HorizontalPPM::create(std::move(levels), std::move(labels));
    meter->setHolds(std::move(holds));
    meter->setHoldsDB(std::move(holdsDB));
    return meter;
}

std::shared_ptr<HorizontalSlider> fader(double dB, bool dimmed) {
    auto slider = HorizontalSlider::create();
    slider->setVertical(true);
    slider->setDimmed(dimmed);
    slider->setValueSilently(dB);
    return slider;
}

// The synthetic mouse-entered event carries a default location, so only the hover state changes.
void hover(View& view) { view.mouseEntered(platform::ui::Event::mouse(platform::ui::EventType::mouseEntered, {})); }

// Lays the sheet out, draws it and writes it; the report line, or the failure.
std::string capture(View& root, const std::filesystem::path& file, const std::string& kind, const std::string& report) {
    // Subviews are laid out too, so the cells have their final sizes before the bitmap is sized
    // and filled; a zero-sized bitmap returns a failure without writing.
    root.layoutSubtreeIfNeeded();
    for (const auto& sub : root.subviews()) sub->layoutSubtreeIfNeeded();
    platform::ui::Bitmap bitmap = root.bitmapForCachingDisplay(root.bounds());
    if (bitmap.pixelWidth() == 0 || bitmap.pixelHeight() == 0) return kind + " fixture: no bitmap rep";
    root.cacheDisplay(root.bounds(), bitmap);
    // A write that fails is said, never reported as written.
    if (!bitmap.writePNG(file)) return kind + " fixture: could not write " + file.string();
    return report;
}

std::string sizeText(const View& view) {
    char text[64];
    // Bounds are rounded to whole numbers, so the state sheet reports 980x970.
    std::snprintf(text, sizeof text, "%.0fx%.0f", view.bounds().width(), view.bounds().height());
    return text;
}

}  // namespace

// Hovers first; only a control that is accessibility-enabled and not hidden goes on to begin a
// mouse interaction, otherwise it stays just hovered.
void StateFixtures::press(AccessibleControl& control) {
    hover(control);
    if (!control.isAccessibilityEnabled() || control.axHidden()) return;
    control.beginMouseInteraction();
}

std::string StateFixtures::render(const std::filesystem::path& file) {
    const ThemePalette palette = Theme::current();
    // Each heading sits 16 above its row, and each caption row 3 below the row's bottom, as in 182
    // + 28 + 3 = 213.
    auto sheet = std::make_shared<Sheet>(Rect(0, 0, 980, 1040), 40, 300);

    sheet->heading("Pills and toggles", 166);
    auto hovered = PillButton::create("-24 dB", PillButton::Style::outlineGray);
    hover(*hovered);
    auto pressed = PillButton::create("-12 dB", PillButton::Style::outlineGray);
    press(*pressed);
    auto disabled = PillButton::create("Disabled", PillButton::Style::outlineGray);
    disabled->setEnabled(false);
    sheet->row({{PillButton::create("-30 dB", PillButton::Style::outlineGray), "idle", 92},
                {hovered, "hover", 92},
                {pressed, "pressed", 92},
                {PillButton::create("SOLO", PillButton::Style::fillCyan, true), "on", 78},
                {disabled, "disabled", 92},
                {FakePopupView::create("Apple Music (-16)"), "popup", 150},
                {PillToggle::create(false), "toggle off", 40},
                {PillToggle::create(true), "toggle on", 40}},
               182, 28, 213);

    sheet->heading("Badges / square keys", 230);
    auto squareOn = SquareToggle::create("\xC3\x98", palette.coral);
    squareOn->setOn(true);
    // The off square key is a fresh toggle; the on one is the same kind with setOn applied.
    sheet->row({{LayoutBadge::create("7.1.4"), "layout", 54},
                {std::make_shared<Badge>("OK", palette.green, palette.green,
                                         InterfaceFont::systemFont(9, FontWeight::semibold), 4),
                 "badge", 44},
                {SquareToggle::create("\xC3\x98", palette.coral), "off", 28},
                {squareOn, "on", 28},
                {MiniMeter::create(0), "meter 0", 90},
                {MiniMeter::create(0.55), "meter .55", 90},
                {MiniMeter::create(0.95), "meter .95", 90}},
               246, 28, 277);

    sheet->heading("Readouts", 364);
    auto bar = LufsBar::create(-19.2, -16);
    sheet->row({{statTile("RANGE", "10.8", "LU"), "range", 200},
                {statTile("TRUE PEAK", "-0.8", "dBTP"), "true peak", 200},
                {bar, "lufs bar", 200}},
               380, 110, 493);

    sheet->heading("Output PPM", 510);
    // One row of eight channels with the last near full scale (level 0.96, dB hold -0.4).
    sheet->row({{ppm({"L", "R", "C", "LFE", "Ls", "Rs", "Lrs", "Rrs"},
                     {0.82, 0.78, 0.55, 0.66, 0.44, 0.47, 0.30, 0.96},
                     {0.86, 0.82, 0.58, 0.70, 0.48, 0.52, 0.34, 0.99},
                     {-6.2, -7.1, -14.0, -11.5, -20.3, -18.8, -27.4, -0.4}),
                 "8 ch with signal", 560}},
               526, 130, 659);

    sheet->heading("Fader", 676);
    sheet->row({{fader(-12, false), "-12 dB", 100},
                {fader(-12, true), "-12 dB \xC2\xB7 dimmed", 100},
                {fader(silence, false), "-inf", 100}},
               692, 250, 945);

    // The page shrinks from 1040 to 970 high, which still holds the last caption row ending at 945
    // + 12 = 957.
    sheet->setFrameSize({980, 970});
    return capture(*sheet, file, "state",
                   "wrote " + file.string() + " states " + sizeText(*sheet) + " material=" +
                       (palette.material == ThemeMaterial::machined ? "machined" : "flat"));
}

std::string StateFixtures::renderValues(const std::filesystem::path& file) {
    auto sheet = std::make_shared<Sheet>(Rect(0, 0, 1180, 1120), 60, 420);
    const std::vector<std::string> six{"L", "R", "C", "LFE", "Ls", "Rs"};

    sheet->heading("No data \xC2\xB7 SILENT", 14);
    // Zero levels and holds with silent dB holds make the no-data PPM.
    sheet->row({{valueTile("RANGE", emDash, "LU", false), "range: no data", 200},
                {ppm(six, std::vector<double>(6, 0), std::vector<double>(6, 0), std::vector<double>(6, silence)),
                 "PPM: no signal \xE2\x80\x94 no cell may look lit", 520}},
               30, 96, 129);

    sheet->heading("Normal signal", 148);
    sheet->row({{valueTile("RANGE", "8.2", "LU", false), "range: 8.2", 200},
                {ppm(six, {0.62, 0.58, 0.40, 0.50, 0.33, 0.36}, {0.66, 0.62, 0.44, 0.54, 0.37, 0.40},
                     {-12.4, -13.1, -19.0, -16.5, -22.3, -21.0}),
                 "PPM: programme level", 520}},
               164, 96, 263);

    sheet->heading("Peak / warning", 282);
    // Passing over as true gives this tile the fixed red.
    sheet->row({{valueTile("TRUE PEAK", "0.4", "dBTP", true), "true peak: over", 200},
                {ppm(six, {0.97, 0.93, 0.62, 0.71, 0.48, 0.52}, {0.99, 0.96, 0.66, 0.75, 0.52, 0.57},
                     {-0.2, -0.6, -9.4, -7.0, -17.2, -15.8}),
                 "PPM: over \xE2\x80\x94 lamps lit", 520}},
               298, 96, 397);

    sheet->setFrameSize({1180, 578});
    // This report names the theme's id, where the state sheet names the material.
    return capture(*sheet, file, "value",
                   "wrote " + file.string() + " values " + sizeText(*sheet) + " theme=" + Theme::current().id);
}

}  // namespace zevro
