#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
    struct EngineStats {
        bool isRunning = false;
        bool muted = false;
        bool dimmed = false;
        float volumeDB = 0;
        std::string sourceName;
        std::string sinkName;
        std::int64_t negotiatedChannels = 0;
        double sampleRate = 0;
        std::uint64_t callbacks = 0;
        std::uint64_t nonZeroCallbacks = 0;
        float capturePeak = 0;
        std::uint64_t ringWrites = 0;
        std::uint64_t ringReads = 0;
        std::uint64_t ringOverruns = 0;
        std::uint64_t ringUnderruns = 0;
        std::vector<std::int64_t> route;
        std::uint64_t renderFramesWrittenToSink = 0;
        std::uint64_t renderNonZeroFrames = 0;
        std::uint64_t renderUnderruns = 0;
    };
    struct Satellite {
        std::string deviceName;
        std::int64_t channels = 0;
        std::vector<std::int64_t> route;
        std::uint64_t framesWrittenToSink = 0;
        std::uint64_t nonZeroFrames = 0;
        std::uint64_t underruns = 0;
        std::uint64_t ringOverruns = 0;
    };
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
    EngineStats stats;
    std::uint64_t engineConfigurationChanges = 0;
    std::vector<Satellite> satellites;
    std::vector<std::string> satelliteSkips;
    Negotiation negotiation;
    std::int64_t installedTapChannels = 0;
    /// The event-log ring, oldest first.
    std::vector<std::string> events;
};

}  // namespace zevro
