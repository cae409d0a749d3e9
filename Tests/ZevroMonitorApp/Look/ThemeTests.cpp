/*
 * Tests ThemeState, which resolves a theme id and an accent from a UserDefaults store into the
 * current palette and posts Theme::didChange through a NotificationCenter. The fixture opens a
 * store file named "look" in a temporary folder and records every posted notification in heard.
 * Each launch() builds a new ThemeState over that same store object, so what one launch writes is
 * what the next one reads, as after a relaunch. The tests check how stored ids resolve, when the
 * accent migration writes, what apply and applyAccent store and announce, and when the store
 * provider is called.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/UI/NotificationCenter.h"
#include "Support/FileText.h"
#include "Support/TemporaryFolder.h"
#include "ZevroMonitorApp/Look/Theme.h"

using namespace zevro;
using platform::DefaultsValue;
using platform::UserDefaults;
using platform::ui::Notification;
using platform::ui::NotificationCenter;

namespace {

class ThemeStateTest : public ::testing::Test {
protected:
    ThemeStateTest() {
        // The observer is registered before any ThemeState exists, so heard collects every
        // notification from every state the test launches, in posting order.
        observation = center.addObserver(std::string(Theme::didChange), [this](const Notification& n) {
            heard.push_back(n);
        });
    }
    // ThemeStore::migrationEnabled is static and shared by all tests; one test turns it off, and
    // without this reset later tests would run with the migration disabled.
    ~ThemeStateTest() override { ThemeStore::migrationEnabled = true; }

    std::shared_ptr<UserDefaults> openStore() { return std::make_shared<UserDefaults>("look", folder.path()); }
    // A fresh running state over the store file, as at the next launch.
    std::unique_ptr<ThemeState> launch() {
        // The provider returns the shared store. StoreIsBoundOnceAtFirstUse shows ThemeState calls
        // it lazily and only once, so building a state reads nothing until it is used.
        return std::make_unique<ThemeState>([this] { return defaults; }, center);
    }
    void storeString(std::string_view key, std::string_view value) { defaults->set(key, DefaultsValue(value)); }
    std::optional<std::string> stored(std::string_view key) { return defaults->stringValue(key); }
    std::string fileText() { return zevro::testing_support::readFileText(defaults->file()); }

    zevro::testing_support::TemporaryFolder folder{"zevro-theme"};
    // Members are initialized in declaration order, so folder already exists when openStore asks
    // for its path.
    std::shared_ptr<UserDefaults> defaults = openStore();
    NotificationCenter center;
    NotificationCenter::Observation observation;
    std::vector<Notification> heard;
};

// ThemeState posts its palette as a ThemePalette held in the notification's std::any object;
// any_cast throws std::bad_any_cast if the object holds another type.
std::string paletteID(const Notification& n) { return std::any_cast<const ThemePalette&>(n.object).id; }

// A fresh store yields the fentolight default and the default accent, yet stays empty, creates no
// file on disk and posts nothing.
TEST_F(ThemeStateTest, FreshStoreStartsOnTheDefaultThemeAndWritesNothing) {
    auto theme = launch();
    EXPECT_EQ(theme->current().id, "fentolight");
    EXPECT_EQ(theme->accent(), DeskAccent::default_);
    EXPECT_EQ(theme->store().load(), "fentolight");
    EXPECT_TRUE(defaults->dictionaryRepresentation().empty());
    EXPECT_FALSE(std::filesystem::exists(defaults->file()));
    EXPECT_TRUE(heard.empty());
}

TEST_F(ThemeStateTest, StoredIdsResolveWithoutBeingRewritten) {
    // Columns: the raw stored text, the palette it resolves to, and what store().load() returns.
    // "NOIR-STUDIO" loads as "noir", but "Noir" loads unchanged, and unknown text falls back to
    // the fentolight palette while load() keeps the text as stored.
    const struct {
        const char* stored;
        const char* currentID;
        const char* loaded;
    } cases[] = {
        {"NOIR-STUDIO", "noir", "noir"},
        {"DARK", "midnight-desk", "midnight-desk"},
        {"Noir", "noir", "Noir"},
        {"definitely-not-a-theme", "fentolight", "definitely-not-a-theme"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // Each case overwrites the same key before a new launch, so no case depends on the one
        // before it.
        storeString("theme", c.stored);
        auto theme = launch();
        EXPECT_EQ(theme->current().id, c.currentID);
        EXPECT_EQ(theme->store().load(), c.loaded);
        EXPECT_EQ(stored("theme"), c.stored);
    }
    storeString("theme", "definitely-not-a-theme");
    EXPECT_EQ(launch()->current().displayName, "FENTO Light");
}

// Traced: "spotify" has no stored accent, so the first launch writes "green", resolves the theme
// to noir with the green dark-variant coral, and leaves the theme key as "spotify".
TEST_F(ThemeStateTest, AccentMigrationWritesOnceForRetiredThemes) {
    storeString("theme", "spotify");
    auto theme = launch();
    EXPECT_EQ(theme->accent(), DeskAccent::green);
    EXPECT_EQ(theme->current().id, "noir");
    EXPECT_EQ(theme->current().coral, *onDark(DeskAccent::green));
    EXPECT_EQ(stored("accent"), "green");
    EXPECT_EQ(stored("theme"), "spotify");
    // fileText reads the store's file, so a match proves the write reached disk and not just the
    // in-memory store.
    EXPECT_NE(fileText().find("\"green\""), std::string::npos) << "written through to disk";

    // The key now exists: another retired theme migrates nothing.
    storeString("theme", "graphite");
    EXPECT_EQ(launch()->accent(), DeskAccent::green);
    EXPECT_EQ(stored("accent"), "green");
}

// An accent already stored as violet wins over the migration. With the key removed and the
// migration turned off, "Spotify" still loads as "noir", but no accent is written.
TEST_F(ThemeStateTest, AccentMigrationLeavesAStoredAccentAndIsOffUnderIsolation) {
    storeString("theme", "Spotify");
    storeString("accent", "violet");
    EXPECT_EQ(launch()->accent(), DeskAccent::violet);
    EXPECT_EQ(stored("accent"), "violet");

    defaults->removeObject("accent");
    ThemeStore::migrationEnabled = false;
    auto theme = launch();
    EXPECT_EQ(theme->accent(), DeskAccent::default_);
    EXPECT_EQ(theme->store().load(), "noir");
    EXPECT_FALSE(defaults->object("accent"));
}

// Accent text must match a name exactly: other letter case, a leading space, or an unknown name
// all give the default, and only the lowercase "teal" resolves.
TEST_F(ThemeStateTest, StoredAccentMustMatchExactly) {
    for (const char* text : {"Blue", "BLUE", " blue", "purple"}) {
        storeString("accent", text);
        EXPECT_EQ(launch()->accent(), DeskAccent::default_) << text;
    }
    // A stored integer is not read as an accent; the launch falls back to the default.
    defaults->set("accent", DefaultsValue(std::int64_t{2}));
    EXPECT_EQ(launch()->accent(), DeskAccent::default_);
    storeString("accent", "teal");
    EXPECT_EQ(launch()->accent(), DeskAccent::teal);
}

// apply stores the canonical id rather than the alias it was given, and posts the palette with an
// empty userInfo. An unknown id changes nothing and posts nothing. Reapplying the current theme in
// another case still posts, which makes two notifications in all.
TEST_F(ThemeStateTest, ApplyStoresTheCanonicalIdAndAlwaysAnnounces) {
    auto theme = launch();
    theme->apply("dark");
    EXPECT_EQ(stored("theme"), "midnight-desk");
    EXPECT_NE(fileText().find("midnight-desk"), std::string::npos) << "written through to disk";
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(paletteID(heard[0]), "midnight-desk");
    EXPECT_TRUE(heard[0].userInfo.empty());

    theme->apply("definitely-not-a-theme");
    EXPECT_EQ(heard.size(), 1u);
    EXPECT_EQ(stored("theme"), "midnight-desk");
    EXPECT_EQ(theme->current().id, "midnight-desk");

    theme->apply("MIDNIGHT-DESK");
    EXPECT_EQ(heard.size(), 2u);

    // The next launch starts with the stored theme.
    EXPECT_EQ(launch()->current().id, "midnight-desk");
}

// The flow: the default accent on a default state posts and stores nothing. Teal posts once, with
// accentOnly set in userInfo and noir with teal applied as the object. Teal again posts nothing. A
// switch to satin keeps teal, here as its light variant.
TEST_F(ThemeStateTest, ApplyAccentAnnouncesOnlyARealChange) {
    auto theme = launch();
    theme->apply("noir");
    // Clearing drops the notification from apply so that only accent notifications are counted
    // below.
    heard.clear();

    theme->applyAccent(DeskAccent::default_);
    EXPECT_TRUE(heard.empty());
    EXPECT_FALSE(defaults->object("accent"));

    theme->applyAccent(DeskAccent::teal);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_TRUE(std::any_cast<bool>(heard[0].userInfo.at("accentOnly")));
    EXPECT_EQ(paletteID(heard[0]), "noir");
    EXPECT_EQ(theme->current(), ThemePalette::named("noir")->applying(DeskAccent::teal));
    EXPECT_EQ(std::any_cast<const ThemePalette&>(heard[0].object), theme->current());
    EXPECT_EQ(stored("accent"), "teal");

    theme->applyAccent(DeskAccent::teal);
    EXPECT_EQ(heard.size(), 1u);

    // A theme switch keeps the accent; the next launch starts with both.
    theme->apply("satin");
    EXPECT_EQ(theme->current().coral, *onLight(DeskAccent::teal));
    auto next = launch();
    EXPECT_EQ(next->accent(), DeskAccent::teal);
    EXPECT_EQ(next->current(), ThemePalette::named("satin")->applying(DeskAccent::teal));

    // Back to the theme's own accent.
    theme->applyAccent(DeskAccent::default_);
    EXPECT_EQ(theme->current(), *ThemePalette::named("satin"));
}

// setBase and setAccent change the base and accent pair, yet write nothing to the store and post
// nothing.
TEST_F(ThemeStateTest, PresetsSetThePairWithoutStoringOrAnnouncing) {
    auto theme = launch();
    theme->setBase(*ThemePalette::named("satin"));
    theme->setAccent(DeskAccent::blue);
    EXPECT_EQ(theme->current().id, "satin");
    EXPECT_EQ(theme->accent(), DeskAccent::blue);
    EXPECT_TRUE(heard.empty());
    EXPECT_TRUE(defaults->dictionaryRepresentation().empty());
}

// The closure is consulted on every read of current(): flipping scoped alone changes the result.
// base() never sees the variant, and a nullopt falls back to the base palette.
TEST_F(ThemeStateTest, ScopedVariantReplacesTheCurrentPaletteOnly) {
    auto theme = launch();
    bool scoped = true;
    theme->setScopedVariant([&](const ThemePalette& base) -> std::optional<ThemePalette> {
        if (!scoped) return std::nullopt;
        ThemePalette variant = base;
        variant.bg = platform::ui::Color::srgb(0.1, 0.3, 0.3);
        return variant;
    });
    EXPECT_EQ(theme->current().bg, platform::ui::Color::srgb(0.1, 0.3, 0.3));
    EXPECT_NE(theme->base().bg, theme->current().bg);
    scoped = false;
    EXPECT_EQ(theme->current(), theme->base());
}

// Building the state does not call the provider. current(), apply() and applyAccent() together
// call it exactly once.
TEST_F(ThemeStateTest, StoreIsBoundOnceAtFirstUse) {
    int resolved = 0;
    ThemeState theme([&] {
        ++resolved;
        return defaults;
    }, center);
    EXPECT_EQ(resolved, 0);
    theme.current();
    theme.apply("noir");
    theme.applyAccent(DeskAccent::blue);
    EXPECT_EQ(resolved, 1);
}

}  // namespace
