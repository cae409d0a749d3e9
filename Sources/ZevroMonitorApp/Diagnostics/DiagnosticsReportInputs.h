#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ZevroMonitorApp/Bridge/EngineRecords.h"
#include "ZevroCore/Devices/AudioDeviceInfo.h"
#include "ZevroMonitorApp/Model/RoutingConfig.h"

namespace zevro {

/// The platform's answer about capture permission.
enum class MicrophoneAuthorization { notDetermined, restricted, denied, authorized };

/// Everything the diagnostics report prints, gathered before it is written,
/// so the text is a pure function of these facts. Defaults describe a
/// stopped engine that has never started.
struct DiagnosticsReportInputs {
    struct Host {
        /// The first command-line argument, "?" when unknown.
        std::string executablePath = "?";
        /// The operating system's pretty name, "?" when unknown.
        std::string operatingSystem = "?";
        std::string hardwareModel = "?";
        std::int64_t processorCount = 0;
        std::uint64_t physicalMemoryBytes = 0;
        double uptimeSeconds = 0;
        std::string signature = "unsigned or unreadable";
    };
    struct Bridge {
        bool authOK = false;
        std::optional<std::string> lastErrorMessage;
        std::optional<std::string> engineStartError;
        bool isSwitching = false;
        bool inputSilent = false;
    };
    static MonitorControllerStats withoutEngine() {
        MonitorControllerStats none;
        none.negotiatedChannels = 0;
        return none;
    }

    struct Negotiation {
        std::string sourceName;
        std::int64_t deviceTruthChannels = 0;
        std::int64_t tapChannels = 0;
        double sampleRate = 0;
        std::int64_t requiredSourceIndex = 0;
        std::string requirementOrigin;
        std::optional<std::string> narrowWarning;
    };
    struct WindowEntry {
        std::string className;
        std::string title;
        int level = 0;
        bool isKey = false;
        bool isVisible = false;
        double x = 0, y = 0, width = 0, height = 0;
    };

    /// The "generated:" date and time, already formatted.
    std::string generated;
    Host host;
    MicrophoneAuthorization microphone = MicrophoneAuthorization::authorized;
    Bridge bridge;
    std::vector<AudioDeviceInfo> devices;
    RoutingConfig routing;
    bool alwaysOnTop = false;
    std::string themeID;
    std::string themeMaterial;
    /// Every window in the application's order; none without an application.
    std::optional<std::vector<WindowEntry>> windows;
    /// The engine's own record; by default that of a process with no
    /// engine, which has negotiated nothing.
    MonitorControllerStats stats = withoutEngine();
    std::uint64_t engineConfigurationChanges = 0;
    std::vector<SatelliteStatus> satellites;
    std::vector<std::string> satelliteSkips;
    Negotiation negotiation;
    std::int64_t installedTapChannels = 0;
    /// The event-log ring, oldest first.
    std::vector<std::string> events;
};

}  // namespace zevro
