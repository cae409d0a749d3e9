/*
 * Drives a RenderEngine through its lifecycle against simulated hardware: starting on a sink,
 * binding and negotiating the device format, arming the pull that keeps eight player buffers
 * queued, stopping with a fade, rebuilding the engine and reacting to device configuration
 * changes. Each test builds a fresh RenderRig from the shared test support, injects faults into
 * the simulated engine or IO where a failure is wanted, and checks the engine's flags, render
 * stats and thrown errors. Start comes before beginPull; stop ends the buffer chains while
 * completions already queued still fire, and rebuildAudioEngine succeeds only once stopped. Errors
 * are compared either by their full text or by the platform error they carry.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/AudioEngine/PCMBuffer.h"
#include "Platform/Foundation/FourCharCode.h"
#include "Platform/Foundation/PlatformException.h"
#include "RenderTestSupport.h"
#include "ZevroCore/Hosting/AudioUnitRack.h"
#include "ZevroCore/Hosting/AudioUnitRackError.h"
#include "ZevroCore/Hosting/OutputAudioUnitRacks.h"
#include "ZevroCore/Hosting/PluginLatencyChanges.h"

using namespace zevro;
using namespace zevro::testing_support;
using platform::AudioEngineFaults;
using platform::AudioFormat;
using platform::PlatformError;
using platform::PlatformErrorException;

namespace {

/// The platform error a failed start or pull carries.
template <typename Work>
std::optional<PlatformError> platformErrorOf(Work&& work) {
    // Runs the work and maps what it throws to a PlatformError: a platform exception gives its own
    // error, and a RenderEngineError gives the error it wraps. Any other exception type propagates
    // out of the helper.
    try {
        work();
    } catch (const PlatformErrorException& e) {
        return e.error();
    } catch (const RenderEngineError& e) {
        return e.underlying();
    }
    // Nothing thrown gives an empty result, which the tests read as a start or pull that
    // succeeded.
    return std::nullopt;
}

// The single insert of every rack configuration that the tests below expect to fail.
AudioUnitInsert missingPlugIn() {
    return AudioUnitInsert{"fx", "Nowhere", platform::fourCC("aufx"), platform::fourCC("none"),
                           platform::fourCC("Zvro"), false, std::nullopt};
}

}  // namespace

// Without permission only a sink whose name exactly matches the whitelist starts, so a trailing
// space is enough to refuse it, while allow set to true admits any sink. An empty expected error
// means the start must succeed, which the second check ties to isInstalled.
TEST(RenderEngineStart, OnlyWhitelistedSinksPlayWithoutPermission) {
    struct Case {
        hal::ObjectID device;
        std::string name;
        bool allow;
        std::string error;
    };
    const std::vector<Case> cases{
        {kLoopback2, "FENTO 2", false, ""},
        {kLoopback16, "FENTO 16", false, ""},
        {kLoopback2, "FENTO 2 ", false, "RenderEngine: sink 'FENTO 2 ' is not in the silent-sink whitelist"},
        {kInterface, "Studio Interface", false,
         "RenderEngine: sink 'Studio Interface' is not in the silent-sink whitelist"},
        {kInterface, "Studio Interface", true, ""},
    };
    // A fresh rig for each case, so a refused start cannot leave state behind for the next case.
    for (const auto& c : cases) {
        RenderRig rig;
        EXPECT_EQ(thrownText<RenderEngineError>([&] { rig.start(c.device, c.name, c.allow); }), c.error) << c.name;
        EXPECT_EQ(rig.render->isInstalled(), c.error.empty()) << c.name;
    }
}

// After a start on the eight-channel interface the negotiated format follows the device (8
// channels at 48 kHz), the pull size is the default, and the output node is bound to that device
// while the pull is not yet armed. A second start throws and leaves the running configuration as
// it was.
TEST(RenderEngineStart, NegotiatesTheDeviceFormatAndRefusesASecondStart) {
    RenderRig rig;
    rig.start(kInterface, "Studio Interface", true);
    EXPECT_EQ(rig.render->negotiatedChannels(), 8u);
    EXPECT_EQ(rig.render->sampleRate(), 48000.0);
    EXPECT_EQ(rig.render->renderFramesPerPull(), RenderEngine::defaultFramesPerPull);
    EXPECT_EQ(RenderEngine::currentDeviceID(rig.render->avEngine()->outputNode()), kInterface);
    EXPECT_FALSE(rig.render->isStoppedFlag());
    EXPECT_FALSE(rig.render->isPullArmedFlag());

    EXPECT_EQ(thrownText<RenderEngineError>([&] { rig.start(kLoopback2); }), "RenderEngine: already running");
    EXPECT_EQ(rig.render->negotiatedChannels(), 8u) << "the refused start changed nothing";
    EXPECT_EQ(RenderEngine::currentDeviceID(rig.render->avEngine()->outputNode()), kInterface);
}

// Each bind fault gives a RenderEngineError naming the output node, and for a refused bind also
// the status and the device id, and the engine is left uninstalled.
TEST(RenderEngineStart, BindFailuresCarryTheNodeAndDevice) {
    struct Case {
        AudioEngineFaults faults;
        std::string error;
    };
    AudioEngineFaults noUnit;
    noUnit.outputNodeWithoutUnit = true;
    AudioEngineFaults refused;
    refused.outputBindStatus = -50;
    const std::vector<Case> cases{
        {noUnit, "RenderEngine: no audioUnit on node AudioOutputNode"},
        {refused, "RenderEngine: bind failed OSStatus=-50 at node=AudioOutputNode dev=21"},
    };
    for (const auto& c : cases) {
        RenderRig rig;
        // Faults are set before start because binding happens inside start.
        rig.render->avEngine()->setFaults(c.faults);
        EXPECT_EQ(thrownText<RenderEngineError>([&] { rig.start(); }), c.error);
        EXPECT_FALSE(rig.render->isInstalled());
    }
}

// A registration failure in the IO layer surfaces as a RenderEngineError whose text prefixes the
// platform description and whose wrapped error is that same platform error. The settle sleep count
// stays at zero, showing that such a failure is not retried.
TEST(RenderEngineStart, APlatformStartFailureIsWrappedAndNotRetried) {
    RenderRig rig;
    rig.hw->io().setFaults(kLoopback2, hal::IOFaults::registrationFails(-66));
    const std::string text = thrownText<RenderEngineError>([&] { rig.start(); });
    EXPECT_EQ(text, "RenderEngine.start failed: " + PlatformError::fromStatus(-66).localizedDescription);
    // A second start on the same rig fails the same way, since the first one installed nothing.
    EXPECT_EQ(platformErrorOf([&] { rig.start(); }), PlatformError::fromStatus(-66));
    EXPECT_EQ(rig.time.clock().sleepCount(), 0) << "no settle after a start call that failed";
    EXPECT_FALSE(rig.render->isInstalled());
}

// The engine makes up to four start attempts with a 0.3 s settle sleep on the test clock after
// each, so four sleeps add up to 1.2 s in both cases. Three silent starts leave the fourth attempt
// running; four exhaust the attempts and give an error in the RenderEngine domain.
TEST(RenderEngineStart, AnOutputThatNeverRunsIsTriedFourTimes) {
    for (const int silentStarts : {3, 4}) {
        RenderRig rig;
        rig.hw->io().setFaults(kLoopback2, hal::IOFaults::silentFor(silentStarts));
        const double before = platform::Clock::now();
        const auto error = platformErrorOf([&] { rig.start(); });
        EXPECT_EQ(rig.time.clock().sleepCount(), 4);
        EXPECT_NEAR(platform::Clock::now() - before, 1.2, 1e-9) << "four settles of 0.3 s";
        if (silentStarts == 3) {
            EXPECT_FALSE(error.has_value()) << "the fourth attempt runs";
            EXPECT_TRUE(rig.render->isInstalled());
        } else {
            EXPECT_EQ(error, (PlatformError{"RenderEngine", -1, "output IO did not start after 4 attempts"}));
            EXPECT_FALSE(rig.render->isInstalled());
            // After giving up, the main mixer keeps its format while the player node's output
            // format is empty, which the test reads as the player having been disconnected.
            EXPECT_FALSE(rig.render->avEngine()->mainMixerNode().outputFormat(0).isEmpty());
            EXPECT_TRUE(rig.render->playerNode()->outputFormat(0).isEmpty()) << "the player was disconnected";
        }
    }
}

// A main rack that fails to configure refuses the start only when its target is the primary one;
// the error then carries the main Audio Unit domain, code 1 and the rack's own error text for that
// target.
TEST(RenderEngineStart, AFailedPrimaryMainRackRefusesTheStart) {
    RenderRig rig;
    auto racks = std::make_shared<OutputAudioUnitRacks>(16, std::make_shared<PluginLatencyChanges>());
    RenderEngine::Stages stages;
    stages.mainAudioUnitRacks = racks;
    rig.render->setStages(stages);
    // Plans are staged directly on the engine, so the next start applies them.
    auto& plans = rig.render->stagedPlans();
    plans.mainAudioUnitPlanStaged = true;
    plans.mainAudioUnitConfiguration = {OutputAudioUnitTarget{"main", "owner", {0, 1}, {missingPlugIn()}}};
    plans.mainAudioUnitPrimaryID = "main";
    const auto error = platformErrorOf([&] { rig.start(); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->domain, "FENTO.MainAudioUnit");
    EXPECT_EQ(error->code, 1);
    EXPECT_EQ(error->localizedDescription, racks->errors().at("main"));
    EXPECT_FALSE(rig.render->isInstalled());

    // Without a primary id the same failure only stays with the racks.
    plans.mainAudioUnitPrimaryID.reset();
    // The same staged plans stay in place, so this start meets the same failing target and still
    // installs.
    EXPECT_FALSE(platformErrorOf([&] { rig.start(); }).has_value());
    EXPECT_TRUE(rig.render->isInstalled());
}

// A whole-output rack error escapes start as the rack's own exception type rather than being
// wrapped, and the engine ends stopped and uninstalled. With the channel list {5} the expected
// kind is invalidChannels.
TEST(RenderEngineStart, AFailingWholeOutputRackIsRethrownUnchanged) {
    RenderRig rig;
    auto rack = std::make_shared<AudioUnitRack>();
    RenderEngine::Stages stages;
    stages.audioUnitRack = rack;
    rig.render->setStages(stages);
    rig.render->stagedPlans().audioUnitConfiguration = AudioUnitRackConfiguration{"owner", {5}, {missingPlugIn()}};
    try {
        rig.start();
        // Reaching this line means start returned, which fails the test.
        FAIL() << "the start must fail";
    } catch (const AudioUnitRackError& error) {
        EXPECT_EQ(error.kind(), AudioUnitRackError::Kind::invalidChannels);
    }
    EXPECT_FALSE(rig.render->isInstalled());
    EXPECT_TRUE(rig.render->isStoppedFlag());
}

// Overrides outside 1 to 8192 are refused and leave no override set, with 0 and 8193 as the
// boundary cases. With 256 accepted, the eight initially scheduled buffers account for 8 x 256 =
// 2048 frames written.
TEST(RenderEngineStart, PullSizeFollowsTheOverride) {
    EXPECT_FALSE(RenderEngine::setFramesPerPullOverride(0));
    EXPECT_FALSE(RenderEngine::setFramesPerPullOverride(8193));
    EXPECT_FALSE(RenderEngine::framesPerPullOverride().has_value());
    RenderRig rig;
    ASSERT_TRUE(RenderEngine::setFramesPerPullOverride(256));
    rig.startPulling();
    EXPECT_EQ(rig.render->renderFramesPerPull(), 256);
    rig.settleCompletions();
    EXPECT_EQ(rig.render->renderStats().framesWrittenToSink, 8u * 256u);
}

// pullFitsScratch accepts a pull when frames times channels fits the scratch capacity and the
// frames stay within the per-pull limit; zero frames or zero channels are refused. With a capacity
// of 524288 samples, 1024 x 512 = 524288 fits while 1024 x 513 does not, 8192 x 64 = 524288 fits
// exactly, and 8193 x 1 breaks the frame limit.
TEST(RenderEngineStart, ScratchFitsPullsOfUpTo8192FramesAt64Channels) {
    struct Case {
        std::int64_t frames;
        std::int64_t channels;
        bool fits;
    };
    for (const Case& c : std::vector<Case>{{1024, 512, true}, {1024, 513, false}, {8192, 64, true},
                                           {8193, 1, false}, {0, 2, false}, {16, 0, false}}) {
        EXPECT_EQ(RenderEngine::pullFitsScratch(c.frames, c.channels, RenderEngine::scratchCapacity,
                                                RenderEngine::scratchFramesPerPull),
                  c.fits)
            << c.frames << " x " << c.channels;
    }
    RenderRig rig;
    // The footprint is compared whole; 524288 is 64 channels times 8192 frames.
    EXPECT_EQ(rig.render->scratchAllocationFootprint(), (RenderEngine::ScratchFootprint{524288, 8, 8192}));
}

// beginPull before start does nothing; after startPulling, eight buffers of the default 1024
// frames are scheduled, and each counts as an underrun because the ring is empty.
TEST(RenderEngineBeginPull, SchedulesEightBuffersAndStartsThePlayer) {
    RenderRig rig;
    rig.render->beginPull();  // before start: nothing
    EXPECT_EQ(rig.render->renderStats(), RenderEngine::RenderStats{});
    rig.startPulling();
    EXPECT_TRUE(rig.render->isPullArmedFlag());
    EXPECT_TRUE(rig.render->playerNode()->isPlaying());
    EXPECT_EQ(rig.render->playerNode()->queuedBuffers(), 8u);
    EXPECT_EQ(rig.render->renderStats().framesWrittenToSink, 8u * 1024u);
    EXPECT_EQ(rig.render->renderStats().underruns, 8u) << "an empty ring";

    // Every completion makes the next buffer from the same scratch buffer.
    rig.cycles(kLoopback2, 4);
    // Two completions each schedule one more buffer, so the queue stays at eight and 10 x 1024
    // frames have been written.
    EXPECT_EQ(rig.render->renderStats().completionsFired, 2u);
    EXPECT_EQ(rig.render->playerNode()->queuedBuffers(), 8u);
    EXPECT_EQ(rig.render->renderStats().framesWrittenToSink, 10u * 1024u);
}

// A player failure during beginPull maps to a player-domain error: code 1 carries the thrown
// exception's message, and code 2 a fixed message when play fails without throwing. In both cases
// the pull stays unarmed.
TEST(RenderEngineBeginPull, APlayerThatCannotStartFailsThePull) {
    struct Case {
        AudioEngineFaults faults;
        PlatformError expected;
    };
    AudioEngineFaults raises;
    raises.playRaises = platform::PlatformException("PlayerException", "device went away");
    AudioEngineFaults failsSilently;
    failsSilently.playFails = platform::CallFailure{};
    const std::vector<Case> cases{
        {raises, PlatformError{"FENTOAudioPlayer", 1, "device went away"}},
        {failsSilently, PlatformError{"FENTOAudioPlayer", 2, "Output player could not start after the device changed"}},
    };
    for (const auto& c : cases) {
        RenderRig rig;
        rig.start();
        rig.render->avEngine()->setFaults(c.faults);
        EXPECT_EQ(platformErrorOf([&] { rig.render->beginPull(); }), c.expected);
        EXPECT_FALSE(rig.render->isPullArmedFlag());

        // Asked to pull at once, the start cleans up after itself.
        rig.render->stop();
        // The faults stay set on the same engine across stop, so this restart meets them again.
        EXPECT_EQ(platformErrorOf([&] { rig.render->start(kLoopback2, "FENTO 2", false, true); }), c.expected);
        EXPECT_FALSE(rig.render->isInstalled());
    }
}

// After stop no further buffers are scheduled, yet the eight already queued still complete and
// return to the pool. Calling beginPull or stop after stop changes nothing.
TEST(RenderEngineStop, EndsTheChainsWhileQueuedCompletionsStillArrive) {
    RenderRig rig;
    rig.startPulling();
    rig.cycles(kLoopback2, 2);
    const auto before = rig.render->renderStats();
    rig.render->stop();
    rig.settleCompletions();
    const auto after = rig.render->renderStats();
    EXPECT_EQ(after.framesWrittenToSink, before.framesWrittenToSink) << "nothing scheduled after stop";
    EXPECT_GE(after.completionsFired, before.completionsFired + 8) << "queued buffers still complete";
    EXPECT_TRUE(rig.render->isStoppedFlag());
    EXPECT_FALSE(rig.render->isPullArmedFlag());
    EXPECT_FALSE(rig.render->isInstalled());
    // available equal to size shows that every completion, including those arriving after stop,
    // released its buffer.
    EXPECT_EQ(rig.render->bufferPool()->available(), rig.render->bufferPool()->size()) << "every buffer came back";

    rig.render->beginPull();  // after stop: nothing
    rig.render->stop();       // again: harmless
    EXPECT_EQ(rig.render->renderStats().framesWrittenToSink, before.framesWrittenToSink);
}

// fillFadeBuffer ramps each channel linearly from its last gain down to zero over 240 frames and
// zeroes the rest: with a gain of 0.5, frame 120 is 0.5 x (1 - 120/240) = 0.25. It fills the
// buffer's 16 channels out of the 64 gains and returns 16, but returns 0 for an interleaved
// buffer.
TEST(RenderEngineStop, TheStopFadeRampsFromTheLastGains) {
    auto buffer = platform::PCMBuffer::create(*AudioFormat::standard(48000, 16), 1024);
    buffer->setFrameLength(1024);
    std::vector<float> lastGains(64, 0.5f);
    EXPECT_EQ(RenderEngine::fillFadeBuffer(*buffer, 64, lastGains.data(), 240), 16);
    for (int c = 0; c < 16; ++c) {
        const float* plane = buffer->floatChannelData()[c];
        EXPECT_EQ(plane[0], 0.5f);
        EXPECT_EQ(plane[120], 0.25f);
        for (int i = 240; i < 1024; ++i) ASSERT_EQ(plane[i], 0.0f) << i;
    }
    auto interleavedBuffer =
        platform::PCMBuffer::create(AudioFormat::interleaved(48000, 2, AudioFormat::CommonFormat::float32), 1024);
    EXPECT_EQ(RenderEngine::fillFadeBuffer(*interleavedBuffer, 64, lastGains.data(), 240), 0);
    // fadeChannelCount caps at 64: 2 and 8 give 2, while 128 and 128 give 64.
    EXPECT_EQ(RenderEngine::fadeChannelCount(2, 8, false), 2);
    EXPECT_EQ(RenderEngine::fadeChannelCount(128, 128, false), 64);
    // Formats that differ only in sample rate do not match.
    EXPECT_FALSE(RenderEngine::nodeFormatMatches(*AudioFormat::standard(44100, 16), *AudioFormat::standard(48000, 16)));
    EXPECT_TRUE(RenderEngine::nodeFormatMatches(*AudioFormat::standard(48000, 16), *AudioFormat::standard(48000, 16)));
}

TEST(RenderEngineStop, TheOutputFadesInsteadOfClicking) {
    // Real device time: the stop happens while the device plays.
    RenderRig rig;
    // Real-time clock mode runs the device on its own, so the test polls for cycles against a
    // ten-second deadline.
    rig.hw->io().setClockMode(hal::ClockMode::realTime);
    rig.hw->io().recordOutput(kLoopback2, 48000 * 10);
    // A constant 0.8 lets the fade be found as the first sample that drops below that level.
    const auto full = block(RingBridge::kProgrammeCapacity / 2, 2, [](auto, auto) { return 0.8f; });
    rig.ring->write(full.data(), static_cast<std::int64_t>(full.size()));
    rig.startPulling();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (rig.hw->io().cycles(kLoopback2) < 4 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    rig.render->stop();
    const auto out = rig.hw->io().recordedOutput(kLoopback2)[0];
    ASSERT_GE(out.size(), 2048u);
    std::size_t level = 0;
    while (level < out.size() && out[level] == 0.8f) ++level;
    ASSERT_GE(level, 1024u) << "the programme played at full level";
    // The fade's first frame still has the full level.
    const std::size_t fade = level - 1;
    ASSERT_LE(fade + 240, out.size()) << "the device ran until the fade had played";
    // Every later sample must follow the 240-frame ramp from 0.8 down to zero: frame 120 of the
    // fade is 0.4, and from frame 240 on it is 0.
    for (std::size_t i = 0; i < out.size() - fade; ++i) {
        const float expected = i < 240 ? 0.8f * (1.0f - static_cast<float>(i) / 240.0f) : 0.0f;
        ASSERT_FLOAT_EQ(out[fade + i], expected) << "frame " << i << " of the fade";
    }
}

// rebuildAudioEngine refuses while running and keeps generation 0; once stopped it replaces the
// engine object, raises the generation to 1 and attaches the player node to the new engine.
TEST(RenderEngineRebuild, ReplacesTheEngineOnlyWhileStopped) {
    RenderRig rig;
    rig.start();
    const auto engine = rig.render->avEngine();
    EXPECT_FALSE(rig.render->rebuildAudioEngine());
    EXPECT_EQ(rig.render->engineGeneration(), 0u);
    rig.render->stop();
    ASSERT_TRUE(rig.render->rebuildAudioEngine());
    EXPECT_EQ(rig.render->engineGeneration(), 1u);
    EXPECT_NE(rig.render->avEngine(), engine);
    EXPECT_TRUE(rig.render->avEngine()->isAttached(*rig.render->playerNode()));

    // The new engine is watched: its changes are counted.
    rig.startPulling();
    // A buffer-size change on the sink reaches the new engine's listener, so configurationChanges
    // counts one.
    rig.hw->setPropertyValue(kLoopback2, globalAddress(hal::selector::kBufferFrameSize), bytesOf(std::uint32_t{256}));
    rig.deliverNotifications();
    EXPECT_EQ(rig.render->configurationChanges(), 1u);
}

// Every change is counted and forwarded to the callback exactly once, but only a new sample rate
// or a removed device stops the engine; a new buffer size leaves the pull running.
TEST(RenderEngineConfiguration, OnlyAChangeThatMovesOrStopsTheOutputEndsThePull) {
    struct Case {
        const char* name;
        std::function<void(RenderRig&)> change;
        bool endsPull;
    };
    const std::vector<Case> cases{
        {"new buffer size",
         [](RenderRig& rig) {
             rig.hw->setPropertyValue(kLoopback2, globalAddress(hal::selector::kBufferFrameSize),
                                      bytesOf(std::uint32_t{256}));
         },
         false},
        {"new rate",
         [](RenderRig& rig) {
             rig.hw->setPropertyValue(kLoopback2, globalAddress(hal::selector::kNominalSampleRate), bytesOf(44100.0));
         },
         true},
        {"device gone", [](RenderRig& rig) { rig.hw->removeDevice(kLoopback2); }, true},
    };
    for (const auto& c : cases) {
        RenderRig rig;
        int forwarded = 0;
        rig.render->setOnConfigurationChange([&] { ++forwarded; });
        rig.startPulling();
        c.change(rig);
        rig.deliverNotifications();
        EXPECT_EQ(rig.render->configurationChanges(), 1u) << c.name;
        EXPECT_EQ(forwarded, 1) << c.name;
        EXPECT_EQ(rig.render->isStoppedFlag(), c.endsPull) << c.name;
        // Once the pull has ended, further cycles and completions must not write any more frames.
        if (c.endsPull) {
            const auto written = rig.render->renderStats().framesWrittenToSink;
            rig.cycles(kLoopback2, 8);
            rig.settleCompletions();
            EXPECT_EQ(rig.render->renderStats().framesWrittenToSink, written) << c.name << ": the chains ended";
        }
    }
}

// limitAcquisitions(12) lets the pool hand out twelve buffers: eight for the initial schedule and
// four from completions. After that a completion finds no buffer and its chain ends without
// stopping the engine, so 12 x 1024 frames are written and 12 completions fire.
TEST(RenderEngineChains, AnEmptyBufferPoolEndsChainsOneByOne) {
    RenderRig rig;
    rig.start();
    rig.render->bufferPool()->limitAcquisitions(12);
    rig.render->beginPull();
    EXPECT_EQ(rig.render->renderStats().framesWrittenToSink, 8u * 1024u);
    rig.cycles(kLoopback2, 40);
    const auto stats = rig.render->renderStats();
    EXPECT_EQ(stats.framesWrittenToSink, 12u * 1024u) << "four more buffers, then every chain ended";
    EXPECT_EQ(stats.completionsFired, 12u);
    EXPECT_FALSE(rig.render->isStoppedFlag()) << "a chain ends silently";
}
