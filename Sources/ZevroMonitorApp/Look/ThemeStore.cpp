/*
 * Reads and writes the look preferences through a shared preferences store, turning retired theme
 * ids into their successors when they are read. Both reads first run the accent migration, which
 * copies a retired theme's own accent into the accent key, and only while no accent is stored.
 * Every write goes through one helper that flushes to disk at once. canonicalThemeID matches
 * retired ids in any case but keeps an unmatched id in its own case, while lookupThemeID
 * lower-cases first.
 */
#include "ZevroMonitorApp/Look/ThemeStore.h"

#include <algorithm>
#include <cctype>

namespace zevro {

std::atomic<bool> ThemeStore::migrationEnabled{true};

namespace {

// Lower-cases byte by byte; taking each char as unsigned char keeps bytes above 127 from reaching
// tolower as negative values.
std::string lowercased(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

}  // namespace

const std::map<std::string, std::string, std::less<>>& ThemeStore::retiredThemeIDs() {
    static const std::map<std::string, std::string, std::less<>> table{
        {"noir-studio", "noir"},  {"satin-studio", "satin"},     {"silver-desk", "satin"}, {"studio", "noir"},
        {"fentodark", "noir"},    {"spotify", "noir"},           {"graphite", "noir"},     {"dark", "midnight-desk"},
        {"light", "fentolight"},  {"ableton", "fentolight"},     {"apple", "fentolight"},
    };
    return table;
}

const std::map<std::string, DeskAccent, std::less<>>& ThemeStore::retiredThemeAccents() {
    static const std::map<std::string, DeskAccent, std::less<>> table{
        {"spotify", DeskAccent::green},
        {"graphite", DeskAccent::teal},
        {"apple", DeskAccent::blue},
    };
    return table;
}

std::string ThemeStore::canonicalThemeID(std::string_view id) {
    const auto& table = retiredThemeIDs();
    const auto found = table.find(lowercased(id));
    // Retired ids match in any case, but an unmatched id comes back as given: "Noir-Studio" gives
    // "noir", while "MyTheme" stays "MyTheme".
    return found == table.end() ? std::string(id) : found->second;
}

// Lower-casing first means an unmatched id also comes back lower-cased, so "MyTheme" gives
// "mytheme".
std::string ThemeStore::lookupThemeID(std::string_view id) { return canonicalThemeID(lowercased(id)); }

std::string ThemeStore::load() const {
    migrateAccentIfNeeded();
    // A stored retired id such as "spotify" loads as "noir"; the migration call above has already
    // moved its green accent into the accent key.
    return canonicalThemeID(defaults->stringValue(themeKey).value_or(std::string(defaultThemeID)));
}

DeskAccent ThemeStore::accent() const {
    migrateAccentIfNeeded();
    const auto stored = defaults->stringValue(accentKey);
    // An absent or unparsable stored string falls back to the default accent instead of failing.
    return stored ? platform::fromString<DeskAccent>(*stored).value_or(DeskAccent::default_) : DeskAccent::default_;
}

void ThemeStore::setAccent(DeskAccent accent) const { write(accentKey, platform::toString(accent)); }

void ThemeStore::setTheme(std::string_view id) const { write(themeKey, id); }

void ThemeStore::migrateAccentIfNeeded() const {
    if (!migrationEnabled) return;
    // Any stored accent object, even one that does not parse, stops the migration, so an accent
    // already in the store is not replaced here.
    if (defaults->object(accentKey)) return;
    const auto theme = defaults->stringValue(themeKey);
    if (!theme) return;
    const auto& table = retiredThemeAccents();
    // The stored theme id is matched in any case, as in canonicalThemeID.
    const auto found = table.find(lowercased(*theme));
    if (found == table.end()) return;
    // Storing the accent is what makes the migration happen once: the accent check above returns
    // early on every later call.
    write(accentKey, platform::toString(found->second));
}

void ThemeStore::write(std::string_view key, std::string_view value) const {
    defaults->set(key, platform::DefaultsValue(value));
    // A look choice is rare and should survive a crash: on disk at once.
    defaults->synchronize();
}

}  // namespace zevro
