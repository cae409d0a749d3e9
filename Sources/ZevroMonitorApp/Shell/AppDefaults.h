#pragma once

#include <memory>

namespace zevro::platform {
class UserDefaults;
}

namespace zevro {

/// The one accessor for preferences. Every access resolves the store anew:
/// the override of isolated runs when set, else the session store of this
/// run (the configuration service's write-buffering store) when set, else
/// the standard user defaults. Thread-safe.
class AppDefaults {
public:
    /// The store in force now.
    static std::shared_ptr<platform::UserDefaults> current();

    static std::shared_ptr<platform::UserDefaults> overrideStore();
    /// Isolated runs install their own store here; null removes it.
    static void setOverrideStore(std::shared_ptr<platform::UserDefaults> store);

    static std::shared_ptr<platform::UserDefaults> sessionStore();
    /// The configuration service installs its session store here; null removes it.
    static void setSessionStore(std::shared_ptr<platform::UserDefaults> store);
};

}  // namespace zevro
