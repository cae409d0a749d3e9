/*
 * Tests the bridge's static meter scales and loudness helpers, then three fixture cases on
 * loudness entry points. The meter scale is a 60 dB window. At -60 dBFS or below it reads 0, at 0
 * dBFS or above it reads 1, and in between it is linear in dB. Every non-finite input reads 0, or
 * -inf when converting back to dB. loudnessChannels turns layout speakers, through a channel map,
 * into weighted loudness channels. The fixture cases point AppDefaults at the test preferences, so
 * a preference toggle reaches the bridge.
 */
#include <cmath>
#include <limits>

#include "Platform/Foundation/ISO8601Date.h"
#include "ZevroMonitorApp/Bridge/BridgeFixture.h"
#include "ZevroMonitorApp/Loudness/LoudnessHistoryStore.h"
#include "ZevroMonitorApp/Loudness/LoudnessPlatform.h"
#include "ZevroMonitorApp/Shell/AppDefaults.h"

namespace zevro {
namespace {

using testing_support::BridgeTest;
using testing_support::studioConfig;

constexpr float inf = std::numeric_limits<float>::infinity();

TEST(MeterScale, LinearToMeterLevel) {
    // 0.1 linear is -20 dB, which gives (-20 + 60) / 60 = 2/3. 0.001 is -60 dB, the floor, so
    // anything lower, negative or non-finite reads 0. 2.0 is above 0 dB and caps at 1.
    const std::vector<std::pair<float, double>> rows = {
        {0.001f, 0.0}, {0.0005f, 0.0}, {1.0f, 1.0}, {2.0f, 1.0}, {0.1f, 2.0 / 3.0},
        {0.5f, (20 * std::log10(0.5) + 60) / 60}, {-1.0f, 0.0}, {inf, 0.0}, {-inf, 0.0}, {NAN, 0.0}};
    for (const auto& [linear, level] : rows) EXPECT_NEAR(EngineBridge::linearToMeterLevel(linear), level, 1e-6) << linear;
}

TEST(MeterScale, DecibelsToMeterLevelAndBack) {
    const std::vector<std::pair<float, double>> toLevel = {{-60.0f, 0.0}, {-70.0f, 0.0}, {-30.0f, 0.5}, {0.0f, 1.0},
                                                           {6.0f, 1.0},   {inf, 0.0},    {-inf, 0.0},   {NAN, 0.0}};
    for (const auto& [db, level] : toLevel) EXPECT_DOUBLE_EQ(EngineBridge::dbToMeterLevel(db), level) << db;

    // Going back, 0.5 maps to -30 dB. Zero, negative and NaN levels return -inf. Levels above 1
    // cap at 0 dB.
    EXPECT_EQ(EngineBridge::meterLevelToDB(0.0), -inf);
    EXPECT_EQ(EngineBridge::meterLevelToDB(-0.5), -inf);
    EXPECT_EQ(EngineBridge::meterLevelToDB(NAN), -inf);
    EXPECT_FLOAT_EQ(EngineBridge::meterLevelToDB(0.5), -30.0f);
    EXPECT_EQ(EngineBridge::meterLevelToDB(1.0), 0.0f);
    EXPECT_EQ(EngineBridge::meterLevelToDB(2.0), 0.0f);
}

TEST(MeterScale, DecibelsToLinear) {
    // -100 dB returns exactly 0 rather than 1e-5, while -99.9 dB still gives the plain
    // 10^(-99.9/20), about 1.0116e-5.
    EXPECT_EQ(EngineBridge::dbToLinear(-100.0f), 0.0f);
    EXPECT_EQ(EngineBridge::dbToLinear(-inf), 0.0f);
    EXPECT_EQ(EngineBridge::dbToLinear(NAN), 0.0f);
    EXPECT_NEAR(EngineBridge::dbToLinear(-99.9f), 1.0116e-5f, 1e-8);
    EXPECT_EQ(EngineBridge::dbToLinear(0.0f), 1.0f);
    EXPECT_NEAR(EngineBridge::dbToLinear(6.0f), 1.9953f, 1e-4);
}

TEST(MeterScale, PeakMarkFollowsThePlatformLimit) {
    // With the mark off there is none. Otherwise the limit is placed on the meter scale, so -1
    // dBTP gives 59/60. -60 and both infinities give 0, and 0.5 dB, being above 0, caps at 1.
    EXPECT_EQ(EngineBridge::peakMark(false, -1.0), std::nullopt);
    EXPECT_NEAR(*EngineBridge::peakMark(true, -1.0), 59.0 / 60.0, 1e-12);
    EXPECT_EQ(EngineBridge::peakMark(true, -60.0), 0.0);
    EXPECT_EQ(EngineBridge::peakMark(true, -std::numeric_limits<double>::infinity()), 0.0);
    EXPECT_EQ(EngineBridge::peakMark(true, std::numeric_limits<double>::infinity()), 0.0);
    EXPECT_EQ(EngineBridge::peakMark(true, 0.5), 1.0);
}

SpeakerLayout layoutOf(std::vector<Speaker> speakers) {
    SpeakerLayout layout;
    layout.name = "test";
    layout.speakers = std::move(speakers);
    return layout;
}

Speaker speaker(const std::string& label, double azimuth, SpeakerLayer layer) {
    Speaker s;
    s.id = label;
    s.label = label;
    s.azimuth = azimuth;
    s.layer = layer;
    return s;
}

TEST(LoudnessWeights, SurroundsWeighMoreAndTheLFEIsNotMeasured) {
    const SpeakerLayout layout = layoutOf({
        speaker("C", 0, SpeakerLayer::bed), speaker("L", -30, SpeakerLayer::bed), speaker("LFE", 0, SpeakerLayer::lfe),
        speaker("Ls", -110, SpeakerLayer::bed), speaker("Rs", 110, SpeakerLayer::bed), speaker("Sl", -60, SpeakerLayer::bed),
        speaker("Sr", 120, SpeakerLayer::bed), speaker("Rb", 121, SpeakerLayer::bed), speaker("Ltr", -110, SpeakerLayer::top),
    });
    // The LFE at index 2 is left out. In this table the bed speakers at azimuth magnitudes 60, 110
    // and 120 weigh 1.41. C, L at 30, Rb at 121 and the top-layer Ltr weigh 1.0, even though Ltr
    // sits at -110.
    const auto weights = EngineBridge::loudnessChannels({0, 1, 2, 3, 4, 5, 6, 7, 8}, layout);
    const std::vector<LoudnessMeter::ChannelWeight> expected = {{0, 1.0f}, {1, 1.0f}, {3, 1.41f}, {4, 1.41f},
                                                                {5, 1.41f}, {6, 1.41f}, {7, 1.0f}, {8, 1.0f}};
    EXPECT_EQ(weights, expected);

    // An unmapped speaker is skipped; a short map ends the list.
    const auto partial = EngineBridge::loudnessChannels({4, -1, 9, 7}, layout);
    EXPECT_EQ(partial, (std::vector<LoudnessMeter::ChannelWeight>{{4, 1.0f}, {7, 1.41f}}));
}

class LoudnessEntryTest : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        // Routes AppDefaults to the fixture's store. TearDown clears it only after the base
        // teardown has run.
        AppDefaults::setOverrideStore(preferences);
    }
    void TearDown() override {
        BridgeTest::TearDown();
        AppDefaults::setOverrideStore(nullptr);
    }
};

TEST_F(LoudnessEntryTest, RefreshPeakThresholdFollowsThePreference) {
    start(studioConfig("2.0", "2.0", {0, 1}));
    int redraws = 0;
    bridge->onRedrawAllWindows = [&] { ++redraws; };
    // Every refresh redraws all windows. With the preference on, the override is the platform's
    // maximum true peak on the meter scale. With it off, the override is nullopt.
    bridge->refreshPeakThreshold();
    EXPECT_EQ(EngineBridge::peakThresholdOverride(), std::nullopt);
    preferences->set("pref.peakFollowsPlatformTP", true);
    bridge->refreshPeakThreshold();
    const double limit = LoudnessPlatform::current(model->routingConfig()).maxTruePeakDBTP;
    ASSERT_TRUE(EngineBridge::peakThresholdOverride().has_value());
    EXPECT_DOUBLE_EQ(*EngineBridge::peakThresholdOverride(), *EngineBridge::peakMark(true, limit));
    EXPECT_EQ(redraws, 2);
    preferences->set("pref.peakFollowsPlatformTP", false);
    bridge->refreshPeakThreshold();
    EXPECT_EQ(EngineBridge::peakThresholdOverride(), std::nullopt);
}

TEST_F(LoudnessEntryTest, MarkingATrackResetsOnlyTheTargetsMeter) {
    start(studioConfig("2.0", "2.0", {0, 1}));
    LoudnessPlatform::setMeteringTarget(MeteringTarget::monitor);
    // A track mark resets only the meter of the current metering target. resetLoudness resets the
    // source meter and leaves the output meter's count at one.
    bridge->markLoudnessTrack("Song 1");
    EXPECT_EQ(engine->callsStartingWith("resetOutputLoudness").size(), 1u);
    EXPECT_TRUE(engine->callsStartingWith("resetLoudness").empty());
    LoudnessPlatform::setMeteringTarget(MeteringTarget::source);
    bridge->markLoudnessTrack("Song 2");
    EXPECT_EQ(engine->callsStartingWith("resetLoudness").size(), 1u);
    bridge->resetLoudness();
    EXPECT_EQ(engine->callsStartingWith("resetLoudness").size(), 2u);
    EXPECT_EQ(engine->callsStartingWith("resetOutputLoudness").size(), 1u);
}

TEST_F(LoudnessEntryTest, AReportBeforeAnyTickUsesAFreshReadingOfTheTarget) {
    start(studioConfig("2.0", "2.0", {0, 1}));
    LoudnessPlatform::setMeteringTarget(MeteringTarget::monitor);
    const auto now = platform::SystemTime::clock::now();
    // With no tick and nothing measured there is no report. Once the output loudness holds 50
    // blocks, the report's title names "main" and its body contains the integrated -23.
    EXPECT_EQ(bridge->currentLoudnessReport(std::nullopt, now), std::nullopt) << "nothing measured yet";
    LoudnessSnapshot reading;
    reading.integrated = -23.0f;
    reading.shortTerm = -22.0f;
    reading.momentary = -21.0f;
    reading.truePeakDBTP = -2.0f;
    reading.blocks = 50;
    engine->outputLoudness = reading;
    const auto report = bridge->currentLoudnessReport(std::nullopt, now);
    ASSERT_TRUE(report.has_value());
    EXPECT_NE(report->first.find("main"), std::string::npos) << report->first;
    EXPECT_NE(report->second.find("-23"), std::string::npos) << report->second;
}

TEST_F(LoudnessEntryTest, TheHistoryStoreLivesBesideTheRoutingFile) {
    start(studioConfig("2.0", "2.0", {0, 1}));
    bridge->installLoudnessHistoryStore();
    // The store's URL for "monitor" sits two directories below the folder that holds the routing
    // storage file.
    const auto url = LoudnessHistoryStore::shared().storeURL("monitor");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->parent_path().parent_path(), AppModel::storageURL().parent_path());
}

}  // namespace
}  // namespace zevro
