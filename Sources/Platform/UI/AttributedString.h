#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/UI/Font.h"
#include "Platform/UI/Point.h"
#include "Platform/UI/Rect.h"
#include "Platform/UI/Size.h"
#include "Platform/UI/TextAttributes.h"

namespace zevro::platform::ui {

/// A span of UTF-8 bytes.
struct TextRange {
    std::size_t location = 0;
    std::size_t length = 0;
    std::size_t end() const { return location + length; }
    bool operator==(const TextRange&) const = default;
};

/// UTF-8 text with attributes per run. Measuring and drawing treat it as one
/// line unless the paragraph style asks for word wrapping; the paragraph
/// style and shadow of the first run apply to the whole string.
class AttributedString {
public:
    using Run = std::pair<TextRange, TextAttributes>;

    AttributedString() = default;
    AttributedString(std::string text, TextAttributes attributes);

    const std::string& string() const { return text_; }
    std::size_t length() const { return text_.size(); }
    bool empty() const { return text_.empty(); }
    /// Consecutive runs covering the text; equal neighbours are merged.
    const std::vector<Run>& runs() const { return runs_; }

    void append(const AttributedString& other);
    /// Ranges are clamped to the text.
    void setAttributes(TextRange range, const TextAttributes& attributes);
    AttributedString substring(TextRange range) const;

    /// Single-line size: the width is the sum of glyph advances plus each
    /// run's kern after every glyph (the last included); the height is the
    /// line's ascent plus descent. Unrounded.
    Size size() const;
    /// Glyphs the private font set could not supply.
    int unknownGlyphCount() const;

    /// Draws with the line's top left at `point` in a flipped context, or its
    /// bottom left in an unflipped one.
    void draw(Point point) const;
    /// Draws into `rect` from its top edge, clipped to it, aligned and
    /// truncated by the paragraph style.
    void draw(const Rect& rect) const;

    /// The string shortened with "…" so its width fits `width`, keeping the
    /// start (tail truncation), both ends (middle) or the end (head).
    AttributedString truncated(double width, ParagraphStyle::Break mode) const;

    bool operator==(const AttributedString&) const = default;

private:
    void normalize();
    std::string text_;
    std::vector<Run> runs_;
};

/// Single-line size of `text` in `font`.
Size measure(std::string_view text, const Font& font);

}  // namespace zevro::platform::ui
