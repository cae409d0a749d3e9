/*
 * Covers the app model's preference-backed settings. Reads fall back to fixed defaults when a key
 * is missing or holds an unusable value, and setters write under their keys and remove the key
 * when given nullopt. The audio clock configuration is composed anew on each call from these keys
 * and the bus devices. The model asks its preferences service for the store at every read and
 * write, so a swapped store takes effect at once. None of these settings saves the routing config.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "ZevroMonitorApp/Support/AppModelFixture.h"

using namespace zevro;
using namespace zevro::testing_support;

namespace {

using AppModelPreferences = AppModelTest;
using platform::DefaultsValue;

// A fresh store gives every default: zero pages, OSC off on the default port and host, no clock
// master, rate 0, no clock sources, no A/B scenes and the right sidebar edge.
TEST_F(AppModelPreferences, ReadsFallBackWhenAbsentOrOutOfRange) {
    const auto model = makeModel();
    EXPECT_EQ(model->sourcesPage(), 0);
    EXPECT_EQ(model->monitorsPage(), 0);
    EXPECT_FALSE(model->oscEnabled());
    EXPECT_EQ(model->oscListenPort(), 41234);
    EXPECT_EQ(model->oscSendHost(), "127.0.0.1");
    EXPECT_FALSE(model->oscBindAll());
    EXPECT_EQ(model->clockMasterUID(), std::nullopt);
    EXPECT_EQ(model->clockMasterName(), std::nullopt);
    EXPECT_FALSE(model->clockMasterIsSource());
    EXPECT_EQ(model->preferredSampleRate(), 0);
    EXPECT_TRUE(model->hardwareClockSources().empty());
    EXPECT_EQ(model->abSceneA(), std::nullopt);
    EXPECT_EQ(model->abSceneB(), std::nullopt);
    EXPECT_EQ(model->mainVolumeSidebarEdge(), "right");

    struct PortCase {
        std::int64_t stored;
        std::int64_t read;
    };
    // The setter stores the value as given; only the read applies the fallback. Zero and -5 read
    // as the default, while 70000 and 9000 come back as stored.
    for (const PortCase c : {PortCase{0, 41234}, PortCase{-5, 41234}, PortCase{70000, 70000}, PortCase{9000, 9000}}) {
        SCOPED_TRACE(c.stored);
        model->setOscListenPort(c.stored);
        EXPECT_EQ(preferences->integerValue("oscListenPort"), c.stored);  // stored unchanged
        EXPECT_EQ(model->oscListenPort(), c.read);
    }
    // An empty UID reads as no clock master.
    preferences->set("clockMasterUID", DefaultsValue(""));
    EXPECT_EQ(model->clockMasterUID(), std::nullopt);
    // The clock source map must be a dictionary of integers: a string reads as empty, and so does
    // a dictionary with one non-integer entry, rather than a partial map.
    preferences->set("hardwareClockSources", DefaultsValue("not a map"));
    EXPECT_TRUE(model->hardwareClockSources().empty());
    preferences->set("hardwareClockSources",
                     DefaultsValue(platform::DefaultsDictionary{{"A", DefaultsValue(1)}, {"B", DefaultsValue("x")}}));
    EXPECT_TRUE(model->hardwareClockSources().empty());
}

TEST_F(AppModelPreferences, WritesStoreUnderTheirKeysAndNoneRemoves) {
    const auto model = makeModel();
    model->setOscEnabled(true);
    model->setOscSendHost("10.0.0.2");
    model->setOscSendPort(9001);
    model->setOscBindAll(true);
    model->setClockMasterUID("Clock-UID");
    model->setClockMasterName("Clock");
    model->setClockMasterIsSource(true);
    model->setPreferredSampleRate(96000);
    model->setHardwareClockSources({{"A", 2}, {"B", 0}});
    model->setABSceneA("Mix");
    model->setABSceneB("Master");
    model->setABLevelMatch(true);
    model->setMainVolumeSidebarEdge("left");

    EXPECT_TRUE(model->oscEnabled());
    EXPECT_EQ(model->oscSendHost(), "10.0.0.2");
    // The send port and the level-match flag are checked directly in the store under their keys.
    EXPECT_EQ(preferences->integerValue("oscSendPort"), 9001);
    EXPECT_TRUE(model->oscBindAll());
    EXPECT_EQ(model->clockMasterUID(), "Clock-UID");
    EXPECT_EQ(model->clockMasterName(), "Clock");
    EXPECT_TRUE(model->clockMasterIsSource());
    EXPECT_EQ(model->preferredSampleRate(), 96000);
    EXPECT_EQ(model->hardwareClockSources(), (std::map<std::string, std::int64_t>{{"A", 2}, {"B", 0}}));
    EXPECT_EQ(model->abSceneA(), "Mix");
    EXPECT_EQ(model->abSceneB(), "Master");
    EXPECT_TRUE(preferences->boolValue("abLevelMatch"));
    EXPECT_EQ(model->mainVolumeSidebarEdge(), "left");

    // Each pair names a key and the setter call that should remove it when given nullopt.
    const std::pair<const char*, std::function<void()>> removals[] = {
        {"clockMasterUID", [&] { model->setClockMasterUID(std::nullopt); }},
        {"clockMasterName", [&] { model->setClockMasterName(std::nullopt); }},
        {"abSceneA", [&] { model->setABSceneA(std::nullopt); }},
        {"abSceneB", [&] { model->setABSceneB(std::nullopt); }},
    };
    for (const auto& [key, remove] : removals) {
        SCOPED_TRACE(key);
        remove();
        EXPECT_FALSE(preferences->object(key).has_value());
    }
    EXPECT_EQ(model->abSceneA(), std::nullopt);
    // None of these preference writes saves the routing config.
    EXPECT_EQ(saveCount(), 0u);
}

TEST_F(AppModelPreferences, ClockConfigurationIsComposedOnEveryRead) {
    RoutingConfig config = configWith(stereoSources(1), stereoOutputs(1));
    config.inputBus.device = AudioDeviceInfo{1, "In-UID", "In", 2, 0};
    config.outputBus.device = AudioDeviceInfo{2, "Out-UID", "Out", 0, 2};
    const auto model = modelWith(config);

    // With no master, no source map, no rate and no buffer set, every optional in the
    // configuration is empty.
    auto configuration = model->audioClockConfiguration();
    EXPECT_EQ(configuration, DeviceClock::Configuration(std::nullopt, false, std::nullopt, std::nullopt, std::nullopt));

    struct Case {
        const char* name;
        std::optional<std::string> masterUID;
        bool masterIsSource;
        std::map<std::string, std::int64_t> sources;
        std::optional<std::uint32_t> expected;
    };
    // The hardware source is found by UID: the master UID if one is set, else the input bus device
    // when masterIsSource is true, else the output bus device. A missing entry, a negative value
    // or one above 4294967295 gives none.
    const Case cases[] = {
        {"output bus device", std::nullopt, false, {{"Out-UID", 3}, {"In-UID", 4}}, 3u},
        {"input bus device", std::nullopt, true, {{"Out-UID", 3}, {"In-UID", 4}}, 4u},
        {"empty master UID reads as none", "", true, {{"In-UID", 4}}, 4u},
        {"master UID", "Clock-UID", false, {{"Clock-UID", 0}, {"Out-UID", 3}}, 0u},
        {"no entry", "Clock-UID", false, {{"Out-UID", 3}}, std::nullopt},
        {"negative", std::nullopt, false, {{"Out-UID", -1}}, std::nullopt},
        {"largest", std::nullopt, false, {{"Out-UID", 4294967295}}, 4294967295u},
        {"beyond 32 bits", std::nullopt, false, {{"Out-UID", 4294967296}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Writing the raw string puts an empty UID into the store so that the read path sees it;
        // nullopt goes through the setter, which removes the key.
        if (c.masterUID) {
            preferences->set("clockMasterUID", DefaultsValue(*c.masterUID));
        } else {
            model->setClockMasterUID(std::nullopt);
        }
        model->setClockMasterIsSource(c.masterIsSource);
        model->setHardwareClockSources(c.sources);
        configuration = model->audioClockConfiguration();
        EXPECT_EQ(configuration.hardwareSource, c.expected);
        EXPECT_EQ(configuration.masterIsSource, c.masterIsSource);
        EXPECT_EQ(configuration.masterUID, model->clockMasterUID());
    }

    // A positive rate and buffer are passed through; zero for either reads as unset.
    model->setPreferredSampleRate(48000);
    preferences->set("ioBufferFrames", DefaultsValue(256));
    configuration = model->audioClockConfiguration();
    EXPECT_EQ(configuration.sampleRate, 48000.0);
    EXPECT_EQ(configuration.bufferFrames, 256);
    model->setPreferredSampleRate(0);
    preferences->set("ioBufferFrames", DefaultsValue(0));
    configuration = model->audioClockConfiguration();
    EXPECT_EQ(configuration.sampleRate, std::nullopt);
    EXPECT_EQ(configuration.bufferFrames, std::nullopt);

    // Without a device on the chosen bus there is no hardware source to look up.
    config.outputBus.device.reset();
    // With the output device gone, no master and masterIsSource false, there is no UID to look up,
    // so the Out-UID entry is never reached.
    model->setRoutingConfig(config);
    model->setClockMasterUID(std::nullopt);
    model->setClockMasterIsSource(false);
    model->setHardwareClockSources({{"Out-UID", 3}});
    EXPECT_EQ(model->audioClockConfiguration().hardwareSource, std::nullopt);
}

// The model holds a service, not a store. Writing 6000 to the other store leaves the first store's
// 5000 intact, and the other store starts without the key, so it reads the default.
TEST_F(AppModelPreferences, ReadsGoToTheStoreInForceNow) {
    auto other = std::make_shared<platform::UserDefaults>("other", folder.path() / "Other");
    std::shared_ptr<platform::UserDefaults> current = preferences;
    AppModelServices s = services();
    // The lambda captures current by reference, so reassigning it switches stores without
    // rebuilding the model.
    s.preferences = [&current] { return current; };
    AppModel model(s);
    model.setOscListenPort(5000);
    current = other;
    EXPECT_EQ(model.oscListenPort(), 41234);
    model.setOscListenPort(6000);
    current = preferences;
    EXPECT_EQ(model.oscListenPort(), 5000);
}

}  // namespace
