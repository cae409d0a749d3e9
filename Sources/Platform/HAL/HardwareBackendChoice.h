#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/EnumTable.h"
#include "Platform/HAL/Backend.h"

namespace zevro::platform {

class UserDefaults;

namespace hal {

/// Which audio hardware the program talks to.
enum class HardwareBackend {
    /// ALSA when the machine has a sound card, else the simulated studio.
    automatic,
    simulated,
    alsa,
};

/// The setting in the standard defaults ("simulated", "alsa" or "automatic").
inline constexpr std::string_view kHardwareBackendSetting = "AudioHardwareBackend";
/// The command-line option, as "--audio-backend=alsa" or "--audio-backend alsa"; it wins over the setting.
inline constexpr std::string_view kHardwareBackendOption = "--audio-backend";

/// What the program starts with: the option, else the setting, else
/// automatic; automatic is ALSA on a machine with at least one sound card.
/// Never automatic.
HardwareBackend resolveHardwareBackend(std::optional<HardwareBackend> option,
                                       std::optional<HardwareBackend> setting, bool machineHasCard);

/// The choice and what to tell the user about the option and setting read.
struct HardwareBackendSelection {
    HardwareBackend backend = HardwareBackend::simulated;
    /// One line per value that was not understood (and so ignored).
    std::vector<std::string> problems;
};

/// Reads the option from `arguments` (the program's, without its name) and
/// the setting from `defaults`, and resolves them.
HardwareBackendSelection selectHardwareBackend(const std::vector<std::string>& arguments,
                                               const UserDefaults& defaults, bool machineHasCard);

/// The backend for a choice; the simulated one is the default studio
/// playing in real time.
std::shared_ptr<Backend> makeHardwareBackend(HardwareBackend backend);

/// For the program's start, where the hardware layer is first used: selects
/// with the machine's cards, logs the problems and the choice, and installs
/// the backend for the whole process.
HardwareBackend installProgramHardwareBackend(const std::vector<std::string>& arguments,
                                              const UserDefaults& defaults);

}  // namespace hal

template <>
struct EnumTable<hal::HardwareBackend> {
    static constexpr std::array<EnumCase<hal::HardwareBackend>, 3> cases{{
        {hal::HardwareBackend::automatic, "automatic"},
        {hal::HardwareBackend::simulated, "simulated"},
        {hal::HardwareBackend::alsa, "alsa"},
    }};
};

}  // namespace zevro::platform
