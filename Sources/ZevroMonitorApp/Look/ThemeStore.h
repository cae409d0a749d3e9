#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "Platform/Defaults/UserDefaults.h"
#include "ZevroMonitorApp/Look/DeskAccent.h"

namespace zevro {

/// The look preferences: the chosen theme ("theme") and accent ("accent")
/// in one preferences store, with the mapping of retired theme ids and the
/// one-time accent migration of retired themes.
struct ThemeStore {
    std::shared_ptr<platform::UserDefaults> defaults;

    static constexpr std::string_view themeKey = "theme";
    static constexpr std::string_view accentKey = "accent";
    static constexpr std::string_view defaultThemeID = "fentolight";

    /// Retired theme ids (lower case) and their successors.
    static const std::map<std::string, std::string, std::less<>>& retiredThemeIDs();
    /// Retired themes that carried an accent of their own.
    static const std::map<std::string, DeskAccent, std::less<>>& retiredThemeAccents();
    /// Cleared for isolated runs before anything reads the store, so they
    /// never write the migrated accent.
    static std::atomic<bool> migrationEnabled;

    /// A retired id's successor; any other id unchanged, in its own case.
    static std::string canonicalThemeID(std::string_view id);
    /// The id a lookup compares: lower-cased, then canonical.
    static std::string lookupThemeID(std::string_view id);

    /// The canonical id of the stored theme ("fentolight" when none is stored).
    std::string load() const;
    /// The stored accent, exactly one of the raw values, else the default.
    DeskAccent accent() const;
    void setAccent(DeskAccent accent) const;
    void setTheme(std::string_view id) const;
    /// Writes the accent of a retired theme once, when no accent is stored.
    void migrateAccentIfNeeded() const;

private:
    void write(std::string_view key, std::string_view value) const;
};

}  // namespace zevro
