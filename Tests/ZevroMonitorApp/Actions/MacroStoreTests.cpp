/*
 * Tests MacroStore, which holds exactly sixteen macro slots backed by a JSON array. Loading pads
 * or cuts the file to sixteen, empties a slot whose macro cannot be read, and drops unreadable
 * actions inside a macro while keeping the order of the rest. An unusable file yields empty slots
 * and is moved aside on the first save, but an empty file is not. update saves the whole file and
 * returns whether it saved; indices outside 0 to 15 change nothing. A written file re-saves to
 * identical bytes.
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
#include "ZevroMonitorApp/Actions/MacroStore.h"

using namespace zevro;
namespace fs = std::filesystem;
using testing_support::readFileText;
using testing_support::writeFileText;

namespace {

// A default Macro is what every empty slot compares equal to.
const Macro kEmptySlot{};

class MacroStoreTest : public ::testing::Test {
protected:
    testing_support::TemporaryFolder folder{"zevro-macros"};
    const fs::path file = folder.path() / "macros.json";

    std::vector<fs::path> asideFiles() const {
        return testing_support::filesNamedLike(folder.path(), "macros.json.unreadable-");
    }
    // A readable macro with a cyan colour and one dim action, used to build test files.
    static std::string macroJSON(const std::string& name) {
        return R"({"name": ")" + name + R"(", "color": "cyan", "actions": [{"type": "dim", "arg": "on"}]})";
    }
    // An array of count macros named M1 upwards.
    static std::string arrayOf(int count) {
        std::string text = "[";
        for (int i = 0; i < count; ++i) text += (i ? "," : "") + macroJSON("M" + std::to_string(i + 1));
        return text + "]";
    }
};

TEST_F(MacroStoreTest, WithoutAFileSixteenEmptySlotsAndNoFile) {
    const MacroStore store(file);
    ASSERT_EQ(store.macros().size(), 16u);
    for (const Macro& macro : store.macros()) {
        EXPECT_EQ(macro, kEmptySlot);
        EXPECT_TRUE(macro.isEmpty());
        EXPECT_EQ(macro.color, MacroColor::gray);
    }
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(MacroStoreTest, ShortAndLongFilesAreCutOrPaddedToSixteen) {
    writeFileText(file, arrayOf(3));
    MacroStore few(file);
    EXPECT_EQ(few.macros()[2].name, "M3");
    EXPECT_EQ(few.macros()[3], kEmptySlot);
    // An update saves the whole store, so three slots read from disk are written back padded to
    // sixteen.
    few.update(15, Macro{"Last", MacroColor::white, {}});
    EXPECT_EQ(nlohmann::json::parse(readFileText(file)).size(), 16u);

    writeFileText(file, arrayOf(20));
    MacroStore many(file);
    EXPECT_EQ(many.macros().size(), 16u);
    EXPECT_EQ(many.macros()[15].name, "M16");
    // Writing slot 0 back unchanged still saves, and the save drops entries past the sixteenth.
    many.update(0, many.macros()[0]);
    const nlohmann::json written = nlohmann::json::parse(readFileText(file));
    EXPECT_EQ(written.size(), 16u);
    EXPECT_EQ(written[15]["name"], "M16");
}

TEST_F(MacroStoreTest, ActionsThatCannotBeReadAreDroppedAndTheRestKeepTheirOrder) {
    // Dropped here: the unknown type, "ON" since arguments are case-sensitive, foldMode 300 while
    // 255 is accepted, talkbackLatch given a number, volumeDB with no arg, and the bare string.
    writeFileText(file, R"([{"name": "Night", "color": "purple", "actions": [
        {"type": "recallScene", "arg": "Night"},
        {"type": "futureUnknownAction", "arg": 42},
        {"type": "cut", "arg": "on"},
        {"type": "cut", "arg": "ON"},
        {"type": "foldMode", "arg": 300},
        {"type": "talkbackLatch", "arg": 1},
        {"type": "volumeDB"},
        "not an object",
        {"type": "dim", "arg": "toggle"},
        {"type": "foldMode", "arg": 2},
        {"type": "talkbackLatch", "arg": false},
        {"type": "meteringTarget", "arg": "elsewhere"},
        {"type": "volumeDB", "arg": -30.0}]}])");
    const MacroStore store(file);
    const std::vector<MacroAction> expected{
        MacroAction::recallScene("Night"), MacroAction::cut(ToggleArg::on),   MacroAction::dim(ToggleArg::toggle),
        MacroAction::foldMode(2),          MacroAction::talkbackLatch(false), MacroAction::meteringTarget("elsewhere"),
        MacroAction::volumeDB(-30.0f)};
    EXPECT_EQ(store.macros()[0].actions, expected);
    EXPECT_EQ(store.macros()[0].color, MacroColor::purple);
}

TEST_F(MacroStoreTest, AMacroThatCannotBeReadEmptiesOnlyItsSlot) {
    // Slot 1 has an unknown colour, slot 2 is a number, slot 3 has a numeric name, slot 4 has no
    // name and no colour, and slot 5 has actions that are no array.
    writeFileText(file, "[" + macroJSON("One") + R"(, {"name": "Two", "color": "magenta"}, 7, {"name": 5},
                          {"actions": [{"type": "mono", "arg": "off"}]}, {"name": "Six", "actions": "none"}])");
    const MacroStore store(file);
    EXPECT_EQ(store.macros()[0].name, "One");
    EXPECT_EQ(store.macros()[1], kEmptySlot) << "unknown colour";
    EXPECT_EQ(store.macros()[2], kEmptySlot) << "a number";
    EXPECT_EQ(store.macros()[3], kEmptySlot) << "a name that is no string";
    // Missing fields take defaults: an empty name and gray.
    EXPECT_EQ(store.macros()[4], (Macro{"", MacroColor::gray, {MacroAction::mono(ToggleArg::off)}}));
    // Actions that are no array leave the macro readable with no actions, unlike a name of the
    // wrong type.
    EXPECT_EQ(store.macros()[5], (Macro{"Six", MacroColor::gray, {}}));
}

TEST_F(MacroStoreTest, AnUnusableFileGivesEmptySlotsAndIsMovedAsideBeforeTheFirstSave) {
    // An object, a truncated array and null each leave all sixteen slots empty.
    for (const std::string text : {R"({"name": "not an array"})", "[{\"name\": \"trunc", "null"}) {
        for (const fs::path& aside : asideFiles()) fs::remove(aside);
        writeFileText(file, text);
        MacroStore store(file);
        for (const Macro& macro : store.macros()) EXPECT_EQ(macro, kEmptySlot) << text;
        EXPECT_EQ(readFileText(file), text);

        platform::ScopedSystemLogCapture log;
        store.update(0, Macro{"New", MacroColor::green, {}});
        const auto aside = asideFiles();
        ASSERT_EQ(aside.size(), 1u) << text;
        EXPECT_EQ(readFileText(aside[0]), text);
        EXPECT_EQ(MacroStore(file).macros()[0].name, "New");
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_TRUE(log.lines()[0].starts_with("[MacroStore] macros.json could not be read")) << log.lines()[0];
    }
}

TEST_F(MacroStoreTest, AnEmptyFileHoldsNothingToKeep) {
    writeFileText(file, "");
    MacroStore store(file);
    store.update(1, Macro{"B", MacroColor::blue, {}});
    // An empty file has nothing to keep, so no aside file is made.
    EXPECT_TRUE(asideFiles().empty());
    EXPECT_EQ(MacroStore(file).macros()[1].name, "B");
}

TEST_F(MacroStoreTest, UpdatesOutsideTheSlotsChangeNothing) {
    MacroStore store(file);
    // Slots 16 and -1 lie outside 0 to 15, so no file is written.
    store.update(16, Macro{"X", MacroColor::coral, {}});
    store.update(-1, Macro{"X", MacroColor::coral, {}});
    EXPECT_FALSE(fs::exists(file));
    for (const Macro& macro : store.macros()) EXPECT_EQ(macro, kEmptySlot);
}

TEST_F(MacroStoreTest, WrittenFileReadsBackEqualAndResavesByteIdentically) {
    MacroStore store(file);
    // A UTF-8 name and actions of every argument kind check the round trip.
    store.update(0, Macro{"Night \xE2\x98\xBE", MacroColor::purple,
                          {MacroAction::recallScene("Night"), MacroAction::volumeDB(-23.1f), MacroAction::foldMode(255),
                           MacroAction::talkbackLatch(true), MacroAction::selectSource("in1"),
                           MacroAction::selectMonitor("out2"), MacroAction::meteringTarget("monitor")}});
    store.update(7, Macro{"", MacroColor::warn, {MacroAction::cut(ToggleArg::toggle)}});
    const std::string written = readFileText(file);
    EXPECT_LT(written.find("\"name\""), written.find("\"color\"")) << "written in field order, not sorted";
    EXPECT_LT(written.find("\"color\""), written.find("\"actions\""));
    EXPECT_LT(written.find("\"type\""), written.find("\"arg\""));
    // -23.1f is written in its short form, not with float noise.
    EXPECT_NE(written.find("-23.1"), std::string::npos);

    MacroStore second(file);
    EXPECT_EQ(second.macros(), store.macros());
    // save writes again even with nothing changed.
    second.save();
    EXPECT_EQ(readFileText(file), written);
}

TEST_F(MacroStoreTest, AFailedSaveKeepsTheUpdateInMemoryAndLogs) {
    // Seeds the file with a saved macro so a failed save has something it must not disturb.
    MacroStore(file).update(0, Macro{"Old", MacroColor::cyan, {}});
    const std::string before = readFileText(file);
    ASSERT_EQ(::chmod(folder.path().c_str(), 0555), 0);
    const bool held = testing_support::runWithFilePermissions([&] {
        MacroStore store(file);
        platform::ScopedSystemLogCapture log;
        // The caller is told the update was not saved.
        const bool saved = store.update(0, Macro{"New", MacroColor::cyan, {}});
        // An update outside the slots returns false as well.
        return !saved && !store.update(16, Macro{"Outside", MacroColor::cyan, {}}) &&
               store.macros()[0].name == "New" && log.lines().size() == 1 &&
               log.lines()[0].starts_with("MacroStore.save failed: ");
    });
    ::chmod(folder.path().c_str(), 0755);
    EXPECT_TRUE(held);
    // The failed save left the file exactly as it was.
    EXPECT_EQ(readFileText(file), before);
}

}  // namespace
