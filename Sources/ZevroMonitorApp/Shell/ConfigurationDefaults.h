#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "Platform/Defaults/UserDefaults.h"

namespace zevro {

/// The session's preferences store: in the save mode "continuous" every
/// write goes straight to `backing`; in any other mode writes and removals
/// are held here, seen at once by every reader, until `commit()`. The keys
/// that configure the save policy itself always go straight through.
/// Numbers are never read from strings. Everything else (persistent
/// domains, synchronize) acts on the application's own domain, unbuffered.
/// Thread-safe; operations may nest.
class ConfigurationDefaults final : public platform::UserDefaults {
public:
    static constexpr std::string_view saveModeKey = "pref.configurationSaveMode";
    static constexpr std::string_view backupMinutesKey = "pref.backupMinutes";
    static constexpr std::string_view backupCountKey = "pref.backupCount";

    /// `domain` names the persistent domain of `backing` that
    /// `applicationValues()` starts from.
    ConfigurationDefaults(std::shared_ptr<platform::UserDefaults> backing, std::string domain);

    static bool isPassThroughKey(std::string_view key);

    std::optional<platform::DefaultsValue> object(std::string_view key) const override;
    void set(std::string_view key, std::optional<platform::DefaultsValue> value) override;
    /// The merged view of `backing` with the buffers laid over it.
    platform::DefaultsDictionary dictionaryRepresentation() const override;
    /// A number or a bool; anything else false.
    bool boolValue(std::string_view key) const override;
    /// A number or a bool (truncated, saturated); anything else 0.
    std::int64_t integerValue(std::string_view key) const override;
    float floatValue(std::string_view key) const override;
    double doubleValue(std::string_view key) const override;

    /// The application's preferences as readers see them now: the persistent
    /// domain with the buffers laid over it.
    platform::DefaultsDictionary applicationValues() const;
    /// Writes the buffers to `backing` and synchronizes it; the buffers are
    /// emptied only when that succeeded. True on success.
    bool commit();

    const std::shared_ptr<platform::UserDefaults>& backing() const { return backing_; }
    const std::string& domain() const { return domain_; }
    platform::DefaultsDictionary pending() const;
    std::set<std::string, std::less<>> removed() const;
    /// True when a write or removal waits for `commit()`.
    bool hasBufferedChanges() const;

private:
    std::optional<double> number(std::string_view key) const;
    platform::DefaultsDictionary overlay(platform::DefaultsDictionary base) const;

    const std::shared_ptr<platform::UserDefaults> backing_;
    const std::string domain_;
    mutable std::recursive_mutex gate_;
    platform::DefaultsDictionary pending_;
    std::set<std::string, std::less<>> removed_;
};

}  // namespace zevro
