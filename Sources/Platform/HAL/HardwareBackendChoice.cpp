/*
 * Decides which audio backend the process runs on and installs it. selectHardwareBackend scans the
 * arguments for the option and reads the setting from the defaults. It collects a text line for
 * each value it cannot parse, then passes both values to resolveHardwareBackend, where the option
 * beats the setting and automatic is settled by whether the machine has a sound card.
 * installProgramHardwareBackend runs that with the real card probe, logs the problems and the
 * choice, and installs the built backend for the whole process.
 */
#include "Platform/HAL/HardwareBackendChoice.h"

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Foundation/SystemLog.h"
#include "Platform/HAL/ALSA.h"
#include "Platform/HAL/ALSADeviceScan.h"
#include "Platform/HAL/AudioHardware.h"
#include "Platform/HAL/DefaultStudio.h"
#include "Platform/HAL/Simulated.h"

namespace zevro::platform::hal {
namespace {

// Joins every name in the enum table with commas, in table order, giving "automatic, simulated,
// alsa" for the messages.
std::string choices() {
    std::string text;
    for (const auto backend : allCases<HardwareBackend>()) {
        if (!text.empty()) text += ", ";
        text += platform::toString(backend);
    }
    return text;
}

// Returns the parsed backend, or nullopt after appending a line naming where the bad value came
// from, so callers simply keep what they already had.
std::optional<HardwareBackend> understood(const std::string& value, std::string_view from,
                                          std::vector<std::string>& problems) {
    const auto backend = fromString<HardwareBackend>(value);
    if (!backend) {
        problems.push_back(std::string(from) + ": unknown audio backend \"" + value + "\" (one of " + choices() +
                           "); ignored");
    }
    return backend;
}

}  // namespace

HardwareBackend resolveHardwareBackend(std::optional<HardwareBackend> option, std::optional<HardwareBackend> setting,
                                       bool machineHasCard) {
    // An explicit automatic option still hides the setting: option automatic with setting
    // simulated gives automatic, which then becomes alsa on a machine with a card.
    const HardwareBackend wanted = option.value_or(setting.value_or(HardwareBackend::automatic));
    if (wanted != HardwareBackend::automatic) return wanted;
    return machineHasCard ? HardwareBackend::alsa : HardwareBackend::simulated;
}

HardwareBackendSelection selectHardwareBackend(const std::vector<std::string>& arguments,
                                               const UserDefaults& defaults, bool machineHasCard) {
    HardwareBackendSelection selection;
    std::optional<HardwareBackend> option;
    const std::string prefix = std::string(kHardwareBackendOption) + "=";
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::optional<std::string> value;
        // A starts-with test: "--audio-backend=alsa" yields "alsa", and "--audio-backend=" yields
        // an empty value that is reported as unknown.
        if (arguments[i].rfind(prefix, 0) == 0) {
            value = arguments[i].substr(prefix.size());
        } else if (arguments[i] == kHardwareBackendOption) {
            if (i + 1 < arguments.size()) {
                // Consumes the next argument so it is not examined again as an option.
                value = arguments[++i];
            } else {
                selection.problems.push_back(std::string(kHardwareBackendOption) + " needs a value (one of " +
                                             choices() + "); ignored");
            }
        }
        if (value) {
            // The last one given counts, as with most options.
            if (const auto backend = understood(*value, kHardwareBackendOption, selection.problems)) option = backend;
        }
    }
    std::optional<HardwareBackend> setting;
    // The setting is parsed even when the option already decided, so a bad stored value is still
    // reported.
    if (const auto text = defaults.stringValue(kHardwareBackendSetting)) {
        setting = understood(*text, kHardwareBackendSetting, selection.problems);
    }
    selection.backend = resolveHardwareBackend(option, setting, machineHasCard);
    return selection;
}

std::shared_ptr<Backend> makeHardwareBackend(HardwareBackend backend) {
    if (backend == HardwareBackend::alsa) return std::make_shared<ALSA>();
    // Any choice other than alsa, automatic included, gets the simulated studio.
    auto studio = std::make_shared<Simulated>(defaultStudio());
    studio->io().setClockMode(ClockMode::realTime);
    return studio;
}

HardwareBackend installProgramHardwareBackend(const std::vector<std::string>& arguments,
                                              const UserDefaults& defaults) {
    // The card probe runs here every time, though its answer only matters when the choice comes
    // out automatic.
    const auto selection = selectHardwareBackend(arguments, defaults, hasALSACard());
    for (const auto& problem : selection.problems) systemLog(problem);
    systemLog(std::string("Audio hardware: ") +
              (selection.backend == HardwareBackend::alsa ? "ALSA" : "simulated studio"));
    AudioHardware::install(makeHardwareBackend(selection.backend));
    return selection.backend;
}

}  // namespace zevro::platform::hal
