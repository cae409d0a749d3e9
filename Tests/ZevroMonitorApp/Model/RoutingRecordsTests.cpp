/*
 * Checks the routing model's repair and query rules through the public API: padding and clamping
 * of sends, trims, cue buses and colours; selection-first ordering of active monitors; which
 * monitors play a renderer directly and what processing they skip; capture devices of input
 * sources; and mappings of enumerations and spatial settings. Two helpers, configWith and monitor,
 * build small RoutingConfig fixtures so that each test states only the fields it varies. Each test
 * builds fresh objects, so no state passes between them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "ZevroMonitorApp/Model/RoutingConfig.h"
#include "ZevroMonitorApp/Model/RendererProfile.h"

using namespace zevro;

namespace {

using Strings = std::vector<std::string>;
// A quiet NaN, so the level tests can show that non-finite input is repaired to the floor level
// instead of passing through.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Sends always come back as exactly four: two given sends are followed by two default ones, extra
// sends after the fourth are dropped, and an empty list equals defaultSends().
TEST(Source, CueSendsArePaddedOrCutToFour) {
    const CueSend on{true, -6};
    const auto two = CueSend::normalizedSends({on, on});
    EXPECT_EQ(two[1], on);
    EXPECT_EQ(two[2], CueSend{});
    EXPECT_EQ(two[3], CueSend{});
    const auto six = CueSend::normalizedSends({on, on, on, on, CueSend{}, CueSend{}});
    for (const CueSend& send : six) EXPECT_EQ(send, on);
    EXPECT_EQ(CueSend::normalizedSends({}), CueSend::defaultSends());
}

// The trim count comes from the layout when it is known and from the channel map otherwise. With
// "7.1.4" and a two-entry map the result is twelve zeros; with an unknown layout and a three-entry
// map, four trims are cut to three. Shorter lists are zero-padded and longer ones are cut.
TEST(Source, TrimsFollowTheLayoutOrTheChannelMap) {
    struct Case {
        const char* layout;
        std::vector<std::int64_t> map;
        std::vector<float> trims;
        std::vector<float> expected;
    };
    const std::vector<float> twelveZeros(12, 0.0f);
    std::vector<float> fourteen(14, -1.5f);
    std::vector<float> fivePadded{1, 2, 3, 4, 5, 0, 0, 0, 0, 0, 0, 0};
    const Case cases[] = {
        {"7.1.4", {0, 1}, {}, twelveZeros},
        {"Odd layout", {4, 5, 6}, {}, {0, 0, 0}},
        {"Odd layout", {4, 5, 6}, {-1, -2, -3, -4}, {-1, -2, -3}},
        {"7.1.4", {}, fourteen, std::vector<float>(12, -1.5f)},
        {"7.1.4", {}, {1, 2, 3, 4, 5}, fivePadded},
    };
    // Source and Rovoruv are run through the same cases, so both are expected to share one trim
    // repair rule.
    for (const Case& c : cases) {
        Source source("source_a", "Source A", c.layout, c.map);
        source.channelTrimDB = c.trims;
        source.repair();
        EXPECT_EQ(source.channelTrimDB, c.expected) << c.layout << " " << c.trims.size();
        Rovoruv monitor("monitor_a", "Rovoruv A", c.layout, c.map);
        monitor.channelTrimDB = c.trims;
        monitor.repair();
        EXPECT_EQ(monitor.channelTrimDB, c.expected);
    }
    // Construction alone already sizes trims for a known layout, without calling repair.
    EXPECT_EQ(Source("a", "A", "7.1.4", {}).channelTrimDB, twelveZeros);
}

TEST(Source, ColourIndexAndTextAreRepaired) {
    // The colour index is clamped to 0 through 8: -3 becomes 0 and 42 becomes 8, while values
    // already in range stay as they are.
    const std::pair<std::int64_t, std::int64_t> indexes[] = {{-3, 0}, {42, 8}, {0, 0}, {8, 8}, {5, 5}};
    for (auto [given, expected] : indexes) {
        Source source("a", "A", "2.0", {0, 1});
        source.colorIndex = given;
        source.repair();
        EXPECT_EQ(source.colorIndex, expected) << given;
    }
    // Hex text is trimmed, upper-cased and given one leading '#'. A three-digit, doubled-'#',
    // non-hex, seven-digit, empty or absent value gives nullopt.
    const std::pair<std::optional<std::string>, std::optional<std::string>> texts[] = {
        {" #a1b2c3 \n", "#A1B2C3"}, {"ff8800", "#FF8800"}, {"abc", std::nullopt},
        {"##A1B2C3", std::nullopt}, {"GGGGGG", std::nullopt}, {"#zzzzzz", std::nullopt},
        {std::nullopt, std::nullopt}, {"#A1B2C3D", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& [given, expected] : texts) {
        EXPECT_EQ(Source::normalizedColorHex(given), expected) << given.value_or("(absent)");
    }
}

// Cue levels are clamped to -96 through 0 dB, and NaN or -infinity fall to -96. Missing buses read
// 0, and a fifth bus is dropped.
TEST(OutputBus, CueBusesAreFourWithinRange) {
    struct Case {
        std::vector<float> given;
        std::array<float, 4> expected;
    };
    const Case cases[] = {
        {{}, {0, 0, 0, 0}},
        {{-120}, {-96, 0, 0, 0}},
        {{6, nan}, {0, -96, 0, 0}},
        {{-1, -2, -3, -4, -5}, {-1, -2, -3, -4}},
        {{-std::numeric_limits<float>::infinity(), -12.5f}, {-96, -12.5f, 0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<CueBusConfig> buses;
        for (float level : c.given) {
            CueBusConfig bus;
            bus.levelDB = level;  // unrepaired, as a direct assignment leaves it
            buses.push_back(bus);
        }
        const auto normalized = OutputBus::normalizedCueBuses(buses);
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(normalized[i].levelDB, c.expected[i]) << c.given.size() << ":" << i;
    }
    // The level constructor applies the same clamp: NaN gives -96, and 3 is capped to 0.
    EXPECT_EQ(CueBusConfig(nan).levelDB, -96.0f);
    EXPECT_EQ(CueBusConfig(3).levelDB, 0.0f);
}

// Builds a config with only the output bus monitors, the optional bus device and the selection
// set, leaving other fields at their defaults.
RoutingConfig configWith(std::vector<Rovoruv> monitors, std::optional<std::string> selected,
                         std::optional<AudioDeviceInfo> busDevice = std::nullopt) {
    RoutingConfig config;
    config.outputBus.monitors = std::move(monitors);
    config.outputBus.device = std::move(busDevice);
    config.selectedMonitorID = std::move(selected);
    return config;
}

Rovoruv monitor(const char* id, bool active, MonitorRenderer renderer = MonitorRenderer::none,
                std::optional<std::string> deviceUID = std::nullopt) {
    // Every fixture monitor is stereo on channels 0 and 1, and its id doubles as its name, so
    // tests can tell monitors apart by id alone.
    Rovoruv m(id, id, "2.0", {0, 1});
    m.isActive = active;
    m.renderer = renderer;
    m.deviceUID = std::move(deviceUID);
    return m;
}

// The selected monitor comes first even when it is inactive ("b") and is never listed twice ("c").
// A selection that matches no monitor, or no selection at all, leaves only the active monitors in
// their stored order.
TEST(RoutingConfig, ActiveMonitorsListTheSelectionFirstAndOnce) {
    const auto a = monitor("a", true), b = monitor("b", false), c = monitor("c", true);
    EXPECT_EQ(configWith({a, b, c}, "c").activeMonitorIDs(), (Strings{"c", "a"}));
    EXPECT_EQ(configWith({a, b, c}, "b").activeMonitorIDs(), (Strings{"b", "a", "c"}));
    EXPECT_EQ(configWith({a, b, c}, "gone").activeMonitorIDs(), (Strings{"a", "c"}));
    EXPECT_EQ(configWith({a, b, c}, std::nullopt).activeMonitorIDs(), (Strings{"a", "c"}));
}

// Here the selected monitor's device "PRIMARY" and the bus device "BUS" are the interfaces that a
// Dolby fold may use. Only "foldOther", on "OTHER", reports its fold as skipped, and an empty or
// absent device UID is not treated as another interface.
TEST(RoutingConfig, RendererDirectAndSkippedProcessing) {
    Rovoruv everything = monitor("room", true, MonitorRenderer::fentoRoom);
    everything.bassManagement.enabled = true;
    everything.calibration.enabled = true;
    everything.headphone.enabled = true;
    const AudioDeviceInfo bus{1, "BUS", "Bus", 0, 16};
    const auto config = configWith(
        {monitor("sel", false, MonitorRenderer::appleSpatial, "PRIMARY"), everything,
         monitor("spatial", true, MonitorRenderer::appleSpatial), monitor("idle", false, MonitorRenderer::fentoRoom),
         monitor("foldOther", true, MonitorRenderer::dolbyDownmix, "OTHER"),
         monitor("foldBus", true, MonitorRenderer::dolbyDownmix, "BUS"),
         monitor("foldPrimary", true, MonitorRenderer::dolbyDownmix, "PRIMARY"),
         monitor("foldEmpty", true, MonitorRenderer::dolbyDownmix, ""),
         monitor("foldNone", true, MonitorRenderer::dolbyDownmix), monitor("plain", true)},
        "sel", bus);
    struct Case {
        const char* id;
        bool direct;
        Strings skipped;
    };
    // Only active room or spatial renderers play directly. Their skip lists name the renderer and
    // then each enabled stage in a fixed order. Inactive, unknown and selected-but-inactive ids
    // give false and an empty list.
    const Case cases[] = {
        {"sel", false, {}},
        {"room", true, {"FENTO Room", "Bass management", "Calibration", "Headphone EQ"}},
        {"spatial", true, {"Apple Spatial"}},
        {"idle", false, {}},
        {"unknown", false, {}},
        {"foldOther", false, {"Dolby fold (other interface)"}},
        {"foldBus", false, {}},
        {"foldPrimary", false, {}},
        {"foldEmpty", false, {}},
        {"foldNone", false, {}},
        {"plain", false, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(config.playsRendererDirect(c.id), c.direct) << c.id;
        EXPECT_EQ(config.skippedProcessing(c.id), c.skipped) << c.id;
    }
    // Without a primary device the bus device is the primary one.
    const auto noPrimary = configWith({monitor("sel", false), monitor("fold", true, MonitorRenderer::dolbyDownmix, "X")},
                                      "sel", std::nullopt);
    // Here neither a selected device nor a bus device exists, yet a fold on "X" is still reported
    // as skipped.
    EXPECT_EQ(noPrimary.skippedProcessing("fold"), Strings{"Dolby fold (other interface)"});
    EXPECT_TRUE(RoutingConfig::rendererIsPrimaryOnly(MonitorRenderer::fentoRoom));
    EXPECT_FALSE(RoutingConfig::rendererIsPrimaryOnly(MonitorRenderer::dolbyDownmix));
}

// A source with its own device is left out of bus capture unless that device's UID equals the bus
// UID. "c" shares "BUS" under another id and name and is still captured.
TEST(InputBus, DevicesOfSourcesAndCapture) {
    const AudioDeviceInfo bus{1, "BUS", "Bus", 16, 0}, own{2, "OWN", "Own", 2, 0};
    Source plain("a", "A", "2.0", {0, 1}), pinned("b", "B", "2.0", {0, 1}), sameUID("c", "C", "2.0", {0, 1});
    pinned.device = own;
    sameUID.device = AudioDeviceInfo{99, "BUS", "Renamed", 2, 0};

    // With no bus device only unpinned sources are captured, and deviceFor gives nothing for them.
    InputBus noDevice{std::nullopt, {plain, pinned}};
    ASSERT_EQ(noDevice.capturedSources().size(), 1u);
    EXPECT_EQ(noDevice.capturedSources()[0].id, "a");
    EXPECT_FALSE(noDevice.deviceFor(plain).has_value());

    InputBus withDevice{bus, {plain, pinned, sameUID}};
    std::vector<std::string> captured;
    for (const Source& s : withDevice.capturedSources()) captured.push_back(s.id);
    EXPECT_EQ(captured, (Strings{"a", "c"}));
    EXPECT_EQ(withDevice.deviceFor(pinned), own);

    // Pinning writes the bus device into each source that has none and keeps existing pins ("b"
    // stays on its own device).
    withDevice.pinLegacyDevices();
    EXPECT_EQ(withDevice.sources[0].device, bus);
    EXPECT_EQ(withDevice.sources[1].device, own);
}

TEST(Source, ChannelRangeDescription) {
    // The range is one-based, from the smallest to the largest map entry, including negative
    // entries: {3, -1, 7} runs from -1+1=0 to 7+1=8. An empty map gives an empty string, and the
    // layout text plays no part.
    const std::pair<std::vector<std::int64_t>, const char*> cases[] = {
        {{}, ""}, {{4, 5}, "5\u20136"}, {{3, -1, 7}, "0\u20138"}, {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, "1\u201312"}};
    for (const auto& [map, expected] : cases) {
        EXPECT_EQ(Source("a", "A", "x", map).channelRangeDescription(), expected);
        EXPECT_EQ(Rovoruv("a", "A", "x", map).channelRangeDescription(), expected);
    }
}

TEST(SpatialSettings, DerivedOptions) {
    struct Case {
        std::uint8_t preset;
        std::uint32_t outputType;
        const char* mode;
        SpatialOptions expected;
    };
    using P = SpatialPreset;
    using O = SpatialOutputType;
    using Z = SpatialPersonalization;
    // Preset 2 maps to movie and presets 0, 1 and 3 to music. Output types 2 and 3 give built-in
    // and external speakers, and every other value gives headphones. Head tracking and
    // personalization follow the mode names, which are matched case-sensitively, so "HeadTracking"
    // falls back to static.
    const Case cases[] = {
        {0, 0, "nonsense", {P::music, -1, O::headphones, false, Z::off, 0}},
        {1, 1, "static", {P::music, -1, O::headphones, false, Z::off, 0}},
        {2, 2, "staticPersonalized", {P::movie, -1, O::builtInSpeakers, false, Z::on, 0}},
        {3, 3, "headTracking", {P::music, -1, O::externalSpeakers, true, Z::off, 0}},
        {2, 4, "headTrackingPersonalized", {P::movie, -1, O::headphones, true, Z::on, 0}},
        {2, 4, "HeadTracking", {P::movie, -1, O::headphones, false, Z::off, 0}},
    };
    for (const Case& c : cases) {
        SpatialSettings s;
        s.presetRaw = c.preset;
        s.outputTypeRaw = c.outputType;
        s.hrtfModeRaw = c.mode;
        EXPECT_EQ(s.toSpatialOptions(), c.expected) << c.mode;
    }
    SpatialSettings unknown;
    unknown.hrtfModeRaw = "x";
    // An unrecognised mode string reads as the static mode.
    EXPECT_EQ(unknown.hrtfMode(), HRTFMode::staticMode);
}

TEST(Enumerations, TitlesCueIndexesAndRawValues) {
    // Only cue roles have an index, from cueA at 0 to cueD at 3, and main has an empty badge.
    EXPECT_FALSE(cueIndex(MonitorRole::main));
    EXPECT_EQ(cueIndex(MonitorRole::cueC), 2);
    EXPECT_EQ(cueIndex(MonitorRole::cueA), 0);
    EXPECT_EQ(cueIndex(MonitorRole::cueD), 3);
    EXPECT_FALSE(isCue(MonitorRole::main));
    EXPECT_TRUE(isCue(MonitorRole::cueB));
    EXPECT_EQ(title(MonitorRole::main), "Main");
    EXPECT_EQ(badgeTitle(MonitorRole::main), "");
    EXPECT_EQ(badgeTitle(MonitorRole::cueD), "CUE D");
    EXPECT_EQ(title(MonitorRole::cueB), "Cue B");
    // Parsing takes raw case names, not display titles, so "Main" and "Off" do not parse.
    EXPECT_FALSE(platform::fromString<MonitorRole>("Main"));
    EXPECT_FALSE(platform::fromString<MonitorRole>("cueE"));
    EXPECT_EQ(platform::fromString<MonitorRole>("cueD"), MonitorRole::cueD);
    EXPECT_EQ(title(MonitorRenderer::none), "Off");
    EXPECT_EQ(title(MonitorRenderer::fentoRoom), "FENTO Room");
    EXPECT_FALSE(platform::fromString<MonitorRenderer>("Off"));
    EXPECT_EQ(platform::toString(MonitorRenderer::appleSpatial), "appleSpatial");
    EXPECT_EQ(title(HRTFMode::headTrackingPersonalized), "HT Personalized");
    EXPECT_EQ(platform::toString(HRTFMode::staticMode), "static");
    EXPECT_EQ(platform::allCases<MonitorRole>().size(), 5u);
}

// A new output takes its layout's default bass management, and an explicit value passed to the
// constructor replaces it even with an empty channel map.
TEST(Rovoruv, NewOutputsTakeTheBassManagementOfTheirLayout) {
    const Rovoruv fresh("m", "M", "5.1", {0, 1, 2, 3, 4, 5});
    EXPECT_EQ(fresh.bassManagement, MonitorBassManagement::defaultForLayout("5.1"));
    EXPECT_EQ(fresh.role, MonitorRole::main);
    EXPECT_EQ(fresh.renderer, MonitorRenderer::none);
    EXPECT_FALSE(fresh.isActive);
    EXPECT_EQ(fresh.dolbyProfile, "Dolby Direct LFE");
    MonitorBassManagement given = MonitorBassManagement::defaultOff();
    given.enabled = true;
    EXPECT_EQ(Rovoruv("m", "M", "5.1", {}, given).bassManagement, given);
}

}  // namespace
