#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Dispatch/Timer.h"
#include "Platform/Foundation/ISO8601Date.h"
#include "ZevroMonitorApp/Model/RoutingConfig.h"
#include "ZevroMonitorApp/Scenes/Scene.h"
#include "ZevroMonitorApp/Shell/ConfigurationArchive.h"

namespace zevro {

enum class ConfigurationSaveMode { continuous, onQuit, manual };

std::string_view toString(ConfigurationSaveMode mode);
std::optional<ConfigurationSaveMode> configurationSaveModeFromString(std::string_view text);
/// The title lists and menus show.
std::string_view title(ConfigurationSaveMode mode);

/// One entry of the Configuration menu, rebuilt each time it opens.
struct ConfigurationMenuItem {
    enum class Action { none, pickMode, saveNow, showWindow, backupNow, restoreBackup, showBackups, cancelRestore };

    std::string title;
    Action action = Action::none;
    /// The mode's raw value for the three mode items.
    std::optional<std::string> representedObject;
    bool checked = false;
    bool isSeparator = false;

    bool operator==(const ConfigurationMenuItem&) const = default;
};

/// The configuration service: when "routing.json" and the buffered
/// preferences are written (the save mode), version backups by hand or on a
/// timer, scheduling and cancelling a restore, the status line, and the
/// Configuration menu's model. Main thread only.
class ConfigurationSettings {
public:
    static constexpr std::string_view backupsFolderName = "Backups";
    static constexpr std::string_view backupSceneName = "Configuration backup";
    static constexpr std::string_view safetySceneName = "Before restore";

    /// What the service needs of subsystems that are not part of the shell.
    /// An absent function is skipped.
    struct Services {
        /// The model's current routing (saveNow).
        std::function<RoutingConfig()> currentRouting;
        /// The whole setup captured as a scene with this name (backups).
        std::function<Scene(const std::string& name)> captureScene;
        /// Stores the plug-in editors' states into the routing first.
        std::function<void()> saveEditorStates;
        /// Refreshes the configuration window when it exists.
        std::function<void()> refreshWindow;
        /// Shows the configuration window.
        std::function<void()> showWindow;
        /// Opens a folder in the file browser.
        std::function<void(const std::filesystem::path&)> openFolder;
        /// Asks for a backup to restore, starting in this folder; none when cancelled.
        std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)> chooseBackup;
        /// Asks to confirm a restore with this informative text.
        std::function<bool(const std::string& informativeText)> confirmRestore;
    };

    /// The process's service, created on first use.
    static ConfigurationSettings& shared();

    explicit ConfigurationSettings(Services services = {}, std::vector<std::string> arguments = {});

    Services& services() { return services_; }
    /// The command line (the backup timer is off under "--selfcheck").
    void setArguments(std::vector<std::string> arguments) { arguments_ = std::move(arguments); }
    /// Forbids every save of this run when start-up could not read the
    /// routing file and left it in place (or the migration still waits):
    /// saving would destroy the user's configuration.
    void setRoutingWritable(bool writable) { routingWritable_ = writable; }

    /// The configuration folder, "routing.json" in it and its "Backups" folder.
    static std::filesystem::path configDirectory();
    static std::filesystem::path routingFile();
    static std::filesystem::path backupDirectory();

    ConfigurationSaveMode mode() const;
    /// Stores the mode; switching to continuous with unsaved changes saves at once.
    void setMode(ConfigurationSaveMode mode);
    /// Minutes between automatic backups; 0 is off.
    std::int64_t backupMinutes() const;
    void setBackupMinutes(std::int64_t minutes);
    /// Backups kept: absent, 0 or negative reads 20; above 100 reads 100.
    std::int64_t backupCount() const;
    /// Stored clamped to 3…100.
    void setBackupCount(std::int64_t count);

    const std::string& status() const { return status_; }
    bool routingDirty() const { return routingDirty_; }
    bool hasUnsavedChanges() const;

    /// After every routing edit: saved at once in continuous mode, else marked unsaved.
    void routingChanged(const RoutingConfig& config, const std::filesystem::path& file);
    /// Writes the routing and commits the buffered preferences; true on full success.
    bool save(const RoutingConfig& config, const std::filesystem::path& file);
    /// Saves the model's current routing whatever the mode.
    void saveNow();
    /// True when the application may quit.
    bool saveForQuit(const RoutingConfig& config, const std::filesystem::path& file);

    /// (Re)starts or stops the automatic-backup timer.
    void startTimer();
    /// The running timer's interval in seconds; none when there is none.
    std::optional<double> timerInterval() const;

    /// Writes `archive` as a new backup in `directory` (none: the "Backups"
    /// folder) and prunes the oldest beyond `backupCount()`. The written
    /// file, or none with the failure in `status()`.
    std::optional<std::filesystem::path> backup(const ConfigurationArchive& archive,
                                                const std::optional<std::filesystem::path>& directory,
                                                platform::SystemTime now);
    /// Captures the current state and writes a backup.
    void backupNow();
    void showBackups();
    void showWindow();
    /// Asks for a backup, checks it, confirms, writes a safety backup and
    /// schedules the restore for the next launch.
    void restoreBackup();
    void cancelRestore();

    /// The Configuration menu as it is about to open.
    std::vector<ConfigurationMenuItem> menuItems() const;
    /// The action of the three mode items.
    void pickMode(std::string_view representedObject);
    /// Runs a menu item's action.
    void perform(const ConfigurationMenuItem& item);

private:
    /// The application's preferences as a binary property list (empty
    /// without a session store); none with the failure in `status()`.
    std::optional<platform::Bytes> capturePreferences(std::string_view failurePrefix);
    void refreshWindow();

    Services services_;
    std::vector<std::string> arguments_;
    std::unique_ptr<platform::Timer> timer_;
    std::string status_;
    bool routingDirty_ = false;
    bool routingWritable_ = true;
};

}  // namespace zevro
