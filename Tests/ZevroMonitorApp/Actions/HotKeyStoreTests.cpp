/*
 * Tests HotKeyStore, which keeps one chord per action and backs it with a JSON file. Without a
 * file the factory defaults apply, and a file overrides only the actions it names. setChord
 * refuses a chord held by another action and otherwise saves the full list. An unusable file
 * yields defaults and is moved aside on the first save. A save that cannot write logs and reports
 * failure, while the change is kept in memory. HotKeyChord display text and the mapping from event
 * flags to modifiers are covered too.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/SystemLog.h"
#include "Support/FileText.h"
#include "Support/TemporaryFolder.h"
#include "Support/Unprivileged.h"
#include "ZevroMonitorApp/Actions/HotKeyStore.h"
#include "ZevroMonitorApp/Model/ConfigDirectoryOverride.h"

using namespace zevro;
namespace fs = std::filesystem;
using platform::toString;
using testing_support::readFileText;
using testing_support::writeFileText;
using Change = HotKeyStore::ChordChange;

namespace {

// Builds a chord with the command bit set plus any extra modifier bits.
HotKeyChord command(std::uint16_t keyCode, std::uint8_t extra = 0) {
    return HotKeyChord{HotKeyModifiers{static_cast<std::uint8_t>(HotKeyModifiers::kCommand | extra)}, keyCode};
}

class HotKeyStoreTest : public ::testing::Test {
protected:
    testing_support::TemporaryFolder folder{"zevro-hotkeys"};
    const fs::path file = folder.path() / "hotkeys.json";

    // Files the store renamed aside with the unreadable- suffix in the test folder.
    std::vector<fs::path> asideFiles() const {
        return testing_support::filesNamedLike(folder.path(), "hotkeys.json.unreadable-");
    }
};

TEST_F(HotKeyStoreTest, WithoutAFileTheFactoryChordsApplyAndNothingIsWritten) {
    HotKeyStore store(file);
    // macro1 to macro9 have factory chords while macro10 and cut do not; opening the store writes
    // nothing.
    EXPECT_EQ(store.chord(HotKeyAction::macro1), command(18));
    EXPECT_EQ(store.chord(HotKeyAction::macro5), command(23));
    EXPECT_EQ(store.chord(HotKeyAction::macro9), command(25));
    EXPECT_EQ(store.chord(HotKeyAction::macro10), std::nullopt);
    EXPECT_EQ(store.chord(HotKeyAction::cut), std::nullopt);
    int defaults = 0;
    for (HotKeyAction action : platform::allCases<HotKeyAction>()) defaults += defaultBinding(action).has_value();
    // Exactly nine actions have a factory chord.
    EXPECT_EQ(defaults, 9);
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(HotKeyStoreTest, TheFileOverridesDefaultsOnlyForActionsItNames) {
    writeFileText(file, R"([{"actionRaw": "macro1", "cleared": true},
                            {"actionRaw": "cut", "cleared": true, "chord": {"keyCode": 40, "modifiers": 9}}])");
    HotKeyStore store(file);
    // macro1 is named without a chord, so its default goes; macro2 is not named and keeps its
    // default.
    EXPECT_EQ(store.chord(HotKeyAction::macro1), std::nullopt);
    EXPECT_EQ(store.chord(HotKeyAction::macro2), command(19));
    EXPECT_EQ(store.chord(HotKeyAction::cut), (HotKeyChord{HotKeyModifiers{9}, 40})) << "\"cleared\" is not consulted";
    // The reverse lookup from chord to action sees the file's chord.
    EXPECT_EQ(store.action(HotKeyChord{HotKeyModifiers{9}, 40}), HotKeyAction::cut);
}

TEST_F(HotKeyStoreTest, AChordHeldElsewhereIsRefusedAndNothingIsSaved) {
    HotKeyStore store(file);
    // The change reports macro2 as holder and saved false; neither binding moves.
    EXPECT_EQ(store.setChord(command(19), HotKeyAction::cut), (Change{"macro2", false}));
    EXPECT_EQ(store.chord(HotKeyAction::cut), std::nullopt);
    EXPECT_EQ(store.chord(HotKeyAction::macro2), command(19));
    EXPECT_FALSE(fs::exists(file)) << "a refused change writes nothing";

    // Clearing macro2's chord frees it and saves.
    EXPECT_EQ(store.setChord(std::nullopt, HotKeyAction::macro2), (Change{std::nullopt, true}));
    EXPECT_EQ(store.setChord(command(19), HotKeyAction::cut), (Change{std::nullopt, true}));
    EXPECT_EQ(store.action(command(19)), HotKeyAction::cut);
    EXPECT_EQ(store.action(command(18, HotKeyModifiers::kShift)), std::nullopt) << "an extra modifier is another chord";
    EXPECT_EQ(store.setChord(command(19), HotKeyAction::cut), (Change{std::nullopt, true}))
        << "re-setting its own chord succeeds";

    // A fresh store read from disk holds the same bindings.
    const HotKeyStore reread(file);
    EXPECT_EQ(reread.chord(HotKeyAction::macro2), std::nullopt);
    EXPECT_EQ(reread.chord(HotKeyAction::cut), command(19));
    EXPECT_EQ(reread.allBindingsOrdered(), store.allBindingsOrdered());
}

TEST_F(HotKeyStoreTest, TheFileHoldsEveryActionInOrderAndResavesByteIdentically) {
    HotKeyStore store(file);
    store.setChord(std::nullopt, HotKeyAction::macro1);
    store.setChord(HotKeyChord{HotKeyModifiers{15}, 0}, HotKeyAction::lufsStartStop);
    const std::string written = readFileText(file);
    const nlohmann::json document = nlohmann::json::parse(written);
    // Every action is written, in enum order, not only the bound ones.
    ASSERT_EQ(document.size(), 151u);
    std::size_t i = 0;
    for (HotKeyAction action : platform::allCases<HotKeyAction>()) {
        EXPECT_EQ(document[i++]["actionRaw"], toString(action));
    }
    // An action without a chord is written as cleared with no chord key.
    EXPECT_EQ(document[0], (nlohmann::json{{"actionRaw", "increaseVolume"}, {"cleared", true}}));
    EXPECT_EQ(document[132], (nlohmann::json{{"actionRaw", "macro1"}, {"cleared", true}}));
    // Modifiers 1 is the command bit alone; a bound action is written with cleared false.
    EXPECT_EQ(document[133], (nlohmann::json{{"actionRaw", "macro2"}, {"chord", {{"keyCode", 19}, {"modifiers", 1}}}, {"cleared", false}}));
    EXPECT_LT(written.find("\"actionRaw\""), written.find("\"chord\"")) << "keys sorted";
    EXPECT_LT(written.find("\"keyCode\""), written.find("\"modifiers\""));

    HotKeyStore second(file);
    EXPECT_EQ(second.allBindingsOrdered(), store.allBindingsOrdered());
    // Setting macro2 to the chord it already holds rewrites byte for byte the same file.
    second.setChord(second.chord(HotKeyAction::macro2), HotKeyAction::macro2);  // saves the same bindings
    EXPECT_EQ(readFileText(file), written);
}

TEST_F(HotKeyStoreTest, EntriesNamingNoActionStillHoldTheirChordUntilTheNextSave) {
    writeFileText(file, R"([{"actionRaw": "futureAction", "chord": {"keyCode": 3, "modifiers": 1}}])");
    HotKeyStore store(file);
    EXPECT_EQ(store.action(command(3)), std::nullopt);
    // An entry with an unknown raw name still holds its chord and is reported under that raw name.
    EXPECT_EQ(store.setChord(command(3), HotKeyAction::dim).heldBy, "futureAction");
    store.setChord(command(4), HotKeyAction::dim);
    // The next save writes known actions only, so the unknown entry is gone.
    EXPECT_EQ(readFileText(file).find("futureAction"), std::string::npos);
}

TEST_F(HotKeyStoreTest, AnUnusableFileGivesDefaultsAndIsMovedAsideBeforeItIsReplaced) {
    // Truncated JSON, non-JSON, an object instead of an array, a missing keyCode, a keyCode above
    // 65,535, and a cleared that is no bool.
    const std::string contents[] = {
        R"([{"actionRaw": "macro1", "chord": {"keyCode": 18, "modifiers": 1}}, {"actionRaw": "cut", "chor)",
        "not json",
        R"({"actionRaw": "cut"})",
        R"([{"actionRaw": "cut", "chord": {"modifiers": 1}}])",
        R"([{"actionRaw": "cut", "chord": {"keyCode": 70000, "modifiers": 1}}])",
        R"([{"actionRaw": "cut", "chord": {"keyCode": 1, "modifiers": 1}, "cleared": "yes"}])",
    };
    for (const std::string& text : contents) {
        for (const fs::path& aside : asideFiles()) fs::remove(aside);
        writeFileText(file, text);
        HotKeyStore store(file);
        // Any of these makes the whole file fall back to defaults.
        EXPECT_EQ(store.chord(HotKeyAction::macro1), command(18)) << text;
        EXPECT_EQ(store.chord(HotKeyAction::cut), std::nullopt) << text;
        EXPECT_EQ(readFileText(file), text) << "loading never touches the file";

        platform::ScopedSystemLogCapture log;
        // The first save moves the unusable file aside with its text intact, writes a new file,
        // and logs one line.
        store.setChord(command(8), HotKeyAction::cut);
        const auto aside = asideFiles();
        ASSERT_EQ(aside.size(), 1u) << text;
        EXPECT_EQ(readFileText(aside[0]), text);
        EXPECT_EQ(HotKeyStore(file).chord(HotKeyAction::cut), command(8));
        EXPECT_EQ(log.lines().size(), 1u) << text;
    }
}

TEST_F(HotKeyStoreTest, ChangesThatCannotBeSavedReportTheFailure) {
    // The folder is made read-only so no file can be created in it.
    ASSERT_EQ(::chmod(folder.path().c_str(), 0555), 0);
    const bool reported = testing_support::runWithFilePermissions([&] {
        HotKeyStore store(file);
        platform::ScopedSystemLogCapture log;
        const Change change = store.setChord(command(8), HotKeyAction::cut);
        const bool kept = store.chord(HotKeyAction::cut) == command(8);  // the change stays in memory
        // A failed setChord reports no holder and saved false; resetToDefaults fails as well; one
        // log line is written per failed save.
        return change == Change{std::nullopt, false} && kept && !store.resetToDefaults() && log.lines().size() == 2;
    });
    ::chmod(folder.path().c_str(), 0755);
    EXPECT_TRUE(reported);
    EXPECT_FALSE(fs::exists(file));
    HotKeyStore store(file);
    EXPECT_TRUE(store.resetToDefaults());
    EXPECT_TRUE(fs::is_regular_file(file));
}

TEST_F(HotKeyStoreTest, TheDefaultLocationIsTheConfigurationFolder) {
    // The override is set only while the store is built, so the store's path is fixed at
    // construction.
    ConfigDirectoryOverride::set(folder.path());
    HotKeyStore store;
    ConfigDirectoryOverride::set(std::nullopt);
    EXPECT_EQ(store.fileURL(), file);
}

TEST(HotKeyChord, DisplayText) {
    struct Case {
        std::uint8_t modifiers;
        std::uint16_t keyCode;
        const char* text;
    };
    // Modifier symbols come in the order ⌃⌥⇧⌘ before the key; 1 is ⌘, 5 gives ⌥⌘ and 10 gives ⌃⇧;
    // key codes with no name show as hex, such as 24 as "0x18".
    const Case cases[] = {
        {15, 0, "\u2303\u2325\u21E7\u2318A"},
        {0, 24, "0x18"},
        {0, 28, "8"},
        {1, 18, "\u23181"},
        {5, 111, "\u2325\u2318F12"},
        {10, 40, "\u2303\u21E7K"},
        {0, 76, "0x4C"},
        {0, 36, "\u21A9"},
        {0, 49, "Space"},
        {0, 53, "Esc"},
        {0, 126, "\u2191"},
        {0, 0x1234, "0x1234"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ((HotKeyChord{HotKeyModifiers{c.modifiers}, c.keyCode}).displayString(), c.text) << c.keyCode;
    }
}

TEST(HotKeyChord, ModifiersComeOnlyFromTheFourChordKeys) {
    platform::ui::ModifierFlags flags;
    // No flags give 0, and all four chord keys together give 15.
    EXPECT_EQ(HotKeyModifiers::fromEventFlags(flags).rawValue, 0);
    flags.command = true;
    flags.control = true;
    EXPECT_EQ(HotKeyModifiers::fromEventFlags(flags).rawValue, HotKeyModifiers::kCommand | HotKeyModifiers::kControl);
    flags.shift = flags.option = true;
    EXPECT_EQ(HotKeyModifiers::fromEventFlags(flags).rawValue, 15);
}

}  // namespace
