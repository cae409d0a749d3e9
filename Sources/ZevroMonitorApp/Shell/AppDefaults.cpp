/*
 * Keeps the process-wide override store and session store behind one mutex and resolves the
 * current store on every call: the override first, then the session store, then the standard
 * defaults. It also copies a legacy preferences domain into a target store once, guarded by a
 * marker key written after the copy.
 */
#include "ZevroMonitorApp/Shell/AppDefaults.h"

#include <mutex>
#include <string>

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Foundation/SystemLog.h"
#include "ZevroMonitorApp/Shell/ConfigurationDefaults.h"

namespace zevro {
namespace {

// Both pointers are read and replaced only while holding mutex; the function-local static below
// builds the single instance on first use.
struct Stores {
    std::mutex mutex;
    std::shared_ptr<platform::UserDefaults> overrideStore;
    std::shared_ptr<ConfigurationDefaults> sessionStore;
};

Stores& stores() {
    static Stores instance;
    return instance;
}

}  // namespace

std::shared_ptr<platform::UserDefaults> AppDefaults::current() {
    Stores& s = stores();
    {
        std::lock_guard guard(s.mutex);
        if (s.overrideStore) return s.overrideStore;
        // The lock is released before the fallback, so standard() runs unlocked.
        if (s.sessionStore) return s.sessionStore;
    }
    return platform::UserDefaults::standard();
}

std::shared_ptr<platform::UserDefaults> AppDefaults::overrideStore() {
    std::lock_guard guard(stores().mutex);
    return stores().overrideStore;
}

void AppDefaults::setOverrideStore(std::shared_ptr<platform::UserDefaults> store) {
    std::lock_guard guard(stores().mutex);
    stores().overrideStore = std::move(store);
}

std::shared_ptr<ConfigurationDefaults> AppDefaults::sessionStore() {
    std::lock_guard guard(stores().mutex);
    return stores().sessionStore;
}

void AppDefaults::setSessionStore(std::shared_ptr<ConfigurationDefaults> store) {
    std::lock_guard guard(stores().mutex);
    stores().sessionStore = std::move(store);
}

std::int64_t AppDefaults::migrate(std::string_view legacy, platform::UserDefaults& target) {
    if (target.boolValue(migratedMarkerKey)) return 0;
    std::int64_t copied = 0;
    // A missing legacy domain becomes an empty dictionary, so the loop copies nothing and 0 is
    // returned. A marker key found inside the legacy domain is never copied.
    for (auto& [key, value] : target.persistentDomain(legacy).value_or(platform::DefaultsDictionary{})) {
        if (key == migratedMarkerKey) continue;
        target.set(key, std::move(value));
        ++copied;
    }
    // Set even when nothing was copied, so every later call returns 0 at its first check.
    target.set(migratedMarkerKey, platform::DefaultsValue(true));
    return copied;
}

void AppDefaults::performBundleIdMigrationIfNeeded() {
    // An installed override store marks an isolated run, and the standard store is then left
    // untouched.
    if (overrideStore()) return;
    const auto standard = platform::UserDefaults::standard();
    // Checked here as well as in migrate so that an already migrated store skips the synchronize
    // and the log line.
    if (standard->boolValue(migratedMarkerKey)) return;
    const std::int64_t copied = migrate(legacyDomain, *standard);
    standard->synchronize();
    platform::systemLog("[AppDefaults] 0030 bundle id migration: copied " + std::to_string(copied) + " keys from '" +
                        std::string(legacyDomain) + "' \u2192 '" + std::string(applicationDomain) + "'");
}

}  // namespace zevro
