/*
 * Checks how talkback settings are read from and written to the app's defaults store. load() turns
 * missing or unusable stored values into a usable state: device UID, latch, level in dB and
 * channel. save() writes that state back. The fixture gives each test an isolated store.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include <nlohmann/json.hpp>

#include "Platform/Defaults/UserDefaults.h"
#include "Support/FileText.h"
#include "ZevroMonitorApp/Support/IsolatedAppDefaults.h"
#include "Support/TemporaryFolder.h"
#include "ZevroMonitorApp/Cue/TalkbackState.h"
#include "ZevroMonitorApp/Shell/AppDefaults.h"

using namespace zevro;
using platform::DefaultsValue;

namespace {

class TalkbackStateTest : public testing_support::IsolatedAppDefaults {};

TEST_F(TalkbackStateTest, AbsentKeysLoadAsNoMicrophoneMomentaryMinus12ChannelZero) {
    // Missing keys give no device, latch off, -12 dB and channel 0.
    EXPECT_EQ(TalkbackState::load(*AppDefaults::current()), (TalkbackState{std::nullopt, false, -12.0f, 0}));
}

TEST_F(TalkbackStateTest, StoredChannelsThatCannotBeUsedLoadAsMinusOne) {
    struct Case {
        DefaultsValue stored;
        int channel;
    };
    // Only whole numbers from 0 to 63 are kept, 3.0 stored as a double included. Fractions,
    // out-of-range numbers, strings, booleans, infinity and NaN all load as -1.
    const Case cases[] = {
        {DefaultsValue(3), 3},         {DefaultsValue(3.0), 3},    {DefaultsValue(63), 63},
        {DefaultsValue(0), 0},         {DefaultsValue(2.5), -1},   {DefaultsValue(-1), -1},
        {DefaultsValue(64), -1},       {DefaultsValue("x"), -1},   {DefaultsValue("3"), -1},
        {DefaultsValue(true), -1},     {DefaultsValue(std::numeric_limits<double>::infinity()), -1},
        {DefaultsValue(std::numeric_limits<double>::quiet_NaN()), -1},
    };
    for (const Case& c : cases) {
        store->set("talkbackChannel", c.stored);
        EXPECT_EQ(TalkbackState::load(*store).channel, c.channel);
    }
}

TEST_F(TalkbackStateTest, StoredLevelsAreClampedAndNonNumbersFallBack) {
    struct Case {
        DefaultsValue stored;
        float levelDB;
    };
    // Numbers are clamped to the -60 to 0 dB range, and non-numbers fall back to -12. NaN and
    // infinity both load as -60, the lower bound.
    const Case cases[] = {
        {DefaultsValue(-6.5), -6.5f},  {DefaultsValue(6), 0.0f},     {DefaultsValue(-90), -60.0f},
        {DefaultsValue("loud"), -12.0f}, {DefaultsValue(false), -12.0f},
        {DefaultsValue(std::numeric_limits<double>::quiet_NaN()), -60.0f},
        {DefaultsValue(std::numeric_limits<double>::infinity()), -60.0f},
        // Finite but beyond what a float holds: clamped like any other number.
        {DefaultsValue(1e300), 0.0f}, {DefaultsValue(-1e300), -60.0f},
        {DefaultsValue(std::numeric_limits<double>::max()), 0.0f},
    };
    for (const Case& c : cases) {
        store->set("talkbackLevelDB", c.stored);
        EXPECT_EQ(TalkbackState::load(*store).levelDB, c.levelDB);
    }
    // An integer 1 is not taken as true.
    store->set("talkbackLatch", DefaultsValue(1));
    EXPECT_FALSE(TalkbackState::load(*store).latch) << "only a Bool counts";
}

TEST_F(TalkbackStateTest, SavesThroughAppDefaultsToTheDefaultsFile) {
    // -75 saved and reloaded comes back as -60, and the written file also holds -60, so clamping
    // happens before the value is written.
    TalkbackState state{"mic-uid", true, -75.0f, 5};
    state.save(*AppDefaults::current());
    const TalkbackState loaded = TalkbackState::load(*AppDefaults::current());
    EXPECT_EQ(loaded, (TalkbackState{"mic-uid", true, -60.0f, 5}));

    // Clearing the device UID removes the key from the store and from the synchronized file,
    // rather than writing an empty value.
    state.deviceUID.reset();
    state.save(*AppDefaults::current());
    EXPECT_FALSE(store->object("talkbackDeviceUID").has_value()) << "no device removes the key";
    ASSERT_TRUE(store->synchronize());
    const nlohmann::json file = nlohmann::json::parse(testing_support::readFileText(store->file()));
    EXPECT_FALSE(file.contains("talkbackDeviceUID"));
    EXPECT_EQ(file["talkbackLatch"], true);
    EXPECT_EQ(file["talkbackLevelDB"], -60.0);
    EXPECT_EQ(file["talkbackChannel"], 5);
}

}  // namespace
