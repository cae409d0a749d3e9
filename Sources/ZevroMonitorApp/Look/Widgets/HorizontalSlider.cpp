/*
 * Holds a level in dB and maps it to a 0…1 travel position. The mapping is linear between minDB
 * and maxDB when isLinear is set, and otherwise a two-segment taper that meets at kneeDB and
 * kneePosition. Pointer presses and drags, Home/End, nudges and the setters all end in store,
 * which records the value, redraws and calls onValueChanged. Pointer input is rounded to 0.1 dB,
 * keyboard steps snap to fineStepDB, and non-finite values stand for silence at position 0.
 * Drawing gives either a horizontal track with a round thumb or a vertical fader with a tick scale
 * and cap, each in a plain or machined look.
 */
#include "ZevroMonitorApp/Look/Widgets/HorizontalSlider.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "Platform/UI/Gradient.h"
#include "Platform/UI/GraphicsContext.h"
#include "Platform/UI/KeyCode.h"
#include "ZevroMonitorApp/Look/InterfaceFont.h"
#include "ZevroMonitorApp/Look/LayoutRecorder.h"
#include "ZevroMonitorApp/Look/MetalStyle.h"
#include "ZevroMonitorApp/Look/Theme.h"
#include "ZevroMonitorApp/Look/Widgets/WidgetLook.h"

namespace zevro {

using platform::ui::AttributedString;
using platform::ui::BezierPath;
using platform::ui::Color;
using platform::ui::Event;
using platform::ui::Font;
using platform::ui::FontWeight;
using platform::ui::Point;
using platform::ui::Rect;
namespace KeyCode = platform::ui::KeyCode;

namespace {

// Silence is stored as negative infinity, but readers test with isSilence, so NaN counts as
// silence too.
constexpr double silence = -std::numeric_limits<double>::infinity();
constexpr const char* minusSign = "\xE2\x88\x92";

bool isSilence(double dB) { return !std::isfinite(dB); }

// Exact equality, with every non-finite value counting as the same silence.
bool sameLevel(double a, double b) { return (isSilence(a) && isSilence(b)) || a == b; }

void line(Point from, Point to, const Color& color, double width) {
    BezierPath path;
    path.moveTo(from);
    path.lineTo(to);
    WidgetLook::stroke(path, color, width);
}

// One screen point further down in the current context.
double lowerOnScreen() {
    const auto* gc = platform::ui::GraphicsContext::current();
    // Returns -1 when the current transform's vertical scale is positive, and +1 otherwise,
    // including when there is no context.
    return gc && gc->ctm().d > 0 ? -1 : 1;
}

}  // namespace

// Gradient stops and outline for the plain-look vertical fader cap, lightest first.
Color HorizontalSlider::capTop() { return Color::srgb(0.35, 0.80, 0.92, 1); }
Color HorizontalSlider::capMid() { return Color::srgb(0.13, 0.58, 0.75, 1); }
Color HorizontalSlider::capBottom() { return Color::srgb(0.06, 0.36, 0.51, 1); }
Color HorizontalSlider::capEdge() { return Color::srgb(0.02, 0.20, 0.30, 1); }

HorizontalSlider::HorizontalSlider() = default;

HorizontalSlider::HorizontalSlider(const Rect& frame) : AccessibleControl(frame) {}

// Always stores and notifies, even when dB equals the current value.
void HorizontalSlider::setValue(double dB) { store(dB); }

void HorizontalSlider::setValueSilently(double dB) {
    // The callback is moved aside and then restored, so this one store notifies no one while the
    // listener stays installed.
    auto callback = std::move(onValueChanged);
    onValueChanged = nullptr;
    setValue(dB);
    onValueChanged = std::move(callback);
}

void HorizontalSlider::store(double dB) {
    value_ = dB;
    setNeedsDisplay(true);
    // A copy is called, so a callback that replaces onValueChanged does not destroy the function
    // while it is still running.
    if (auto callback = onValueChanged) callback(value_);
}

void HorizontalSlider::setEnabled(bool enabled) {
    enabled_ = enabled;
    // A disabled slider fades to 40% opacity.
    setAlphaValue(enabled ? 1.0 : 0.4);
    setNeedsDisplay(true);
}

void HorizontalSlider::setDimmed(bool dimmed) { WidgetLook::assignRedrawing(*this, dimmed_, dimmed); }

void HorizontalSlider::setVertical(bool vertical) { WidgetLook::assignRedrawing(*this, vertical_, vertical); }

double HorizontalSlider::positionFromDB(double dB) {
    // Silence and anything at or below floorDB sit at position 0; 0 dB and above sit at 1.
    if (isSilence(dB) || dB <= floorDB) return 0;
    if (dB >= 0) return 1;
    // Below the knee, floorDB…kneeDB maps linearly onto 0…kneePosition, so a level halfway between
    // them lands at kneePosition / 2.
    if (dB <= kneeDB) return std::max((dB - floorDB) / (kneeDB - floorDB) * kneePosition, 0.0);
    // Above the knee, kneeDB…0 maps linearly onto kneePosition…1.
    return std::min(kneePosition + (dB - kneeDB) / -kneeDB * (1 - kneePosition), 1.0);
}

double HorizontalSlider::dbFromTaperPosition(double position) {
    if (position >= 1) return 0;
    // The bottom 1% of travel snaps to silence, and so does NaN, which fails the > test.
    if (!(position > 0.01)) return silence;
    // This is the inverse of each segment in positionFromDB.
    if (position <= kneePosition) return position / kneePosition * (kneeDB - floorDB) + floorDB;
    return (position - kneePosition) / (1 - kneePosition) * -kneeDB + kneeDB;
}

double HorizontalSlider::dbFromPosition(double position) const {
    // A non-finite position counts as the bottom of travel; others are clamped into 0…1.
    const double p = std::clamp(std::isfinite(position) ? position : 0.0, 0.0, 1.0);
    if (!isLinear) return dbFromTaperPosition(p);
    // A range where maxDB is not above minDB always yields minDB.
    return maxDB > minDB ? minDB + p * (maxDB - minDB) : minDB;
}

double HorizontalSlider::normalizedPosition() const {
    if (!isLinear) return positionFromDB(value_);
    // In linear mode, silence and a degenerate range both put the thumb at the start.
    if (isSilence(value_) || !(maxDB > minDB)) return 0;
    return std::clamp((value_ - minDB) / (maxDB - minDB), 0.0, 1.0);
}

double HorizontalSlider::thumbCenterX(double position) const {
    // Travel is the width less one thumb, kept at least 1 so a view narrower than the thumb still
    // gives a usable centre.
    return thumbDiameter / 2 + position * std::max(bounds().width() - thumbDiameter, 1.0);
}

// Being static, this form always uses the taper mapping, whatever isLinear is on any instance.
double HorizontalSlider::thumbCenterX(double dB, double width, double diameter) {
    return diameter / 2 + positionFromDB(dB) * std::max(width - diameter, 1.0);
}

std::string HorizontalSlider::scaleLabel(double dB) {
    // 0 gives "00". Any other value gives minusSign followed by its rounded magnitude in two
    // digits, so -6 gives minusSign "06" and -20.4 gives minusSign "20".
    if (dB == 0) return "00";
    char digits[32];
    std::snprintf(digits, sizeof digits, "%02d", static_cast<int>(std::round(std::fabs(dB))));
    return std::string(minusSign) + digits;
}

AttributedString HorizontalSlider::scaleString(const std::string& text, const Font& font) {
    const ThemePalette palette = Theme::current();
    const auto right = platform::ui::ParagraphStyle::Align::right;
    // The machined look uses engraved text; the plain look uses the muted colour, right-aligned.
    if (palette.material == ThemeMaterial::machined) return MetalStyle::engraved(text, font, palette.muted, right);
    platform::ui::TextAttributes attributes;
    attributes.font = font;
    attributes.color = palette.muted;
    attributes.paragraph.align = right;
    return AttributedString(text, attributes);
}

Rect HorizontalSlider::thumbRectForTest() const {
    const double d = thumbDiameter;
    return {thumbCenterX(normalizedPosition()) - d / 2, (bounds().height() - d) / 2, d, d};
}

double HorizontalSlider::pointerValue(double position) const {
    const double dB = dbFromPosition(position);
    // Rounds to tenths, so -12.34 becomes -12.3; silence passes through unchanged.
    return isSilence(dB) ? silence : std::round(dB * 10) / 10;
}

double HorizontalSlider::valueForTest(double clickX) const {
    // Same arithmetic as the horizontal branch of updateValue, applied to a click at clickX.
    const double d = thumbDiameter, span = bounds().width() - d;
    return pointerValue(span >= 1 ? (clickX - d / 2) / span : clickX - d / 2);
}

void HorizontalSlider::updateValue(const Event& event) {
    // A zero-width view ignores pointer input; the vertical branch still depends on height.
    if (bounds().width() == 0) return;
    const Point p = convertFrom(event.locationInWindow, nullptr);
    const double d = thumbDiameter;
    double position;
    if (vertical_) {
        const double span = bounds().height() - d;
        // The top of travel is full scale because y grows downward here, so the fraction is
        // clamped and then inverted. The horizontal branch leaves clamping to dbFromPosition.
        position = 1 - std::clamp(span >= 1 ? (p.y - d / 2) / span : p.y - d / 2, 0.0, 1.0);
    } else {
        const double span = bounds().width() - d;
        // When the travel is under one point, the raw offset from the thumb's half-width is used
        // as the position.
        position = span >= 1 ? (p.x - d / 2) / span : p.x - d / 2;
    }
    store(pointerValue(position));
}

double HorizontalSlider::clampForKeyboard(double dB) const {
    if (isLinear) {
        // Linear values are held within minDB…maxDB before snapping.
        if (dB <= minDB) return minDB;
        if (dB >= maxDB) return maxDB;
    } else {
        // On the taper, anything below floorDB becomes silence and anything from 0 dB up becomes
        // 0.
        if (dB < floorDB) return silence;
        if (dB >= 0) return 0;
    }
    // Values in range snap to the nearest multiple of fineStepDB.
    return fineStepDB() * std::round(dB / fineStepDB());
}

bool HorizontalSlider::nudge(double deltaDB) {
    if (!isOperable()) return false;
    double target;
    if (isLinear) {
        // In linear mode a silent slider steps from minDB.
        target = (isSilence(value_) ? minDB : value_) + deltaDB;
    } else if (!isSilence(value_)) {
        target = value_ + deltaDB;
    } else {
        // From silence the taper can only rise. The first step up lands on floorDB, snapped,
        // rather than on floorDB plus the step.
        if (deltaDB <= 0) return false;
        target = floorDB;
    }
    const double clamped = clampForKeyboard(target);
    // Returns false without storing when the clamped target equals the current value, e.g. nudging
    // up at 0 dB.
    if (sameLevel(clamped, value_)) return false;
    store(clamped);
    return true;
}

std::string HorizontalSlider::axLabel() const { return labelOr(isLinear ? "Cue level" : "Main volume"); }

std::optional<std::string> HorizontalSlider::axValue() const {
    if (isSilence(value_)) return "-\xE2\x88\x9E dB";
    char text[48];
    std::snprintf(text, sizeof text, "%.1f dB", value_);
    return text;
}

void HorizontalSlider::mouseDown(const Event& event) {
    if (!isOperable()) return;
    AccessibleControl::mouseDown(event);
    // dragging_ is set only after a press the slider accepts, so drags that follow a refused press
    // change nothing.
    dragging_ = true;
    updateValue(event);
}

void HorizontalSlider::mouseDragged(const Event& event) {
    if (isOperable() && dragging_) updateValue(event);
}

void HorizontalSlider::mouseUp(const Event& event) {
    // Cleared even when the slider is not operable, so a later drag cannot resume a stale drag.
    dragging_ = false;
    AccessibleControl::mouseUp(event);
}

void HorizontalSlider::keyDown(const Event& event) {
    const bool end = event.keyCode == KeyCode::end;
    // Only Home and End are handled here, and only when the slider is operable and
    // handlesInteractionKey accepts the event. Every other key goes to AccessibleControl, after
    // keyboard interaction begins if the slider is operable.
    if (!isOperable() || (!end && event.keyCode != KeyCode::home) || !handlesInteractionKey(event)) {
        if (isOperable()) beginKeyboardInteraction();
        AccessibleControl::keyDown(event);
        return;
    }
    beginKeyboardInteraction();
    // End goes to the top (maxDB, or 0 dB on the taper) and Home to the bottom (minDB, or
    // silence).
    const double target = end ? (isLinear ? maxDB : 0) : (isLinear ? minDB : silence);
    // Skipped when the slider is already there, so no callback fires.
    if (!sameLevel(target, value_)) store(target);
}

void HorizontalSlider::draw(const Rect&) {
    if (vertical_)
        drawVertical();
    else
        drawHorizontal();
}

namespace {

Color levelColor(const ThemePalette& palette, bool dimmed) {
    // Dimming overrides both looks with the warning colour.
    if (dimmed) return palette.warn;
    if (palette.material == ThemeMaterial::machined && palette.isDark) return MetalStyle::anodised(palette.coral);
    return palette.coral;
}

}  // namespace

void HorizontalSlider::drawHorizontal() {
    const ThemePalette palette = Theme::current();
    const bool machined = palette.material == ThemeMaterial::machined;
    const double w = bounds().width(), h = bounds().height(), d = thumbDiameter, t = trackHeight;
    const double x = d / 2 + normalizedPosition() * std::max(w - d, 1.0);
    const Rect trackRect(0, (h - t) / 2, w, t);
    const BezierPath track = BezierPath::roundedRect(trackRect, t / 2, t / 2);
    // The machined channel is drawn by hand only when bakedCheck reports it is not already
    // provided.
    if (!machined)
        WidgetLook::fill(track, palette.meterTrack);
    else if (!WidgetLook::bakedCheck("channel", *this, trackRect))
        MetalStyle::drawChannel(track);

    const Color level = levelColor(palette, dimmed_);
    // The level fill runs from the left edge to the thumb centre.
    if (x > 0) {
        if (machined) {
            // The machined indicator is inset by a point and two points thinner than the track,
            // with a minimum of 2.
            const double inner = std::max(t - 2, 2.0);
            MetalStyle::drawChannelIndicator(Rect(1, trackRect.midY() - inner / 2, std::max(x - 1, 0.0), inner), level);
        } else {
            WidgetLook::fill(BezierPath::roundedRect(Rect(0, trackRect.minY(), x, t), t / 2, t / 2), level);
        }
    }
    // The overlay goes on the track before the thumb, so the thumb stays on top.
    drawInteractionOverlay(palette.coral, palette.surface, track, std::nullopt);

    const Rect square(x - d / 2, (h - d) / 2, d, d);
    // Insetting by 1.5 keeps the thumb's stroke inside its d-by-d square.
    const BezierPath thumb = BezierPath::oval(square.insetBy(1.5, 1.5));
    if (machined) {
        MetalStyle::drawFace(thumb, 1.5);
        MetalStyle::drawBevel(thumb, 1);
        WidgetLook::stroke(thumb, dimmed_ ? palette.warn : palette.line);
        // A dark groove with a faint light line one point to its right marks the thumb's centre.
        line({x, square.minY() + 5}, {x, square.maxY() - 5}, Color::black().withAlpha(0.8), 1.5);
        line({x + 1, square.minY() + 5}, {x + 1, square.maxY() - 5}, Color::white().withAlpha(0.16), 1);
    } else {
        WidgetLook::fill(thumb, Color::white());
        WidgetLook::stroke(thumb, palette.coral, thumbBorderWidth);
    }
    // Keyboard focus shows as a 6-point dot at the thumb centre.
    if (showsKeyboardFocus()) WidgetLook::fill(BezierPath::oval(Rect(x - 3, h / 2 - 3, 6, 6)), palette.coralInk);
}

void HorizontalSlider::drawVertical() {
    const ThemePalette palette = Theme::current();
    const bool machined = palette.material == ThemeMaterial::machined;
    const double w = bounds().width(), h = bounds().height(), d = thumbDiameter;
    const double travel = std::max(h - d, 1.0), cx = w / 2;
    // Position 1 puts the cap centre at d/2, the top, and position 0 puts it at d/2 + travel, the
    // bottom.
    const double capY = d / 2 + travel * (1 - normalizedPosition());
    // The slot spans the cap's travel plus one point at each end.
    const Rect slotRect(cx - 5.5, d / 2 - 1, 11, travel + 2);
    const BezierPath slot = BezierPath::roundedRect(slotRect, 5.5, 5.5);
    if (machined) {
        const bool baked = WidgetLook::bakedCheck("channel", *this, slotRect);
        // The slot is recorded in every machined draw, tagged "MainDeck" only when baked.
        LayoutRecorder::record("channel", baked ? "MainDeck" : "", slotRect,
                               std::min(slotRect.width(), slotRect.height()) / 2);
        if (!baked) MetalStyle::drawChannel(slot);
    } else {
        WidgetLook::fill(slot, palette.meterTrack);
        WidgetLook::stroke(slot, palette.line);
    }

    const Color level = levelColor(palette, dimmed_);
    if (capY < slotRect.maxY()) {
        // The level fill runs from the cap down to the slot's bottom. The machined indicator is 4
        // points wide and stops 3 points short of the bottom.
        if (machined)
            MetalStyle::drawChannelIndicator(
                Rect(slotRect.midX() - 2, capY, 4, std::max(slotRect.maxY() - capY - 3, 0.0)), level);
        else
            WidgetLook::fill(
                BezierPath::roundedRect(Rect(slotRect.minX(), capY, slotRect.width(), slotRect.maxY() - capY), 5.5, 5.5),
                level);
    }

    // Scale: ticks on both sides, highlighted a point lower in the machined look.
    const Color highlight = Color::white().withAlpha(palette.isDark ? 0.09 : 0.4);
    // Each tick is drawn on both sides of the slot, 1.5 points clear of it; the machined look adds
    // a highlight copy one screen point lower.
    const auto tickPair = [&](double y, double length) {
        const auto pair = [&](double at, const Color& color) {
            line({slotRect.minX() - 1.5 - length, at}, {slotRect.minX() - 1.5, at}, color, 1);
            line({slotRect.maxX() + 1.5, at}, {slotRect.maxX() + 1.5 + length, at}, color, 1);
        };
        pair(y, palette.line);
        if (machined) pair(y + lowerOnScreen(), highlight);
    };
    // Uses the same formula as the cap position, so a mark lines up with the cap at that level.
    const auto markY = [&](double dB) { return d / 2 + travel * (1 - positionFromDB(dB)); };
    for (double dB : minorScaleDB) tickPair(markY(dB), 6);
    for (double dB : majorScaleDB) tickPair(markY(dB), 9);
    const auto label = [&](const std::string& text, double y, double size) {
        const AttributedString styled = scaleString(text, InterfaceFont::monospacedDigitSystemFont(size, FontWeight::medium));
        const double th = styled.size().height;
        styled.draw(Rect(slotRect.maxX() + 11.5, y - th / 2, 26, th));
    };
    for (double dB : majorScaleDB) label(scaleLabel(dB), markY(dB), 9);
    // The silence mark sits at position 0, the bottom of travel, with a larger 12-point label.
    tickPair(d / 2 + travel, 9);
    label(std::string(minusSign) + "\xE2\x88\x9E", d / 2 + travel, 12);

    const Rect capRect(cx - 23, capY - d / 2, 46, d);
    const BezierPath cap = BezierPath::roundedRect(capRect, 3, 3);
    const auto focusRing = [&] {
        if (showsKeyboardFocus())
            WidgetLook::stroke(BezierPath::roundedRect(capRect.insetBy(-2.5, -2.5), 5, 5), palette.cyan, 2);
    };
    // When the kit part draws, the hand-drawn cap is skipped and only the overlay and focus ring
    // are added.
    if (machined && WidgetLook::drawKitPart("fader_cap", capRect, true)) {
        drawInteractionOverlay(palette.coralDark, palette.coral, cap, std::nullopt);
        focusRing();
        return;
    }
    const double left = capRect.minX(), right = capRect.maxX();
    if (machined) {
        MetalStyle::drawContactShadow(cap, 2.2);
        MetalStyle::drawFace(cap, 1.5);
        MetalStyle::drawBevel(cap, 1);
        const Rect band(left + 5, capRect.minY() + 4, capRect.width() - 10, 6);
        // Grip ridges every 3 points across a 6-point band near the cap's top, each a dark line
        // with a faint light line beside it.
        for (double gx = band.minX(); gx <= band.maxX(); gx += 3) {
            line({gx, band.minY()}, {gx, band.maxY()}, Color::black().withAlpha(0.34), 1);
            line({gx + 1, band.minY()}, {gx + 1, band.maxY()}, Color::white().withAlpha(0.11), 1);
        }
        // The line across the cap at capY marks the current value.
        line({left + 3, capY}, {right - 3, capY}, dimmed_ ? palette.warn : Color::black().withAlpha(0.85), 2);
        const double below = capY + 1.5 * lowerOnScreen();
        line({left + 3, below}, {right - 3, below}, Color::white().withAlpha(0.2), 1);
        WidgetLook::stroke(cap, dimmed_ ? palette.warn : palette.line);
    } else {
        // The light end at the visual top: the view is flipped, so +y runs down.
        platform::ui::Gradient({{capTop(), 0.0}, {capMid(), 0.5}, {capBottom(), 1.0}}).draw(cap, 90);
        WidgetLook::stroke(cap, dimmed_ ? palette.warn : capEdge(), dimmed_ ? 1.5 : 1);
    }
    // The overlay goes over the cap body but under the plain-look value lines, which stay visible
    // on top.
    drawInteractionOverlay(palette.coralDark, palette.coral, cap, std::nullopt);
    if (!machined) {
        line({left + 3, capY}, {right - 3, capY}, palette.coralInk, 1.5);
        for (double dy : {-4.0, 4.0})
            line({left + 7, capY + dy}, {right - 7, capY + dy}, palette.coralInk.withAlpha(0.45), 1);
    }
    // The focus ring is drawn last, so nothing covers it.
    focusRing();
}

}  // namespace zevro
