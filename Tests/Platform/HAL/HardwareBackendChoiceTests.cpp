/*
 * Checks how the audio backend is chosen and installed. selectHardwareBackend weighs the
 * command-line option first, then the stored setting, and otherwise falls back to an automatic
 * choice based on whether a sound card is present; it also returns a list of the inputs it could
 * not understand. installProgramHardwareBackend applies that choice to the process-wide
 * AudioHardware backend and writes which backend it picked to the system log.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Foundation/SystemLog.h"
#include "Platform/HAL/ALSA.h"
#include "Platform/HAL/AudioHardware.h"
#include "Platform/HAL/HardwareBackendChoice.h"
#include "Platform/HAL/Simulated.h"
#include "Support/TemporaryFolder.h"

using namespace zevro::platform;
namespace hal = zevro::platform::hal;
using hal::HardwareBackend;

// Each row gives the arguments, the stored setting and whether a card exists, plus the backend and
// number of problems expected. When the option is given it overrides the setting, and a later
// option replaces an earlier one. "automatic", a missing setting or an unreadable one all pick
// ALSA only when a card is present.
TEST(HardwareBackendChoice, OptionBeatsSettingAndAutomaticFollowsTheCards) {
    struct Case {
        std::vector<std::string> arguments;
        std::optional<std::string> setting;
        bool hasCard;
        HardwareBackend expected;
        std::size_t problems;
    };
    // In the "ALSA" row the setting is matched case by case and is not recognised, so it counts as
    // one problem and the automatic rule gives simulated because there is no card.
    const std::vector<Case> cases{
        {{}, std::nullopt, true, HardwareBackend::alsa, 0},
        {{}, std::nullopt, false, HardwareBackend::simulated, 0},
        {{}, "simulated", true, HardwareBackend::simulated, 0},
        {{}, "alsa", false, HardwareBackend::alsa, 0},
        {{}, "automatic", true, HardwareBackend::alsa, 0},
        {{"--audio-backend=simulated"}, "alsa", true, HardwareBackend::simulated, 0},
        {{"--audio-backend", "alsa"}, "simulated", false, HardwareBackend::alsa, 0},
        {{"--audio-backend=alsa", "--audio-backend=simulated"}, std::nullopt, true, HardwareBackend::simulated, 0},
        {{"--other", "alsa"}, std::nullopt, false, HardwareBackend::simulated, 0},
        // What is not understood is said and ignored.
        {{"--audio-backend=pulse"}, "alsa", false, HardwareBackend::alsa, 1},
        {{"--audio-backend"}, std::nullopt, true, HardwareBackend::alsa, 1},
        {{}, "ALSA", false, HardwareBackend::simulated, 1},
    };
    zevro::testing_support::TemporaryFolder folder("zevro-backend-choice");
    for (const auto& c : cases) {
        // A fresh UserDefaults is made for each row, so a setting written by one row never reaches
        // the next; a nullopt value clears the key.
        UserDefaults defaults("zevro.backend.choice", folder.path());
        defaults.set(hal::kHardwareBackendSetting,
                     c.setting ? std::optional<DefaultsValue>(DefaultsValue(*c.setting)) : std::nullopt);
        const auto selection = hal::selectHardwareBackend(c.arguments, defaults, c.hasCard);
        EXPECT_EQ(selection.backend, c.expected) << ::testing::PrintToString(c.arguments) << " " << c.setting.value_or("-");
        EXPECT_EQ(selection.problems.size(), c.problems) << ::testing::PrintToString(selection.problems);
    }
}

// Installs twice in a row, which also checks that a second install replaces the first backend
// rather than keeping it.
TEST(HardwareBackendChoice, TheProgramInstallsTheChosenBackend) {
    zevro::testing_support::TemporaryFolder folder("zevro-backend-install");
    UserDefaults defaults("zevro.backend.install", folder.path());
    // Starts the test with no backend installed, so whatever is found afterwards can only have
    // come from installProgramHardwareBackend.
    hal::ScopedBackend restore(nullptr);
    // Captures the system log lines so the announcement of the chosen backend can be checked at
    // the end.
    ScopedSystemLogCapture captured;
    EXPECT_EQ(hal::installProgramHardwareBackend({"--audio-backend=simulated"}, defaults), HardwareBackend::simulated);
    EXPECT_NE(std::dynamic_pointer_cast<hal::Simulated>(hal::AudioHardware::backend()), nullptr);
    EXPECT_EQ(hal::installProgramHardwareBackend({"--audio-backend=alsa"}, defaults), HardwareBackend::alsa);
    EXPECT_NE(std::dynamic_pointer_cast<hal::ALSA>(hal::AudioHardware::backend()), nullptr);
    const auto lines = captured.lines();
    // Only the ALSA announcement is looked for, so any log text from the simulated install does
    // not affect this check.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Audio hardware: ALSA"), lines.end());
}
