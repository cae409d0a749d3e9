/*
 * Builds Font values from a role, size and weight and derives new ones by copying and changing one
 * field; face names and metrics are looked up in the shared FontRegistry when asked for, not
 * stored.
 */
#include "Platform/UI/Font.h"

#include "Platform/UI/FontRegistry.h"

namespace zevro::platform::ui {

Font Font::system(double size, FontWeight weight) { return Font(FontRole::system, size, weight); }

Font Font::monospacedSystem(double size, FontWeight weight) { return Font(FontRole::monospaced, size, weight); }

Font Font::monospacedDigitSystem(double size, FontWeight weight) {
    return system(size, weight).withMonospacedDigits();
}

std::optional<Font> Font::named(std::string_view postScriptName, double size) {
    const auto alias = FontRegistry::shared().resolveAlias(postScriptName);
    if (!alias) return std::nullopt;
    Font font(alias->role, size, alias->weight);
    // The requested name is kept so postScriptName reports it back, and the alias's family goes
    // ahead of the role's families.
    font.requestedName_ = std::string(postScriptName);
    font.family_ = alias->family;
    return font;
}

Font Font::family(std::string familyName, double size, FontWeight weight, FontRole fallback) {
    Font font(fallback, size, weight);
    font.family_ = std::move(familyName);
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
    // Changing the weight drops the requested name, so postScriptName asks the registry for the
    // face of the new weight; withSize keeps it.
    copy.requestedName_.clear();
    return copy;
}

std::string Font::postScriptName() const {
    if (!requestedName_.empty()) return requestedName_;
    return FontRegistry::shared().faceName(role_, weight_, family_);
}

// Each call looks up, and on first use measures, the registry's cached metrics for this font's
// role, weight, size and family.
double Font::ascender() const { return FontRegistry::shared().metrics(*this).ascender; }
double Font::descender() const { return FontRegistry::shared().metrics(*this).descender; }
double Font::lineHeight() const { return FontRegistry::shared().metrics(*this).lineHeight; }
double Font::capHeight() const { return FontRegistry::shared().metrics(*this).capHeight; }

}  // namespace zevro::platform::ui
