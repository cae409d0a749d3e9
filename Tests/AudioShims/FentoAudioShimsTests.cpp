/*
 * Checks that the FENTO C shims over the audio engine report every failure through their return
 * value and an optional error location. Each case builds a fresh ShimRig, injects
 * AudioEngineFaults, calls the shim through play or installTap, and compares the result, the
 * adopted error and the engine state afterwards. An exception raised by the engine comes back as
 * an error in the shim's own domain with code 1, carrying its reason or else the exception name. A
 * failure that carries its own error passes that error through unchanged.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AudioShims/FentoAudioShims.h"
#include "Platform/AudioEngine/AudioEngine.h"
#include "Platform/AudioEngine/AudioEngineBridge.h"
#include "Support/SimulatedHardware.h"

using namespace zevro::platform;
using zevro::testing_support::plainDevice;
using zevro::testing_support::SimulatedHardware;

namespace {

/// An engine on a duplex device, its player connected and the engine running.
struct ShimRig {
    // Device 7 has two input and two output channels, so both the player path and the input tap
    // work on one device.
    SimulatedHardware hw{{plainDevice(7, "Duplex", 2, 2)}};
    std::shared_ptr<AudioEngine> engine;
    std::shared_ptr<AudioPlayerNode> player = AudioPlayerNode::create();

    ShimRig() {
        hw->setDefaultOutputDevice(7);
        hw->setDefaultInputDevice(7);
        engine = AudioEngine::create();
        engine->attach(player);
        // Both connections use the output node's own format.
        const AudioFormat format = engine->outputNode().outputFormat(0);
        engine->connect(*player, engine->mainMixerNode(), format);
        engine->connect(engine->mainMixerNode(), engine->outputNode(), format);
    }
    // In the tests, faults are set after the rig is built and after any engine start, so only the
    // shim call under test meets them.
    void inject(const AudioEngineFaults& faults) { engine->setFaults(faults); }
};

/// What a shim left in its error location.
struct Outcome {
    bool result = false;
    std::optional<PlatformError> error;
};

// The error location is seeded with a non-null value, so a shim that returns without writing it is
// caught by the comparison. With withLocation false, the shim gets a null location and the
// outcome's error stays empty.
Outcome play(ShimRig& rig, bool withLocation = true) {
    zevro_error* error = reinterpret_cast<zevro_error*>(0x1);  // the shim must clear it
    Outcome outcome;
    outcome.result = FENTOPlayAudioPlayer(toC(*rig.player), withLocation ? &error : nullptr);
    if (withLocation) outcome.error = adoptError(error);
    return outcome;
}

// A tap callback that does nothing; these tests only check whether a tap ends up installed.
void noTap(void*, zevro_pcm_buffer*, double) {}

// Installs on bus 0 of the input node with 1024 frames, the noTap callback and null for the other
// pointer arguments, adopting the error the same way play does.
Outcome installTap(ShimRig& rig, bool withLocation = true) {
    zevro_error* error = reinterpret_cast<zevro_error*>(0x1);
    Outcome outcome;
    outcome.result = FENTOInstallAudioTap(toC(rig.engine->inputNode()), 0, 1024, nullptr, &noTap, nullptr,
                                          withLocation ? &error : nullptr);
    if (withLocation) outcome.error = adoptError(error);
    return outcome;
}

}  // namespace

TEST(FentoPlayAudioPlayer, TurnsEveryFailureIntoAResult) {
    struct Case {
        const char* name;
        AudioEngineFaults faults;
        bool startEngine;
        Outcome expected;
    };
    AudioEngineFaults raisesWithReason;
    raisesWithReason.playRaises = PlatformException("PlayerException", "device busy");
    AudioEngineFaults raisesWithoutReason;
    // With no reason, the expected message is the exception name, "PlayerException".
    raisesWithoutReason.playRaises = PlatformException("PlayerException", std::nullopt);
    AudioEngineFaults failsWithError;
    failsWithError.playFails = CallFailure{PlatformError{"Device", -50, "refused"}};
    AudioEngineFaults failsSilently;
    // A CallFailure with no error: the expected outcome is false with no error written.
    failsSilently.playFails = CallFailure{};
    const std::vector<Case> cases{
        {"starts", {}, true, {true, std::nullopt}},
        {"raises with a reason", raisesWithReason, true, {false, PlatformError{"FENTOAudioPlayer", 1, "device busy"}}},
        {"raises without a reason", raisesWithoutReason, true,
         {false, PlatformError{"FENTOAudioPlayer", 1, "PlayerException"}}},
        {"engine not running", {}, false,
         {false, PlatformError{"FENTOAudioPlayer", 1, "player started when engine not running"}}},
        {"fails with an error", failsWithError, true, {false, PlatformError{"Device", -50, "refused"}}},
        {"fails without an error", failsSilently, true, {false, std::nullopt}},
    };
    // Each case gets a fresh rig, so no fault, playing state or tap carries over from the previous
    // case.
    for (const auto& c : cases) {
        ShimRig rig;
        // The "engine not running" case skips start, so play meets the engine's own refusal rather
        // than an injected fault.
        if (c.startEngine) {
            ASSERT_FALSE(rig.engine->start().has_value()) << c.name;
        }
        rig.inject(c.faults);
        const Outcome outcome = play(rig);
        EXPECT_EQ(outcome.result, c.expected.result) << c.name;
        EXPECT_EQ(outcome.error, c.expected.error) << c.name;
        // The player's playing state must match the reported result, so every reported failure
        // leaves the player stopped.
        EXPECT_EQ(rig.player->isPlaying(), c.expected.result) << c.name;
    }
}

// A null error location must not stop the shim from turning a raised exception into a false
// result.
TEST(FentoPlayAudioPlayer, WorksWithoutAnErrorLocation) {
    ShimRig rig;
    AudioEngineFaults faults;
    faults.playRaises = PlatformException("PlayerException", "device busy");
    rig.inject(faults);
    EXPECT_FALSE(play(rig, false).result);
}

TEST(FentoInstallAudioTap, TurnsEveryFailureIntoAResultAndLeavesNoTapBehind) {
    struct Case {
        const char* name;
        AudioEngineFaults faults;
        bool tapBefore;
        bool withLocation;
        Outcome expected;
    };
    AudioEngineFaults raises;
    raises.tapInstallRaises = PlatformException("TapException", "format mismatch");
    AudioEngineFaults raisesWithoutReason;
    raisesWithoutReason.tapInstallRaises = PlatformException("TapException", std::nullopt);
    AudioEngineFaults fails;
    fails.tapInstallFails = CallFailure{PlatformError{"Device", 5, "no tap"}};
    // Copies the install failure and adds a raising removal; the expected error is still the
    // install error, not the removal's.
    AudioEngineFaults failsAndRemovalRaises = fails;
    failsAndRemovalRaises.tapRemovalRaises = PlatformException("TapException", "removal");
    const std::vector<Case> cases{
        {"installs", {}, false, true, {true, std::nullopt}},
        {"raises", raises, false, true, {false, PlatformError{"FENTOAudioTap", 1, "format mismatch"}}},
        {"raises, no error location", raises, false, false, {false, std::nullopt}},
        {"raises without a reason", raisesWithoutReason, false, true,
         {false, PlatformError{"FENTOAudioTap", 1, "TapException"}}},
        {"a tap is already there", {}, true, true,
         {false, PlatformError{"FENTOAudioTap", 1, "a tap is already installed on bus 0"}}},
        {"fails with an error", fails, false, true, {false, PlatformError{"Device", 5, "no tap"}}},
        {"removal raises too", failsAndRemovalRaises, false, true, {false, PlatformError{"Device", 5, "no tap"}}},
    };
    for (const auto& c : cases) {
        ShimRig rig;
        // Installs a first tap with no faults, so the second install breaks the one-tap-per-bus
        // rule and the shim reports it.
        if (c.tapBefore) {
            ASSERT_TRUE(installTap(rig).result) << c.name;
        }
        rig.inject(c.faults);
        const Outcome outcome = installTap(rig, c.withLocation);
        EXPECT_EQ(outcome.result, c.expected.result) << c.name;
        EXPECT_EQ(outcome.error, c.expected.error) << c.name;
        // hasTap must equal the reported result in every case, the case with an earlier tap
        // included.
        EXPECT_EQ(rig.engine->inputNode().hasTap(), c.expected.result) << c.name;
    }
}
