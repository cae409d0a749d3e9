/*
 * Exercises CaptureEngine's start path and lifecycle against the rig's simulated hardware. It
 * covers a successful negotiation, refusal of a second start, the post-bind correction rule as a
 * table, tap width under each FormatStrategy, clamping of the render width, which channel
 * requirement wins, and a failure table pairing injected faults with an error case and exact
 * message. It also covers talkback shape checks and engine rebuilding. Faults go in through the
 * audio engine's setFaults and the hardware's property faults before start. Each failure case then
 * checks that nothing stays installed and that a clean start succeeds afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "CaptureTestSupport.h"
#include "Platform/Foundation/PlatformException.h"
#include "Platform/Foundation/SystemLog.h"

using namespace zevro;
using namespace zevro::testing_support;
using Strategy = CaptureEngine::FormatStrategy;
using platform::AudioEngineFaults;
using platform::PlatformError;

namespace {

// Returns the CaptureEngineError that work throws, or nullopt if it returns normally; any other
// exception propagates to the test.
std::optional<CaptureEngineError> captureErrorOf(const std::function<void()>& work) {
    try {
        work();
    } catch (const CaptureEngineError& error) {
        return error;
    }
    return std::nullopt;
}

/// Faults with one field set.
template <typename Set>
AudioEngineFaults faults(Set set) {
    // Starts from default faults, so only the field the lambda sets is active.
    AudioEngineFaults f;
    set(f);
    return f;
}

bool anyLineContains(const std::vector<std::string>& lines, const std::string& part) {
    // Substring match against each captured log line.
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

}  // namespace

TEST(CaptureEngineStart, NegotiatesTheDeviceAndRefusesASecondStart) {
    CaptureRig rig;
    // Two render channels are asked for, yet the tap and negotiation take all 16 device channels.
    rig.start(kPre16, "Preamp 16", 2);
    EXPECT_TRUE(rig.capture->isTapInstalled());
    EXPECT_EQ(rig.capture->negotiatedChannels(), 16u);
    EXPECT_EQ(rig.capture->sampleRate(), 48000.0);
    const auto negotiation = rig.capture->lastNegotiation();
    EXPECT_EQ(negotiation.sourceName, "Preamp 16");
    EXPECT_EQ(negotiation.deviceTruthChannels, 16);
    EXPECT_EQ(negotiation.tapChannels, 16);
    EXPECT_EQ(CaptureEngine::currentDeviceID(rig.capture->avEngine()->inputNode()), kPre16);

    // A second start, even on another device, must fail without touching the negotiation, the tap
    // or the bound device.
    const auto error = captureErrorOf([&] { rig.start(kMic2, "Desk Mic", 2); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->which(), CaptureEngineError::Case::alreadyRunning);
    EXPECT_STREQ(error->what(), "CaptureEngine: already running");
    EXPECT_EQ(rig.capture->lastNegotiation(), negotiation);
    EXPECT_TRUE(rig.capture->isTapInstalled());
    EXPECT_EQ(CaptureEngine::currentDeviceID(rig.capture->avEngine()->inputNode()), kPre16);

    rig.capture->stop();
    EXPECT_FALSE(rig.capture->isInstalled());
    EXPECT_FALSE(rig.capture->avEngine()->inputNode().hasTap());
    rig.capture->stop();  // harmless
    // After stop the engine is idle again, and a start on a different device renegotiates to that
    // device's 2 channels.
    rig.start(kMic2, "Desk Mic", 2);
    EXPECT_EQ(rig.capture->negotiatedChannels(), 2u);
}

TEST(CaptureEngineStart, PostBindCorrectionRule) {
    using C = CaptureEngine::Correction;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Arguments are device channels, device rate, cached channels and cached rate.
    struct Case {
        std::int64_t dev;
        double deviceRate;
        std::uint32_t cachedChannels;
        double cachedRate;
        std::optional<C> expected;
    } cases[] = {
        {16, 48000, 16, 48000, std::nullopt},   // agrees
        {16, 48000, 2, 48000, C{16, 48000}},    // narrow cache
        {16, 48000, 64, 48000, std::nullopt},   // wider cache accepted
        {16, 48000, 16, 44100, C{16, 48000}},   // stale rate
        {16, 48000, 64, 44100, C{64, 48000}},   // keeps the wider cache width
        {16, 48000, 16, nan, C{16, 48000}},
        {16, 0, 2, 0, C{16, 48000}},            // nothing usable: 48 kHz
        {16, nan, 2, 96000, C{16, 96000}},
        {16, 0, 16, 0, std::nullopt},
        {0, 48000, 2, 44100, std::nullopt},     // device does not answer
        {-1, 48000, 0, 0, std::nullopt},
    };
    // Read from the rows: no correction when the device gives no positive channel count. Otherwise
    // a correction follows when the cache is narrower than the device or its rate differs or is
    // NaN. The width is the larger of device and cache, and the rate comes from the device if
    // usable, else from the cache, else 48 kHz. For example, {16, 48000, 64, 44100} keeps width 64
    // and corrects the rate to 48000.
    for (const auto& c : cases) {
        EXPECT_EQ(CaptureEngine::postBindCorrection(c.dev, c.deviceRate, c.cachedChannels, c.cachedRate), c.expected)
            << c.dev << " " << c.deviceRate << " " << c.cachedChannels << " " << c.cachedRate;
    }
}

TEST(CaptureEngineStart, StrategiesBuildPlanarTapsFromDeviceTruth) {
    // Each strategy meets a device whose stream-format property claims interleaved 16-bit; the tap
    // must still come out 16 channels wide at 48 kHz.
    for (const auto strategy : {Strategy::pinned, Strategy::nativeASBD, Strategy::pinnedOverrideASBD, Strategy::acceptPostBind}) {
        CaptureRig rig;
        rig.hw->setPropertyValue(kPre16, {hal::selector::kStreamFormat, hal::scope::kInput, hal::kElementMain},
                                 bytesOf(platform::AudioFormat::interleaved(48000, 16, platform::AudioFormat::CommonFormat::int16)
                                             .streamDescription()));
        rig.start(kPre16, "Preamp 16", 2, strategy);
        EXPECT_EQ(rig.capture->installedTapChannels(), 16) << CaptureEngine::toString(strategy);
        EXPECT_EQ(rig.capture->lastNegotiation().sampleRate, 48000.0) << CaptureEngine::toString(strategy);
    }
}

TEST(CaptureEngineStart, RenderChannelsAreClampedToTheProgrammeWidth) {
    struct Case {
        std::int64_t renderChannels;
        std::uint64_t samplesPerCycle;
    } cases[] = {{0, 512}, {1, 512}, {100, 512 * 64}, {-3, 512}};
    for (const auto& c : cases) {
        CaptureRig rig;
        rig.controls.route.fill(-1);
        rig.controls.route[0] = 5;  // needs source channel 5 of a 2-channel microphone
        rig.capture->setProviders(rig.controls.providers());
        rig.start(kMic2, "Desk Mic", c.renderChannels, Strategy::pinned);
        // A tap as wide as the device is never narrow, whatever the route needs.
        EXPECT_EQ(rig.capture->lastNegotiation().requiredSourceIndex, 5);
        EXPECT_FALSE(rig.capture->lastNegotiation().narrowWarning);
        rig.hw->io().runCycles(kMic2, 1);
        EXPECT_EQ(rig.ring->snapshot().writes, c.samplesPerCycle) << c.renderChannels;
    }
}

TEST(CaptureEngineStart, SourcePlugInRequirementWinsWhenHigher) {
    CaptureRig rig;
    // The source plug-in's index 7 is higher than the mapping's 3, so it becomes the requirement
    // and names its own origin.
    rig.capture->setSourceAudioUnitRequiredIndex(7);
    rig.capture->start(kPre16, "Preamp 16", 2, Strategy::acceptPostBind,
                       CaptureChannelMapping::SourceRequirement{3, "output slot 0"}, std::nullopt);
    EXPECT_EQ(rig.capture->lastNegotiation().requiredSourceIndex, 7);
    EXPECT_EQ(rig.capture->lastNegotiation().requirementOrigin, "Source AU complete input bus");
    // No narrow warning, because a 16-channel tap covers index 7.
    EXPECT_FALSE(rig.capture->lastNegotiation().narrowWarning);
}

TEST(CaptureEngineStart, FailureTable) {
    struct Case {
        std::string name;
        std::function<void(CaptureRig&)> arrange;
        hal::ObjectID device;
        Strategy strategy;
        CaptureEngineError::Case which;
        std::string text;
        bool negotiated;  // lastNegotiation holds this attempt
    };
    // Every case starts with the name "Desk Mic", so that name appears in each message whatever
    // device is used; the "empty tap" case reports kNoInputs's id under it.
    const std::vector<Case> cases{
        {"no audio unit", [](CaptureRig& r) { r.capture->avEngine()->setFaults(faults([](auto& f) { f.inputNodeWithoutUnit = true; })); },
         kMic2, Strategy::acceptPostBind, CaptureEngineError::Case::noAudioUnit,
         "CaptureEngine: no audioUnit on node AudioInputNode", false},
        {"bind refused", [](CaptureRig& r) { r.capture->avEngine()->setFaults(faults([](auto& f) { f.inputBindStatus = -50; })); },
         kMic2, Strategy::acceptPostBind, CaptureEngineError::Case::bindFailed,
         "CaptureEngine: bind failed OSStatus=-50 at node=AudioInputNode dev=31", false},
        {"native format unreadable",
         [](CaptureRig& r) {
             r.hw->setFault(kMic2, {hal::selector::kStreamFormat, hal::scope::kInput, hal::kElementMain},
                            hal::PropertyFault::readFails(-50));
         },
         kMic2, Strategy::nativeASBD, CaptureEngineError::Case::nativeFormatQueryFailed,
         "CaptureEngine: native ASBD query OSStatus=-1 at id=31 name='Desk Mic'", false},
        {"empty tap", [](CaptureRig&) {}, kNoInputs, Strategy::acceptPostBind,
         CaptureEngineError::Case::unsupportedTapFormat,
         "CaptureEngine: refusing to start \u2014 tap format for 'Desk Mic' (id=34) is not non-interleaved float32 "
         "(ch=0 interleaved=false formatID=1819304813 flags=0x29 bits=32) \u2014 the capture path only reads planar "
         "float32",
         false},
        {"tap refused without an error",
         [](CaptureRig& r) { r.capture->avEngine()->setFaults(faults([](auto& f) { f.tapInstallFails = platform::CallFailure{}; })); },
         kMic2, Strategy::acceptPostBind, CaptureEngineError::Case::startFailed,
         "CaptureEngine.start failed: Audio device changed while installing capture tap", true},
        {"tap install raises",
         [](CaptureRig& r) {
             r.capture->avEngine()->setFaults(
                 faults([](auto& f) { f.tapInstallRaises = platform::PlatformException("TapException", "device gone"); }));
         },
         kMic2, Strategy::acceptPostBind, CaptureEngineError::Case::startFailed, "CaptureEngine.start failed: device gone",
         true},
        {"engine does not start",
         [](CaptureRig& r) {
             r.capture->avEngine()->setFaults(faults([](auto& f) { f.startError = PlatformError{"HAL", -9, "no clock"}; }));
         },
         kMic2, Strategy::acceptPostBind, CaptureEngineError::Case::startFailed, "CaptureEngine.start failed: no clock",
         true},
    };
    // A fresh rig for each case, so faults never carry over.
    for (const auto& c : cases) {
        CaptureRig rig;
        c.arrange(rig);
        std::optional<CaptureEngineError> error;
        {
            // Scoped so the capture holds only this start's log lines.
            platform::ScopedSystemLogCapture log;
            error = captureErrorOf([&] { rig.start(c.device, "Desk Mic", 2, c.strategy); });
            if (c.which == CaptureEngineError::Case::unsupportedTapFormat) {
                EXPECT_TRUE(anyLineContains(log.lines(), "[CaptureEngine] 0104 REFUSING START: tap format for 'Desk Mic'"));
            }
        }
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->which(), c.which) << c.name;
        EXPECT_EQ(std::string(error->what()), c.text) << c.name;
        EXPECT_FALSE(rig.capture->isInstalled()) << c.name;
        EXPECT_FALSE(rig.capture->isTapInstalled()) << c.name;
        EXPECT_FALSE(rig.capture->avEngine()->inputNode().hasTap()) << c.name;
        // Only failures after negotiation, at tap install or engine start, leave lastNegotiation
        // filled; earlier failures leave the source name empty.
        EXPECT_EQ(rig.capture->lastNegotiation().sourceName.empty(), !c.negotiated) << c.name;
        // Only the tap refusal that raised no error of its own carries this underlying domain and
        // code.
        if (c.which == CaptureEngineError::Case::startFailed && c.text.find("changed") != std::string::npos) {
            EXPECT_EQ(error->underlying()->domain, "FENTOAudioTap");
            EXPECT_EQ(error->underlying()->code, 1);
        }
        // Idle again: a clean start now works.
        rig.capture->avEngine()->setFaults({});
        rig.hw->setFault(kMic2, {hal::selector::kStreamFormat, hal::scope::kInput, hal::kElementMain}, {});
        rig.start(kMic2, "Desk Mic", 2, Strategy::acceptPostBind);
        EXPECT_TRUE(rig.capture->isTapInstalled()) << c.name;
    }
}

TEST(CaptureEngineStart, TalkbackShapesAreRefusedBeforeAnythingIsBound) {
    struct Case {
        std::int64_t renderChannels;
        TalkbackCaptureConfiguration configuration;
    } cases[] = {{2, {0, 48000}}, {1, {64, 48000}}, {1, {0, 7999}}, {1, {2, 48000}}};
    for (const auto& c : cases) {
        CaptureRig rig;
        auto talkbackRing = RingBridge::create(TalkbackCaptureProcessor::ringCapacity);
        auto talkback = CaptureEngine::create(talkbackRing, 4096);
        try {
            talkback->start(kMic2, "Desk Mic", c.renderChannels, Strategy::acceptPostBind, std::nullopt, c.configuration);
            ADD_FAILURE() << "started";
        } catch (const TalkbackCaptureProcessor::Failure& failure) {
            EXPECT_EQ(failure.which(), TalkbackCaptureProcessor::FailureCase::invalidFormat);
        }
        // A refused talkback start leaves route entry 0 at 0, nothing installed and no processor.
        EXPECT_EQ(talkback->routeEntry(0), 0);
        EXPECT_FALSE(talkback->isInstalled());
        EXPECT_FALSE(talkback->talkbackProcessor());
    }
}

TEST(CaptureEngineStart, TalkbackRefusesProvidersAndLanes) {
    CaptureRig rig;
    auto talkback = CaptureEngine::create(RingBridge::create(TalkbackCaptureProcessor::ringCapacity), 4096);
    // Talkback must refuse while providers are set; clearing them lets the same start succeed.
    talkback->setProviders(rig.controls.providers());
    EXPECT_THROW(talkback->start(kMic2, "Desk Mic", 1, Strategy::acceptPostBind, std::nullopt,
                                 TalkbackCaptureConfiguration{1, 48000}),
                 TalkbackCaptureProcessor::Failure);
    talkback->setProviders({});
    talkback->start(kMic2, "Desk Mic", 1, Strategy::acceptPostBind, std::nullopt, TalkbackCaptureConfiguration{1, 48000});
    // Route entry 0 takes the selected channel, 1, and stop resets it to 0 along with the
    // processor.
    EXPECT_EQ(talkback->routeEntry(0), 1);
    ASSERT_TRUE(talkback->talkbackProcessor());
    EXPECT_EQ(talkback->lastNegotiation().requirementOrigin, "talkback-selected-channel");
    talkback->stop();
    EXPECT_EQ(talkback->routeEntry(0), 0);
    EXPECT_FALSE(talkback->talkbackProcessor());
}

TEST(CaptureEngineLifecycle, RebuildOnlyWhenIdleAndConfigurationChangesAreCounted) {
    CaptureRig rig;
    int told = 0;
    rig.capture->setOnConfigurationChange([&] { ++told; });
    rig.start(kMic2, "Desk Mic", 2);
    const auto engine = rig.capture->avEngine();
    // Rebuild is refused while running, and the generation stays at 0.
    EXPECT_FALSE(rig.capture->rebuildAudioEngine());
    EXPECT_EQ(rig.capture->engineGeneration(), 0u);
    // Changing the device's nominal rate is what raises configuration changes once delivered.
    rig.hw->setPropertyValue(kMic2, globalAddress(hal::selector::kNominalSampleRate), bytesOf(44100.0));
    rig.deliver();
    EXPECT_GE(rig.capture->configurationChanges(), 1u);
    // The callback runs once for each counted configuration change.
    EXPECT_EQ(static_cast<std::uint64_t>(told), rig.capture->configurationChanges());
    rig.capture->stop();
    // Once stopped, rebuild succeeds: the generation becomes 1 and a new engine object replaces
    // the old one, which must then start normally.
    EXPECT_TRUE(rig.capture->rebuildAudioEngine());
    EXPECT_EQ(rig.capture->engineGeneration(), 1u);
    EXPECT_NE(rig.capture->avEngine(), engine);
    rig.start(kMic2, "Desk Mic", 2);
    EXPECT_TRUE(rig.capture->isTapInstalled());
}
