/*
 * Checks ConfigurationDefaults, a layer over a shared UserDefaults whose stored save mode decides
 * what a write does. A write either goes straight through, or it waits in a pending dictionary,
 * and removals wait in a removed set, until commit. Reads look at those buffers first, so the
 * application sees its own unsaved changes while the persistent domain still holds the old values.
 * The fixture isolates paths inside a temporary folder and gives the layer a backing store for its
 * domain. The migration tests check that AppDefaults copies a legacy domain into the standard
 * store once, marks it and logs the count, and does nothing while an override store is set.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Foundation/SystemLog.h"
#include "Platform/Paths/Paths.h"
#include "Support/TemporaryFolder.h"
#include "ZevroMonitorApp/Shell/AppDefaults.h"
#include "ZevroMonitorApp/Shell/ConfigurationDefaults.h"

using namespace zevro;
using platform::DefaultsDictionary;
using platform::DefaultsValue;

namespace {

class ConfigurationDefaultsTest : public testing::Test {
protected:
    // Declared first so the folder exists before the isolated paths and backing store point into
    // it. Members are built in declaration order and destroyed in reverse, so it also outlives
    // them.
    testing_support::TemporaryFolder folder{"zevro-config-defaults"};
    platform::ScopedIsolatedPaths isolated{folder.path()};
    // The store and the layer use the same domain name, so persisted() sees what the layer wrote
    // through.
    std::shared_ptr<platform::UserDefaults> backing =
        std::make_shared<platform::UserDefaults>("backing", folder.path());
    ConfigurationDefaults store{backing, "backing"};

    // Reads the backing store's persistent domain directly and skips the layer's buffers. A
    // missing domain reads as empty, so at() fails only for a missing key.
    DefaultsDictionary persisted() const { return backing->persistentDomain("backing").value_or(DefaultsDictionary{}); }
    // The save mode is itself written through the layer, and the policy test shows it is never
    // buffered. A mode change therefore takes effect for the very next write.
    void setMode(const char* mode) { store.set(ConfigurationDefaults::saveModeKey, DefaultsValue(mode)); }
};

TEST_F(ConfigurationDefaultsTest, ManualModeReadsTheBufferedValueUntilCommitWritesIt) {
    // The backing value is an integer and the buffered one is a real, so each read below shows
    // which layer answered.
    backing->set("volume", DefaultsValue(std::int64_t{3}));
    setMode("manual");
    store.set("volume", DefaultsValue(7.5));

    EXPECT_EQ(store.object("volume"), DefaultsValue(7.5));
    // integerValue truncates the buffered 7.5 to 7, and boolValue is true for a non-zero number.
    EXPECT_EQ(store.integerValue("volume"), 7);
    EXPECT_DOUBLE_EQ(store.doubleValue("volume"), 7.5);
    EXPECT_FLOAT_EQ(store.floatValue("volume"), 7.5f);
    EXPECT_TRUE(store.boolValue("volume"));
    EXPECT_EQ(store.dictionaryRepresentation().at("volume"), DefaultsValue(7.5));
    // Still the integer 3 in the persistent domain: the manual-mode write went only into the
    // buffer.
    EXPECT_EQ(persisted().at("volume"), DefaultsValue(std::int64_t{3}));
    EXPECT_TRUE(store.hasBufferedChanges());

    // commit writes the pending values and removals to the backing store and synchronizes it,
    // returning true on success.
    ASSERT_TRUE(store.commit());
    EXPECT_EQ(persisted().at("volume"), DefaultsValue(7.5));
    EXPECT_FALSE(store.hasBufferedChanges());
    // A fresh store over the same folder reads from disk, so it proves commit synchronized and did
    // not only update memory.
    platform::UserDefaults reopened("backing", folder.path());
    EXPECT_EQ(reopened.object("volume"), DefaultsValue(7.5)) << "commit synchronizes";
}

TEST_F(ConfigurationDefaultsTest, RemovalHidesAPersistedKeyAndAWriteAfterItIsPendingAgain) {
    backing->set("theme", DefaultsValue("noir"));
    setMode("onQuit");

    // A buffered removal hides the key from every read and from dictionaryRepresentation, while
    // the persisted value stays.
    store.removeObject("theme");
    EXPECT_FALSE(store.object("theme"));
    EXPECT_FALSE(store.stringValue("theme"));
    EXPECT_FALSE(store.dictionaryRepresentation().contains("theme"));
    EXPECT_EQ(persisted().at("theme"), DefaultsValue("noir"));
    EXPECT_TRUE(store.removed().contains("theme"));

    // Setting a removed key takes it out of removed and puts it in pending.
    store.set("theme", DefaultsValue("satin"));
    EXPECT_EQ(store.stringValue("theme"), "satin");
    EXPECT_TRUE(store.pending().contains("theme"));
    EXPECT_FALSE(store.removed().contains("theme"));

    // Setting nullopt counts as a removal: the key moves back from pending to removed.
    store.set("theme", std::nullopt);
    EXPECT_FALSE(store.pending().contains("theme"));
    EXPECT_TRUE(store.removed().contains("theme"));

    // Committing a buffered removal deletes the key from the persistent domain.
    ASSERT_TRUE(store.commit());
    EXPECT_FALSE(persisted().contains("theme"));
}

// Writes to backupCountKey and backupMinutesKey reach the backing store at once in every mode,
// including a mode value the layer does not know.
TEST_F(ConfigurationDefaultsTest, PolicyKeysPassStraightThroughInEveryMode) {
    for (const char* mode : {"manual", "onQuit", "something else"}) {
        SCOPED_TRACE(mode);
        setMode(mode);
        for (std::string_view key : {ConfigurationDefaults::backupCountKey, ConfigurationDefaults::backupMinutesKey}) {
            store.set(key, DefaultsValue(std::int64_t{42}));
            EXPECT_EQ(persisted().at(std::string(key)), DefaultsValue(std::int64_t{42}));
        }
        // The mode itself is persisted at once too, which is why hasBufferedChanges stays false.
        EXPECT_EQ(persisted().at(std::string(ConfigurationDefaults::saveModeKey)), DefaultsValue(mode));
        EXPECT_FALSE(store.hasBufferedChanges());
    }
}

TEST_F(ConfigurationDefaultsTest, ModeDecidesWhetherAWriteBuffers) {
    struct Case {
        std::optional<std::string> mode;
        bool buffers;
    };
    // Only a missing mode or exactly "continuous" writes through. The match is case-sensitive, so
    // "Continuous" buffers just like manual, onQuit or any unknown value.
    const Case cases[] = {{std::nullopt, false}, {"continuous", false}, {"manual", true},
                          {"onQuit", true},      {"Continuous", true},  {"weekly", true}};
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode.value_or("(none)"));
        if (c.mode) setMode(c.mode->c_str());
        else store.removeObject(ConfigurationDefaults::saveModeKey);
        // Each case uses a fresh key, so a write left over from an earlier case cannot answer this
        // one.
        const std::string key = "key" + std::to_string(index++);
        store.set(key, DefaultsValue(true));
        EXPECT_EQ(persisted().contains(key), !c.buffers);
        EXPECT_EQ(store.pending().contains(key), c.buffers);
        // Buffered or not, the layer reads back its own write.
        EXPECT_TRUE(store.boolValue(key));
    }
}

TEST_F(ConfigurationDefaultsTest, AContinuousWriteReplacesAnOlderBufferedValue) {
    setMode("manual");
    store.set("dim", DefaultsValue(std::int64_t{-20}));
    store.removeObject("talkback");
    // The continuous writes go straight to disk and replace the older buffered -20 and the
    // buffered removal. Nothing stays buffered, so a later commit cannot bring back -20 or delete
    // talkback.
    setMode("continuous");
    store.set("dim", DefaultsValue(std::int64_t{-12}));
    store.set("talkback", DefaultsValue(true));

    EXPECT_EQ(persisted().at("dim"), DefaultsValue(std::int64_t{-12}));
    EXPECT_EQ(persisted().at("talkback"), DefaultsValue(true));
    EXPECT_FALSE(store.hasBufferedChanges());
    EXPECT_EQ(store.integerValue("dim"), -12);
}

TEST_F(ConfigurationDefaultsTest, ApplicationValuesLayTheBuffersOverThePersistentDomain) {
    backing->set("kept", DefaultsValue("a"));
    backing->set("gone", DefaultsValue("b"));
    setMode("manual");
    store.set("new", DefaultsValue(std::int64_t{1}));
    store.removeObject("gone");

    // applicationValues starts from the persistent domain, drops the removed keys and lays the
    // pending values over it.
    const DefaultsDictionary values = store.applicationValues();
    EXPECT_EQ(values.at("kept"), DefaultsValue("a"));
    EXPECT_EQ(values.at("new"), DefaultsValue(std::int64_t{1}));
    EXPECT_FALSE(values.contains("gone"));

    // A domain that was never written gives an empty base. Only the value set through the layer
    // appears, and removing a key that is absent adds nothing.
    ConfigurationDefaults noDomain(backing, "never.written");
    noDomain.set("only", DefaultsValue(std::int64_t{2}));
    noDomain.removeObject("kept");
    EXPECT_EQ(noDomain.applicationValues(), (DefaultsDictionary{{"only", DefaultsValue(std::int64_t{2})}}));
}

TEST_F(ConfigurationDefaultsTest, AFailedSynchronizeKeepsEveryBufferForTheNextCommit) {
    // Creates a regular file, so the path below has a file where a folder would have to be.
    std::ofstream(folder.path() / "regular-file") << "x";
    // A file under a regular file can never be written, not even by root.
    auto unwritable =
        std::make_shared<platform::UserDefaults>((folder.path() / "regular-file" / "prefs.json").string());
    ConfigurationDefaults failing(unwritable, "prefs");
    failing.set(ConfigurationDefaults::saveModeKey, DefaultsValue("manual"));
    failing.set("a", DefaultsValue(std::int64_t{1}));
    failing.removeObject("b");

    // A failed commit returns false instead of throwing and leaves both buffers exactly as they
    // were, so a later commit can try again.
    EXPECT_FALSE(failing.commit());
    EXPECT_EQ(failing.pending(), (DefaultsDictionary{{"a", DefaultsValue(std::int64_t{1})}}));
    EXPECT_EQ(failing.removed(), (std::set<std::string, std::less<>>{"b"}));
    // Reads still answer from the buffer after the failed commit.
    EXPECT_EQ(failing.integerValue("a"), 1);
}

TEST_F(ConfigurationDefaultsTest, TypedReadsNeverConvertStrings) {
    struct Case {
        const char* name;
        DefaultsValue value;
        bool asBool;
        std::int64_t asInteger;
        double asDouble;
        bool isString;
    };
    // Strings read as false, 0 and 0.0 through the numeric reads. A real truncates toward zero
    // (-2.75 gives -2) and saturates at the int64 maximum when too large (1e300). Bytes read as
    // zero and false.
    const Case cases[] = {
        {"string one", DefaultsValue("1"), false, 0, 0.0, true},
        {"string yes", DefaultsValue("YES"), false, 0, 0.0, true},
        {"bool", DefaultsValue(true), true, 1, 1.0, false},
        {"negative real", DefaultsValue(-2.75), true, -2, -2.75, false},
        {"huge real", DefaultsValue(1e300), true, std::numeric_limits<std::int64_t>::max(), 1e300, false},
        {"integer zero", DefaultsValue(std::int64_t{0}), false, 0, 0.0, false},
        {"bytes", DefaultsValue(platform::Bytes{1, 2}), false, 0, 0.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store.set("value", c.value);
        EXPECT_EQ(store.boolValue("value"), c.asBool);
        EXPECT_EQ(store.integerValue("value"), c.asInteger);
        EXPECT_DOUBLE_EQ(store.doubleValue("value"), c.asDouble);
        EXPECT_EQ(store.stringValue("value").has_value(), c.isString);
        // None of these kinds is an array or a dictionary, so both container reads come back
        // empty.
        EXPECT_FALSE(store.arrayValue("value"));
        EXPECT_FALSE(store.dictionaryValue("value"));
    }
    // No mode is set in this test, so every set wrote through, and the backing store holds the
    // last case, the bytes value.
    EXPECT_TRUE(backing->boolValue("value") == false);
    backing->set("plain", DefaultsValue("1"));
    // UserDefaults itself reads the text "1" as true while the layer reads it as false, so the
    // refusal to convert belongs to the layer.
    EXPECT_TRUE(backing->boolValue("plain")) << "the plain store still reads strings as numbers";
    EXPECT_FALSE(store.boolValue("plain"));
}

class BundleIdMigrationTest : public ConfigurationDefaultsTest {
protected:
    // Points the standard store at the application domain, so migration copies into it.
    BundleIdMigrationTest() { platform::UserDefaults::setApplicationDomainName(std::string(AppDefaults::applicationDomain)); }
    // Clears any override store a test installed, since it is static state that would otherwise
    // reach later tests.
    ~BundleIdMigrationTest() override { AppDefaults::setOverrideStore(nullptr); }
};

TEST_F(BundleIdMigrationTest, CopiesTheLegacyDomainOnceAndLogsTheCount) {
    const auto standard = platform::UserDefaults::standard();
    DefaultsDictionary legacy;
    // Twelve legacy keys plus the marker; the logged count of 12 shows the marker is not counted
    // as a copied key.
    for (int i = 0; i < 12; ++i) legacy.emplace("legacy." + std::to_string(i), DefaultsValue(std::int64_t{i}));
    legacy.emplace(std::string(AppDefaults::migratedMarkerKey), DefaultsValue(true));
    // A target value that differs from the legacy one; the later read of 3 shows migration
    // replaces it.
    standard->set("legacy.3", DefaultsValue("overwritten"));
    standard->setPersistentDomain(legacy, AppDefaults::legacyDomain);
    // Synchronizing writes the legacy domain to disk, so migration reads it as persisted data.
    ASSERT_TRUE(standard->synchronize());

    // Captures system log lines for the rest of this test.
    platform::ScopedSystemLogCapture log;
    AppDefaults::performBundleIdMigrationIfNeeded();
    // Exactly one log line, giving the number of copied keys and both domain names.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0],
              "[AppDefaults] 0030 bundle id migration: copied 12 keys from 'local.zevro.monitorapp' \u2192 "
              "'com.parvell.fento.monitor'");
    EXPECT_EQ(standard->integerValue("legacy.3"), 3);
    EXPECT_TRUE(standard->boolValue(AppDefaults::migratedMarkerKey));
    // A new default store reads from disk, so a value found here was synchronized.
    platform::UserDefaults reopened;
    EXPECT_EQ(reopened.integerValue("legacy.11"), 11) << "the copy is synchronized";

    // Changed after the migration; the second call must leave it alone.
    standard->set("legacy.3", DefaultsValue("changed since"));
    AppDefaults::performBundleIdMigrationIfNeeded();
    EXPECT_EQ(log.lines().size(), 1u) << "the marker stops a second copy";
    EXPECT_EQ(standard->stringValue("legacy.3"), "changed since");
}

TEST_F(BundleIdMigrationTest, AMissingLegacyDomainCopiesNothingButSetsTheMarker) {
    platform::UserDefaults target("target", folder.path());
    // migrate returns the number of keys it copied, zero for a domain that does not exist. It
    // still sets the marker, which is then the target's only key.
    EXPECT_EQ(AppDefaults::migrate("no.such.domain", target), 0);
    EXPECT_TRUE(target.boolValue(AppDefaults::migratedMarkerKey));
    EXPECT_EQ(target.dictionaryRepresentation().size(), 1u);
}

TEST_F(BundleIdMigrationTest, AnIsolatedRunNeverMigrates) {
    const auto standard = platform::UserDefaults::standard();
    standard->setPersistentDomain({{"legacy.key", DefaultsValue(true)}}, AppDefaults::legacyDomain);
    // With an override store in place, migration is skipped: no log, no marker, and nothing copied
    // into either store.
    AppDefaults::setOverrideStore(std::make_shared<platform::UserDefaults>("override", folder.path()));

    platform::ScopedSystemLogCapture log;
    AppDefaults::performBundleIdMigrationIfNeeded();
    EXPECT_TRUE(log.lines().empty());
    EXPECT_FALSE(standard->object("legacy.key"));
    EXPECT_FALSE(standard->object(AppDefaults::migratedMarkerKey));
    EXPECT_FALSE(AppDefaults::overrideStore()->object("legacy.key"));
}

}  // namespace
