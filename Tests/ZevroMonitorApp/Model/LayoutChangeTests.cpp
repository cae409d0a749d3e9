/*
 * Tests how RoutingModel moves outputs and sources between speaker layouts and between devices.
 * The changingLayout tests cover three things: each speaker keeps its channel, trim,
 * bass-management and calibration settings by label; new speakers fill free channels within the
 * given width; and Subs either move or are cleared. They also check refusals of locked, altered or
 * uncatalogued layouts. remapChannels and repairPinnedChannelMaps cover narrower devices,
 * nextFreeChannelRange the choice of a free block, and monitorsAfterDeviceChange which output
 * stays selected. The tagged and layout helpers give distinguishable settings and cached catalogue
 * layouts.
 */
#include <gtest/gtest.h>

#include "ZevroMonitorApp/Model/RoutingModel.h"
#include "ZevroMonitorApp/Model/RoutingModelLayout.h"
#include "ZevroMonitorApp/Model/SpeakerLayout.h"
#include "ZevroMonitorApp/Support/RoutingFixtures.h"

using namespace zevro;
using namespace zevro::testing_support;

namespace {

using Map = std::vector<std::int64_t>;

/// An output whose per-speaker settings are tagged with the speaker's old position.
Rovoruv tagged(std::string layout, Map map) {
    // Each per-speaker value comes from the speaker's index i, so a moved setting shows where it
    // came from: trim -(i+1) dB, high-pass 100+i Hz, calibration gain i+1 dB switched on; for i=2
    // that is -3, 102 and 3.
    Rovoruv m = output("m", std::move(layout), std::move(map));
    const std::size_t n = m.channelMap.size();
    // The fixture's own per-speaker lists are cleared first, so each list ends with exactly one
    // entry per channelMap slot.
    m.channelTrimDB.clear();
    m.bassManagement.channels.clear();
    m.calibration.channels.clear();
    for (std::size_t i = 0; i < n; ++i) {
        m.channelTrimDB.push_back(-static_cast<float>(i) - 1);
        BMChannelSetting bm;
        bm.hpHz = 100.0f + static_cast<float>(i);
        m.bassManagement.channels.push_back(bm);
        CalChannelSetting cal;
        cal.on = true;
        cal.gainDB = static_cast<float>(i) + 1;
        m.calibration.channels.push_back(cal);
    }
    return m;
}

const SpeakerLayout& layout(std::string_view name) {
    // Layouts are looked up once per name and kept in a function-local map; map references stay
    // valid across later inserts, so a returned reference lasts the whole run. The lookup result
    // is dereferenced unchecked, so only catalogue names may be passed.
    static std::map<std::string, SpeakerLayout, std::less<>> cache;
    auto it = cache.find(name);
    // The transparent std::less<> lets find take the string_view directly; a string key is built
    // only when inserting.
    if (it == cache.end()) it = cache.emplace(std::string(name), *SpeakerLayout::layout(name)).first;
    return it->second;
}

}  // namespace

TEST(LayoutChange, SpeakersKeepTheirChannelsAndSettingsByLabel) {
    struct Case {
        const char* name;
        Rovoruv monitor;
        const char* target;
        std::optional<std::int64_t> width;
        Map map;
        /// Old position of each new speaker, none for a new speaker.
        std::vector<std::optional<std::size_t>> from;
        bool lfeFilterOn;
    };
    const auto none = std::nullopt;
    // These three fix the LFE filter to separate its rules. The 2.0 start ends with the filter on
    // in 5.1 although it was off. The 9.2.6 start keeps its off state, and the 5.1 start loses it
    // going to 2.0.
    Rovoruv stereoLfeOff = tagged("2.0", {0, 1});
    stereoLfeOff.bassManagement.lfeFilterOn = false;
    Rovoruv wideLfeOff = tagged("9.2.6", channels(0, 17));
    wideLfeOff.bassManagement.lfeFilterOn = false;
    Rovoruv fiveOneLfeOn = tagged("5.1", channels(0, 6));
    fiveOneLfeOn.bassManagement.lfeFilterOn = true;

    // In the wrap case the kept speakers sit on 6 and 7 of 8 channels, so filling after the
    // highest used channel finds nothing below 8 and wraps to 0 through 3. With old map {0, 9} and
    // width 8, R drops to -1 and is not refilled, while the new speakers take 1 to 4. In the 9.2.6
    // case the 5.1 LFE inherits old position 3.
    const Case cases[] = {
        {"7.1.4 to 5.1.4 on 16 channels",
         tagged("7.1.4", channels(0, 12)),
         "5.1.4",
         16,
         {0, 1, 2, 3, 4, 5, 8, 9, 10, 11},
         {0, 1, 2, 3, 4, 5, 8, 9, 10, 11},
         true},
        {"2.0 to 5.1 on 12 channels fills after the highest",
         stereoLfeOff,
         "5.1",
         12,
         {0, 1, 2, 3, 4, 5},
         {0, 1, none, none, none, none},
         true},
        {"2.0 to 5.1 without a width leaves new speakers unassigned",
         stereoLfeOff,
         "5.1",
         none,
         {0, 1, -1, -1, -1, -1},
         {0, 1, none, none, none, none},
         true},
        {"a kept speaker beyond the new width is not filled",
         tagged("2.0", {0, 9}),
         "5.1",
         8,
         {0, -1, 1, 2, 3, 4},
         {0, 1, none, none, none, none},
         true},
        {"filling wraps round to the free low channels",
         tagged("2.0", {6, 7}),
         "5.1",
         8,
         {6, 7, 0, 1, 2, 3},
         {0, 1, none, none, none, none},
         true},
        {"no free channel leaves -1", tagged("2.0", {0, 1}), "4.0", 3, {0, 1, 2, -1}, {0, 1, none, none}, false},
        {"LFE1 and LFE are one speaker", wideLfeOff, "5.1", 32, {0, 1, 2, 3, 5, 6}, {0, 1, 2, 3, 5, 6}, false},
        {"to a layout without LFE switches the filter off", fiveOneLfeOn, "2.0", 8, {0, 1}, {0, 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A width of none means no channel count to fill within, so new speakers stay at -1.
        const auto result = RoutingModel::changingLayout(c.monitor, layout(c.target), c.width);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->layoutName, c.target);
        EXPECT_EQ(result->channelMap, c.map);
        // New speakers are compared with the target layout's default bass-management entry at the
        // same index, a zero trim and a default calibration entry.
        const MonitorBassManagement defaults = MonitorBassManagement::defaultForLayout(c.target);
        ASSERT_EQ(result->channelTrimDB.size(), c.from.size());
        ASSERT_EQ(result->bassManagement.channels.size(), c.from.size());
        ASSERT_EQ(result->calibration.channels.size(), c.from.size());
        for (std::size_t k = 0; k < c.from.size(); ++k) {
            SCOPED_TRACE(k);
            // A set from[k] means speaker k came from old position j and must carry over all three
            // per-speaker settings unchanged.
            if (const auto j = c.from[k]) {
                EXPECT_EQ(result->channelTrimDB[k], c.monitor.channelTrimDB[*j]);
                EXPECT_EQ(result->bassManagement.channels[k], c.monitor.bassManagement.channels[*j]);
                EXPECT_EQ(result->calibration.channels[k], c.monitor.calibration.channels[*j]);
            } else {
                EXPECT_EQ(result->channelTrimDB[k], 0.0f);
                EXPECT_EQ(result->bassManagement.channels[k], defaults.channels[k]);
                EXPECT_EQ(result->calibration.channels[k], CalChannelSetting{});
            }
        }
        EXPECT_EQ(result->bassManagement.lfeFilterOn, c.lfeFilterOn);
        // Everything else stays.
        Rovoruv rest = *result;
        rest.layoutName = c.monitor.layoutName;
        rest.channelMap = c.monitor.channelMap;
        rest.channelTrimDB = c.monitor.channelTrimDB;
        rest.bassManagement = c.monitor.bassManagement;
        rest.calibration.channels = c.monitor.calibration.channels;
        EXPECT_EQ(rest, c.monitor);
    }
}

TEST(LayoutChange, SubsStayOnlyOffSpeakersOrOnTheLfe) {
    Rovoruv m = tagged("5.1", channels(0, 6));
    m.bassManagement.subs[0].outCh = 3;   // on the LFE speaker, which stays the LFE
    m.bassManagement.subs[1].outCh = 4;   // on "Ls", a main speaker
    m.bassManagement.subs[2].outCh = 20;  // beyond the width
    m.bassManagement.subs[3].outCh = 6;   // free: new speakers must go round it
    m.bassManagement.subs[3].levelDB = -3;
    const auto result = RoutingModel::changingLayout(m, layout("7.1"), 16);
    ASSERT_TRUE(result);
    // The two new 7.1 speakers fill past the highest used channel 5, skip 6, which the fourth Sub
    // holds, and land on 7 and 8.
    EXPECT_EQ(result->channelMap, (Map{0, 1, 2, 3, 4, 5, 7, 8}));
    const auto& subs = result->bassManagement.subs;
    EXPECT_EQ(subs[0].outCh, 3);
    EXPECT_EQ(subs[1].outCh, -1);
    EXPECT_EQ(subs[2].outCh, -1);
    // A surviving Sub keeps its other settings, such as its level.
    EXPECT_EQ(subs[3].outCh, 6);
    EXPECT_EQ(subs[3].levelDB, -3);

    // A Sub on a channel no speaker of the new layout holds stays; on a main speaker's channel it goes.
    Rovoruv cOnThree = tagged("5.1", {0, 1, 3, 2, 4, 5});
    cOnThree.bassManagement.subs[0].outCh = 3;
    // Here speaker position 2 sits on channel 3. The 2.0 target keeps no speaker there, so the Sub
    // on 3 stays. In 7.1 that speaker keeps channel 3, and the Sub is cleared.
    EXPECT_EQ(RoutingModel::changingLayout(cOnThree, layout("2.0"), 8)->bassManagement.subs[0].outCh, 3);
    EXPECT_EQ(RoutingModel::changingLayout(cOnThree, layout("7.1"), 8)->bassManagement.subs[0].outCh, -1);
}

TEST(LayoutChange, RefusalsAndSameLayout) {
    Rovoruv locked = tagged("2.0", {0, 1});
    locked.locked = true;
    // Dropping a speaker keeps the catalogue name but changes the content, and the change must
    // still be refused, so matching the name alone is not enough.
    SpeakerLayout impostor = layout("5.1");
    impostor.speakers.pop_back();
    SpeakerLayout unknown = layout("5.1");
    unknown.name = "5.1 custom";
    const Rovoruv unknownCurrent = tagged("3.0", {0, 1, 2});
    struct Case {
        const char* name;
        Rovoruv monitor;
        SpeakerLayout target;
    };
    const Case refused[] = {
        {"locked", locked, layout("5.1")},
        {"target differs from the catalogue", tagged("2.0", {0, 1}), impostor},
        {"target not in the catalogue", tagged("2.0", {0, 1}), unknown},
        {"current layout not in the catalogue", unknownCurrent, layout("5.1")},
        {"locked, even to the same layout", locked, layout("2.0")},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        // Each refusal yields nullopt rather than a partly changed monitor.
        EXPECT_EQ(RoutingModel::changingLayout(c.monitor, c.target, 8), std::nullopt);
    }
    const Rovoruv same = tagged("5.1", {7, 6, 5, 4, -1, 99});
    // Changing to the same layout returns the monitor untouched, even with -1, an out-of-width 99
    // and a width of 2, so no remapping is applied in that case.
    EXPECT_EQ(RoutingModel::changingLayout(same, layout("5.1"), 2), same);

    Source lockedSource = source("s", "2.0", {0, 1});
    lockedSource.locked = true;
    EXPECT_EQ(RoutingModel::changingLayout(lockedSource, layout("5.1"), 8), std::nullopt);
}

TEST(LayoutChange, SourcesMoveChannelsAndTrimsOnly) {
    Source s = source("s", "2.0", {2, 3});
    s.channelTrimDB = {-1.5f, -2.5f};
    s.cueSends[1].on = true;
    struct Case {
        const char* target;
        std::optional<std::int64_t> width;
        Map map;
        std::vector<float> trims;
    };
    // With width 6 the four new speakers fill 4 and 5 after the highest used channel 3, then wrap
    // to the free 0 and 1. With width 3, R on channel 3 no longer fits and becomes -1, and the new
    // 4.0 speakers wrap after 2 to 0 and 1.
    const Case cases[] = {
        {"5.1", 8, {2, 3, 4, 5, 6, 7}, {-1.5f, -2.5f, 0, 0, 0, 0}},
        {"5.1", 6, {2, 3, 4, 5, 0, 1}, {-1.5f, -2.5f, 0, 0, 0, 0}},
        {"5.1", std::nullopt, {2, 3, -1, -1, -1, -1}, {-1.5f, -2.5f, 0, 0, 0, 0}},
        // "R" keeps its trim although its channel no longer fits.
        {"4.0", 3, {2, -1, 0, 1}, {-1.5f, -2.5f, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " width " + (c.width ? std::to_string(*c.width) : "none"));
        const auto result = RoutingModel::changingLayout(s, layout(c.target), c.width);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->channelMap, c.map);
        EXPECT_EQ(result->channelTrimDB, c.trims);
        Source rest = *result;
        rest.layoutName = s.layoutName;
        rest.channelMap = s.channelMap;
        rest.channelTrimDB = s.channelTrimDB;
        // Only layout, channels and trims may differ, so cue sends and every other field carry
        // over unchanged.
        EXPECT_EQ(rest, s);
    }
}

TEST(ChannelRemap, NarrowerDevicesAndPinnedRepairs) {
    Rovoruv wide = output("wide", "7.1.4", channels(12, 12));
    wide.bassManagement.subs[0].outCh = 9;
    wide.bassManagement.subs[1].outCh = 5;
    // Remapping a 12-channel 7.1.4 that starts at channel 12 onto 8 channels renumbers its
    // speakers from 0 and sets those past 7 to -1. The Sub on 9 is past the width and cleared, and
    // the Sub on 5 fits and stays.
    const Rovoruv remapped = RoutingModel::remapChannels(wide, 8);
    EXPECT_EQ(remapped.channelMap, (Map{0, 1, 2, 3, 4, 5, 6, 7, -1, -1, -1, -1}));
    EXPECT_EQ(remapped.bassManagement.subs[0].outCh, -1);
    EXPECT_EQ(remapped.bassManagement.subs[1].outCh, 5);
    // A layout name outside the catalogue is still remapped by position: three speakers on two
    // channels give 0, 1, -1.
    EXPECT_EQ(RoutingModel::remapChannels(output("custom", "odd", {30, 31, 32}), 2).channelMap, (Map{0, 1, -1}));

    RoutingConfig config;
    config.outputBus.monitors = {
        output("fits", "2.0", {0, 1}, "Q"),      output("tooWide", "2.0", {0, 5}, "P"),
        output("absent", "2.0", {0, 9}, "GONE"), output("mono", "2.0", {0, 9}, "ONE"),
        output("unpinned", "2.0", {40, 41}),     output("alsoWide", "5.1", {0, 1, 2, 3, 4, 5}, "Q")};
    const RoutingConfig before = config;
    // Only monitors pinned to a present device that their map overruns are repaired and reported,
    // in order. Absent devices, unpinned monitors and maps that already fit stay as they were, and
    // mono on the one-channel ONE device is also left unchanged.
    const auto repaired =
        RoutingModel::repairPinnedChannelMaps(config, {device("P", 4), device("Q", 2), device("ONE", 1)});
    EXPECT_EQ(repaired, (std::vector<std::string>{"tooWide", "alsoWide"}));
    const auto& after = config.outputBus.monitors;
    EXPECT_EQ(after[0], before.outputBus.monitors[0]);
    EXPECT_EQ(after[1].channelMap, (Map{0, 1}));
    EXPECT_EQ(after[2], before.outputBus.monitors[2]);
    EXPECT_EQ(after[3], before.outputBus.monitors[3]);
    EXPECT_EQ(after[4], before.outputBus.monitors[4]);
    // The repaired map packs speakers from channel 0 within the device width and marks the rest
    // -1.
    EXPECT_EQ(after[5].channelMap, (Map{0, 1, -1, -1, -1, -1}));
}

TEST(ChannelRange, NextFreeRange) {
    struct Case {
        std::vector<Map> existing;
        std::int64_t count, device;
        Map expected;
    };
    // The expected range is the lowest run of count channels below the width that no existing map
    // uses, with -1 entries counting as unused. For example, {0,2} and {5,7} on 8 give 3 and 4,
    // and {1} and {7} for three channels skip the lone free 0 and give 2 to 4. With every channel
    // taken, a zero count or a zero width, the tests expect 0 and 1.
    const Case cases[] = {
        {{{0, 1}, {2, 3}}, 2, 8, {4, 5}},
        {{{6, 7}}, 2, 8, {0, 1}},
        {{channels(0, 8)}, 2, 8, {0, 1}},
        {{}, 2, 8, {0, 1}},
        {{{}, {}}, 2, 8, {0, 1}},
        {{}, 3, 2, {0, 1}},
        {{{0, 1}}, 3, 2, {0, 1}},
        {{{0, 1}}, 0, 8, {0, 1}},
        {{{0}}, 2, 0, {0, 1}},
        {{{0, 1}, {6, 7}}, 2, 8, {2, 3}},
        {{{0, 2}, {5, 7}}, 2, 8, {3, 4}},
        {{{0, 1}}, 3, 8, {2, 3, 4}},
        {{{1}, {7}}, 3, 8, {2, 3, 4}},
        {{{-1, -1}}, 2, 8, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.existing) + " count " + std::to_string(c.count) + " of " +
                     std::to_string(c.device));
        EXPECT_EQ(RoutingModel::nextFreeChannelRange(c.existing, c.count, c.device), c.expected);
    }
}

TEST(DeviceChange, OutputsSurviveAndTheSelectionFallsBack) {
    using Ids = std::optional<std::string>;
    const std::vector<Rovoruv> mixed{output("cue", "2.0", {0, 1}, std::nullopt, MonitorRole::cueA),
                                     output("first", "2.0", {2, 3}), output("second", "2.0", {4, 5})};
    const std::vector<Rovoruv> cuesOnly{output("cueA", "2.0", {0, 1}, std::nullopt, MonitorRole::cueA),
                                        output("cueB", "2.0", {2, 3}, std::nullopt, MonitorRole::cueB)};
    struct Case {
        const char* name;
        std::vector<Rovoruv> current;
        Ids selection;
        Ids expected;
    };
    const Case cases[] = {
        {"valid selection kept", mixed, "second", "second"},
        {"a cue output may stay selected", mixed, "cue", "cue"},
        {"stale selection: first main output", mixed, "gone", "first"},
        {"no selection: first main output", mixed, std::nullopt, "first"},
        {"only cue outputs and a stale selection: none", cuesOnly, "gone", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The monitors come back unchanged. A selection naming an existing output of any role is
        // kept; otherwise the first main output is chosen, and with only cue outputs none is
        // chosen.
        const auto result = RoutingModel::monitorsAfterDeviceChange(c.current, c.selection, device("D", 2), 12);
        EXPECT_EQ(result.monitors, c.current);
        EXPECT_EQ(result.selectedMonitorID, c.expected);
    }
    // With no monitors and no device, the defaults for 12 channels are created and monitor_a is
    // selected in place of the stale selection.
    const auto fresh = RoutingModel::monitorsAfterDeviceChange({}, "gone", std::nullopt, 12);
    EXPECT_EQ(fresh.monitors, RoutingModel::defaultMonitors(12));
    EXPECT_EQ(fresh.selectedMonitorID, "monitor_a");
}
