/*
 * A tile showing a caption (the Eyebrow subview) above or below a value label. Plain values are
 * set as strings, and layout shrinks their font to fit. When metricUnit_ is set, the value is cut
 * to its first number and built as a number-plus-unit string. That string is shrunk by metricValue
 * and rebuilt whenever the width, colour or text changes. draw paints only the background.
 */
#include "ZevroMonitorApp/Look/Widgets/StatTile.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Platform/UI/BezierPath.h"
#include "ZevroMonitorApp/Look/InterfaceFont.h"
#include "ZevroMonitorApp/Look/LayoutRecorder.h"
#include "ZevroMonitorApp/Look/MetalStyle.h"
#include "ZevroMonitorApp/Look/Theme.h"
#include "ZevroMonitorApp/Look/Widgets/WidgetLook.h"

namespace zevro {

using platform::ui::AttributedString;
using platform::ui::Color;
using platform::ui::FontWeight;
using platform::ui::ParagraphStyle;
using platform::ui::Rect;
using platform::ui::TextAttributes;

namespace {

constexpr const char* emDash = "\xE2\x80\x94";

// The unit takes half the number's size with a 9-point floor, so 22 gives 11 and 14 gives 9. It is
// joined with a leading space and drawn in the palette's muted colour.
AttributedString metricAt(const std::string& value, const std::string& unit, const Color& color, double size) {
    TextAttributes number;
    number.font = InterfaceFont::monospacedDigitSystemFont(size, FontWeight::semibold);
    number.color = color;
    TextAttributes unitAttributes;
    unitAttributes.font = InterfaceFont::systemFont(std::max(size * 11 / 22, 9.0), FontWeight::medium);
    unitAttributes.color = Theme::current().muted;
    AttributedString text(value, number);
    text.append(AttributedString(" " + unit, unitAttributes));
    return text;
}

// Every run aligned alike.
AttributedString aligned(AttributedString text, ParagraphStyle::Align alignment) {
    // Runs are copied and written back, so each keeps its font and colour while all share one
    // alignment and tail truncation.
    for (auto [range, attributes] : text.runs()) {
        attributes.paragraph.align = alignment;
        attributes.paragraph.lineBreak = ParagraphStyle::Break::truncateTail;
        text.setAttributes(range, attributes);
    }
    return text;
}

}  // namespace

AttributedString metricValue(const std::string& value, const std::string& unit, const Color& color, double maxWidth) {
    double size = 22;
    AttributedString text = metricAt(value, unit, color, size);
    // Shrinks in 0.5-point steps from 22. At 12 the text is returned even if it is still wider
    // than maxWidth, and an infinite maxWidth keeps 22.
    while (text.size().width > maxWidth && size > 12) {
        size -= 0.5;
        text = metricAt(value, unit, color, size);
    }
    return text;
}

StatTile::StatTile(std::string title, std::string value, double fontSize, bool below, std::optional<Color> background,
                   double captionSize)
    : valueFontSize(fontSize),
      eyebrowFontSize(captionSize),
      eyebrowBelow(below),
      tileBgColor(background.value_or(Theme::current().soft)),
      eyebrow_(std::make_shared<Eyebrow>("", 9)),
      valueLabel_(platform::ui::TextField::label("")),
      valueColor_(Theme::current().ink),
      eyebrowTitle_(std::move(title)) {
    wantsLayer = true;
    setup(eyebrowTitle_, value);
}

// Takes the first space-delimited token after any leading spaces, so "  -3.5 dB" gives "-3.5".
// Empty or all-space text gives emDash.
std::string StatTile::number(const std::string& valueText) {
    const auto start = valueText.find_first_not_of(' ');
    if (start == std::string::npos) return emDash;
    return valueText.substr(start, valueText.find(' ', start) - start);
}

ParagraphStyle::Align StatTile::textAlignment() const {
    return eyebrowBelow ? ParagraphStyle::Align::center : ParagraphStyle::Align::left;
}

void StatTile::showMetric(const std::string& valueText, double maxWidth, ParagraphStyle::Align alignment) {
    InterfaceFont::record(aligned(metricValue(number(valueText), *metricUnit_, valueColor_, maxWidth), alignment),
                          *valueLabel_);
}

void StatTile::setValueColor(const Color& color) {
    valueColor_ = color;
    valueLabel_->textColor = color;
    // The metric's colour lives in its attributes, so the string is rebuilt. The width keeps 4
    // points spare and never drops below 1.
    if (metricUnit_)
        showMetric(valueText_, std::max(valueLabel_->frame().width() - 4, 1.0), valueLabel_->alignment());
    valueLabel_->setNeedsDisplay(true);
}

void StatTile::update(const std::string& value) {
    // Identical text skips all work.
    if (lastValueString_ == value) return;
    lastValueString_ = value;
    valueText_ = value;
    if (metricUnit_) {
        const double width = valueLabel_->frame().width();
        // Before the label has a usable width the metric renders at full size. setNeedsLayout
        // below reruns layout, which refits it to the real width.
        showMetric(value, width > 4 ? width - 4 : std::numeric_limits<double>::infinity(), valueLabel_->alignment());
    } else {
        valueLabel_->setStringValue(value);
    }
    setNeedsLayout(true);
}

void StatTile::setup(const std::string& title, const std::string& value) {
    const ThemePalette palette = Theme::current();
    valueText_ = value;
    // In the machined look the caption sits on the screen, and the value takes the screen's ink,
    // falling back to the palette ink.
    if (palette.material == ThemeMaterial::machined) {
        eyebrow_->onScreen = true;
        setValueColor(palette.screen ? palette.screen->ink : palette.ink);
    }
    eyebrow_->setText(title, eyebrowFontSize, textAlignment());
    valueLabel_->setStringValue(value);
    valueLabel_->setFont(InterfaceFont::monospacedSystemFont(valueFontSize, FontWeight::bold));
    valueLabel_->textColor = valueColor_;
    valueLabel_->setAlignment(textAlignment());
    addSubview(eyebrow_);
    addSubview(valueLabel_);
}

void StatTile::layout() {
    const Rect b = bounds();
    const double W = b.width(), H = b.height();
    if (W <= 0 || H <= 0) return;
    // The margin is the bezel inset plus 8 when compact, else 4 with the caption below, else 10.
    const double m = MetalStyle::screenBezelInset(b) + (isCompact ? 8 : eyebrowBelow ? 4 : 10);
    const double c = std::max(W - 2 * m, 0.0);
    // Short metric tiles go on one row. With no bezel inset and margin 10, width 200 gives c 180.
    // A 40-point caption then gets w 44, and the right-aligned value gets 180 − 44 − 6 = 130,
    // starting at x 60.
    if (metricUnit_ && H < 56) {
        const double captionText = eyebrow_->attributedValue() ? eyebrow_->attributedValue()->size().width : 0;
        const double w = std::min(captionText + 4, c / 2);
        const double v = std::max(c - w - 6, 1.0);
        valueLabel_->setAlignment(ParagraphStyle::Align::right);
        showMetric(valueText_, v, ParagraphStyle::Align::right);
        const double f = std::max(valueLabel_->attributedValue()->size().height, 18.0);
        eyebrow_->setFrame(Rect(m, (H - 14) / 2, w, 14));
        valueLabel_->setFrame(Rect(m + w + 6, (H - f) / 2, v, f));
        return;
    }
    if (metricUnit_) {
        valueLabel_->setAlignment(textAlignment());
        showMetric(valueText_, std::max(c - 4, 1.0), textAlignment());
        eyebrow_->setFrame(Rect(m, 10, c, 14));
        valueLabel_->setFrame(Rect(m, 28, c, 28));
        return;
    }
    double e = valueFontSize;
    // Plain values shrink their font 0.5 point at a time until they fit c, stopping at 12.
    while (platform::ui::measure(valueText_, InterfaceFont::monospacedSystemFont(e, FontWeight::bold)).width > c &&
           e > 12)
        e -= 0.5;
    valueLabel_->setFont(InterfaceFont::monospacedSystemFont(e, FontWeight::bold));
    if (eyebrowBelow) {
        // The value box is e + 6 high, with the caption 2 points under it. With e 22 and height
        // 60, y is (60 − 44) / 2 = 8.
        const double y = std::max((H - (e + 6 + 14 + 2)) / 2, 4.0);
        valueLabel_->setFrame(Rect(m, y, c, e + 6));
        eyebrow_->setFrame(Rect(m, y + e + 8, c, 14));
    } else {
        // The caption is at least 12 high and the value at least 18. The pair is centred
        // vertically but never placed above y 4.
        const double t = std::max(eyebrowFontSize + 3, 12.0), l = std::max(e + 4, 18.0);
        const double y = std::max((H - (l + t + 2)) / 2, 4.0);
        eyebrow_->setFrame(Rect(m, y, c, t));
        valueLabel_->setFrame(Rect(m, y + t + 2, c, l));
    }
}

void StatTile::draw(const Rect&) {
    const Rect b = bounds();
    if (Theme::current().material == ThemeMaterial::machined) {
        LayoutRecorder::record("screen", "", b, 6);
        // The screen is drawn only when bakedCheck returns false.
        if (!WidgetLook::bakedCheck("screen", *this, b)) MetalStyle::drawScreen(b, 6);
        return;
    }
    WidgetLook::fill(platform::ui::BezierPath::roundedRect(b.insetBy(0.5, 0.5), 6, 6), tileBgColor);
}

}  // namespace zevro
