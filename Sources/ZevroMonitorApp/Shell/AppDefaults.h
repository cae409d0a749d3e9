#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace zevro::platform {
class UserDefaults;
}

namespace zevro {

class ConfigurationDefaults;

/// The one accessor for preferences. Every access resolves the store anew:
/// the override of isolated runs when set, else the session store of this
/// run (the configuration service's write-buffering store) when set, else
/// the standard user defaults. Thread-safe.
class AppDefaults {
public:
    /// The application's domain name (there is no bundle identifier to take it from).
    static constexpr std::string_view applicationDomain = "com.parvell.fento.monitor";
    /// The domain of the application's former identifier.
    static constexpr std::string_view legacyDomain = "local.zevro.monitorapp";
    /// Set in the application's domain once the legacy domain was copied.
    static constexpr std::string_view migratedMarkerKey = "appdefaults.migrated.bundleId.v0030";

    /// The store in force now.
    static std::shared_ptr<platform::UserDefaults> current();

    static std::shared_ptr<platform::UserDefaults> overrideStore();
    /// Isolated runs install their own store here; null removes it.
    static void setOverrideStore(std::shared_ptr<platform::UserDefaults> store);

    static std::shared_ptr<ConfigurationDefaults> sessionStore();
    /// The process entry installs the session store here; null removes it.
    static void setSessionStore(std::shared_ptr<ConfigurationDefaults> store);

    /// Copies the values of `legacy` (except the marker) into `target` unless
    /// the marker is already set there, then sets it; the number copied.
    static std::int64_t migrate(std::string_view legacy, platform::UserDefaults& target);
    /// The start-up step: the legacy domain into the standard store, once,
    /// with one log line; nothing in isolated runs.
    static void performBundleIdMigrationIfNeeded();
};

}  // namespace zevro
