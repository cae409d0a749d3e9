#pragma once

#include <cairo.h>
#include <pango/pango.h>

#include "Platform/UI/AttributedString.h"

namespace zevro::platform::ui {

/// Pango layout of an attributed string in the private font set, with the
/// kern rule applied to the glyph advances. Internal to the text classes.
class TextLine {
public:
    /// `wrapWidth` > 0 wraps at words; otherwise one line.
    explicit TextLine(const AttributedString& text, double wrapWidth = 0);
    ~TextLine();
    TextLine(const TextLine&) = delete;
    TextLine& operator=(const TextLine&) = delete;

    double width() const { return width_; }
    double height() const { return height_; }
    int unknownGlyphCount() const;
    /// Draws with the top left at (x, y) in a y-down user space.
    void draw(cairo_t* cr, double x, double y) const;

private:
    PangoLayout* layout_ = nullptr;
    double width_ = 0;
    double height_ = 0;
};

}  // namespace zevro::platform::ui
