/*
 * Checks RoutingConfigFile's text form of a RoutingConfig and the JSON conversions of its parts.
 * It covers which malformed documents make decode throw JsonShapeError as a whole, and which keys
 * fall back to defaults or are clamped, padded or migrated. It also checks that encode writes
 * sorted, two-space-indented text that decodes back equal and re-encodes byte for byte. Most cases
 * start from baseDocument or richConfig and apply one edit, so a failure points at that single
 * key. Further tests pin the exact key sets written, the refusal to write non-finite numbers, the
 * RendererProfile form and the defaults of a freshly made output.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/JsonAccess.h"
#include "ZevroMonitorApp/Model/RendererProfile.h"
#include "ZevroMonitorApp/Model/RoutingConfigFile.h"

using namespace zevro;
using nlohmann::json;

namespace {

// A document with one source and one output, each holding only its required keys.
json baseDocument() {
    return json::parse(R"({
      "inputBus": {"sources": [{"id": "source_b", "name": "Source B", "layoutName": "2.0", "channelMap": [0, 1]}]},
      "outputBus": {"monitors": [{"id": "monitor_a", "name": "Rovoruv A", "layoutName": "7.1.4",
                                  "channelMap": [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11]}]},
      "selectedSourceID": "source_b"
    })");
}

// Goes through text, as reading a file would, so every case exercises the parser as well as the
// shape checks.
RoutingConfig decode(const json& document) { return RoutingConfigFile::decode(document.dump()); }

TEST(RoutingConfigFile, UnreadableDocumentsFailWhole) {
    using Edit = std::function<void(json&)>;
    // Each edit breaks the type or range of one key, and decode must throw rather than skip the
    // entry or fall back, so a damaged file is never half read.
    const std::pair<const char*, Edit> cases[] = {
        {"no selectedSourceID", [](json& d) { d.erase("selectedSourceID"); }},
        {"null selectedSourceID", [](json& d) { d["selectedSourceID"] = nullptr; }},
        {"no sources", [](json& d) { d["inputBus"].erase("sources"); }},
        {"no inputBus", [](json& d) { d.erase("inputBus"); }},
        {"null outputBus", [](json& d) { d["outputBus"] = nullptr; }},
        {"role cueE", [](json& d) { d["outputBus"]["monitors"][0]["role"] = "cueE"; }},
        {"renderer title", [](json& d) { d["outputBus"]["monitors"][0]["renderer"] = "Off"; }},
        {"cueFoldMode 300", [](json& d) { d["outputBus"]["monitors"][0]["cueFoldMode"] = 300; }},
        {"cueFoldMode -1", [](json& d) { d["outputBus"]["monitors"][0]["cueFoldMode"] = -1; }},
        {"colorIndex 2.5", [](json& d) { d["inputBus"]["sources"][0]["colorIndex"] = 2.5; }},
        {"trim beyond float", [](json& d) { d["inputBus"]["sources"][0]["trimDB"] = 1e39; }},
        {"channel as text", [](json& d) { d["inputBus"]["sources"][0]["channelMap"][1] = "1"; }},
        {"channel 2^63 beyond 64 bits",
         [](json& d) { d["outputBus"]["monitors"][0]["channelMap"][0] = 9223372036854775808.0; }},
        {"muted as number", [](json& d) { d["outputBus"]["monitors"][0]["muted"] = 1; }},
        {"no channelMap", [](json& d) { d["outputBus"]["monitors"][0].erase("channelMap"); }},
        {"cue send without level", [](json& d) { d["inputBus"]["sources"][0]["cueSends"] = {{{"on", true}}}; }},
        {"device id negative",
         [](json& d) {
             // The device id is unsigned, so -1 is refused.
             d["inputBus"]["device"] = {{"id", -1}, {"uid", "u"}, {"name", "n"}, {"inputChannels", 2}, {"outputChannels", 0}};
         }},
        {"insert without bypassed",
         [](json& d) {
             // An insert must state bypassed; the other five keys alone are not enough.
             d["inputBus"]["sources"][0]["audioUnitInserts"] = {
                 {{"id", "i"}, {"name", "n"}, {"type", 1}, {"subtype", 2}, {"manufacturer", 3}}};
         }},
        {"slope 300", [](json& d) { d["outputBus"]["monitors"][0]["bassManagement"] = {{"channels", {{{"hpSlope", 300}}}}}; }},
        {"room width as text", [](json& d) { d["outputBus"]["monitors"][0]["room"] = {{"roomWidthM", "6"}}; }},
        {"calibration band without q",
         [](json& d) {
             // Each calibration band needs q as well as the other four keys.
             d["outputBus"]["monitors"][0]["calibration"] = {
                 {"channels", {{{"bands", {{{"enabled", true}, {"type", 0}, {"frequencyHz", 100}, {"gainDB", 1}}}}}}}};
         }},
        {"headphone bands as object", [](json& d) { d["outputBus"]["monitors"][0]["headphone"] = {{"bands", json::object()}}; }},
        {"spatial preset 256", [](json& d) { d["outputBus"]["monitors"][0]["spatial"] = {{"presetRaw", 256}}; }},
        {"multi-output without name",
         [](json& d) { d["outputBus"]["multiOutput"] = {{"deviceUIDs", {"a", "b"}}}; }},
        {"top level array", [](json& d) { d = json::array({d}); }},
    };
    // The unedited document must decode, so each throw below comes from its edit alone.
    ASSERT_NO_THROW(decode(baseDocument()));
    for (const auto& [what, edit] : cases) {
        json document = baseDocument();
        edit(document);
        EXPECT_THROW(decode(document), platform::JsonShapeError) << what;
    }
    // Text that is empty, cut short or not JSON, and valid JSON that is null, all fail in the same
    // way.
    for (const char* text : {"", "{", "not json", "{\"inputBus\": }", "null"}) {
        EXPECT_THROW(RoutingConfigFile::decode(text), platform::JsonShapeError) << text;
    }
}

TEST(RoutingConfigFile, MinimalDocumentAndPerKeyFallbacks) {
    // Empty source and output lists are enough; every other field takes its default.
    const RoutingConfig minimal = RoutingConfigFile::decode(R"({
      "inputBus" : { "sources" : [ ] },
      "outputBus" : { "monitors" : [ ] },
      "selectedSourceID" : "source_a"
    })");
    RoutingConfig expected;
    expected.selectedSourceID = "source_a";
    EXPECT_EQ(minimal, expected);
    EXPECT_FALSE(minimal.selectedMonitorID.has_value());
    for (const CueBusConfig& bus : minimal.outputBus.cueBuses) EXPECT_EQ(bus.levelDB, 0.0f);
    // An output bus without monitors, an unknown version key and a null selectedMonitorID are all
    // accepted.
    EXPECT_EQ(RoutingConfigFile::decode(R"({"inputBus":{"sources":[]},"outputBus":{},"selectedSourceID":"x",
                                           "version": 9, "selectedMonitorID": null})")
                  .outputBus.monitors.size(),
              0u);

    const RoutingConfig base = decode(baseDocument());
    // The source comes back holding only the keys given, equal to one built from the same four
    // values.
    EXPECT_EQ(base.inputBus.sources[0], Source("source_b", "Source B", "2.0", {0, 1}));
    const Rovoruv& monitor = base.outputBus.monitors[0];
    // When bassManagement is absent the output gets the legacy setup for its layout; compare the
    // case below, where an empty object gives defaultOff.
    Rovoruv expectedMonitor("monitor_a", "Rovoruv A", "7.1.4", monitor.channelMap,
                            MonitorBassManagement::legacyForLayout("7.1.4"));
    EXPECT_EQ(monitor, expectedMonitor);
    // Missing per-channel trims are filled with one zero per map entry, 12 here.
    EXPECT_EQ(monitor.channelTrimDB, std::vector<float>(12, 0.0f));

    using Edit = std::function<void(json&)>;
    using Check = std::function<void(const RoutingConfig&)>;
    // Each tuple edits the base document, decodes it and checks how the edited key was read.
    const std::tuple<const char*, Edit, Check> cases[] = {
        {"cue buses [-120]", [](json& d) { d["outputBus"]["cueBuses"] = {{{"levelDB", -120}}}; },
         [](const RoutingConfig& c) {
             const auto& b = c.outputBus.cueBuses;
             // The single entry of -120 is raised to -96, and the three missing buses default to 0
             // dB, so one entry still yields four buses.
             EXPECT_EQ((std::array{b[0].levelDB, b[1].levelDB, b[2].levelDB, b[3].levelDB}),
                       (std::array{-96.0f, 0.0f, 0.0f, 0.0f}));
         }},
        {"cue bus without level", [](json& d) { d["outputBus"]["cueBuses"] = {json::object(), {{"levelDB", -3}}}; },
         [](const RoutingConfig& c) {
             EXPECT_EQ(c.outputBus.cueBuses[0].levelDB, 0.0f);
             EXPECT_EQ(c.outputBus.cueBuses[1].levelDB, -3.0f);
         }},
        {"three trims on 7.1.4", [](json& d) { d["outputBus"]["monitors"][0]["channelTrimDB"] = {-1, -2, -3}; },
         [](const RoutingConfig& c) {
             // Three trims on a 12-channel layout are kept and padded with zeros to 12.
             std::vector<float> trims(12, 0.0f);
             trims[0] = -1, trims[1] = -2, trims[2] = -3;
             EXPECT_EQ(c.outputBus.monitors[0].channelTrimDB, trims);
         }},
        {"two cue sends", [](json& d) { d["inputBus"]["sources"][0]["cueSends"] = {{{"on", true}, {"levelDB", -6}}, {{"on", true}, {"levelDB", -7}}}; },
         [](const RoutingConfig& c) {
             const auto& sends = c.inputBus.sources[0].cueSends;
             EXPECT_EQ(sends[1], (CueSend{true, -7}));
             // Sends past the two given are padded with default CueSend values up to four.
             EXPECT_EQ(sends[2], CueSend{});
             EXPECT_EQ(sends[3], CueSend{});
         }},
        {"six cue sends",
         [](json& d) {
             json six = json::array();
             for (int i = 0; i < 6; ++i) six.push_back({{"on", true}, {"levelDB", -i}});
             d["inputBus"]["sources"][0]["cueSends"] = six;
         },
         [](const RoutingConfig& c) { EXPECT_EQ(c.inputBus.sources[0].cueSends[3], (CueSend{true, -3})); }},
        {"colours",
         [](json& d) {
             d["inputBus"]["sources"][0]["colorIndex"] = 12;
             d["inputBus"]["sources"][0]["colorHex"] = "#zzzzzz";
             d["outputBus"]["monitors"][0]["colorHex"] = "ff8800";
             d["outputBus"]["monitors"][0]["colorIndex"] = -4;
         },
         [](const RoutingConfig& c) {
             // colorIndex 12 is lowered to 8 and -4 is raised to 0. An invalid hex text is
             // dropped, and a valid one without '#' gains it and is uppercased.
             EXPECT_EQ(c.inputBus.sources[0].colorIndex, 8);
             EXPECT_FALSE(c.inputBus.sources[0].colorHex);
             EXPECT_EQ(c.outputBus.monitors[0].colorHex, "#FF8800");
             EXPECT_EQ(c.outputBus.monitors[0].colorIndex, 0);
         }},
        {"role missing, renderer given", [](json& d) { d["outputBus"]["monitors"][0]["renderer"] = "fentoRoom"; },
         [](const RoutingConfig& c) {
             // A missing role reads as main even when a renderer is given.
             EXPECT_EQ(c.outputBus.monitors[0].role, MonitorRole::main);
             EXPECT_EQ(c.outputBus.monitors[0].renderer, MonitorRenderer::fentoRoom);
         }},
        {"headphone migrated from the room",
         [](json& d) {
             d["outputBus"]["monitors"][0]["room"] = {
                 {"headphoneEQOn", true},
                 {"headphoneEQ", {{{"enabled", true}, {"type", 0}, {"frequencyHz", 100}, {"gainDB", -2}, {"q", 0.7}},
                                  {{"enabled", false}, {"type", 1}, {"frequencyHz", 8000}, {"gainDB", 3}, {"q", 1}}}},
                 {"headphonePreampDB", -2},
                 {"headphoneProfileName", "HD 1"},
                 {"headphoneCustomEdited", true},
                 {"masterLevelDB", -4.5}};
         },
         [](const RoutingConfig& c) {
             // With no headphone key, the legacy headphone fields in room are moved into headphone
             // and then reset in room, while other room fields such as masterLevelDB keep their
             // values.
             const Rovoruv& m = c.outputBus.monitors[0];
             EXPECT_TRUE(m.headphone.enabled);
             ASSERT_EQ(m.headphone.bands.size(), 2u);
             EXPECT_EQ(m.headphone.bands[1].frequencyHz, 8000.0f);
             EXPECT_EQ(m.headphone.preampDB, -2.0f);
             EXPECT_EQ(m.headphone.profileName, "HD 1");
             EXPECT_TRUE(m.headphone.customEdited);
             EXPECT_FALSE(m.headphone.catalogDatasetSource);
             RoomSettings room;
             room.masterLevelDB = -4.5f;
             EXPECT_EQ(m.room, room);  // legacy fields cleared, the rest kept
         }},
        {"headphone null beats a legacy curve",
         [](json& d) {
             d["outputBus"]["monitors"][0]["headphone"] = nullptr;
             d["outputBus"]["monitors"][0]["room"] = {{"headphoneEQOn", true}, {"headphoneProfileID", "x"}};
         },
         [](const RoutingConfig& c) {
             // A null headphone counts as present: the legacy curve is not migrated, and the
             // room's legacy fields are still cleared.
             EXPECT_EQ(c.outputBus.monitors[0].headphone, HeadphoneEQSettings{});
             EXPECT_EQ(c.outputBus.monitors[0].room, RoomSettings{});
         }},
        {"headphone present decides alone",
         [](json& d) {
             d["outputBus"]["monitors"][0]["headphone"] = {{"preampDB", 30}};
             d["outputBus"]["monitors"][0]["room"] = {{"headphoneEQOn", true}};
         },
         [](const RoutingConfig& c) {
             // A present headphone object is used alone: the room's headphoneEQOn is ignored and
             // cleared, and preampDB 30 is kept as written.
             EXPECT_FALSE(c.outputBus.monitors[0].headphone.enabled);
             EXPECT_EQ(c.outputBus.monitors[0].headphone.preampDB, 30.0f);
             EXPECT_FALSE(c.outputBus.monitors[0].room.headphoneEQOn);
         }},
        {"bass management present", [](json& d) { d["outputBus"]["monitors"][0]["bassManagement"] = json::object(); },
         [](const RoutingConfig& c) {
             // An empty bassManagement object gives defaultOff, not the legacy setup for the
             // layout used when the key is absent.
             EXPECT_EQ(c.outputBus.monitors[0].bassManagement, MonitorBassManagement::defaultOff());
         }},
        {"unknown layout keeps the map's width",
         [](json& d) {
             d["inputBus"]["sources"][0]["layoutName"] = "Odd";
             d["inputBus"]["sources"][0]["channelMap"] = {3, 4, 5};
         },
         [](const RoutingConfig& c) { EXPECT_EQ(c.inputBus.sources[0].channelTrimDB.size(), 3u); }},
    };
    for (const auto& [what, edit, check] : cases) {
        SCOPED_TRACE(what);
        json document = baseDocument();
        edit(document);
        // Each case decodes its own edited copy of the base document.
        check(decode(document));
    }
}

// Sets a non-default value in most sections, so round trips and key tables see every conditional
// key. These include optional devices, inserts, a per-source device, a cue output with a pinned
// deviceUID, a multi-output spec and one non-default cue bus.
RoutingConfig richConfig() {
    RoutingConfig config;
    config.inputBus.device = AudioDeviceInfo{42, "IN-UID", "Interface \u00e9", 28, 2};
    Source a("source_a", "Source A", "7.1.4", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    a.trimDB = -23.1f;
    a.cueSends[2] = {true, -12.5f};
    a.colorHex = "#A1B2C3";
    a.colorIndex = 3;
    a.lufsPlatform = "Spotify";
    a.audioUnitInserts.push_back({"ins-1", "EQ", 1, 2, 3, true, platform::Bytes{1, 2, 3}});
    Source b("source_b", "Source B", "2.0", {12, 13});
    b.device = AudioDeviceInfo{7, "OWN", "Own", 2, 0};
    config.inputBus.sources = {a, b};

    // main's six-entry map gives channelTrimDB six entries, so index 3 is in range.
    Rovoruv main("monitor_a", "Rovoruv A", "5.1", {0, 1, 2, 3, 4, 5});
    main.channelTrimDB[3] = 0.1f;
    main.bassManagement.enabled = true;
    main.bassManagement.subs[0].outCh = 3;
    main.calibration.enabled = true;
    main.calibration.sourceNote = "measure.txt \u00b7 2026-01-02";
    main.calibration.channels.push_back({true, 1.25f, -3.3f, true, {{true, 0, 120, -2.5f, 0.71f}}});
    main.spatial.hrtfModeRaw = "headTracking";
    main.spatial.gainDB = -1.7f;
    main.room.presetName = "Custom";
    main.room.dampingLow = 0.35f;
    main.headphone = {true, -2, {{true, 1, 105, 4.4f, 0.7f}}, "id", "HD", "src", "over", "Harman", "ds", "v1", true};
    Rovoruv cue("monitor_b", "Cue B", "2.0", {0, 1});
    cue.role = MonitorRole::cueB;
    cue.renderer = MonitorRenderer::dolbyDownmix;
    cue.cueFoldMode = 3;
    cue.cuePhaseR = true;
    cue.deviceUID = "HP-UID";
    cue.isActive = true;
    config.outputBus.device = AudioDeviceInfo{9, "OUT", "Out", 0, 16};
    config.outputBus.monitors = {main, cue};
    config.outputBus.multiOutput = MultiOutputSpec{{"OUT", "HP-UID"}, "FENTO-MultiOut-1", {16, 2}, true};
    // Only bus 1 differs from 0 dB, and that is enough for encode to write all four buses.
    config.outputBus.cueBuses[1] = CueBusConfig(-6.5f);
    config.selectedSourceID = "source_a";
    config.selectedMonitorID = "monitor_a";
    return config;
}

TEST(RoutingConfigFile, RoundTripsAndWritesByteIdenticalSortedText) {
    const RoutingConfig config = richConfig();
    const std::string text = RoutingConfigFile::encode(config);
    EXPECT_EQ(RoutingConfigFile::decode(text), config);
    // Encoding what was decoded reproduces the text byte for byte, so saving an unchanged
    // configuration rewrites the same file.
    EXPECT_EQ(RoutingConfigFile::encode(RoutingConfigFile::decode(text)), text);
    // -23.1f is written in its shortest decimal form, not with fixed six-digit precision.
    EXPECT_NE(text.find("\"trimDB\": -23.1\n"), std::string::npos);
    EXPECT_EQ(text.find("-23.100000"), std::string::npos);
    // Top-level keys sit at two spaces of indentation, each on its own line.
    EXPECT_NE(text.find("\n  \"inputBus\": {\n"), std::string::npos);
    // Sorted keys: "inputBus" < "outputBus" < "selectedMonitorID" < "selectedSourceID".
    EXPECT_LT(text.find("\"outputBus\""), text.find("\"selectedMonitorID\""));
    EXPECT_LT(text.find("\"selectedMonitorID\""), text.find("\"selectedSourceID\""));

    // A configuration holding default values shows which keys encode leaves out.
    RoutingConfig defaults;
    defaults.selectedSourceID = "source_a";
    defaults.inputBus.sources.push_back(Source("source_b", "Source B", "2.0", {0, 1}));
    defaults.outputBus.monitors.push_back(Rovoruv("monitor_b", "Rovoruv B", "2.0", {0, 1}));
    const json written = json::parse(RoutingConfigFile::encode(defaults));
    // An unset selectedMonitorID is left out rather than written as null.
    EXPECT_FALSE(written.contains("selectedMonitorID"));
    // cueBuses is omitted when all four buses are at their default level, unlike in the rich
    // config.
    EXPECT_FALSE(written["outputBus"].contains("cueBuses"));
    EXPECT_FALSE(written["outputBus"].contains("device"));
    // Empty inserts, an absent colorHex and an unpinned deviceUID are omitted too.
    EXPECT_FALSE(written["inputBus"]["sources"][0].contains("audioUnitInserts"));
    EXPECT_FALSE(written["inputBus"]["sources"][0].contains("colorHex"));
    EXPECT_FALSE(written["outputBus"]["monitors"][0].contains("deviceUID"));
    // headphone is written even at its defaults, with its four non-optional keys.
    EXPECT_EQ(written["outputBus"]["monitors"][0]["headphone"],
              json::parse(R"({"bands": [], "customEdited": false, "enabled": false, "preampDB": 0.0})"));
    const json& room = written["outputBus"]["monitors"][0]["room"];
    EXPECT_EQ(room.size(), 26u);  // all 31 keys but the five absent legacy texts
    EXPECT_FALSE(room.contains("headphoneProfileName"));
    // The float 0.3f is written as 0.3.
    EXPECT_EQ(room["dampingLow"].dump(), "0.3");
    EXPECT_EQ(room["presetName"], "Control Room M");
    // calibration is likewise written at its defaults, with three keys.
    EXPECT_EQ(written["outputBus"]["monitors"][0]["calibration"],
              json::parse(R"({"channels": [], "enabled": false, "sourceNote": ""})"));
    // The shortened text still decodes to the same configuration.
    EXPECT_EQ(RoutingConfigFile::decode(written.dump()), defaults);

    const json rich = json::parse(text);
    EXPECT_EQ(rich["outputBus"]["cueBuses"].size(), 4u);
    EXPECT_EQ(rich["outputBus"]["cueBuses"][1]["levelDB"], -6.5);
}

// Collects an object's top-level key names for comparison with an expected set.
std::set<std::string> keysOf(const json& object) {
    std::set<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.insert(key);
    return keys;
}

// The key names of the file, exactly as other readers of it expect them:
// every "always" key, and each conditional key where its value exists.
TEST(RoutingConfigFile, WritesExactlyTheKeysOfTheFileTables) {
    using Keys = std::set<std::string>;
    // Source a carries colorHex and inserts, source b its own device, and the second monitor a
    // deviceUID, so each conditional key appears in the expected sets below.
    const json d = json::parse(RoutingConfigFile::encode(richConfig()));
    const Keys sourceKeys{"id",      "name",         "layoutName", "channelMap", "trimDB",
                          "muted",   "locked",       "cueSends",   "lufsOn",     "lufsPlatform",
                          "peaksOn", "channelTrimDB", "colorIndex"};
    const Keys outputKeys{"id",           "name",         "layoutName",  "channelMap",  "trimDB",
                          "muted",        "locked",       "role",        "renderer",    "cueFoldMode",
                          "cueFlipLR",    "cuePhaseL",    "cuePhaseR",   "bassManagement", "lufsOn",
                          "lufsPlatform", "peaksOn",      "channelTrimDB", "dolbyProfile", "spatial",
                          "room",         "calibration",  "colorIndex",  "headphone",   "isActive"};
    // Copies a base key set and adds the conditional keys one object is expected to carry.
    const auto plus = [](Keys keys, std::initializer_list<const char*> more) {
        keys.insert(more.begin(), more.end());
        return keys;
    };
    const Keys deviceKeys{"id", "uid", "name", "inputChannels", "outputChannels"};
    const std::pair<const json*, Keys> cases[] = {
        {&d, {"inputBus", "outputBus", "selectedMonitorID", "selectedSourceID"}},
        {&d["inputBus"], {"device", "sources"}},
        {&d["inputBus"]["device"], deviceKeys},
        {&d["inputBus"]["sources"][0], plus(sourceKeys, {"colorHex", "audioUnitInserts"})},
        {&d["inputBus"]["sources"][0]["cueSends"][2], {"on", "levelDB"}},
        {&d["inputBus"]["sources"][0]["audioUnitInserts"][0],
         {"id", "name", "type", "subtype", "manufacturer", "bypassed", "state"}},
        {&d["inputBus"]["sources"][1], plus(sourceKeys, {"device"})},
        {&d["outputBus"], {"cueBuses", "device", "monitors", "multiOutput"}},
        {&d["outputBus"]["cueBuses"][0], {"levelDB"}},
        {&d["outputBus"]["multiOutput"], {"deviceUIDs", "name", "deviceChannels", "isDerived"}},
        {&d["outputBus"]["monitors"][0], outputKeys},
        {&d["outputBus"]["monitors"][0]["spatial"], {"presetRaw", "reverbRoomType", "outputTypeRaw", "hrtfModeRaw", "gainDB"}},
        {&d["outputBus"]["monitors"][1], plus(outputKeys, {"deviceUID"})},
    };
    // The first 80 characters of the object identify the failing case.
    for (const auto& [object, expected] : cases) EXPECT_EQ(keysOf(*object), expected) << object->dump().substr(0, 80);
}

TEST(RoutingConfigFile, NonFiniteValuesCannotBeWritten) {
    using Edit = std::function<void(RoutingConfig&)>;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Each edit puts a NaN or an infinity into one section of richConfig, and encode must throw
    // instead of writing a number JSON cannot hold.
    const std::pair<const char*, Edit> cases[] = {
        {"channel trim", [&](RoutingConfig& c) { c.outputBus.monitors[0].channelTrimDB[1] = nan; }},
        {"source trim", [&](RoutingConfig& c) { c.inputBus.sources[0].trimDB = inf; }},
        {"cue send", [&](RoutingConfig& c) { c.inputBus.sources[1].cueSends[0].levelDB = -inf; }},
        {"room", [&](RoutingConfig& c) { c.outputBus.monitors[0].room.manualRollDeg = nan; }},
        {"headphone band", [&](RoutingConfig& c) { c.outputBus.monitors[0].headphone.bands[0].q = nan; }},
        {"sub", [&](RoutingConfig& c) { c.outputBus.monitors[0].bassManagement.subs[2].levelDB = nan; }},
        {"spatial gain", [&](RoutingConfig& c) { c.outputBus.monitors[1].spatial.gainDB = inf; }},
    };
    for (const auto& [what, edit] : cases) {
        // A fresh richConfig for each case, so earlier edits do not carry over.
        RoutingConfig config = richConfig();
        edit(config);
        EXPECT_THROW(RoutingConfigFile::encode(config), platform::JsonShapeError) << what;
    }
}

TEST(RendererProfile, JsonForm) {
    // lfeMode is written as lowercase text, and -3.1f in overrides as -3.1.
    RendererProfile profile{"Dolby Split LFE", true, LFEMode::direct, {{"L", {{"Ls", -3.1f}}}}};
    const json j = profile;
    // The keys come out sorted because nlohmann::json's default object type keeps its keys
    // ordered.
    EXPECT_EQ(j.dump(), R"({"isFactory":true,"lfeMode":"direct","name":"Dolby Split LFE","overrides":{"L":{"Ls":-3.1}}})");
    EXPECT_EQ(j.get<RendererProfile>(), profile);
    // An empty overrides row and a zero gain both survive a round trip through text.
    const RendererProfile emptyRow{"Mine", false, LFEMode::split, {{"C", {}}, {"L", {{"R", 0}}}}};
    EXPECT_EQ(json::parse(json(emptyRow).dump()).get<RendererProfile>(), emptyRow);
    // Only name is required: isFactory, lfeMode and overrides fall back to false, split and empty.
    const auto minimal = json::parse(R"({"name": "Mine"})").get<RendererProfile>();
    EXPECT_EQ(minimal, (RendererProfile{"Mine", false, LFEMode::split, {}}));
    // A capitalised mode name, a missing name and a gain given as text are each rejected with
    // JsonShapeError.
    for (const char* bad : {R"({"name": "x", "lfeMode": "Split"})", R"({"isFactory": true})",
                            R"({"name": "x", "overrides": {"L": {"R": "0"}}})"}) {
        EXPECT_THROW(json::parse(bad).get<RendererProfile>(), platform::JsonShapeError) << bad;
    }
}

TEST(RecordDefaults, NewOutputStartsWithTheDocumentedRoomAndHeadphoneValues) {
    // A new output's room and headphone defaults, which the empty-object decodes below must match.
    const Rovoruv fresh("m", "M", "2.0", {0, 1});
    const RoomSettings& r = fresh.room;
    EXPECT_EQ(r.hrtfPath, "");
    EXPECT_EQ(r.presetName, "Control Room M");
    EXPECT_EQ((std::array{r.roomWidthM, r.roomDepthM, r.roomHeightM, r.listeningDistanceM}), (std::array{6.f, 8.f, 3.f, 2.f}));
    EXPECT_EQ((std::array{r.dampingLow, r.dampingHigh, r.earlyReflectionsDB, r.reverbTimeSec, r.livelinessLow,
                          r.livelinessHigh, r.ambienceDB, r.masterLevelDB, r.lfeGainDB}),
              (std::array{0.3f, 0.5f, 0.f, 0.4f, 0.5f, 0.5f, -12.f, 0.f, 0.f}));
    EXPECT_TRUE(r.earlyReflectionsOn && r.lateReverbOn && r.loudnessCompensation);
    EXPECT_FALSE(r.headTrackingOn || r.headphoneEQOn || r.headphoneCustomEdited);
    EXPECT_TRUE(r.headphoneEQ.empty());
    EXPECT_FALSE(r.headphoneProfileID || r.headphoneProfileName || r.headphoneProfileSource ||
                 r.headphoneProfileForm || r.headphoneProfileDetails);
    EXPECT_EQ((std::array{r.headphonePreampDB, r.manualYawDeg, r.manualPitchDeg, r.manualRollDeg}), (std::array{0.f, 0.f, 0.f, 0.f}));
    const HeadphoneEQSettings& h = fresh.headphone;
    EXPECT_FALSE(h.enabled || h.customEdited);
    EXPECT_EQ(h.preampDB, 0.0f);
    EXPECT_TRUE(h.bands.empty());
    EXPECT_FALSE(h.profileID || h.profileName || h.profileSource || h.profileForm || h.profileDetails ||
                 h.catalogDatasetSource || h.catalogDatasetVersion);
    EXPECT_EQ(fresh.calibration, MonitorCalibration{});
    // An empty object decodes to the same defaults as the constructors, for room, headphone and
    // each calibration channel.
    EXPECT_EQ(json::parse("{}").get<RoomSettings>(), RoomSettings{});
    EXPECT_EQ(json::parse("{}").get<HeadphoneEQSettings>(), HeadphoneEQSettings{});
    EXPECT_EQ(json::parse(R"({"channels": [{}]})").get<MonitorCalibration>().channels[0], CalChannelSetting{});

    // A null profileName reads as absent.
    const auto named = json::parse(R"({"profileName": null, "profileSource": "AutoEq", "preampDB": 30})").get<HeadphoneEQSettings>();
    EXPECT_FALSE(named.profileName);
    EXPECT_EQ(named.preampDB, 30.0f);
    const json written = named;
    EXPECT_FALSE(written.contains("profileName"));
    EXPECT_EQ(written["profileSource"], "AutoEq");
    // The five written keys are bands, customEdited, enabled, preampDB and profileSource; the
    // absent optional texts are left out.
    EXPECT_EQ(written.size(), 5u);
}

}  // namespace
