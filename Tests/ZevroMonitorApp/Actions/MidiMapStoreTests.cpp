/*
 * Checks how performMidiBinding makes a binding act on an event, and how MidiMapStore matches,
 * records, updates, removes and saves bindings and handles unreadable files and failed saves.
 * Action tests give a binding and an event to a fresh RecordingMidiTarget and compare its recorded
 * calls. Store tests work on a file in a temporary folder and often reload it with a second store
 * to prove what was saved. Bindings store one-based channels while events carry the zero-based
 * channel of the message, so event channel 0 meets binding channel 1.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/SystemLog.h"
#include "Support/FileText.h"
#include "Support/TemporaryFolder.h"
#include "Support/Unprivileged.h"
#include "ZevroMonitorApp/Actions/MidiBindingPerformer.h"
#include "ZevroMonitorApp/Actions/MidiMapStore.h"
#include "ZevroMonitorApp/Model/ConfigDirectoryOverride.h"
#include "ZevroMonitorApp/Support/RecordingMidiTarget.h"

using namespace zevro;
using testing_support::readFileText;
using testing_support::RecordingMidiTarget;
using testing_support::writeFileText;
using Call = RecordingMidiTarget::Call;
using Mode = MidiBinding::BindingMode;
using Encoding = MidiBinding::RelativeEncoding;
namespace fs = std::filesystem;

namespace {

// The defaults give Desk on stored channel 1, which an event on channel 0 matches.
MidiBinding binding(MidiControlKind kind, Mode mode, std::optional<std::string> action,
                    std::optional<std::string> special = std::nullopt, std::optional<Encoding> encoding = std::nullopt,
                    std::string source = "Desk", std::uint8_t channel = 1) {
    return {std::move(source), channel, kind, std::move(action), std::move(special), mode, encoding};
}

// The channel defaults to 0, the zero-based form that meets a binding on channel 1.
MidiEvent event(MidiControlKind kind, float value, std::string source = "Desk", std::uint8_t channel = 0) {
    return {std::move(source), channel, kind, value};
}

// Each call gets a fresh target with its volume set first, so relative steps count from that
// volume, -20 dB by default.
std::vector<Call> perform(const MidiBinding& b, const MidiEvent& e, float volume = -20.0f) {
    RecordingMidiTarget target;
    target.volume = volume;
    performMidiBinding(b, e, target);
    return target.calls;
}

class MidiMapStoreTest : public ::testing::Test {
protected:
    testing_support::TemporaryFolder folder{"zevro-midimap"};
    fs::path file = folder.path() / "midimap.json";

    // Lists the copies the store moved aside, whose names start with midimap.json.unreadable-.
    std::vector<fs::path> asideFiles() const { return testing_support::filesNamedLike(folder.path(), "midimap.json.unreadable-"); }
};

// Toggle acts on a CC only at 64 or above, on a note only when nonzero, and on a bend whatever its
// value. An unknown action does nothing.
TEST(MidiBindingPerformTest, ModesActAsTabled) {
    const auto cc = MidiControlKind::cc(10);
    const auto note = MidiControlKind::note(36);
    // Absolute maps 0–127 linearly onto -60–0 dB for volume and -30–0 dB for dim, clamping above
    // 127. Relative moves 0.5 dB a step: in two's complement 1 is +1 and 127 is -1, while binary
    // offset counts from 64, so 65 is +1, 63 is -1 and 66 is +2. Values 0 and 64 in two's
    // complement, and 64 in binary offset, give no call.
    const auto bend = MidiControlKind::pitchBend();
    // Momentary cut, dim and talkback send 1 for any nonzero value and 0 for zero, and talkback is
    // keyed by native-midi- plus the identity. A momentary plain action acts on press only.
    const struct {
        const char* name;
        MidiBinding binding;
        MidiEvent event;
        std::vector<Call> calls;
    } cases[] = {
        {"toggle CC 63", binding(cc, Mode::toggle, "mono"), event(cc, 63), {}},
        {"toggle CC 64", binding(cc, Mode::toggle, "mono"), event(cc, 64), {{"dispatch", "mono", 0}}},
        {"toggle note on", binding(note, Mode::toggle, "mono"), event(note, 1), {{"dispatch", "mono", 0}}},
        {"toggle note off", binding(note, Mode::toggle, "mono"), event(note, 0), {}},
        {"toggle bend always", binding(bend, Mode::toggle, "mono"), event(bend, -1), {{"dispatch", "mono", 0}}},
        {"toggle unknown action", binding(cc, Mode::toggle, "nope"), event(cc, 127), {}},
        {"momentary cut press", binding(note, Mode::momentary, "cut"), event(note, 100), {{"muted", "", 1}}},
        {"momentary cut release", binding(note, Mode::momentary, "cut"), event(note, 0), {{"muted", "", 0}}},
        {"momentary dim press", binding(cc, Mode::momentary, "dim"), event(cc, 5), {{"dimmed", "", 1}}},
        {"momentary talkback press", binding(note, Mode::momentary, "talkbackMomentary"), event(note, 90),
         {{"talkback", "native-midi-Desk|ch:1|Note 36", 1}}},
        {"momentary talkback release", binding(note, Mode::momentary, "talkbackMomentary"), event(note, 0),
         {{"talkback", "native-midi-Desk|ch:1|Note 36", 0}}},
        {"momentary mono press", binding(note, Mode::momentary, "mono"), event(note, 1), {{"dispatch", "mono", 0}}},
        {"momentary mono release", binding(note, Mode::momentary, "mono"), event(note, 0), {}},
        {"absolute volume 0", binding(cc, Mode::absolute, std::nullopt, "volumeDB"), event(cc, 0), {{"volumeDB", "", -60}}},
        {"absolute volume 127", binding(cc, Mode::absolute, std::nullopt, "volumeDB"), event(cc, 127), {{"volumeDB", "", 0}}},
        {"absolute volume above 127 clamps", binding(cc, Mode::absolute, std::nullopt, "volumeDB"), event(cc, 300),
         {{"volumeDB", "", 0}}},
        {"absolute dim 127", binding(cc, Mode::absolute, std::nullopt, "dimDB"), event(cc, 127), {{"dimDB", "", 0}}},
        {"absolute dim 0", binding(cc, Mode::absolute, std::nullopt, "dimDB"), event(cc, 0), {{"dimDB", "", -30}}},
        {"absolute with only an action", binding(cc, Mode::absolute, "mono"), event(cc, 64), {}},
        {"absolute unknown target", binding(cc, Mode::absolute, std::nullopt, "pan"), event(cc, 64), {}},
        {"relative twos 1", binding(cc, Mode::relative, std::nullopt, "volumeDB", Encoding::twosComplement), event(cc, 1),
         {{"volumeDB", "", -19.5}}},
        {"relative twos 127", binding(cc, Mode::relative, std::nullopt, "volumeDB", Encoding::twosComplement),
         event(cc, 127), {{"volumeDB", "", -20.5}}},
        {"relative twos 0", binding(cc, Mode::relative, std::nullopt, "volumeDB", Encoding::twosComplement), event(cc, 0), {}},
        {"relative twos 64", binding(cc, Mode::relative, std::nullopt, "volumeDB", Encoding::twosComplement), event(cc, 64), {}},
        {"relative offset 65", binding(cc, Mode::relative, std::nullopt, "volumeDB", Encoding::binaryOffset), event(cc, 65),
         {{"volumeDB", "", -19.5}}},
        {"relative offset 63", binding(cc, Mode::relative, std::nullopt, "volumeDB", Encoding::binaryOffset), event(cc, 63),
         {{"volumeDB", "", -20.5}}},
        {"relative offset 64", binding(cc, Mode::relative, std::nullopt, "volumeDB", Encoding::binaryOffset), event(cc, 64), {}},
        {"relative dim", binding(cc, Mode::relative, std::nullopt, "dimDB", Encoding::binaryOffset), event(cc, 66),
         {{"dimDB", "", -19}}},
        {"relative on a note", binding(note, Mode::relative, std::nullopt, "volumeDB", Encoding::binaryOffset),
         event(note, 65), {}},
        {"relative without encoding", binding(cc, Mode::relative, std::nullopt, "volumeDB"), event(cc, 65), {}},
    };
    // Each row gets its own target through perform, so no row sees another row's volume.
    for (const auto& c : cases) EXPECT_EQ(perform(c.binding, c.event), c.calls) << c.name;
}

TEST(MidiBindingPerformTest, AbsoluteVolumeAtMidScaleAndBendCentre) {
    const auto cc = MidiControlKind::cc(7);
    // CC 64 on the -60–0 dB scale gives 60 × 64 / 127 - 60 ≈ -29.76.
    const std::vector<Call> mid = perform(binding(cc, Mode::absolute, std::nullopt, "volumeDB"), event(cc, 64));
    ASSERT_EQ(mid.size(), 1u);
    EXPECT_NEAR(mid[0].value, -29.76, 0.005);
    const auto bend = MidiControlKind::pitchBend();
    const std::vector<Call> centre =
        perform(binding(bend, Mode::absolute, std::nullopt, "volumeDB"), event(bend, 0.00006f));
    ASSERT_EQ(centre.size(), 1u);
    EXPECT_NEAR(centre[0].value, -30.0, 0.01);
}

// NaN and both infinities give no call in every mode, even toggle, which otherwise acts on a bend
// of any value.
TEST(MidiBindingPerformTest, NonFiniteValuesDoNothingInAnyMode) {
    const auto cc = MidiControlKind::cc(7);
    const MidiBinding bindings[] = {
        binding(cc, Mode::toggle, "mono"),
        binding(cc, Mode::momentary, "cut"),
        binding(cc, Mode::absolute, std::nullopt, "volumeDB"),
        binding(cc, Mode::relative, std::nullopt, "volumeDB", Encoding::twosComplement),
    };
    for (const MidiBinding& b : bindings) {
        for (float value : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()}) {
            EXPECT_TRUE(perform(b, event(cc, value)).empty()) << b.identity() << " " << value;
        }
    }
}

TEST(MidiBindingPerformTest, RelativeRaiseAtTopStaysAtTopThroughTheTarget) {
    const auto cc = MidiControlKind::cc(7);
    RecordingMidiTarget target;
    // Starting at 0 dB, a one-step raise must leave the requested volume at 0 dB.
    target.volume = 0;
    performMidiBinding(binding(cc, Mode::relative, std::nullopt, "volumeDB", Encoding::binaryOffset), event(cc, 65), target);
    EXPECT_EQ(target.requestedVolumeDB(), 0.0f);
}

TEST_F(MidiMapStoreTest, MatchingUsesSourceChannelAndKindAndTheFirstMatchWins) {
    MidiMapStore store(file);
    RecordingMidiTarget target;
    store.setTarget(&target);
    const auto cc = MidiControlKind::cc(10);
    // Order matters here. The all-inputs channel 2 binding comes before the Desk one, and two Desk
    // channel 1 bindings share an identity.
    store.importBindings(MidiMapStore::encode({
                             binding(cc, Mode::toggle, "mono", std::nullopt, std::nullopt, "All MIDI Inputs", 2),
                             binding(cc, Mode::toggle, "mid", std::nullopt, std::nullopt, "Desk", 2),
                             binding(cc, Mode::toggle, "sides", std::nullopt, std::nullopt, "Desk", 1),
                             binding(cc, Mode::toggle, "mid", std::nullopt, std::nullopt, "Desk", 1),
                             binding(MidiControlKind::note(10), Mode::toggle, "cut", std::nullopt, std::nullopt, "Desk", 3),
                         }),
                         MidiMapStore::ImportPolicy::replace);
    // Pad on channel 1 and Desk on channel 1 both meet the all-inputs channel 2 binding first, so
    // both give mono. Desk on channel 0 meets the first Desk channel 1 binding (sides). Desk on
    // channel 2 finds only a note binding, and CC 11 finds nothing.
    store.dispatchEvents({event(cc, 127, "Pad", 1), event(cc, 127, "Desk", 1), event(cc, 127, "Desk", 0),
                          event(cc, 127, "Desk", 2), event(MidiControlKind::cc(11), 127, "Desk", 0)});
    EXPECT_EQ(target.calls,
              (std::vector<Call>{{"dispatch", "mono", 0}, {"dispatch", "mono", 0}, {"dispatch", "sides", 0}}));
    // binding() returns the first match without acting, so a source with no binding of its own
    // still finds the all-inputs one.
    EXPECT_EQ(store.binding(event(cc, 0, "Other", 1))->actionRaw, std::optional<std::string>("mono"));
    EXPECT_FALSE(store.binding(event(cc, 0, "Desk", 15)).has_value());
}

// Channels 0 and 17 decode, but no event channel 0–15 (stored 1–16) reaches them.
TEST_F(MidiMapStoreTest, ChannelsOutsideOneToSixteenNeverMatch) {
    writeFileText(file, R"([
      {"sourceName": "Desk", "channel": 0, "kind": {"cc": {"_0": 1}}, "mode": "toggle", "actionRaw": "mono"},
      {"sourceName": "Desk", "channel": 17, "kind": {"cc": {"_0": 1}}, "mode": "toggle", "actionRaw": "mono"}
    ])");
    MidiMapStore store(file);
    ASSERT_EQ(store.allBindings().size(), 2u);
    for (std::uint8_t channel = 0; channel < 16; ++channel) {
        EXPECT_FALSE(store.binding(event(MidiControlKind::cc(1), 127, "Desk", channel)).has_value());
    }
}

TEST_F(MidiMapStoreTest, DuplicateIdentityFirstActsAndRemoveRemovesBoth) {
    MidiMapStore store(file);
    RecordingMidiTarget target;
    store.setTarget(&target);
    const auto cc = MidiControlKind::cc(10);
    store.importBindings(MidiMapStore::encode({binding(cc, Mode::toggle, "mono"), binding(cc, Mode::toggle, "mid"),
                                               binding(MidiControlKind::cc(11), Mode::toggle, "sides")}),
                         MidiMapStore::ImportPolicy::replace);
    store.dispatchEvents({event(cc, 127)});
    EXPECT_EQ(target.calls, (std::vector<Call>{{"dispatch", "mono", 0}}));
    // Removing by identity drops every binding that shares it, here both CC 10 entries.
    store.removeBinding("Desk|ch:1|CC 10");
    ASSERT_EQ(store.allBindings().size(), 1u);
    EXPECT_EQ(store.allBindings()[0].actionRaw, std::optional<std::string>("sides"));
    EXPECT_EQ(MidiMapStore(file).allBindings(), store.allBindings());
}

TEST_F(MidiMapStoreTest, RecordingAppendsOnceAndReportsTheBindingInTheWay) {
    MidiMapStore store(file);
    const auto note = MidiControlKind::note(36);
    // recordBinding takes the zero-based channel, so 15 is saved as ch:16.
    EXPECT_EQ(store.recordBinding("Desk", 15, note, HotKeyAction::cut, std::nullopt, Mode::momentary, std::nullopt),
              std::nullopt);
    // A recording with an identity already stored is refused and returns that identity, and
    // nothing is appended.
    EXPECT_EQ(store.recordBinding("Desk", 15, note, HotKeyAction::dim, std::nullopt, Mode::toggle, std::nullopt),
              std::optional<std::string>("Desk|ch:16|Note 36"));
    // The all-inputs source forms a different identity, so this one is recorded.
    EXPECT_EQ(store.recordBinding("All MIDI Inputs", 15, note, HotKeyAction::dim, std::nullopt, Mode::toggle, std::nullopt),
              std::nullopt);
    EXPECT_EQ(store.recordBinding("Desk", 0, MidiControlKind::cc(7), std::nullopt, MidiSpecialTarget::volumeDB,
                                  Mode::relative, Encoding::twosComplement),
              std::nullopt);
    const std::vector<MidiBinding> expected{
        binding(note, Mode::momentary, "cut", std::nullopt, std::nullopt, "Desk", 16),
        binding(note, Mode::toggle, "dim", std::nullopt, std::nullopt, "All MIDI Inputs", 16),
        binding(MidiControlKind::cc(7), Mode::relative, std::nullopt, "volumeDB", Encoding::twosComplement, "Desk", 1),
    };
    EXPECT_EQ(store.allBindings(), expected);
    EXPECT_EQ(MidiMapStore(file).allBindings(), expected);
}

TEST_F(MidiMapStoreTest, UpdateModeKeepsTheEncodingOnlyForRelative) {
    MidiMapStore store(file);
    const auto cc = MidiControlKind::cc(7);
    store.recordBinding("Desk", 0, cc, std::nullopt, MidiSpecialTarget::volumeDB, Mode::absolute, std::nullopt);
    store.updateMode("Desk|ch:1|CC 7", Mode::relative, Encoding::binaryOffset);
    EXPECT_EQ(store.allBindings()[0].relativeEncoding, Encoding::binaryOffset);
    // Leaving relative mode drops the encoding even when one is passed.
    store.updateMode("Desk|ch:1|CC 7", Mode::absolute, Encoding::binaryOffset);
    EXPECT_EQ(store.allBindings()[0].mode, Mode::absolute);
    EXPECT_EQ(store.allBindings()[0].relativeEncoding, std::nullopt);
    EXPECT_EQ(MidiMapStore(file).allBindings(), store.allBindings());

    const std::string before = readFileText(file);
    // With the file gone, updating or removing an identity that is not stored must not save.
    fs::remove(file);
    store.updateMode("Desk|ch:2|CC 7", Mode::toggle, std::nullopt);
    store.removeBinding("Desk|ch:2|CC 7");
    EXPECT_FALSE(fs::exists(file)) << "nothing changed, nothing saved";
    // clearAll with a binding present saves an empty list.
    store.clearAll();
    EXPECT_TRUE(store.allBindings().empty());
    EXPECT_EQ(readFileText(file), "[]\n");
}

// The file uses sorted keys, two-space indents and a trailing newline, and leaves out absent
// optionals. Channel 0 is stored as 1, and a kind is a one-key object with any number under _0.
TEST_F(MidiMapStoreTest, FileFormatIsSortedPrettyAndLeavesOutAbsentKeys) {
    MidiMapStore store(file);
    store.recordBinding("Desk", 0, MidiControlKind::pitchBend(), HotKeyAction::mono, std::nullopt, Mode::toggle,
                        std::nullopt);
    store.recordBinding("Desk", 1, MidiControlKind::cc(7), std::nullopt, MidiSpecialTarget::dimDB, Mode::relative,
                        Encoding::binaryOffset);
    EXPECT_EQ(readFileText(file), R"([
  {
    "actionRaw": "mono",
    "channel": 1,
    "kind": {
      "pitchBend": {}
    },
    "mode": "toggle",
    "sourceName": "Desk"
  },
  {
    "channel": 2,
    "kind": {
      "cc": {
        "_0": 7
      }
    },
    "mode": "relative",
    "relativeEncoding": "binaryOffset",
    "sourceName": "Desk",
    "specialTarget": "dimDB"
  }
]
)");
}

// An explicit null action and a missing relativeEncoding both decode as absent.
TEST_F(MidiMapStoreTest, NullActionAndMissingEncodingLoad) {
    writeFileText(file, R"([{"sourceName": "Desk", "channel": 3, "kind": {"note": {"_0": 40}}, "mode": "absolute",
                            "actionRaw": null, "specialTarget": "dimDB"}])");
    EXPECT_EQ(MidiMapStore(file).allBindings(),
              (std::vector<MidiBinding>{binding(MidiControlKind::note(40), Mode::absolute, std::nullopt, "dimDB",
                                                std::nullopt, "Desk", 3)}));
}

TEST_F(MidiMapStoreTest, AnUndecodableFileIsLoggedKeptAndMovedAsideBeforeTheFirstSave) {
    // Each text fails to decode as a binding list: not JSON, an object instead of an array, a kind
    // with zero or two keys, an unknown mode, channel 256 (beyond a byte), a missing channel, or
    // an unknown encoding.
    const std::string contents[] = {
        "not json",
        R"({"bindings": []})",
        R"([{"sourceName": "Desk", "channel": 1, "kind": {}, "mode": "toggle"}])",
        R"([{"sourceName": "Desk", "channel": 1, "kind": {"cc": {"_0": 1}, "note": {"_0": 1}}, "mode": "toggle"}])",
        R"([{"sourceName": "Desk", "channel": 1, "kind": {"pitchBend": {}}, "mode": "sideways"}])",
        R"([{"sourceName": "Desk", "channel": 256, "kind": {"pitchBend": {}}, "mode": "toggle"}])",
        R"([{"sourceName": "Desk", "kind": {"pitchBend": {}}, "mode": "toggle"}])",
        R"([{"sourceName": "Desk", "channel": 1, "kind": {"pitchBend": {}}, "mode": "relative", "relativeEncoding": "gray"}])",
    };
    for (const std::string& text : contents) {
        // Clears copies left by the previous text so exactly one new copy is counted.
        for (const fs::path& aside : asideFiles()) fs::remove(aside);
        writeFileText(file, text);
        platform::ScopedSystemLogCapture log;
        MidiMapStore store(file);
        EXPECT_TRUE(store.allBindings().empty()) << text;
        ASSERT_EQ(log.lines().size(), 1u) << text;
        EXPECT_EQ(log.lines()[0], "[MidiMapStore] midimap.json unreadable: " + file.string());
        EXPECT_EQ(readFileText(file), text) << "loading never touches the file";

        // The first save moves the unreadable text aside into one copy before writing the new
        // list, so the old content survives.
        store.recordBinding("Desk", 0, MidiControlKind::cc(1), HotKeyAction::mono, std::nullopt, Mode::toggle, std::nullopt);
        const auto aside = asideFiles();
        ASSERT_EQ(aside.size(), 1u) << text;
        EXPECT_EQ(readFileText(aside[0]), text);
        EXPECT_EQ(MidiMapStore(file).allBindings().size(), 1u);
    }
}

TEST_F(MidiMapStoreTest, KindWithoutExactlyOneKeyNamesTheProblem) {
    nlohmann::json object = {{"sourceName", "Desk"}, {"channel", 1}, {"kind", nlohmann::json::object()}, {"mode", "toggle"}};
    try {
        object.get<MidiBinding>();
        FAIL() << "decoded";
    } catch (const std::exception& error) {
        // Decoding throws when kind has no key, and the exact message is pinned.
        EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.");
    }
}

TEST_F(MidiMapStoreTest, TheDefaultLocationIsTheConfigurationFolderResolvedAtEachUse) {
    // A store built without a path resolves its file from the configuration folder at each use,
    // not once at construction.
    ConfigDirectoryOverride::set(folder.path());
    MidiMapStore store;
    EXPECT_EQ(store.fileURL(), file);
    const fs::path later = folder.path() / "later";
    ConfigDirectoryOverride::set(later);
    EXPECT_EQ(store.fileURL(), later / "midimap.json");
    store.recordBinding("Desk", 0, MidiControlKind::cc(1), HotKeyAction::mono, std::nullopt, Mode::toggle, std::nullopt);
    // Cleared before the checks so later tests do not see the override; the save has already gone
    // to the later folder.
    ConfigDirectoryOverride::set(std::nullopt);
    EXPECT_FALSE(store.saveFailure());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(MidiMapStore(later / "midimap.json").allBindings().size(), 1u);
}

TEST_F(MidiMapStoreTest, SavesThatFailAreReportedAndAFailedImportChangesNothing) {
    // The folder is made read-only so midimap.json cannot be created, and it is restored below.
    ASSERT_EQ(::chmod(folder.path().c_str(), 0555), 0);
    // Checks run inside the callback and fold into one bool, asserted only after permissions are
    // restored.
    const bool reported = testing_support::runWithFilePermissions([&] {
        MidiMapStore store(file);
        platform::ScopedSystemLogCapture log;
        store.recordBinding("Desk", 0, MidiControlKind::cc(1), HotKeyAction::mono, std::nullopt, Mode::toggle,
                            std::nullopt);
        // A failed save still keeps the recorded binding in memory and sets saveFailure.
        bool held = store.saveFailure().has_value() && store.allBindings().size() == 1;
        // A mutator whose save fails returns false.
        held = held && !store.updateMode("Desk|ch:1|CC 1", Mode::momentary, std::nullopt);
        const auto imported = store.importBindings(
            MidiMapStore::encode({binding(MidiControlKind::cc(2), Mode::toggle, "dim")}), MidiMapStore::ImportPolicy::replace);
        // An import that could not be saved is not reported as imported, and changes nothing.
        const auto* error = std::get_if<MidiMapStore::ImportError>(&imported);
        held = held && error != nullptr && error->which == MidiMapStore::ImportError::Case::unsaved &&
               error->description().starts_with("無法儲存 MIDI mapping：");
        held = held && store.allBindings().size() == 1 && store.allBindings()[0].identity() == "Desk|ch:1|CC 1";
        // removeBinding and clearAll fail to save as well and return false.
        return held && !store.removeBinding("Desk|ch:1|CC 1") && !store.clearAll();
    });
    ::chmod(folder.path().c_str(), 0755);
    EXPECT_TRUE(reported);
    EXPECT_FALSE(fs::exists(file));
    MidiMapStore store(file);
    // With permissions back, clearAll on the empty store still saves and returns true. The no-op
    // update and remove above skipped saving.
    EXPECT_TRUE(store.clearAll());
    EXPECT_FALSE(store.saveFailure());
    EXPECT_EQ(readFileText(file), "[]\n");
}

}  // namespace
