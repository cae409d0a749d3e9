#include "Platform/UI/Font.h"

#include <pango/pango.h>

#include "Platform/UI/FontRegistry.h"
#include "Platform/UI/Internal/FontRegistryNative.h"

namespace zevro::platform::ui {

namespace {

struct Metrics {
    double ascent, descent, height;
};

Metrics metricsOf(const Font& font) {
    PangoFontDescription* description = FontRegistry::Native::newDescription(font);
    PangoFontMetrics* metrics =
        pango_context_get_metrics(FontRegistry::Native::of(FontRegistry::shared()).context, description, nullptr);
    const Metrics m{pango_font_metrics_get_ascent(metrics) / double(PANGO_SCALE),
                    pango_font_metrics_get_descent(metrics) / double(PANGO_SCALE),
                    pango_font_metrics_get_height(metrics) / double(PANGO_SCALE)};
    pango_font_metrics_unref(metrics);
    pango_font_description_free(description);
    return m;
}

}  // namespace

Font Font::system(double size, FontWeight weight) { return Font(FontRole::system, size, weight); }

Font Font::monospacedSystem(double size, FontWeight weight) { return Font(FontRole::monospaced, size, weight); }

Font Font::monospacedDigitSystem(double size, FontWeight weight) {
    return system(size, weight).withMonospacedDigits();
}

std::optional<Font> Font::named(std::string_view postScriptName, double size) {
    const auto alias = FontRegistry::shared().resolveAlias(postScriptName);
    if (!alias) return std::nullopt;
    Font font(alias->role, size, alias->weight);
    font.requestedName_ = std::string(postScriptName);
    return font;
}

Font Font::withMonospacedDigits() const {
    Font copy = *this;
    copy.monospacedDigits_ = true;
    return copy;
}

Font Font::withSize(double size) const {
    Font copy = *this;
    copy.size_ = size;
    return copy;
}

Font Font::withWeight(FontWeight weight) const {
    Font copy = *this;
    copy.weight_ = weight;
    copy.requestedName_.clear();
    return copy;
}

std::string Font::postScriptName() const {
    if (!requestedName_.empty()) return requestedName_;
    return FontRegistry::shared().faceName(role_, weight_);
}

double Font::ascender() const { return metricsOf(*this).ascent; }
double Font::descender() const { return metricsOf(*this).descent; }
double Font::lineHeight() const { return metricsOf(*this).height; }

}  // namespace zevro::platform::ui
