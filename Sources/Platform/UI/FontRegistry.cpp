/*
 * Builds an empty fontconfig configuration holding only the font files of one folder, plus
 * generated alias rules that map common family names to fixed fallback lists, and wraps it in a
 * Pango font map and context set for resolution-independent layout. Font requests become Pango
 * descriptions whose family list is the requested family followed by the role's fallbacks. Face
 * names are parsed against small family and style tables, and metrics are measured through the
 * Pango context on first request and cached per role, weight, size bits and family. The shared
 * instance is built on first use.
 */
#include "Platform/UI/FontRegistry.h"

#include <cairo.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <array>
#include <bit>
#include <set>

#include "Platform/UI/Internal/FontRegistryNative.h"
#include "Platform/UI/UIResources.h"

#if defined(__SANITIZE_ADDRESS__)
// Pango takes a reference on the configuration handed to its font map and
// never gives it back, so each registry's font set outlives it. Known and
// bounded (one per registry); keep leak checks about our own code.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

#if defined(__SANITIZE_THREAD__)
// Pango initialises fontconfig on a thread of its own and hands the result
// over through GLib, which the race detector cannot see into; the reports
// inside fontconfig and Pango, and in the libraries' exit-time clean-up of
// what that thread made, are about that hand-over, not about our code.
extern "C" const char* __tsan_default_suppressions() {
    // Each newline-separated entry names a report type and a pattern matched against the frames of
    // a report.
    return "race:libfontconfig.so\nrace:libpangoft2-1.0.so\nrace:cxa_at_exit_wrapper\n";
}
#endif

namespace zevro::platform::ui {

namespace {

// Face-name families the windows ask for, and the role that stands in.
struct FamilyAlias {
    std::string_view family;      // as in a PostScript name, before '-'
    std::string_view fontconfig;  // the family name as fontconfig spells it
    FontRole role;
};
// resolveAlias matches the part of a face name before '-' against family, and configurationXml
// writes an alias rule for each fontconfig spelling.
constexpr std::array<FamilyAlias, 4> kFamilyAliases{{
    {"DINAlternate", "DIN Alternate", FontRole::system},
    {"AvenirNext", "Avenir Next", FontRole::system},
    {"HelveticaNeue", "Helvetica Neue", FontRole::system},
    {"Menlo", "Menlo", FontRole::monospaced},
}};

struct StyleName {
    std::string_view suffix;
    FontWeight weight;
};
// The empty suffix covers a name with no dash, so "Menlo" is regular; several spellings share one
// weight, and ExtraBold maps to heavy.
constexpr std::array<StyleName, 13> kStyleNames{{
    {"", FontWeight::regular},
    {"Regular", FontWeight::regular},
    {"UltraLight", FontWeight::ultraLight},
    {"Thin", FontWeight::thin},
    {"Light", FontWeight::light},
    {"Medium", FontWeight::medium},
    {"DemiBold", FontWeight::semibold},
    {"Semibold", FontWeight::semibold},
    {"SemiBold", FontWeight::semibold},
    {"Bold", FontWeight::bold},
    {"Heavy", FontWeight::heavy},
    {"Black", FontWeight::black},
    {"ExtraBold", FontWeight::heavy},
}};

// Comma-joined, which Pango reads as a list of families: "Inter,DejaVu Sans,WenQuanYi Micro
// Hei,Symbola" for the system role.
std::string familyList(FontRole role) {
    std::string joined;
    for (const auto& family : FontRegistry::fallbackOrder(role)) {
        if (!joined.empty()) joined += ',';
        joined += family;
    }
    return joined;
}

std::string configurationXml() {
    std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n";
    // Each rule has binding strong and a prefer list of the role's fallbacks, so a request for one
    // of the table's families or for the generic sans-serif, system-ui or monospace names is
    // answered from those families in order.
    auto alias = [&xml](std::string_view family, FontRole role) {
        xml += "  <alias binding=\"strong\"><family>";
        xml += family;
        xml += "</family><prefer>";
        for (const auto& f : FontRegistry::fallbackOrder(role)) xml += "<family>" + f + "</family>";
        xml += "</prefer></alias>\n";
    };
    for (const auto& a : kFamilyAliases) alias(a.fontconfig, a.role);
    alias("sans-serif", FontRole::system);
    alias("system-ui", FontRole::system);
    alias("monospace", FontRole::monospaced);
    xml += "</fontconfig>\n";
    return xml;
}

// The numeric weight is cast straight to PangoWeight, whose enumerators are numeric weights, so
// this relies on numericWeight using that same scale.
PangoWeight pangoWeight(FontWeight weight) { return static_cast<PangoWeight>(numericWeight(weight)); }

}  // namespace

// A function-local static: if the constructor throws FontRegistryError the exception reaches this
// caller, and the next call tries construction again.
FontRegistry& FontRegistry::shared() {
    static FontRegistry registry(defaultFontDirectory());
    return registry;
}

// The lists differ only in the first family; the later families are the same for both roles.
const std::vector<std::string>& FontRegistry::fallbackOrder(FontRole role) {
    static const std::vector<std::string> system{"Inter", "DejaVu Sans", "WenQuanYi Micro Hei", "Symbola"};
    static const std::vector<std::string> mono{"DejaVu Sans Mono", "DejaVu Sans", "WenQuanYi Micro Hei", "Symbola"};
    return role == FontRole::monospaced ? mono : system;
}

// All fontconfig and Pango setup happens in Native, whose constructor may throw before the
// registry exists.
FontRegistry::FontRegistry(const std::filesystem::path& fontDirectory)
    : directory_(fontDirectory), native_(std::make_unique<Native>(fontDirectory)) {}

FontRegistry::~FontRegistry() = default;

FontRegistry::Native::Native(const std::filesystem::path& fontDirectory) {
    // A new, empty configuration: only the generated rules and the folder's files go into it.
    config = FcConfigCreate();
    const std::string xml = configurationXml();
    // The third argument asks fontconfig to complain about errors; a failed parse makes the
    // constructor throw below.
    const bool parsed = FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(xml.c_str()), FcTrue);
    // Files one by one: adding a folder would try to write a cache beside it.
    bool added = false;
    // The error-code overload: a missing or unreadable folder yields no files and ends in the
    // throw below rather than in a filesystem_error.
    std::error_code error;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(fontDirectory, error))
        if (entry.is_regular_file(error)) files.push_back(entry.path());
    // Sorting fixes the order in which files are added, independent of directory listing order.
    std::sort(files.begin(), files.end());
    for (const auto& file : files)
        added = FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file.c_str())) || added;
    FcFontSet* fonts = FcConfigGetFonts(config, FcSetApplication);
    // The configuration is destroyed here because a Native whose constructor throws never runs its
    // destructor.
    if (!parsed || !added || !fonts || fonts->nfont == 0) {
        FcConfigDestroy(config);
        throw FontRegistryError("no usable fonts in " + fontDirectory.string());
    }

    // An FT-backed Cairo font map over the private configuration at 72 dpi, so one point is one
    // user unit.
    fontMap = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(fontMap), config);
    pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(fontMap), 72.0);
    context = pango_font_map_create_context(fontMap);
    // Grey antialiasing, no hinting of outlines or metrics and unrounded positions make measured
    // widths follow the outlines alone.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_cairo_context_set_resolution(context, 72.0);
    pango_context_set_round_glyph_positions(context, FALSE);
    pango_context_set_language(context, pango_language_from_string("en"));
}

FontRegistry::Native::~Native() {
    // Released in reverse order of creation.
    if (context) g_object_unref(context);
    if (fontMap) g_object_unref(fontMap);
    if (config) FcConfigDestroy(config);
}

std::vector<std::string> FontRegistry::familyNames() const {
    // A std::set merges families shared by several files and sorts the names.
    std::set<std::string> names;
    FcFontSet* fonts = FcConfigGetFonts(native_->config, FcSetApplication);
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
        FcChar8* family = nullptr;
        if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch)
            names.insert(reinterpret_cast<const char*>(family));
    }
    return {names.begin(), names.end()};
}

void FontRegistry::alias(std::string postScriptName, FontRole role, FontWeight weight) {
    // A later call for the same name overwrites the earlier one, and resolveAlias checks these
    // entries before the built-in table.
    aliases_[std::move(postScriptName)] = {role, weight, {}};
}

void FontRegistry::alias(std::string postScriptName, std::string family, FontWeight weight) {
    aliases_[std::move(postScriptName)] = {FontRole::system, weight, std::move(family)};
}

std::optional<std::string> FontRegistry::addFontFile(const std::filesystem::path& file) {
    // After a successful add, Pango is told the configuration changed so it no longer uses fonts
    // resolved before. The family is then the first one of the first pattern in the application
    // set whose file path equals file.
    if (!FcConfigAppFontAddFile(native_->config, reinterpret_cast<const FcChar8*>(file.c_str()))) return std::nullopt;
    pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(native_->fontMap));
    FcFontSet* fonts = FcConfigGetFonts(native_->config, FcSetApplication);
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
        FcChar8* path = nullptr;
        FcChar8* family = nullptr;
        if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &path) == FcResultMatch &&
            file == reinterpret_cast<const char*>(path) &&
            FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch)
            return std::string(reinterpret_cast<const char*>(family));
    }
    return std::nullopt;
}

std::optional<FontRegistry::Alias> FontRegistry::resolveAlias(std::string_view name) const {
    // Explicit aliases win; otherwise the name splits at the first '-': "AvenirNext-DemiBold"
    // gives system and semibold, "Menlo" monospaced and regular. A known family with an unknown
    // style, or an unknown family, gives nothing.
    if (auto found = aliases_.find(name); found != aliases_.end()) return found->second;
    const auto dash = name.find('-');
    const std::string_view family = name.substr(0, dash);
    const std::string_view style = dash == std::string_view::npos ? std::string_view() : name.substr(dash + 1);
    for (const auto& a : kFamilyAliases) {
        if (a.family != family) continue;
        for (const auto& s : kStyleNames)
            if (s.suffix == style) return Alias{a.role, s.weight, {}};
        return std::nullopt;
    }
    return std::nullopt;
}

std::string FontRegistry::faceName(FontRole role, FontWeight weight, const std::string& family) const {
    // Spaces are removed and the suffix chosen in three bands of numericWeight: a weight numbering
    // 600 or more turns "Foo Sans" into "FooSans-Bold", 500 to 599 gives "-Medium", anything lower
    // "-Regular".
    if (!family.empty()) {
        std::string name;
        for (char c : family)
            if (c != ' ') name += c;
        return name + (numericWeight(weight) >= 600 ? "-Bold" : numericWeight(weight) >= 500 ? "-Medium" : "-Regular");
    }
    // The monospaced role has only two faces, split at 600.
    if (role == FontRole::monospaced)
        return numericWeight(weight) >= 600 ? "DejaVuSansMono-Bold" : "DejaVuSansMono";
    static constexpr std::array<std::pair<FontWeight, std::string_view>, 9> kInterStyles{{
        {FontWeight::thin, "Thin"},
        {FontWeight::ultraLight, "ExtraLight"},
        {FontWeight::light, "Light"},
        {FontWeight::regular, "Regular"},
        {FontWeight::medium, "Medium"},
        {FontWeight::semibold, "SemiBold"},
        {FontWeight::bold, "Bold"},
        {FontWeight::heavy, "ExtraBold"},
        {FontWeight::black, "Black"},
    }};
    // A weight missing from the table falls back to Regular.
    for (const auto& [w, style] : kInterStyles)
        if (w == weight) return "Inter-" + std::string(style);
    return "Inter-Regular";
}

PangoFontDescription* FontRegistry::Native::newDescription(const Font& font) {
    PangoFontDescription* description = pango_font_description_new();
    // An absolute size in Pango units makes the point size exact in the 72 dpi context; the caller
    // frees the description.
    const std::string families =
        font.familyName().empty() ? familyList(font.role()) : font.familyName() + "," + familyList(font.role());
    pango_font_description_set_family(description, families.c_str());
    pango_font_description_set_weight(description, pangoWeight(font.weight()));
    pango_font_description_set_absolute_size(description, font.pointSize() * PANGO_SCALE);
    return description;
}

const FontMetrics& FontRegistry::metrics(const Font& font) const {
    // Equal sizes share an entry through their bits; monospaced digits and the requested name are
    // not in the key, so fonts differing only in those share metrics.
    const MetricsKey key{font.role(), font.weight(), std::bit_cast<std::uint64_t>(font.pointSize()), font.familyName()};
    if (const auto found = metrics_.find(key); found != metrics_.end()) return found->second;
    PangoFontDescription* description = Native::newDescription(font);
    PangoFontMetrics* measured = pango_context_get_metrics(native_->context, description, nullptr);
    PangoLayout* capital = pango_layout_new(native_->context);
    pango_layout_set_font_description(capital, description);
    pango_layout_set_text(capital, "H", 1);
    PangoRectangle ink{};
    pango_layout_get_extents(capital, &ink, nullptr);
    g_object_unref(capital);
    // Pango values are in units of PANGO_SCALE, so each is divided by it to give points.
    const FontMetrics m{pango_font_metrics_get_ascent(measured) / double(PANGO_SCALE),
                        pango_font_metrics_get_descent(measured) / double(PANGO_SCALE),
                        pango_font_metrics_get_height(measured) / double(PANGO_SCALE), ink.height / double(PANGO_SCALE)};
    pango_font_metrics_unref(measured);
    pango_font_description_free(description);
    // std::map keeps element references valid as entries are added, so the returned reference
    // stays usable for the registry's life.
    return metrics_.emplace(key, m).first->second;
}

}  // namespace zevro::platform::ui
