/*
 * Lays out an attributed string as a Pango layout on the shared font registry's context: each
 * run's font, colour, alpha and digit setting become Pango attributes over its byte range, and
 * after shaping each run's kern is added to glyph widths. The width is the widest line after those
 * additions, the height is the layout's logical height (0 for empty text), and `draw` shows the
 * layout at the point given.
 */
#include "Platform/UI/Internal/TextLine.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "Platform/UI/FontRegistry.h"
#include "Platform/UI/Internal/FontRegistryNative.h"

namespace zevro::platform::ui {

namespace {

// Clamps to 0…1, then scales to 16 bits: 0.5 gives lround(32767.5) = 32768.
guint16 channel16(double v) { return static_cast<guint16>(std::lround(std::clamp(v, 0.0, 1.0) * 65535)); }

// Pango attribute indices are byte offsets with an exclusive end, so `range` must count bytes.
void insert(PangoAttrList* list, PangoAttribute* attribute, const TextRange& range) {
    attribute->start_index = static_cast<guint>(range.location);
    attribute->end_index = static_cast<guint>(range.end());
    pango_attr_list_insert(list, attribute);
}

// The caller owns the returned list and must unref it.
PangoAttrList* attributesFor(const AttributedString& text) {
    PangoAttrList* list = pango_attr_list_new();
    for (const auto& [range, attributes] : text.runs()) {
        PangoFontDescription* description = FontRegistry::Native::newDescription(attributes.font);
        insert(list, pango_attr_font_desc_new(description), range);
        pango_font_description_free(description);
        const Color color = attributes.color.value_or(Color::black());
        insert(list, pango_attr_foreground_new(channel16(color.red()), channel16(color.green()), channel16(color.blue())),
               range);
        // Pango reads alpha 0 as "unset", so fully clear text keeps the least alpha.
        insert(list, pango_attr_foreground_alpha_new(std::max<guint16>(1, channel16(color.alpha()))), range);
        // The OpenType "tnum" feature gives digits equal widths, so columns of numbers line up.
        if (attributes.font.hasMonospacedDigits()) insert(list, pango_attr_font_features_new("tnum 1"), range);
    }
    return list;
}

// Linear search; a byte outside every run gets no kern.
double kernAt(const AttributedString& text, std::size_t byteIndex) {
    for (const auto& [range, attributes] : text.runs())
        if (byteIndex >= range.location && byteIndex < range.end()) return attributes.kern;
    return 0;
}

}  // namespace

TextLine::TextLine(const AttributedString& given, double wrapWidth) {
    // Text from outside (device names, files) may not be valid UTF-8; lay out
    // a repaired copy in the first run's attributes rather than let byte
    // offsets drift.
    AttributedString repaired;
    const bool valid = g_utf8_validate(given.string().data(), static_cast<gssize>(given.length()), nullptr);
    if (!valid) {
        gchar* fixed = g_utf8_make_valid(given.string().data(), static_cast<gssize>(given.length()));
        // The repaired copy carries the first run's attributes over the whole string, since byte
        // ranges of the other runs no longer fit it.
        repaired = AttributedString(fixed, given.runs().front().second);
        g_free(fixed);
    }
    const AttributedString& text = valid ? given : repaired;
    layout_ = pango_layout_new(FontRegistry::Native::of(FontRegistry::shared()).context);
    pango_layout_set_text(layout_, text.string().c_str(), static_cast<int>(text.length()));
    PangoAttrList* list = attributesFor(text);
    pango_layout_set_attributes(layout_, list);
    pango_attr_list_unref(list);
    if (wrapWidth > 0) {
        // Points become Pango units (1024 each): a 200-point wrap width is 204800.
        pango_layout_set_width(layout_, static_cast<int>(wrapWidth * PANGO_SCALE));
        pango_layout_set_wrap(layout_, PANGO_WRAP_WORD_CHAR);
    } else {
        // Without a wrap width, newlines do not start new lines.
        pango_layout_set_single_paragraph_mode(layout_, TRUE);
    }

    // The kern gap follows every glyph cluster, the last one included; the
    // renderer advances by these widths, so drawing matches the measure.
    for (GSList* l = pango_layout_get_lines_readonly(layout_); l; l = l->next) {
        auto* line = static_cast<PangoLayoutLine*>(l->data);
        int lineWidth = 0;
        for (GSList* r = line->runs; r; r = r->next) {
            auto* run = static_cast<PangoGlyphItem*>(r->data);
            PangoGlyphString* glyphs = run->glyphs;
            for (int i = 0; i < glyphs->num_glyphs; ++i) {
                // A glyph ends its cluster when it is the run's last or the next glyph maps to a
                // different byte, so a cluster of several glyphs gets the kern only once.
                const bool lastOfCluster =
                    i + 1 == glyphs->num_glyphs || glyphs->log_clusters[i + 1] != glyphs->log_clusters[i];
                if (lastOfCluster) {
                    // The run's item offset plus the cluster's offset gives the byte in the whole
                    // text; a kern of 0.5 adds 512 units.
                    const double kern = kernAt(text, static_cast<std::size_t>(run->item->offset + glyphs->log_clusters[i]));
                    glyphs->glyphs[i].geometry.width += static_cast<int>(std::lround(kern * PANGO_SCALE));
                }
                lineWidth += glyphs->glyphs[i].geometry.width;
            }
        }
        width_ = std::max(width_, lineWidth / double(PANGO_SCALE));
    }
    PangoRectangle logical;
    pango_layout_get_extents(layout_, nullptr, &logical);
    // Empty text still has a logical line height in Pango, so it is set to 0 here.
    height_ = text.empty() ? 0 : logical.height / double(PANGO_SCALE);
}

// The layout is owned by this line and released here.
TextLine::~TextLine() { g_object_unref(layout_); }

// Counts glyphs that no available font could supply.
int TextLine::unknownGlyphCount() const { return pango_layout_get_unknown_glyphs_count(layout_); }

void TextLine::draw(cairo_t* cr, double x, double y) const {
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout_);
}

}  // namespace zevro::platform::ui
