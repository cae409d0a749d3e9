#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/UI/FontWeight.h"

namespace zevro::platform::ui {

/// Which family list of the private font set a font draws from.
enum class FontRole { system, monospaced };

/// A font request: role, size in points and weight. Faces are resolved by
/// the `FontRegistry` with its fixed fallback order.
class Font {
public:
    static Font system(double size, FontWeight weight = FontWeight::regular);
    static Font boldSystem(double size) { return system(size, FontWeight::bold); }
    static Font monospacedSystem(double size, FontWeight weight = FontWeight::regular);
    /// The system font with tabular (equal-width) figures.
    static Font monospacedDigitSystem(double size, FontWeight weight = FontWeight::regular);
    /// A face by PostScript name through the registry's alias table; nothing
    /// for a name the registry does not know.
    static std::optional<Font> named(std::string_view postScriptName, double size);
    /// A face of a named family of the private set, falling back to the
    /// role's families for glyphs (or a whole family) it lacks.
    static Font family(std::string familyName, double size, FontWeight weight = FontWeight::regular,
                       FontRole fallback = FontRole::system);

    /// The set holds no rounded face, so this is always empty and callers
    /// keep the plain design.
    std::optional<Font> withRoundedDesign() const { return std::nullopt; }
    Font withMonospacedDigits() const;
    Font withSize(double size) const;
    Font withWeight(FontWeight weight) const;

    double pointSize() const { return size_; }
    FontWeight weight() const { return weight_; }
    FontRole role() const { return role_; }
    /// The family asked for first; empty for the role's own families.
    const std::string& familyName() const { return family_; }
    bool hasMonospacedDigits() const { return monospacedDigits_; }
    bool isFixedPitch() const { return role_ == FontRole::monospaced; }
    /// The name asked for when made by `named`, else the resolved face's.
    std::string postScriptName() const;

    /// Typographic metrics of the resolved face at this size, in points,
    /// measured once by the shared registry.
    double ascender() const;
    double descender() const;  // positive distance below the baseline
    double lineHeight() const;
    double capHeight() const;

    bool operator==(const Font&) const = default;

private:
    Font(FontRole role, double size, FontWeight weight) : role_(role), size_(size), weight_(weight) {}
    FontRole role_ = FontRole::system;
    double size_ = 13;
    FontWeight weight_ = FontWeight::regular;
    bool monospacedDigits_ = false;
    std::string requestedName_;
    std::string family_;
};

}  // namespace zevro::platform::ui
