#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "ZevroCore/Devices/AudioDeviceInfo.h"
#include "ZevroMonitorApp/Model/RoutingConfig.h"
#include "ZevroMonitorApp/Model/RoutingModelBinding.h"
#include "ZevroMonitorApp/Model/RoutingModelDefaults.h"
#include "ZevroMonitorApp/Model/RoutingModelLayout.h"

namespace zevro {

/// Where the routing configuration lives, its one-time move from the legacy
/// folder, reading and writing "routing.json", and the configuration a first
/// start begins with. Keeps no state.
/// The binding, layout and default-configuration rules are brought in so
/// callers write RoutingModel::….
namespace RoutingModel {
    using namespace RoutingModelBinding;
    using namespace RoutingModelLayout;
    using RoutingModelDefaults::defaultSources;
    using RoutingModelDefaults::defaultMonitors;

    inline constexpr std::string_view appSupportFolderName = "FENTO Rovoruv";
    inline constexpr std::string_view legacyAppSupportFolderName = "ZevroMonitor";
    inline constexpr std::string_view routingFileName = "routing.json";

    /// The user's Application Support folder.
    std::filesystem::path appSupportRoot();
    /// Application Support, then "FENTO Rovoruv/routing.json".
    std::filesystem::path defaultStorageURL();
    /// The folder of "routing.json" and its sibling stores: the override of
    /// isolated runs when set, else "FENTO Rovoruv" in Application Support.
    /// Only computed; nothing is created.
    std::filesystem::path configDirectory();

    /// Copies the legacy configuration folder to the current one once, when
    /// nothing exists at the current path; the legacy folder is kept (and
    /// followed when it is a link). What can be copied is copied; the copy is
    /// made in a temporary sibling and renamed into place, and kept even when
    /// some entries could not be copied (logged as a failed copy, false),
    /// unless a file was copied only in part or the routing file itself
    /// could not be copied whole: then nothing is put in place and the next
    /// start tries again. Stale temporaries of an
    /// interrupted copy are removed. With no `root` and a
    /// configuration-folder override set, does nothing. True when it copied
    /// everything.
    bool migrateConfigDirectoryIfNeeded(const std::optional<std::filesystem::path>& root = std::nullopt);

    /// Reads and decodes a routing file. Throws std::system_error when the
    /// file cannot be read, platform::JsonShapeError when it cannot be decoded.
    RoutingConfig loadConfig(const std::filesystem::path& file);
    /// Encodes, creates the folder and replaces the file atomically and
    /// durably. Throws platform::JsonShapeError before touching the disk when a
    /// value cannot be expressed, platform::AtomicWriteError when writing
    /// fails; the previous file then stays as it was.
    void saveConfig(const RoutingConfig& config, const std::filesystem::path& file);

    /// The configuration for a first start on these devices; the system's
    /// default output device id, when known, breaks ties of the output choice.
    RoutingConfig makeDefaultConfig(const std::vector<AudioDeviceInfo>& devices,
                                           std::optional<std::uint32_t> systemDefaultOutputID);
    /// The same, asking the hardware for its default output device.
    RoutingConfig makeDefaultConfig(const std::vector<AudioDeviceInfo>& devices);
    /// The system's current default output device; none when it cannot be
    /// read or is 0.
    std::optional<std::uint32_t> systemDefaultOutputID();
    /// Same as the above; the device is not consulted.
    std::vector<Rovoruv> defaultMonitors(const std::optional<AudioDeviceInfo>& device, int outputChannels);
    std::optional<AudioDeviceInfo> preferredOutputDevice(const std::vector<AudioDeviceInfo>& devices,
                                                                std::optional<std::uint32_t> systemDefault);
    /// A virtual or loopback device rather than a physical interface
    /// (case-sensitive tests on the name).
    /// Safe silent sinks of the device layer always count.
    bool isVirtualSink(std::string_view name);

    /// What start-up found at the routing file's path.
    enum class StartupFileState {
        /// The file was read and decoded (`loaded`).
        read,
        /// There was no file: the default was built and, when `savedDefault`, written.
        missing,
        /// The content could not be decoded: the file was moved to `setAside`
        /// and the default written when `savedDefault`.
        setAside,
        /// The file could not be read (an I/O error such as EACCES, EIO or
        /// EMFILE, or a folder at its path), or could not be moved aside: it
        /// is still at the path. The default runs in memory and nothing may
        /// be saved to the path in this run, or it would destroy the file.
        unreadableInPlace,
        /// There is no file yet, but the legacy folder holds a configuration
        /// that the migration could not copy. The default runs in memory and
        /// nothing may be saved to the path in this run, so the next start
        /// can still migrate the user's configuration.
        awaitingMigration,
    };

    /// The outcome of reading the routing file at start-up.
    struct StartupConfig {
        RoutingConfig config;
        /// True when the file was read; false when the default was built.
        bool loaded = false;
        /// Where an unreadable file was set aside.
        std::optional<std::filesystem::path> setAside;
        /// True when the default configuration was written to the file.
        bool savedDefault = false;
        /// What was found. A service that saves the configuration later must
        /// check `mayWrite()` before every save of this run.
        StartupFileState fileState = StartupFileState::missing;

        /// False when saving to the path would destroy or hide the user's
        /// configuration (unreadableInPlace, awaitingMigration).
        bool mayWrite() const {
            return fileState != StartupFileState::unreadableInPlace &&
                   fileState != StartupFileState::awaitingMigration;
        }
    };
    /// Reads `file` (after removing stale temporaries of interrupted writes
    /// beside it). When it is missing, builds the default configuration and
    /// writes it. When its content cannot be decoded, moves it aside under a
    /// new name, then writes the default; when that move fails nothing is
    /// written. When it cannot be read (an I/O error), or the legacy
    /// configuration still waits to be migrated, the default stays in memory
    /// only. A failed write of the default is not reported.
    StartupConfig loadStartupConfig(const std::filesystem::path& file,
                                           const std::vector<AudioDeviceInfo>& devices,
                                           std::optional<std::uint32_t> systemDefaultOutputID);
}  // namespace RoutingModel

}  // namespace zevro
