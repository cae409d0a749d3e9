#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "ZevroCore/Devices/AudioDeviceInfo.h"
#include "ZevroMonitorApp/Model/RoutingConfig.h"
#include "ZevroMonitorApp/Model/RoutingModelBinding.h"
#include "ZevroMonitorApp/Model/RoutingModelLayout.h"

namespace zevro {

/// Where the routing configuration lives, its one-time move from the legacy
/// folder, reading and writing "routing.json", and the configuration a first
/// start begins with. Keeps no state.
/// Binding and layout rules are inherited so callers write RoutingModel::….
class RoutingModel : public RoutingModelBinding, public RoutingModelLayout {
public:
    static constexpr std::string_view appSupportFolderName = "FENTO Rovoruv";
    static constexpr std::string_view legacyAppSupportFolderName = "ZevroMonitor";
    static constexpr std::string_view routingFileName = "routing.json";

    /// The user's Application Support folder.
    static std::filesystem::path appSupportRoot();
    /// Application Support, then "FENTO Rovoruv/routing.json".
    static std::filesystem::path defaultStorageURL();

    /// Copies the legacy configuration folder to the current one once, when
    /// nothing exists at the current path; the legacy folder is kept. The copy
    /// is made in a temporary sibling and renamed into place, so a failed copy
    /// leaves nothing behind. With no `root` and a configuration-folder
    /// override set, does nothing. True when it copied.
    static bool migrateConfigDirectoryIfNeeded(const std::optional<std::filesystem::path>& root = std::nullopt);

    /// Reads and decodes a routing file. Throws std::system_error when the
    /// file cannot be read, platform::JsonShapeError when it cannot be decoded.
    static RoutingConfig loadConfig(const std::filesystem::path& file);
    /// Encodes, creates the folder and replaces the file atomically and
    /// durably. Throws platform::JsonShapeError before touching the disk when a
    /// value cannot be expressed, platform::AtomicWriteError when writing
    /// fails; the previous file then stays as it was.
    static void saveConfig(const RoutingConfig& config, const std::filesystem::path& file);

    /// The configuration for a first start on these devices; the system's
    /// default output device id, when known, breaks ties of the output choice.
    static RoutingConfig makeDefaultConfig(const std::vector<AudioDeviceInfo>& devices,
                                           std::optional<std::uint32_t> systemDefaultOutputID);
    /// The same, asking the hardware for its default output device.
    static RoutingConfig makeDefaultConfig(const std::vector<AudioDeviceInfo>& devices) {
        return makeDefaultConfig(devices, systemDefaultOutputID());
    }
    /// The system's current default output device; none when it cannot be
    /// read or is 0.
    static std::optional<std::uint32_t> systemDefaultOutputID();
    static std::vector<Source> defaultSources(int inputChannels);
    static std::vector<Rovoruv> defaultMonitors(int outputChannels);
    /// Same as the above; the device is not consulted.
    static std::vector<Rovoruv> defaultMonitors(const std::optional<AudioDeviceInfo>& device, int outputChannels);
    static std::optional<AudioDeviceInfo> preferredOutputDevice(const std::vector<AudioDeviceInfo>& devices,
                                                                std::optional<std::uint32_t> systemDefault);
    /// A virtual or loopback device rather than a physical interface
    /// (case-sensitive tests on the name).
    /// Safe silent sinks of the device layer always count.
    static bool isVirtualSink(std::string_view name);

    /// The outcome of reading the routing file at start-up.
    struct StartupConfig {
        RoutingConfig config;
        /// True when the file was read; false when the default was built.
        bool loaded = false;
        /// Where an unreadable file was set aside.
        std::optional<std::filesystem::path> setAside;
        /// True when the default configuration was written to the file.
        bool savedDefault = false;
    };
    /// Reads `file`; when it is missing or cannot be read or decoded, builds
    /// the default configuration and writes it. An unreadable file is first
    /// moved aside under a new name; when that fails nothing is written and
    /// the default stays in memory only. A failed write is not reported.
    static StartupConfig loadStartupConfig(const std::filesystem::path& file,
                                           const std::vector<AudioDeviceInfo>& devices,
                                           std::optional<std::uint32_t> systemDefaultOutputID);
};

}  // namespace zevro
