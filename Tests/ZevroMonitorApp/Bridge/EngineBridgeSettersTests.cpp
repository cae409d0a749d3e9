/*
 * Tests for the bridge's setters for sources and outputs, run against a studio setup with a "film"
 * source and the outputs "main", "other" and "cue". Each test calls startStudio first, then
 * changes values through the bridge and checks the stored model fields. Most tests also measure
 * effects through effectsOf. It counts the saves made at once, the saves made after the loop
 * advances past the 0.3 s delay, the routing passes drained from the engine queue and the
 * onDevicesUpdated calls. The edits share one fixture, so each edit sees the state that the
 * earlier edits left.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Platform/UI/NotificationCenter.h"
#include "ZevroMonitorApp/Bridge/BridgeFixture.h"
#include "ZevroMonitorApp/Planners/MainBassManagement.h"

namespace zevro {
namespace {

using testing_support::BridgeTest;
using testing_support::factoryProfiles;
using testing_support::output;
using testing_support::studioConfig;

// kNaN and kInf test how clamping handles non-finite input. In trims, a NaN is stored as 0 and a
// negative infinity is stored as -96.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

/// What one edit did: saves at once and 0.3 s later, routing passes, window notices.
struct Effects {
    // Saves recorded by the time the edit returns, before any loop time passes.
    std::size_t savedAtOnce;
    // Saves added while the loop advances 0.31 s after the edit, which is the delayed save.
    std::size_t savedLater;
    // Routing passes the edit queued, as counted by engineQueue->drain().
    std::size_t passes;
    // The number of onDevicesUpdated calls the edit caused.
    int windows;
    // The defaulted equality compares all four counts, so a row fails if any one of them differs.
    bool operator==(const Effects&) const = default;
};

// gtest prints Effects with this function in failure messages. For example, {1, 0, 1, 1} prints as
// "{now 1, later 0, passes 1, windows 1}".
void PrintTo(const Effects& e, std::ostream* out) {
    *out << "{now " << e.savedAtOnce << ", later " << e.savedLater << ", passes " << e.passes << ", windows "
         << e.windows << "}";
}

class SetterTest : public BridgeTest {
protected:
    // Counts onDevicesUpdated calls. It is reset in startStudio and in effectsOf, so only the edit
    // under test adds to it.
    int windowsTold = 0;

    /// "film" and the outputs "main" (selected), "other" (main) and "cue" (cue A).
    void startStudio() {
        // The two outputs pushed below use channels 2–3 and 4–5. The last one gets the cue A role,
        // which the refusal tests rely on.
        RoutingConfig config = studioConfig("2.0", "2.0", {0, 1});
        config.outputBus.monitors.push_back(output("other", "2.0", {2, 3}));
        config.outputBus.monitors.push_back(output("cue", "2.0", {4, 5}, std::nullopt, MonitorRole::cueA));
        start(config);
        // The handler is installed and the saves are cleared after start(), so notices and saves
        // from start-up are not counted.
        bridge->onDevicesUpdated = [this] { ++windowsTold; };
        configuration->saves.clear();
        windowsTold = 0;
    }

    Source& film() { return model->routingConfig().inputBus.sources.at(0); }
    // The result of find_if is dereferenced without a check, so callers pass only ids that exist:
    // "main", "other" or "cue".
    Rovoruv& monitor(const std::string& id) {
        auto& monitors = model->routingConfig().outputBus.monitors;
        return *std::find_if(monitors.begin(), monitors.end(), [&](const Rovoruv& m) { return m.id == id; });
    }

    // Clears the counters, runs the edit, takes the save count at once, then drains the queue for
    // the pass count. Only after that does it advance 0.31 s, just past the 0.3 s delay.
    // savedLater is the growth in saves over that time. For example, 1 save after the advance with
    // 0 at once gives {0, 1, …}.
    Effects effectsOf(const std::function<void()>& edit) {
        configuration->saves.clear();
        windowsTold = 0;
        edit();
        Effects e{configuration->saves.size(), 0, engineQueue->drain(), windowsTold};
        loop.advance(0.31);
        e.savedLater = configuration->saves.size() - e.savedAtOnce;
        return e;
    }
};

// Which edits save at once and which 0.3 s later, which re-apply and which tell the windows.
TEST_F(SetterTest, EachEditSavesRoutesAndTellsAsItsRowSays) {
    startStudio();
    // enabled is switched on so that the calibration row really changes main's stored calibration.
    MonitorCalibration calibration;
    calibration.enabled = true;
    struct Row {
        std::string name;
        std::function<void()> edit;
        Effects expected;
    };
    // Across the rows, mute, lock, LUFS and peaks save at once, and every other edit saves 0.3 s
    // later. Lock, peaks and colour run no routing pass, and calibration alone tells no window.
    // The rows run in order on one state, which is why the role row edits "other" rather than
    // "main".
    const std::vector<Row> rows = {
        {"setSourceTrim", [&] { bridge->setSourceTrim("film", -3); }, {0, 1, 1, 1}},
        {"setSourceMuted", [&] { bridge->setSourceMuted("film", true); }, {1, 0, 1, 1}},
        {"setSourceLocked", [&] { bridge->setSourceLocked("film", true); }, {1, 0, 0, 1}},
        {"setSourceLufs", [&] { bridge->setSourceLufs("film", false, "EBU"); }, {1, 0, 1, 1}},
        {"setSourcePeaks", [&] { bridge->setSourcePeaks("film", false); }, {1, 0, 0, 1}},
        {"setSourceChannelTrim", [&] { bridge->setSourceChannelTrim("film", 1, -2); }, {0, 1, 1, 1}},
        {"setSourceColor", [&] { bridge->setSourceColor("film", 3, std::nullopt); }, {0, 1, 0, 1}},
        {"setMonitorTrim", [&] { bridge->setMonitorTrim("main", -4); }, {0, 1, 1, 1}},
        {"setMonitorMuted", [&] { bridge->setMonitorMuted("main", true); }, {1, 0, 1, 1}},
        {"setMonitorLocked", [&] { bridge->setMonitorLocked("cue", true); }, {1, 0, 0, 1}},
        {"setMonitorLufs", [&] { bridge->setMonitorLufs("main", false, "EBU"); }, {1, 0, 1, 1}},
        {"setMonitorPeaks", [&] { bridge->setMonitorPeaks("main", false); }, {1, 0, 0, 1}},
        {"setMonitorChannelTrim", [&] { bridge->setMonitorChannelTrim("main", 0, 3); }, {0, 1, 1, 1}},
        {"setMonitorColor", [&] { bridge->setMonitorColor("main", std::nullopt, "#102030"); }, {0, 1, 0, 1}},
        {"setMonitorRenderer", [&] { bridge->setMonitorRenderer("main", MonitorRenderer::dolbyDownmix); }, {0, 1, 1, 1}},
        {"setMonitorDolbyProfile",
         [&] { bridge->setMonitorDolbyProfile("main", factoryProfiles().rbegin()->first); },
         {0, 1, 1, 1}},
        {"setMonitorSpatialGain", [&] { bridge->setMonitorSpatialGain("main", 4); }, {0, 1, 1, 1}},
        {"setMonitorCalibration", [&] { bridge->setMonitorCalibration("main", calibration); }, {0, 1, 1, 0}},
        {"setMonitorRole", [&] { bridge->setMonitorRole("other", MonitorRole::cueB); }, {0, 1, 1, 1}},
    };
    // The Dolby-profile row must be a real change and not an equal value ended early, so the last
    // factory profile must differ from main's current one.
    ASSERT_NE(factoryProfiles().rbegin()->first, monitor("main").dolbyProfile);
    // row.name labels each failure, because every row goes through the same EXPECT.
    for (const Row& row : rows) EXPECT_EQ(effectsOf(row.edit), row.expected) << row.name;
}

// An equal value ends the call for the rows that say so; flags are written again.
TEST_F(SetterTest, EqualValuesEndTheCallWhereTheRowSaysSo) {
    startStudio();
    const Effects none{0, 0, 0, 0};
    EXPECT_EQ(effectsOf([&] { bridge->setSourceTrim("film", 0); }), none);
    EXPECT_EQ(effectsOf([&] { bridge->setMonitorTrim("main", 0); }), none);
    EXPECT_EQ(effectsOf([&] { bridge->setMonitorRole("main", MonitorRole::main); }), none);
    EXPECT_EQ(effectsOf([&] { bridge->setMonitorRenderer("main", MonitorRenderer::none); }), none);
    EXPECT_EQ(effectsOf([&] { bridge->setMonitorSpatialGain("main", monitor("main").spatial.gainDB); }), none);
    EXPECT_EQ(effectsOf([&] { bridge->setMonitorCalibration("main", monitor("main").calibration); }), none);
    // The mute flag has no equality check. Writing the same value still saves at once, runs a pass
    // and tells the windows, unlike the value setters above.
    EXPECT_EQ(effectsOf([&] { bridge->setSourceMuted("film", false); }), (Effects{1, 0, 1, 1}));
}

// An id that names nothing, and the cue-output refusals, change nothing at all.
TEST_F(SetterTest, UnknownIdsAndRefusedOutputsChangeNothing) {
    startStudio();
    // This snapshot is compared after every refused call, which shows that no call wrote part of
    // its change.
    const RoutingConfig before = model->routingConfig();
    const Effects none{0, 0, 0, 0};
    EXPECT_EQ(effectsOf([&] { bridge->setSourceTrim("nothing", -6); }), none);
    EXPECT_EQ(effectsOf([&] { bridge->setMonitorMuted("nothing", true); }), none);
    EXPECT_EQ(effectsOf([&] { bridge->setMonitorChannelTrim("nothing", 0, 3); }), none);
    // "cue" has the cue A role, and trim and mute are refused for it even though the id exists.
    EXPECT_EQ(effectsOf([&] { bridge->setMonitorTrim("cue", -6); }), none);
    EXPECT_EQ(effectsOf([&] { bridge->setMonitorMuted("cue", true); }), none);
    EXPECT_EQ(effectsOf([&] { bridge->setMonitorDolbyProfile("main", "No Such Profile"); }), none);
    EXPECT_EQ(effectsOf([&] { bridge->setSourceChannelTrim("film", -1, 6); }), none) << "a negative index names no channel";
    EXPECT_EQ(model->routingConfig(), before);
}

// Trims are held to −96…0 dB. A NaN is stored as the upper bound 0, and each infinity goes to its
// own bound.
TEST_F(SetterTest, TrimsAreClamped) {
    EXPECT_EQ(EngineBridge::clampTrimDB(6), 0);
    EXPECT_EQ(EngineBridge::clampTrimDB(-120), -96);
    EXPECT_EQ(EngineBridge::clampTrimDB(kNaN), 0);
    EXPECT_EQ(EngineBridge::clampTrimDB(-kInf), -96);
    EXPECT_EQ(EngineBridge::clampTrimDB(kInf), 0);
    EXPECT_EQ(EngineBridge::clampTrimDB(-12.5f), -12.5f);
    startStudio();
    // Each case first stores −1, so the value stored before the request differs from the expected
    // result. A setter that did nothing would then fail the check.
    for (const auto& [requested, stored] : std::vector<std::pair<float, float>>{{6, 0}, {-120, -96}, {kNaN, 0}, {-kInf, -96}}) {
        bridge->setSourceTrim("film", -1);
        bridge->setSourceTrim("film", requested);
        EXPECT_EQ(film().trimDB, stored) << requested;
    }
    // Spatial gain is held to ±12 dB. For example, 20 is stored as 12 and −20 as −12.
    bridge->setMonitorSpatialGain("main", 20);
    EXPECT_EQ(monitor("main").spatial.gainDB, 12);
    bridge->setMonitorSpatialGain("main", -20);
    EXPECT_EQ(monitor("main").spatial.gainDB, -12);
    bridge->setMonitorSpatialGain("main", kNaN);
    EXPECT_EQ(monitor("main").spatial.gainDB, 12) << "a NaN ends at the upper bound";
}

// The list grows with 0 dB entries up to the index; the level is held to −24 … +12 dB.
TEST_F(SetterTest, ChannelTrimsExtendTheListAndAreClamped) {
    startStudio();
    // A two-entry list is set directly, so the extension to index 5 can be seen keeping the first
    // two values.
    film().channelTrimDB = {-1, -2};
    bridge->setSourceChannelTrim("film", 5, 20);
    EXPECT_EQ(film().channelTrimDB, (std::vector<float>{-1, -2, 0, 0, 0, 12}));
    bridge->setSourceChannelTrim("film", 4, -30);
    EXPECT_EQ(film().channelTrimDB.at(4), -24);
    bridge->setSourceChannelTrim("film", 3, kNaN);
    EXPECT_EQ(film().channelTrimDB.at(3), 12);
    // Main's list is emptied directly, and the following drain and advance use up the passes and
    // the save from the edits above.
    monitor("main").channelTrimDB = {};
    engineQueue->drain();
    loop.advance(0.31);  // the passes and the save of the edits above
    // A new 0 dB entry asked to be 0 dB: equal after the extension, so nothing is saved.
    EXPECT_EQ(effectsOf([&] { bridge->setMonitorChannelTrim("main", 2, 0); }), (Effects{0, 0, 0, 0}));
    // Size 3 shows that the list was extended to index 2 even though the call ended as an equal
    // value.
    EXPECT_EQ(monitor("main").channelTrimDB.size(), 3u);
}

TEST_F(SetterTest, ColoursFollowTheIndexOrTheHexText) {
    startStudio();
    // A hex colour is stored first, so the check below shows that setting an index clears it.
    film().colorHex = "#000000";
    // The colour index is clamped to 0…8, so 12 is stored as 8 and −3 as 0.
    bridge->setSourceColor("film", 12, std::nullopt);
    EXPECT_EQ(film().colorIndex, 8);
    EXPECT_EQ(film().colorHex, std::nullopt);
    bridge->setSourceColor("film", -3, std::nullopt);
    EXPECT_EQ(film().colorIndex, 0);
    // Hex text is trimmed and upper-cased. When hex text is given, the index falls back to 0 even
    // though 5 was passed.
    bridge->setSourceColor("film", 5, std::string("  #a1b2c3 "));
    EXPECT_EQ(film().colorHex, "#A1B2C3");
    EXPECT_EQ(film().colorIndex, 0) << "the hex colour wins";
    // Text that is not a hex colour stores no hex and sets the index to 0.
    bridge->setMonitorColor("main", std::nullopt, std::string("xyz"));
    EXPECT_EQ(monitor("main").colorHex, std::nullopt);
    EXPECT_EQ(monitor("main").colorIndex, 0);
}

// Making the selected output a cue output moves the selection to the next main output.
TEST_F(SetterTest, ARoleChangeMovesTheSelection) {
    startStudio();
    // The selection moves to "other", the remaining main output. The cue output is never chosen.
    bridge->setMonitorRole("main", MonitorRole::cueB);
    EXPECT_EQ(model->selectedMonitorID(), "other");
    // A re-bind would show as masterMuted, so false means the bridge only moved the selection.
    EXPECT_FALSE(engine->masterMuted) << "no re-bind";
    // Once "other" becomes a cue output no main output is left, so nothing is selected.
    bridge->setMonitorRole("other", MonitorRole::cueC);
    EXPECT_EQ(model->selectedMonitorID(), std::nullopt);
}

TEST_F(SetterTest, LoudnessSettersReachTheMetersOfTheSelection) {
    startStudio();
    // Clears the engine calls made during start-up, so only the setters' own calls are checked.
    engine->clear();
    bridge->setMonitorLufs("other", false, "EBU");
    EXPECT_TRUE(engine->callsStartingWith("setOutputLoudnessEnabled").empty()) << "not the selected output";
    bridge->setMonitorLufs("main", false, "EBU");
    // Only the selected output reaches the engine. The false flag is sent as 0, and the platform
    // text is stored in the model.
    EXPECT_EQ(engine->callsStartingWith("setOutputLoudnessEnabled"), std::vector<std::string>{"setOutputLoudnessEnabled 0"});
    EXPECT_EQ(monitor("main").lufsPlatform, "EBU");
    bridge->setSourceLufs("film", true, "Spotify");
    EXPECT_EQ(engine->callsStartingWith("setCaptureLoudnessEnabled"),
              std::vector<std::string>{"setCaptureLoudnessEnabled 1"});
    EXPECT_EQ(film().lufsPlatform, "Spotify");
}

// Switching bass management on for a main output stores the prepared settings
// and tells once; a cue output stores what it is given.
TEST_F(SetterTest, BassManagementIsPreparedForMainOutputsAndAnnounced) {
    startStudio();
    std::vector<std::string> announced;
    // The observer ignores notices from any bridge but this one. The observation handle keeps the
    // subscription alive until the end of the test.
    auto observation = platform::ui::NotificationCenter::defaultCenter().addObserver(
        std::string(EngineBridge::bassManagementEnabledDidChange), [&](const platform::ui::Notification& n) {
            if (std::any_cast<EngineBridge*>(n.object) != bridge.get()) return;
            announced.push_back(std::any_cast<std::string>(n.userInfo.at("monitorID")));
        });
    MonitorBassManagement on;
    on.enabled = true;
    EXPECT_EQ(effectsOf([&] { bridge->setMonitorBassManagement("main", on); }), (Effects{0, 1, 1, 1}));
    // The expected value is computed from main as it stands after the edit.
    // MainBassManagement::preparedForEnable defines what is stored, not the given settings.
    EXPECT_EQ(monitor("main").bassManagement, MainBassManagement::preparedForEnable(on, monitor("main")));
    EXPECT_EQ(announced, std::vector<std::string>{"main"});
    // Passing back the stored settings leaves the enabled switch unchanged, so no notice is
    // posted.
    bridge->setMonitorBassManagement("main", monitor("main").bassManagement);
    EXPECT_EQ(announced.size(), 1u) << "no change of the switch, no notice";
    bridge->setMonitorBassManagement("cue", on);
    // A cue output stores the settings as given but still announces the change of the switch.
    EXPECT_EQ(monitor("cue").bassManagement, on);
    EXPECT_EQ(announced, (std::vector<std::string>{"main", "cue"}));
}

}  // namespace
}  // namespace zevro
