#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "Platform/UI/Font.h"
#include "Platform/UI/FontMetrics.h"
#include "Platform/UI/FontWeight.h"

namespace zevro::platform::ui {

class FontRegistryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The private font set: a fontconfig configuration holding only the files
/// of one folder, with a fixed fallback order per role and aliases for face
/// names the windows ask for. Text is laid out at 72 dpi (points = user
/// units) with grey antialiasing, no hinting and unrounded positions, so
/// widths do not depend on the machine. Main thread only: the Pango context
/// behind it is not thread-safe.
class FontRegistry {
public:
    /// Built once from `defaultFontDirectory()`.
    static FontRegistry& shared();
    /// Throws `FontRegistryError` when the folder holds no usable font.
    explicit FontRegistry(const std::filesystem::path& fontDirectory);
    ~FontRegistry();
    FontRegistry(const FontRegistry&) = delete;
    FontRegistry& operator=(const FontRegistry&) = delete;

    const std::filesystem::path& fontDirectory() const { return directory_; }
    /// Every family the private set holds, sorted.
    std::vector<std::string> familyNames() const;
    /// Families tried in order for a role.
    static const std::vector<std::string>& fallbackOrder(FontRole role);

    struct Alias {
        FontRole role;
        FontWeight weight;
        /// Family asked for before the role's; empty for none.
        std::string family;
        bool operator==(const Alias&) const = default;
    };
    /// Maps a face name such as "Menlo-Bold" to a role and weight.
    void alias(std::string postScriptName, FontRole role, FontWeight weight);
    /// Maps a face name to a family of the set (a font added at run time).
    void alias(std::string postScriptName, std::string family, FontWeight weight);
    /// Adds one font file to the set for the life of the registry; the
    /// file's family name, or none when it holds no usable font.
    std::optional<std::string> addFontFile(const std::filesystem::path& file);
    std::optional<Alias> resolveAlias(std::string_view postScriptName) const;
    /// PostScript-style name of the face a role and weight resolve to.
    std::string faceName(FontRole role, FontWeight weight, const std::string& family = {}) const;

    /// Metrics of the face `font` resolves to, measured once per role, weight
    /// and size; the entry lives as long as the registry.
    const FontMetrics& metrics(const Font& font) const;

    /// The fontconfig set and Pango context behind the registry; defined in
    /// the layer's internal headers, for its text classes only.
    struct Native;

private:
    std::filesystem::path directory_;
    std::unique_ptr<Native> native_;
    std::map<std::string, Alias, std::less<>> aliases_;
    // The size by its bits, so every size (NaN included) keys one entry.
    using MetricsKey = std::tuple<FontRole, FontWeight, std::uint64_t, std::string>;
    mutable std::map<MetricsKey, FontMetrics> metrics_;
};

}  // namespace zevro::platform::ui
