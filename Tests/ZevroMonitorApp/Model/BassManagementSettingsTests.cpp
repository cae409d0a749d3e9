/*
 * Tests MonitorBassManagement: its per-layout defaults, its JSON reader and writer, and the raw
 * strings and titles of LFEMode. Reading fills missing or null keys and wrong-length arrays with
 * defaults, but it throws JsonShapeError on a wrong type or an out-of-range value. Writing emits
 * every key and refuses a NaN.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/JsonAccess.h"
#include "ZevroMonitorApp/Model/LFEMode.h"
#include "ZevroMonitorApp/Model/MonitorBassManagement.h"

using namespace zevro;
using nlohmann::json;

namespace {

// Channel count follows the layout, and an unknown layout falls back to 2 channels. Each LFE
// channel (index 3, and also index 4 in 9.2.6) gets a 120 Hz low-pass at slope 12. lfeFilterOn is
// set only when the layout has an LFE. The legacy form keeps every channel at its default with the
// filter off.
TEST(MonitorBassManagement, DefaultsPerLayout) {
    struct Case {
        const char* layout;
        std::size_t count;
        std::vector<std::size_t> lfe;
        bool lfeFilterOn;
    };
    const Case cases[] = {
        {"5.1", 6, {3}, true},     {"2.0", 2, {}, false},        {"4.0", 4, {}, false},
        {"Quad?", 2, {}, false},   {"9.2.6", 17, {3, 4}, true},  {"7.1.4", 12, {3}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        const auto settings = MonitorBassManagement::defaultForLayout(c.layout);
        EXPECT_FALSE(settings.enabled);
        EXPECT_EQ(settings.lfeFilterOn, c.lfeFilterOn);
        EXPECT_EQ(settings.subs, SubSetting::defaultSubs());
        ASSERT_EQ(settings.channels.size(), c.count);
        for (std::size_t i = 0; i < c.count; ++i) {
            BMChannelSetting expected = BMChannelSetting::defaultSetting();
            if (std::find(c.lfe.begin(), c.lfe.end(), i) != c.lfe.end()) {
                expected.lpHz = 120;
                expected.lpSlope = 12;
            }
            EXPECT_EQ(settings.channels[i], expected) << i;
        }

        const auto legacy = MonitorBassManagement::legacyForLayout(c.layout);
        EXPECT_FALSE(legacy.enabled);
        EXPECT_FALSE(legacy.lfeFilterOn);
        EXPECT_EQ(legacy.channels, std::vector<BMChannelSetting>(c.count, BMChannelSetting::defaultSetting()));
    }
    const BMChannelSetting d = BMChannelSetting::defaultSetting();
    EXPECT_EQ(d.hpHz, 80.0f);
    EXPECT_EQ(d.hpSlope, 124);
    EXPECT_EQ(d.lpSlope, 124);
    for (const SubSetting& sub : SubSetting::defaultSubs()) EXPECT_EQ(sub.outCh, -1);
}

// Missing keys and null values take defaults. sendOn and sendDB arrays of the wrong length are
// replaced by defaults instead of failing. A subs array of five is replaced wholesale, while one
// of four is read entry by entry.
TEST(MonitorBassManagement, ReadingFillsEveryMissingKeyAndReplacesWrongLengths) {
    EXPECT_EQ(json::parse("{}").get<MonitorBassManagement>(), MonitorBassManagement::defaultOff());

    BMChannelSetting onOnly;
    onOnly.on = true;
    EXPECT_EQ(json::parse(R"({"on": true, "sendOn": [true, true], "sendDB": [-3]})").get<BMChannelSetting>(), onOnly);
    EXPECT_EQ(json::parse(R"({"on": true, "hpHz": null, "lpSlope": null})").get<BMChannelSetting>(), onOnly);

    const auto five = json::parse(R"({"subs": [{"outCh": 9}, {}, {}, {}, {}]})").get<MonitorBassManagement>();
    EXPECT_EQ(five.subs, SubSetting::defaultSubs());

    const auto four =
        json::parse(R"({"enabled": true, "subs": [{"outCh": 900, "solo": true}, {}, {}, {"levelDB": -6.5}]})")
            .get<MonitorBassManagement>();
    EXPECT_TRUE(four.enabled);
    EXPECT_EQ(four.subs[0].outCh, 900);
    EXPECT_TRUE(four.subs[0].solo);
    EXPECT_EQ(four.subs[3].levelDB, -6.5f);
}

// Each case fails for a different reason: a slope out of range, a string or fraction where an
// integer belongs, numbers where bools belong, an object where an array belongs, a float overflow,
// or a channel that is not an object. Since outCh 900 reads fine above, outCh has no upper bound.
TEST(MonitorBassManagement, MistypedOrOversizedValuesFailTheRead) {
    const char* bad[] = {
        R"({"channels": [{"hpSlope": 300}]})",   R"({"subs": [{"outCh": "3"}, {}, {}, {}]})",
        R"({"channels": [{"lpSlope": 12.5}]})",  R"({"channels": [{"sendOn": [1, 0, 0, 0]}]})",
        R"({"enabled": "true"})",                R"({"channels": {}})",
        R"({"channels": [{"hpHz": 1e40}]})",     R"({"channels": [7]})",
        R"({"subs": [{"outCh": -1.5}, {}, {}, {}]})",
    };
    for (const char* text : bad) {
        EXPECT_THROW(json::parse(text).get<MonitorBassManagement>(), platform::JsonShapeError) << text;
    }
}

// The writer emits 4 top-level keys, 8 per channel and 6 per sub. 85.3f dumps as "85.3", and a
// read after the dump compares equal. A NaN anywhere makes the write throw.
TEST(MonitorBassManagement, WritesEveryKeyAndReadsBackEqual) {
    MonitorBassManagement s = MonitorBassManagement::defaultForLayout("5.1");
    s.enabled = true;
    s.channels[0].on = true;
    s.channels[0].hpHz = 85.3f;
    s.channels[0].sendOn = {false, true, true, false};
    s.channels[0].sendDB = {0, -2.1f, -3.7f, 0};
    s.channels[1].delayMs = 0.35f;
    s.subs[1] = {4, -1.5f, 2.25f, true, false, true};
    const json j = s;
    EXPECT_EQ(j.size(), 4u);
    EXPECT_EQ(j["channels"][0].size(), 8u);
    EXPECT_EQ(j["subs"][1].size(), 6u);
    EXPECT_EQ(j["channels"][0]["hpHz"].dump(), "85.3");
    EXPECT_EQ(json::parse(j.dump()).get<MonitorBassManagement>(), s);

    s.subs[2].delayMs = std::numeric_limits<float>::quiet_NaN();
    EXPECT_THROW(json{s}, platform::JsonShapeError);
}

// fromString matches case-sensitively and returns an empty optional on no match.
TEST(LFEMode, RawValuesAndTitles) {
    EXPECT_EQ(platform::fromString<LFEMode>("direct"), LFEMode::direct);
    EXPECT_EQ(platform::fromString<LFEMode>("split"), LFEMode::split);
    EXPECT_FALSE(platform::fromString<LFEMode>("Split"));
    EXPECT_EQ(title(LFEMode::direct), "Direct");
    EXPECT_EQ(title(LFEMode::split), "Split");
}

}  // namespace
