/*
 * Keeps UTF-8 text with a sorted list of attribute runs, and measures, truncates and draws it
 * through TextLine and Cairo. Every method that edits the text or runs rebuilds the run list and
 * then calls normalize, which drops empty runs and merges equal neighbours. Empty text therefore
 * has no runs at all, so size, truncated and both draw methods check for empty text before they
 * touch a run. Drawing takes its paragraph style and shadow from the first run. The Cairo calls
 * run inside GraphicsContext::Native::render, which is given the area they cover.
 */
#include "Platform/UI/AttributedString.h"

#include <algorithm>

#include "Platform/UI/GraphicsContext.h"
#include "Platform/UI/Internal/GraphicsContextNative.h"
#include "Platform/UI/Internal/TextLine.h"

namespace zevro::platform::ui {

namespace {

constexpr std::string_view kEllipsis = "\u2026";

// Byte offsets where code points start, plus the end.
std::vector<std::size_t> codePointBoundaries(const std::string& text) {
    std::vector<std::size_t> bounds;
    // A byte starts a code point unless its top two bits are 10 (a continuation byte). For "aé"
    // (bytes 61 C3 A9) this gives {0, 1, 3}, so bounds.size() - 1 is the code point count.
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) bounds.push_back(i);
    bounds.push_back(text.size());
    return bounds;
}

// An index at or past the end falls back to the last run, so this needs a non-empty run list.
const TextAttributes& attributesAt(const AttributedString& s, std::size_t byteIndex) {
    for (const auto& run : s.runs())
        if (byteIndex >= run.first.location && byteIndex < run.first.end()) return run.second;
    return s.runs().back().second;
}

}  // namespace

AttributedString::AttributedString(std::string text, TextAttributes attributes) : text_(std::move(text)) {
    runs_.push_back({{0, text_.size()}, std::move(attributes)});
    normalize();
}

// Relies on runs_ already being sorted by location. A run is folded into the previous one only
// when it starts exactly where that one ends and its attributes are equal.
void AttributedString::normalize() {
    std::vector<Run> merged;
    for (auto& run : runs_) {
        if (run.first.length == 0) continue;
        if (!merged.empty() && merged.back().second == run.second && merged.back().first.end() == run.first.location)
            merged.back().first.length += run.first.length;
        else
            merged.push_back(std::move(run));
    }
    runs_ = std::move(merged);
}

void AttributedString::append(const AttributedString& other) {
    const std::size_t base = text_.size();
    text_ += other.text_;
    // The other string's runs are shifted by the old byte length, and normalize then merges the
    // seam when the attributes on both sides are equal.
    for (const auto& [range, attributes] : other.runs_) runs_.push_back({{base + range.location, range.length}, attributes});
    normalize();
}

void AttributedString::setAttributes(TextRange range, const TextAttributes& attributes) {
    const std::size_t from = std::min(range.location, text_.size());
    const std::size_t to = std::min(range.end(), text_.size());
    if (from >= to) return;
    // Keeps the parts of each run that lie outside [from, to), so a run straddling the whole range
    // yields two pieces. Example: run A over [0,10) and range [3,5) give A[0,3) and A[5,10);
    // adding B[3,5) and sorting gives A, B, A.
    std::vector<Run> result;
    for (const auto& [r, a] : runs_) {
        if (r.location < from) result.push_back({{r.location, std::min(r.end(), from) - r.location}, a});
        if (r.end() > to) {
            const std::size_t start = std::max(r.location, to);
            result.push_back({{start, r.end() - start}, a});
        }
    }
    result.push_back({{from, to - from}, attributes});
    std::sort(result.begin(), result.end(), [](const Run& x, const Run& y) { return x.first.location < y.first.location; });
    runs_ = std::move(result);
    normalize();
}

AttributedString AttributedString::substring(TextRange range) const {
    const std::size_t from = std::min(range.location, text_.size());
    const std::size_t to = std::min(range.end(), text_.size());
    AttributedString out;
    out.text_ = text_.substr(from, to - from);
    for (const auto& [r, a] : runs_) {
        // Each run is clipped to [from, to) and shifted so the substring's runs start at 0. A run
        // wholly outside gives s >= e and is skipped.
        const std::size_t s = std::max(r.location, from), e = std::min(r.end(), to);
        if (s < e) out.runs_.push_back({{s - from, e - s}, a});
    }
    out.normalize();
    return out;
}

Size AttributedString::size() const {
    if (text_.empty()) return {};
    const TextLine line(*this);
    return {line.width(), line.height()};
}

int AttributedString::unknownGlyphCount() const {
    if (text_.empty()) return 0;
    return TextLine(*this).unknownGlyphCount();
}

AttributedString AttributedString::truncated(double width, ParagraphStyle::Break mode) const {
    if (text_.empty() || mode == ParagraphStyle::Break::clip || mode == ParagraphStyle::Break::wordWrap ||
        size().width <= width)
        return *this;
    const auto bounds = codePointBoundaries(text_);
    const std::size_t count = bounds.size() - 1;
    // The candidate keeping `kept` code points in total.
    auto candidate = [&](std::size_t kept) {
        std::size_t headCount = 0;
        switch (mode) {
            case ParagraphStyle::Break::truncateTail: headCount = kept; break;
            // Middle truncation keeps the odd code point at the head: kept = 5 gives 3 at the
            // start and 2 at the end. Head truncation keeps only tail code points.
            case ParagraphStyle::Break::truncateMiddle: headCount = (kept + 1) / 2; break;
            default: headCount = 0; break;
        }
        const std::size_t tailCount = kept - headCount;
        const std::size_t cutFrom = bounds[headCount];
        const std::size_t cutTo = bounds[count - tailCount];
        AttributedString out = substring({0, cutFrom});
        // The ellipsis takes the attributes of the last kept head character, or else of the first
        // kept tail character, or else of byte 0.
        const std::size_t ellipsisSource = headCount > 0 ? bounds[headCount - 1] : cutTo < text_.size() ? cutTo : 0;
        out.append(AttributedString(std::string(kEllipsis), attributesAt(*this, ellipsisSource)));
        out.append(substring({cutTo, text_.size() - cutTo}));
        return out;
    };
    // Searches for the largest kept count whose candidate fits. With count 10 the first probe is
    // mid 5. When even the bare ellipsis (kept 0) is too wide, lo stays 0 and that candidate is
    // still returned.
    std::size_t lo = 0, hi = count;  // lo always fits or is the floor
    while (lo < hi) {
        const std::size_t mid = (lo + hi + 1) / 2;
        if (candidate(mid).size().width <= width)
            lo = mid;
        else
            hi = mid - 1;
    }
    return candidate(lo);
}

void AttributedString::draw(Point point) const {
    GraphicsContext* gc = GraphicsContext::current();
    if (!gc || text_.empty()) return;
    const TextLine line(*this);
    const bool flipped = gc->isFlipped();
    // The line box grows from `point` along +y in either orientation.
    const Rect box(point.x, point.y, line.width(), line.height());
    gc->saveState();
    if (runs_.front().second.shadow) gc->setShadow(runs_.front().second.shadow);
    GraphicsContext::Native::render(*gc, box.insetBy(-1, -1), [&](cairo_t* cr) {
        if (flipped) {
            line.draw(cr, point.x, point.y);
        } else {
            // In an unflipped context y grows upward. The origin moves to point.y + height and y
            // is mirrored, so the line, laid out top-down, ends with its bottom edge at point.y.
            cairo_save(cr);
            cairo_translate(cr, point.x, point.y + line.height());
            cairo_scale(cr, 1, -1);
            line.draw(cr, 0, 0);
            cairo_restore(cr);
        }
    });
    gc->restoreState();
}

void AttributedString::draw(const Rect& rect) const {
    GraphicsContext* gc = GraphicsContext::current();
    if (!gc || text_.empty() || rect.isEmpty()) return;
    const Rect r = rect.standardized();
    const ParagraphStyle style = runs_.front().second.paragraph;
    // Clip and wordWrap come back from truncated unchanged. Only wordWrap hands the rect width to
    // TextLine as a wrap width; the other modes pass 0.
    const AttributedString shown = truncated(r.width(), style.lineBreak);
    const TextLine line(shown, style.lineBreak == ParagraphStyle::Break::wordWrap ? r.width() : 0);
    double x = r.minX();
    if (style.align == ParagraphStyle::Align::center) x = r.minX() + (r.width() - line.width()) / 2;
    if (style.align == ParagraphStyle::Align::right) x = r.maxX() - line.width();
    const bool flipped = gc->isFlipped();
    gc->saveState();
    if (runs_.front().second.shadow) gc->setShadow(runs_.front().second.shadow);
    GraphicsContext::Native::render(*gc, r, [&](cairo_t* cr) {
        cairo_save(cr);
        cairo_rectangle(cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
        cairo_clip(cr);
        if (flipped) {
            line.draw(cr, x, r.minY());
        } else {
            // Unflipped, the rect's top edge is maxY, so mirroring about it lays the line downward
            // from the top, as in the flipped case.
            cairo_translate(cr, x, r.maxY());
            cairo_scale(cr, 1, -1);
            line.draw(cr, 0, 0);
        }
        cairo_restore(cr);
    });
    gc->restoreState();
}

Size measure(std::string_view text, const Font& font) {
    TextAttributes attributes;
    attributes.font = font;
    return AttributedString(std::string(text), attributes).size();
}

}  // namespace zevro::platform::ui
