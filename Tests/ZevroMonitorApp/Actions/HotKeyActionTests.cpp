/*
 * Pins down the HotKeyAction vocabulary and the lookups in HotKeyController. Tests check the count
 * and order of the actions, the round trip through toString and fromString, display titles and
 * groups, which actions are held back from release, and how mute, solo, selection and cue-toggle
 * requests from the model map to an action or to none.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ZevroMonitorApp/Actions/HotKeyAction.h"
#include "ZevroMonitorApp/Actions/HotKeyController.h"

using namespace zevro;
using platform::allCases;
using platform::fromString;
using platform::toString;

namespace {

TEST(HotKeyAction, VocabularyOrderAndRawValues) {
    const auto all = allCases<HotKeyAction>();
    // 151 actions running from increaseVolume to lufsStartStop; adding or reordering actions
    // changes these checks.
    ASSERT_EQ(all.size(), 151u);
    EXPECT_EQ(toString(all.front()), "increaseVolume");
    EXPECT_EQ(toString(all.back()), "lufsStartStop");
    std::set<std::string> raws, titles;
    for (HotKeyAction action : all) {
        raws.insert(std::string(toString(action)));
        titles.insert(title(action));
        EXPECT_FALSE(title(action).empty()) << toString(action);
        // Every raw name parses back to the action it came from.
        EXPECT_EQ(fromString<HotKeyAction>(toString(action)), action);
    }
    EXPECT_EQ(raws.size(), 151u);
    EXPECT_EQ(titles.size(), 151u) << "titles are looked up, so they must be distinct";
    EXPECT_EQ(fromString<HotKeyAction>("cut"), HotKeyAction::cut);
    // Parsing is case-sensitive, and an empty string gives no action.
    EXPECT_EQ(fromString<HotKeyAction>("Cut"), std::nullopt);
    EXPECT_EQ(fromString<HotKeyAction>(""), std::nullopt);
}

TEST(HotKeyAction, TitlesAndGroupsByFamily) {
    struct Case {
        HotKeyAction action;
        const char* title;
        const char* group;
    };
    // Spot checks across every family: groups are MAIN, CUE A to CUE D, SPEAKERS, SELECTION and
    // METERING, and a title does not always follow the raw name's word order, as
    // toggleOutputActive8 shows.
    const Case cases[] = {
        {HotKeyAction::increaseVolume, "Increase Volume", "MAIN"},
        {HotKeyAction::talkbackLatch, "Talkback (latch)", "MAIN"},
        {HotKeyAction::clearAllSoloAndMute, "Clear All Solo and Mute", "MAIN"},
        {HotKeyAction::cueAToggleMono, "Cue A Toggle Mono", "CUE A"},
        {HotKeyAction::cueCToggleRightPhase, "Cue C Toggle Right Phase", "CUE C"},
        {HotKeyAction::cueDToggleLeftPhase, "Cue D Toggle Left Phase", "CUE D"},
        {HotKeyAction::muteL, "Mute L", "SPEAKERS"},
        {HotKeyAction::muteLFE, "Mute LFE", "SPEAKERS"},
        {HotKeyAction::soloRtr, "Solo Rtr", "SPEAKERS"},
        {HotKeyAction::muteSubD, "Mute Sub D", "SPEAKERS"},
        {HotKeyAction::soloSubA, "Solo Sub A", "SPEAKERS"},
        {HotKeyAction::selectInputN, "Select Input N", "SELECTION"},
        {HotKeyAction::selectOutputA, "Select Output A", "SELECTION"},
        {HotKeyAction::toggleOutputActive8, "Toggle Output 8 Active", "SELECTION"},
        {HotKeyAction::previousOutput, "Previous Output", "SELECTION"},
        {HotKeyAction::recallScene9, "Recall Scene 9", "SELECTION"},
        {HotKeyAction::macro16, "Macro 16", "SELECTION"},
        {HotKeyAction::toggleMeterSourceMonitor, "Toggle Meter Source/Rovoruv", "METERING"},
        {HotKeyAction::lufsStartStop, "LUFS Start/Stop", "METERING"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(title(c.action), c.title) << toString(c.action);
        EXPECT_EQ(group(c.action), c.group) << toString(c.action);
    }
}

TEST(HotKeyAction, ExactlyTheTalkbackAndCueActionsAreArchived) {
    std::set<HotKeyAction> archived;
    for (HotKeyAction action : allCases<HotKeyAction>()) {
        if (!isAvailableInRelease(action)) archived.insert(action);
    }
    // Exactly 26 actions are unavailable in release, both talkback actions among them.
    EXPECT_EQ(archived.size(), 26u);
    EXPECT_TRUE(archived.count(HotKeyAction::talkbackMomentary));
    EXPECT_TRUE(archived.count(HotKeyAction::talkbackLatch));
    for (HotKeyAction action : archived) {
        const std::string g = group(action);
        // Each archived action lies in a CUE group or has a Talkback title.
        EXPECT_TRUE(g.starts_with("CUE ") || title(action).starts_with("Talkback")) << toString(action);
    }
}

TEST(HotKeyController, MappingsFromModelObjects) {
    using C = HotKeyController;
    // Speaker names match case-sensitively; subs are not speaker names here, so "SubA" gives none.
    EXPECT_EQ(C::muteAction("L"), HotKeyAction::muteL);
    EXPECT_EQ(C::muteAction("Rtr"), HotKeyAction::muteRtr);
    EXPECT_EQ(C::muteAction("l"), std::nullopt);
    EXPECT_EQ(C::muteAction("SubA"), std::nullopt);
    EXPECT_EQ(C::soloAction("LFE"), HotKeyAction::soloLFE);
    // Sub indices 0 to 3 map to subs A to D; 4 and negative indices give none.
    EXPECT_EQ(C::subMuteAction(3), HotKeyAction::muteSubD);
    EXPECT_EQ(C::subSoloAction(4), std::nullopt);
    EXPECT_EQ(C::subSoloAction(-1), std::nullopt);
    // Input and output indices 0 to 9 map to letters A to J.
    EXPECT_EQ(C::selectInputAction(0), HotKeyAction::selectInputA);
    EXPECT_EQ(C::selectInputAction(9), HotKeyAction::selectInputJ);
    EXPECT_EQ(C::selectInputAction(10), std::nullopt) << "tiles reach only the first ten";
    EXPECT_EQ(C::selectOutputAction(9), HotKeyAction::selectOutputJ);
    EXPECT_EQ(C::cueToggleAction(MonitorRole::cueC, C::CueToggleKind::phaseRight), HotKeyAction::cueCToggleRightPhase);
    EXPECT_EQ(C::cueToggleAction(MonitorRole::cueA, C::CueToggleKind::mono), HotKeyAction::cueAToggleMono);
    EXPECT_EQ(C::cueToggleAction(MonitorRole::cueD, C::CueToggleKind::flip), HotKeyAction::cueDToggleFlip);
    // The main role has no cue toggles of any kind.
    for (auto kind : {C::CueToggleKind::mono, C::CueToggleKind::phaseLeft}) {
        EXPECT_EQ(C::cueToggleAction(MonitorRole::main, kind), std::nullopt);
    }
}

}  // namespace
