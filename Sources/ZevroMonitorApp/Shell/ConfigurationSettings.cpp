/*
 * Implements the configuration service. The save mode, kept in the app defaults, decides whether
 * routing edits are written at once, on quit or only by hand; save writes the routing file and
 * then commits the session's buffered preferences. A version backup captures the scene and the
 * serialized preferences into an owner-only, time-stamped file in the Backups folder, and older
 * files beyond backupCount are pruned. restoreBackup checks a chosen backup through
 * ConfigurationRestore, writes a safety backup of the current state, and schedules the chosen
 * bytes for the next launch. menuItems builds the menu model, perform dispatches its actions back
 * into these methods, and status_ holds the latest outcome.
 */
#include "ZevroMonitorApp/Shell/ConfigurationSettings.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <system_error>

#include "Platform/Crypto/UUID.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Foundation/AtomicFile.h"
#include "ZevroMonitorApp/Model/RoutingModel.h"
#include "ZevroMonitorApp/Shell/AppDefaults.h"
#include "ZevroMonitorApp/Shell/ConfigurationDefaults.h"
#include "ZevroMonitorApp/Shell/ConfigurationRestore.h"

namespace zevro {
namespace fs = std::filesystem;
namespace {

struct ModeRow {
    ConfigurationSaveMode mode;
    std::string_view raw;
    std::string_view title;
};
// One table holds each mode's stored string, title and menu order, and the conversions and
// menuItems all read it. row dereferences find_if's result, so every enum value needs a row here.
constexpr std::array kModes{
    ModeRow{ConfigurationSaveMode::continuous, "continuous", "Save changes continuously"},
    ModeRow{ConfigurationSaveMode::onQuit, "onQuit", "Save configuration on quit"},
    ModeRow{ConfigurationSaveMode::manual, "manual", "Don't save automatically"},
};

const ModeRow& row(ConfigurationSaveMode mode) {
    return *std::find_if(kModes.begin(), kModes.end(), [&](const ModeRow& r) { return r.mode == mode; });
}

// backupCount falls back to this when the stored value is absent or not positive.
constexpr std::int64_t kDefaultBackupCount = 20;

std::string failureText(const std::exception& error) { return error.what(); }

/// "configuration-<UTC time, ':' as '-'>-<8 UUID characters>.json".
std::string backupFileName(platform::SystemTime now) {
    std::string stamp = platform::iso8601String(now);
    std::replace(stamp.begin(), stamp.end(), ':', '-');
    return "configuration-" + stamp + "-" + platform::randomUUIDString().substr(0, 8) + ".json";
}

/// The "Backups" folder holds every preference: owner only.
void createPrivateFolder(const fs::path& folder) {
    // Parents come from create_directories, but the last folder is made with mkdir 0700 so it
    // never exists with wider permissions. EEXIST is accepted, then checked to be a folder, and
    // permissions are reset to owner_all in case an existing folder was wider.
    fs::create_directories(folder.parent_path());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        throw std::system_error(errno, std::generic_category(), "cannot create " + folder.string());
    }
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        throw std::system_error(ENOTDIR, std::generic_category(), "cannot create " + folder.string());
    }
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
}

bool isBackupName(const std::string& name) {
    return name.starts_with("configuration-") && name.ends_with(".json");
}

// The archive's save time is shown in local time in the restore confirmation; localtime_r avoids
// the shared buffer that localtime uses.
std::string localDateTime(platform::SystemTime time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

}  // namespace

std::string_view toString(ConfigurationSaveMode mode) { return row(mode).raw; }

std::string_view title(ConfigurationSaveMode mode) { return row(mode).title; }

std::optional<ConfigurationSaveMode> configurationSaveModeFromString(std::string_view text) {
    for (const ModeRow& r : kModes) {
        if (r.raw == text) return r.mode;
    }
    return std::nullopt;
}

ConfigurationSettings& ConfigurationSettings::shared() {
    static ConfigurationSettings instance;
    return instance;
}

ConfigurationSettings::ConfigurationSettings(Services services, std::vector<std::string> arguments)
    : services_(std::move(services)), arguments_(std::move(arguments)) {}

fs::path ConfigurationSettings::configDirectory() { return RoutingModel::configDirectory(); }

fs::path ConfigurationSettings::routingFile() { return configDirectory() / RoutingModel::routingFileName; }

fs::path ConfigurationSettings::backupDirectory() { return configDirectory() / backupsFolderName; }

// A missing or unrecognised stored string reads as continuous.
ConfigurationSaveMode ConfigurationSettings::mode() const {
    const auto text = AppDefaults::current()->stringValue(ConfigurationDefaults::saveModeKey);
    return text ? configurationSaveModeFromString(*text).value_or(ConfigurationSaveMode::continuous)
                : ConfigurationSaveMode::continuous;
}

void ConfigurationSettings::setMode(ConfigurationSaveMode mode) {
    AppDefaults::current()->set(ConfigurationDefaults::saveModeKey, platform::DefaultsValue(toString(mode)));
    // Switching to continuous saves at once, so no edits made while in another mode stay
    // unwritten.
    if (mode == ConfigurationSaveMode::continuous && hasUnsavedChanges()) saveNow();
}

// A negative stored value reads 0, meaning off; startTimer reads the raw value and treats anything
// not positive as off.
std::int64_t ConfigurationSettings::backupMinutes() const {
    return std::max<std::int64_t>(0, AppDefaults::current()->integerValue(ConfigurationDefaults::backupMinutesKey));
}

void ConfigurationSettings::setBackupMinutes(std::int64_t minutes) {
    AppDefaults::current()->set(ConfigurationDefaults::backupMinutesKey,
                                platform::DefaultsValue(std::max<std::int64_t>(0, minutes)));
    startTimer();
}

std::int64_t ConfigurationSettings::backupCount() const {
    const std::int64_t stored = AppDefaults::current()->integerValue(ConfigurationDefaults::backupCountKey);
    if (stored <= 0) return kDefaultBackupCount;
    return std::min<std::int64_t>(stored, 100);
}

// For example, 1 is stored as 3 and 500 as 100.
void ConfigurationSettings::setBackupCount(std::int64_t count) {
    AppDefaults::current()->set(ConfigurationDefaults::backupCountKey,
                                platform::DefaultsValue(std::clamp<std::int64_t>(count, 3, 100)));
}

// Either the routing still needs writing or the session store holds preferences not yet committed.
bool ConfigurationSettings::hasUnsavedChanges() const {
    if (routingDirty_) return true;
    const auto session = AppDefaults::sessionStore();
    return session && session->hasBufferedChanges();
}

void ConfigurationSettings::routingChanged(const RoutingConfig& config, const fs::path& file) {
    // The flag is set before saving, so a failed save leaves the edit marked as unsaved.
    routingDirty_ = true;
    const ConfigurationSaveMode current = mode();
    if (current == ConfigurationSaveMode::continuous) {
        save(config, file);
    } else {
        status_ = "Unsaved routing changes \u00b7 " + std::string(title(current));
    }
}

bool ConfigurationSettings::save(const RoutingConfig& config, const fs::path& file) {
    try {
        // The refusal is thrown so it is reported through the same status path as a write failure.
        if (!routingWritable_) {
            throw std::runtime_error(file.string() +
                                     " could not be read at start-up and is kept as it is; restart to load it");
        }
        RoutingModel::saveConfig(config, file);
    } catch (const std::exception& error) {
        status_ = "Could not save configuration: " + failureText(error);
        return false;
    }
    const auto session = AppDefaults::sessionStore();
    // The routing is on disk, but it stays marked dirty so the next save, or a continuous-mode
    // quit, tries the commit again.
    if (session && !session->commit()) {
        status_ = "Routing saved, but preferences could not be synchronized";
        routingDirty_ = true;
        return false;
    }
    routingDirty_ = false;
    status_ = "Configuration saved";
    return true;
}

void ConfigurationSettings::saveNow() {
    // The result is dropped here; the outcome is carried by status_ for the refreshed window.
    if (services_.currentRouting) save(services_.currentRouting(), routingFile());
    refreshWindow();
}

// onQuit always saves, continuous saves only when something is pending, and manual never blocks
// the quit. A false save result refuses the quit.
bool ConfigurationSettings::saveForQuit(const RoutingConfig& config, const fs::path& file) {
    switch (mode()) {
        case ConfigurationSaveMode::onQuit:
            return save(config, file);
        case ConfigurationSaveMode::continuous:
            return hasUnsavedChanges() ? save(config, file) : true;
        case ConfigurationSaveMode::manual:
            return true;
    }
    return true;
}

void ConfigurationSettings::startTimer() {
    // The old timer is invalidated first, so changing the interval never leaves two timers
    // running.
    if (timer_) timer_->invalidate();
    timer_.reset();
    const std::int64_t minutes = AppDefaults::current()->integerValue(ConfigurationDefaults::backupMinutesKey);
    if (minutes <= 0) return;
    if (std::find(arguments_.begin(), arguments_.end(), "--selfcheck") != arguments_.end()) return;
    // A repeating timer; for example, 15 stored minutes gives a 900-second interval.
    timer_ = std::make_unique<platform::Timer>(static_cast<double>(minutes) * 60.0, true, [this] { backupNow(); });
}

std::optional<double> ConfigurationSettings::timerInterval() const {
    if (!timer_ || !timer_->isValid()) return std::nullopt;
    return timer_->interval();
}

// Order: folder, name, cleanup of killed writes' temporaries, atomic write, then pruning. Pruning
// happens after the write, so the new file counts: with a keep count of 20 and 21 regular backup
// files, only the oldest is removed. Any exception returns none, with the text in status_.
std::optional<fs::path> ConfigurationSettings::backup(const ConfigurationArchive& archive,
                                                      const std::optional<fs::path>& directory,
                                                      platform::SystemTime now) {
    try {
        const fs::path folder = directory.value_or(backupDirectory());
        createPrivateFolder(folder);
        const fs::path file = folder / backupFileName(now);
        // Backups that were killed while being written left their temporaries.
        platform::removeStaleTemporariesIn(folder, [](std::string_view name) { return isBackupName(std::string(name)); });
        platform::writeFileAtomically(file, archive.encode(), platform::NewFileMode::ownerOnly);

        std::vector<std::string> backups;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            std::error_code kindError;
            const std::string name = entry.path().filename().string();
            if (isBackupName(name) && entry.is_regular_file(kindError) && !kindError) backups.push_back(name);
        }
        // Newest first by name: the time stamp leads, the random suffix breaks ties.
        std::sort(backups.begin(), backups.end(), std::greater<>());
        const auto keep = static_cast<std::size_t>(backupCount());
        for (std::size_t i = keep; i < backups.size(); ++i) fs::remove(folder / backups[i]);

        status_ = "Version backup saved \u00b7 " + file.filename().string();
        return file;
    } catch (const std::exception& error) {
        status_ = "Could not create backup: " + failureText(error);
        return std::nullopt;
    }
}

std::optional<platform::Bytes> ConfigurationSettings::capturePreferences(std::string_view failurePrefix) {
    try {
        const auto session = AppDefaults::sessionStore();
        // With no session store, an empty dictionary is serialized, so a backup is still written.
        return ConfigurationArchive::serializePreferences(session ? session->applicationValues()
                                                                  : platform::DefaultsDictionary{});
    } catch (const std::exception& error) {
        status_ = std::string(failurePrefix) + failureText(error);
        return std::nullopt;
    }
}

void ConfigurationSettings::backupNow() {
    // Editor states are stored into the routing first so the captured scene includes them. Without
    // captureScene no backup is written and status_ keeps its earlier text.
    if (services_.saveEditorStates) services_.saveEditorStates();
    auto preferences = capturePreferences("Could not capture preferences: ");
    if (preferences && services_.captureScene) {
        ConfigurationArchive archive;
        archive.scene = services_.captureScene(std::string(backupSceneName));
        archive.preferences = std::move(*preferences);
        backup(archive, std::nullopt, std::chrono::system_clock::now());
    }
    refreshWindow();
}

void ConfigurationSettings::showBackups() {
    std::error_code error;
    // The folder is opened only when it exists; otherwise the window explains how to create a
    // first backup.
    if (fs::is_directory(backupDirectory(), error)) {
        if (services_.openFolder) services_.openFolder(backupDirectory());
        return;
    }
    status_ = "No version backups yet. Choose Create version backup.";
    showWindow();
}

void ConfigurationSettings::showWindow() {
    if (services_.showWindow) services_.showWindow();
}

void ConfigurationSettings::refreshWindow() {
    if (services_.refreshWindow) services_.refreshWindow();
}

// Checks come before any write: the file size is checked before reading, and decode refuses a bad
// backup now rather than at the next launch. Only then comes the confirmation, the safety backup,
// and finally the schedule.
void ConfigurationSettings::restoreBackup() {
    if (!services_.chooseBackup) return;
    const auto chosen = services_.chooseBackup(backupDirectory());
    if (!chosen) return;
    const auto fail = [this](const std::string& reason) {
        status_ = "Could not prepare restore: " + reason;
        showWindow();
    };
    try {
        const std::string bytes = ConfigurationRestore::readArchiveFile(*chosen);
        const ConfigurationRestore::Decoded decoded = ConfigurationRestore::decode(bytes);
        const std::string question = "Backup from " + localDateTime(decoded.archive.scene.savedAt) +
                                     ". This restores routing, app preferences and volume. A backup of the current "
                                     "session will be saved first. Quit and reopen when ready; audio will start "
                                     "with CUT on.";
        if (!services_.confirmRestore || !services_.confirmRestore(question)) return;

        if (services_.saveEditorStates) services_.saveEditorStates();
        // The empty prefix leaves the bare error text in status_, which fail then prefixes.
        auto preferences = capturePreferences("");
        if (!preferences) return fail(status_);
        if (!services_.captureScene) return fail("the current state cannot be captured");
        ConfigurationArchive safety;
        safety.scene = services_.captureScene(std::string(safetySceneName));
        safety.preferences = std::move(*preferences);
        // A failed safety backup stops here, so a restore is never scheduled without a copy of the
        // current state.
        if (!backup(safety, std::nullopt, std::chrono::system_clock::now())) return fail(status_);

        ConfigurationRestore::schedule(bytes, routingFile());
        status_ = "Restore scheduled. Quit and reopen FENTO Rovoruv when ready.";
        showWindow();
    } catch (const std::exception& error) {
        fail(failureText(error));
    }
}

// With nothing scheduled, this fails with a "No such file or directory" description.
void ConfigurationSettings::cancelRestore() {
    try {
        ConfigurationRestore::cancel(routingFile());
        status_ = "Scheduled restore cancelled.";
    } catch (const std::exception& error) {
        status_ = "Could not cancel restore: " + failureText(error);
    }
    refreshWindow();
}

// The three mode items come first with the current one checked, then a separator and the fixed
// actions. Cancel appears only while a pending file exists; if the check reports an error, exists
// is false and the item is hidden.
std::vector<ConfigurationMenuItem> ConfigurationSettings::menuItems() const {
    using Action = ConfigurationMenuItem::Action;
    std::vector<ConfigurationMenuItem> items;
    const ConfigurationSaveMode current = mode();
    for (const ModeRow& r : kModes) {
        items.push_back({std::string(r.title), Action::pickMode, std::string(r.raw), r.mode == current, false});
    }
    const auto plain = [&](std::string title, Action action) {
        items.push_back({std::move(title), action, std::nullopt, false, false});
    };
    items.push_back({"", Action::none, std::nullopt, false, true});
    plain("Save configuration now", Action::saveNow);
    plain("Auto Save Settings", Action::showWindow);
    plain("Create version backup", Action::backupNow);
    plain("Restore version backup", Action::restoreBackup);
    plain("Show backups", Action::showBackups);
    std::error_code error;
    if (fs::exists(ConfigurationRestore::pendingFile(routingFile()), error)) {
        plain("Cancel scheduled restore", Action::cancelRestore);
    }
    return items;
}

void ConfigurationSettings::pickMode(std::string_view representedObject) {
    // An unknown raw value is ignored.
    const auto picked = configurationSaveModeFromString(representedObject);
    if (!picked) return;
    setMode(*picked);
    // A second attempt when the save the mode change made failed.
    if (*picked == ConfigurationSaveMode::continuous && hasUnsavedChanges()) saveNow();
}

void ConfigurationSettings::perform(const ConfigurationMenuItem& item) {
    using Action = ConfigurationMenuItem::Action;
    // Each action forwards to the method of the same name; a separator's none does nothing.
    switch (item.action) {
        case Action::none: return;
        case Action::pickMode: return pickMode(item.representedObject.value_or(""));
        case Action::saveNow: return saveNow();
        case Action::showWindow: return showWindow();
        case Action::backupNow: return backupNow();
        case Action::restoreBackup: return restoreBackup();
        case Action::showBackups: return showBackups();
        case Action::cancelRestore: return cancelRestore();
    }
}

}  // namespace zevro
