/*
 * Checks how AppDefaults picks the store in force: an override store wins over a session store,
 * which wins over the standard store, and the choice is made again on every access. A write
 * through current() lands only in the override. Once the override is cleared, the next read goes
 * to the session store, which never saw the value.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Paths/Paths.h"
#include "Support/TemporaryFolder.h"
#include "ZevroMonitorApp/Shell/AppDefaults.h"
#include "ZevroMonitorApp/Shell/ConfigurationDefaults.h"

using namespace zevro;

namespace {

TEST(AppDefaults, ResolvesOverrideThenSessionThenStandardOnEveryAccess) {
    testing_support::TemporaryFolder folder("zevro-app-defaults");
    platform::ScopedIsolatedPaths isolated(folder.path());
    auto overrideStore = std::make_shared<platform::UserDefaults>("override", folder.path());
    auto sessionStore = std::make_shared<ConfigurationDefaults>(
        std::make_shared<platform::UserDefaults>("session", folder.path()), "session");

    EXPECT_EQ(AppDefaults::current(), platform::UserDefaults::standard());
    AppDefaults::setSessionStore(sessionStore);
    EXPECT_EQ(AppDefaults::current(), sessionStore);
    AppDefaults::setOverrideStore(overrideStore);
    EXPECT_EQ(AppDefaults::current(), overrideStore);
    EXPECT_EQ(AppDefaults::overrideStore(), overrideStore);
    EXPECT_EQ(AppDefaults::sessionStore(), sessionStore);

    AppDefaults::current()->set("pref.alwaysOnTop", platform::DefaultsValue(true));
    EXPECT_TRUE(overrideStore->boolValue("pref.alwaysOnTop"));
    EXPECT_FALSE(sessionStore->boolValue("pref.alwaysOnTop"));
    AppDefaults::setOverrideStore(nullptr);
    EXPECT_FALSE(AppDefaults::current()->boolValue("pref.alwaysOnTop")) << "nothing is cached";
    AppDefaults::setSessionStore(nullptr);
    // Clearing both stores falls back to the standard store.
    EXPECT_EQ(AppDefaults::current(), platform::UserDefaults::standard());
}

}  // namespace
