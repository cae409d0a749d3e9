/*
 * Checks MidiMapStore's import, validation and export. It covers which inputs are refused and with
 * what operator text, and how merge and replace combine an import with the stored list. It also
 * confirms that a refused import leaves both the list and the saved file as they were. Data is
 * built as JSON text so malformed shapes can be fed in directly.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "Support/FileText.h"
#include "Support/TemporaryFolder.h"
#include "ZevroMonitorApp/Actions/MidiMapStore.h"

using namespace zevro;
using testing_support::readFileText;
using Mode = MidiBinding::BindingMode;
using Policy = MidiMapStore::ImportPolicy;
namespace fs = std::filesystem;

namespace {

// The channel is one-based as stored, so the default 1 gives the identity Desk|ch:1|CC n.
MidiBinding cc(std::uint8_t number, std::optional<std::string> action, std::uint8_t channel = 1, Mode mode = Mode::toggle) {
    return {"Desk", channel, MidiControlKind::cc(number), std::move(action), std::nullopt, mode, std::nullopt};
}

// Builds one pitch-bend binding for Desk. extra replaces the action and mode fields so cases can
// drop or change them.
std::string bindingText(int channel, const char* extra = R"("actionRaw": "mono", "mode": "toggle")") {
    return R"({"sourceName": "Desk", "channel": )" + std::to_string(channel) + R"(, "kind": {"pitchBend": {}}, )" + extra + "}";
}

// The version is raw JSON text, so fractional and negative numbers can be written.
std::string envelope(const std::string& version, const std::string& bindings) {
    return R"({"formatVersion": )" + version + R"(, "bindings": [)" + bindings + "]}";
}

class MidiMapImportTest : public ::testing::Test {
protected:
    testing_support::TemporaryFolder folder{"zevro-midimap-import"};
    fs::path file = folder.path() / "midimap.json";

    /// A store holding `bindings`, saved.
    MidiMapStore storeWith(const std::vector<MidiBinding>& bindings) {
        // Replace sets the starting list and also writes the file, so the tests can compare it
        // byte for byte later.
        MidiMapStore store(file);
        store.importBindings(MidiMapStore::encode(bindings), Policy::replace);
        return store;
    }
};

TEST_F(MidiMapImportTest, RefusedImportsCarryTheOperatorTextAndChangeNothing) {
    const std::string malformed = "檔案格式不正確：不是有效的 MIDI mapping 匯出檔，也不是舊版 midimap.json 陣列。";
    // Version 2 gets the unsupported-version text only when its bindings decode; otherwise it
    // counts as malformed. A bad channel after a good binding still refuses the whole import.
    const struct {
        const char* name;
        std::string data;
        std::string description;
    } cases[] = {
        {"version 2", envelope("2", bindingText(1)), "不支援的匯出格式版本（2），請更新 app 後再匯入。"},
        {"version 2 with undecodable bindings", envelope("2", R"({"channel": 1})"), malformed},
        {"object without formatVersion", R"({"bindings": [)" + bindingText(1) + "]}", malformed},
        {"fractional version", envelope("1.5", bindingText(1)), malformed},
        {"not JSON", "midi", malformed},
        {"a number", "7", malformed},
        {"channel 99 after a good binding", "[" + bindingText(1) + "," + bindingText(99) + "]",
         "檔案格式不正確：聲道超出範圍（1–16）：Desk|ch:99|Pitch Bend"},
        {"channel 0", "[" + bindingText(0) + "]", "檔案格式不正確：聲道超出範圍（1–16）：Desk|ch:0|Pitch Bend"},
        {"unknown action, no target", "[" + bindingText(2, R"("actionRaw": "fly", "mode": "toggle")") + "]",
         "檔案格式不正確：缺少動作或目標：Desk|ch:2|Pitch Bend"},
        {"relative without encoding", "[" + bindingText(3, R"("specialTarget": "volumeDB", "mode": "relative")") + "]",
         "檔案格式不正確：Relative 模式缺少編碼：Desk|ch:3|Pitch Bend"},
    };
    // Each case runs under both policies on a fresh one-binding store, and the list and file must
    // both stay unchanged.
    for (const auto& c : cases) {
        for (Policy policy : {Policy::merge, Policy::replace}) {
            MidiMapStore store = storeWith({cc(10, "mono")});
            const std::string before = readFileText(file);
            const auto result = store.importBindings(c.data, policy);
            ASSERT_TRUE(std::holds_alternative<MidiMapStore::ImportError>(result)) << c.name;
            EXPECT_EQ(std::get<MidiMapStore::ImportError>(result).description(), c.description) << c.name;
            EXPECT_EQ(store.allBindings(), std::vector<MidiBinding>{cc(10, "mono")}) << c.name;
            EXPECT_EQ(readFileText(file), before) << c.name;
        }
    }
    // unreadable() holds the fixed text for a file that cannot be read.
    EXPECT_EQ(MidiMapStore::ImportError::unreadable().description(), "檔案無法讀取。");
}

// Validation checks shape only: an absolute binding with just an action passes though it cannot
// act, any special target string passes, and channel 16 passes while 17 does not.
TEST_F(MidiMapImportTest, ValidationAcceptsWhatCannotActAndAnySpecialTarget) {
    EXPECT_EQ(MidiMapStore::validationError({cc(1, "mono", 1, Mode::absolute)}), std::nullopt);
    MidiBinding anyTarget = cc(2, std::nullopt);
    anyTarget.specialTarget = "anything";
    EXPECT_EQ(MidiMapStore::validationError({anyTarget}), std::nullopt);
    EXPECT_EQ(MidiMapStore::validationError({cc(1, "mono", 16)}), std::nullopt);
    // detail holds the text without the fixed prefix that description() adds.
    EXPECT_EQ(MidiMapStore::validationError({cc(1, "mono", 17)})->detail, "聲道超出範圍（1–16）：Desk|ch:17|CC 1");
}

TEST_F(MidiMapImportTest, BareArraysAndVersionZeroImport) {
    // Bare arrays and versions 0, -3 and 1 all import the same way; only version 2 above was
    // refused.
    for (const std::string& data : {"[" + bindingText(4) + "]", envelope("0", bindingText(4)), envelope("-3", bindingText(4)),
                                    envelope("1", bindingText(4))}) {
        MidiMapStore store = storeWith({});
        const auto result = store.importBindings(data, Policy::replace);
        ASSERT_TRUE(std::holds_alternative<std::size_t>(result)) << data;
        EXPECT_EQ(std::get<std::size_t>(result), 1u);
        ASSERT_EQ(store.allBindings().size(), 1u);
        EXPECT_EQ(store.allBindings()[0].identity(), "Desk|ch:4|Pitch Bend");
    }
}

// CC 10 keeps its slot with the new action mid, CC 11 stays and CC 12 is appended. The result is
// 2, the number imported, not the 3 stored.
TEST_F(MidiMapImportTest, MergeReplacesByIdentityInPlaceAndAppendsTheRest) {
    MidiMapStore store = storeWith({cc(10, "mono"), cc(11, "sides")});
    const auto result = store.importBindings(MidiMapStore::encode({cc(10, "mid"), cc(12, "flipLeftRight")}), Policy::merge);
    ASSERT_TRUE(std::holds_alternative<std::size_t>(result));
    EXPECT_EQ(std::get<std::size_t>(result), 2u);
    const std::vector<MidiBinding> expected{cc(10, "mid"), cc(11, "sides"), cc(12, "flipLeftRight")};
    EXPECT_EQ(store.allBindings(), expected);
    EXPECT_EQ(MidiMapStore(file).allBindings(), expected);
}

// The all-inputs binding has a different identity from the Desk ones, so merge leaves it alone. Of
// the two imported Desk CC 10 bindings, merge keeps the later one (sides), while replace keeps
// both.
TEST_F(MidiMapImportTest, MergeNeverMixesAllInputsWithANamedSourceAndKeepsTheLaterDuplicate) {
    MidiBinding everySource = cc(10, "mono");
    everySource.sourceName = "All MIDI Inputs";
    MidiMapStore store = storeWith({everySource});
    store.importBindings(MidiMapStore::encode({cc(10, "mid"), cc(10, "sides")}), Policy::merge);
    EXPECT_EQ(store.allBindings(), (std::vector<MidiBinding>{everySource, cc(10, "sides")}));

    store.importBindings(MidiMapStore::encode({cc(10, "mid"), cc(10, "sides")}), Policy::replace);
    EXPECT_EQ(store.allBindings(), (std::vector<MidiBinding>{cc(10, "mid"), cc(10, "sides")}));
}

TEST_F(MidiMapImportTest, EmptyImportsReplaceEmptiesMergeKeepsAndBothSave) {
    MidiMapStore store = storeWith({cc(10, "mono")});
    // With the file removed, the empty merge must still save even though the list is unchanged.
    fs::remove(file);
    EXPECT_EQ(std::get<std::size_t>(store.importBindings("[]", Policy::merge)), 0u);
    EXPECT_EQ(store.allBindings().size(), 1u);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(std::get<std::size_t>(store.importBindings("[]", Policy::replace)), 0u);
    EXPECT_TRUE(store.allBindings().empty());
    EXPECT_EQ(readFileText(file), "[]\n");
}

TEST_F(MidiMapImportTest, ExportThenReplaceGivesAnEqualList) {
    // Channel 16, a relative binding with an encoding, and a duplicated identity test the edges of
    // the round trip.
    MidiBinding relative{"Pad", 16, MidiControlKind::pitchBend(), std::nullopt, "dimDB", Mode::relative,
                         MidiBinding::RelativeEncoding::twosComplement};
    MidiMapStore store = storeWith({cc(10, "mono"), relative, cc(10, "mid")});
    const std::string exported = store.exportData();
    // Export uses sorted keys, so bindings comes first and formatVersion 1 last.
    EXPECT_EQ(exported.rfind("{\n  \"bindings\": [", 0), 0u) << exported;
    EXPECT_NE(exported.find("\"formatVersion\": 1\n}"), std::string::npos) << exported;
    EXPECT_EQ(store.exportEnvelope().formatVersion, 1);

    testing_support::TemporaryFolder other{"zevro-midimap-other"};
    MidiMapStore elsewhere(other.path() / "midimap.json");
    // Replace into an empty store elsewhere returns all 3 bindings, duplicates included, in the
    // same order.
    EXPECT_EQ(std::get<std::size_t>(elsewhere.importBindings(exported, Policy::replace)), 3u);
    EXPECT_EQ(elsewhere.allBindings(), store.allBindings());
}

}  // namespace
