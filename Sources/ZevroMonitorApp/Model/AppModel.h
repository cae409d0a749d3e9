#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/ISO8601Date.h"
#include "ZevroCore/Devices/AudioDeviceInfo.h"
#include "ZevroCore/Devices/DeviceClock.h"
#include "ZevroMonitorApp/Model/AppModelServices.h"
#include "ZevroMonitorApp/Model/MonitorItem.h"
#include "ZevroMonitorApp/Model/RoutingConfig.h"
#include "ZevroMonitorApp/Model/RoutingModel.h"
#include "ZevroMonitorApp/Model/SourceItem.h"
#include "ZevroMonitorApp/Model/SpeakerLayout.h"

namespace zevro::platform {
class UserDefaults;
}

namespace zevro {

/// The application's owner of the routing configuration while the program
/// runs: the live configuration, the current speaker layout, the tiles of the
/// main window and the last device list, with the edits windows, remote
/// control and the engine side make.
///
/// Main-thread state: every member is called on the main thread only (checked
/// in debug builds). It holds no lock; the engine side copies the
/// configuration into its own snapshot on the main thread before any work on
/// the engine queue, and never reads the model from there.
///
/// Operations answering a truth value answer false when they refuse (an id
/// that names nothing, a limit, a lock, a layout that cannot be applied) and
/// then change nothing. The model's own edits hand the configuration to the
/// configuration service at once and rebuild the tiles.
class AppModel final {
public:
    /// One page of tiles.
    struct PageSlice {
        std::int64_t page = 0;
        std::int64_t start = 0;
        std::int64_t count = 0;
        std::int64_t pages = 1;
        std::int64_t total = 0;
        bool operator==(const PageSlice&) const = default;
    };

    struct LaunchFixupResult {
        bool changed = false;
        /// Names of the outputs whose bass-management sends were migrated.
        std::vector<std::string> upgraded;
        bool operator==(const LaunchFixupResult&) const = default;
    };

    static constexpr std::size_t maxSources = 14;
    static constexpr std::size_t maxMonitors = 17;

    /// Builds the model and loads "routing.json" from `storageURL()`: a
    /// missing file gets the default configuration for the present devices,
    /// written to the file; an undecodable one is moved aside first; an
    /// unreadable one (or a configuration still waiting for migration) stays
    /// where it is and the default runs in memory only, never saved over it.
    explicit AppModel(AppModelServices services = {});
    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    /// The one model of the program, built on first use with the services
    /// installed by `installServices`.
    static AppModel& shared();
    /// Services for the shared model; applied to it at once when it exists.
    static void installServices(AppModelServices services);
    void setServices(AppModelServices services);

    // Files.
    /// The folder of isolated runs, forwarded to ConfigDirectoryOverride.
    static std::optional<std::filesystem::path> configDirectoryOverride();
    static void setConfigDirectoryOverride(std::optional<std::filesystem::path> folder);
    static std::filesystem::path storageURL();
    static std::filesystem::path scenesDirectoryURL();
    static std::filesystem::path macrosFileURL();
    /// What start-up found at `storageURL()`.
    RoutingModel::StartupFileState startupFileState() const;
    /// Where start-up moved an undecodable file; none otherwise.
    const std::optional<std::filesystem::path>& startupSetAside() const;
    /// True when start-up wrote the default configuration to the file.
    bool startupSavedDefault() const;
    /// False when saving would destroy or hide the user's file (it could not
    /// be read, or still waits for migration): edits then stay in memory.
    bool routingFileMayBeWritten() const;

    // Configuration.
    const RoutingConfig& routingConfig() const;
    /// For the engine side's field edits; it commits them itself.
    RoutingConfig& routingConfig();
    /// Replaces the whole configuration (scene recall, restore).
    void setRoutingConfig(RoutingConfig config);

    const InputBus& inputBus() const;
    void setInputBus(InputBus bus);
    const OutputBus& outputBus() const;
    void setOutputBus(OutputBus bus);

    const std::string& selectedSourceID() const;
    /// Stored without a check.
    void setSelectedSourceID(std::string id);
    const std::optional<std::string>& selectedMonitorID() const;
    /// Ignored when `id` names a cue target; an id that names no output is
    /// stored (and logged, once while it stays the one written).
    void setSelectedMonitorID(std::optional<std::string> id);
    std::optional<Source> selectedSource() const;
    std::optional<Rovoruv> selectedMonitor() const;

    // Current layout.
    const std::string& currentLayoutName() const;
    /// Resolves the layout again; a name no catalogue layout has is kept,
    /// with "7.1.4" as the layout.
    void setCurrentLayoutName(std::string name);
    const SpeakerLayout& currentLayout() const;
    void setCurrentLayout(const SpeakerLayout& layout);

    // Editing.
    /// Hands the configuration to the configuration service.
    void saveRoutingConfig();
    bool changeSourceLayout(std::string_view id, const SpeakerLayout& layout);
    bool changeMonitorLayout(std::string_view id, const SpeakerLayout& layout);
    /// Re-lays the selected output (Solo/Mute domain outputs) or source, then commits.
    bool changeSelectedLayout(const SpeakerLayout& layout);
    /// Applies a layout to the selected output and commits.
    void updateLayout(const SpeakerLayout& layout);
    std::optional<Source> addSource();
    std::optional<Rovoruv> addMonitor();
    bool removeSource(std::string_view id);
    bool removeMonitor(std::string_view id);
    bool moveSource(std::string_view id, std::int64_t offset);
    bool moveMonitor(std::string_view id, std::int64_t offset);

    // Fix-ups.
    void runLaunchFixups();
    /// Migrates default sends once per preferences store, and switches off
    /// every subwoofer solo flag.
    static LaunchFixupResult launchFixups(RoutingConfig& config, platform::UserDefaults& defaults);
    /// For a configuration read from a scene: migrated when the store's
    /// migration time is later than the scene's save time; subwoofer solo
    /// flags switched off.
    static void sceneRecallFixups(RoutingConfig& config, platform::SystemTime savedAt,
                                  const platform::UserDefaults& defaults);

    // Tiles.
    const std::vector<SourceItem>& sources() const;
    const std::vector<MonitorItem>& monitors() const;
    std::int64_t itemsPerPage() const;
    const PageSlice& sourcesSlice() const;
    const PageSlice& monitorsSlice() const;
    /// Rebuilds both tile lists; a missing page is the stored one, a given
    /// page is used for this build only.
    void rebuildPresentationItems(std::optional<std::int64_t> sourcesPage = std::nullopt,
                                  std::optional<std::int64_t> monitorsPage = std::nullopt);
    void updateTileSelections();
    static PageSlice pageSlice(std::int64_t total, std::int64_t page, std::int64_t perPage);
    /// The device text of an output tile: the bus text without a pinned
    /// device, the device's name, or its UID and " (offline)".
    static std::string deviceName(const Rovoruv& monitor, std::string_view busName,
                                  const std::vector<AudioDeviceInfo>& devices);

    // Devices.
    const std::vector<AudioDeviceInfo>& allDevices() const;
    /// Adopts a new device list; does not save.
    void reloadDevices(const std::vector<AudioDeviceInfo>& devices, const SpeakerLayout& layout);
    /// Refreshes stored descriptors from a new list; nothing else changes.
    void refreshDescriptors(const std::vector<AudioDeviceInfo>& devices);
    bool setSourceDevice(std::string_view id, const AudioDeviceInfo& device, bool respectLock);
    /// Widths from the present device list; none when the device is absent.
    std::optional<std::int64_t> inputChannelCount(const Source& source) const;
    std::optional<std::int64_t> outputChannelCount(const Rovoruv& monitor) const;
    std::vector<AudioDeviceInfo> talkbackCandidateDevices() const;

    // Preferences (in the store in force, read afresh each time).
    std::shared_ptr<platform::UserDefaults> preferences() const;
    std::int64_t sourcesPage() const;
    /// Stores the page and rebuilds the tiles.
    void setSourcesPage(std::int64_t page);
    std::int64_t monitorsPage() const;
    void setMonitorsPage(std::int64_t page);
    bool oscEnabled() const;
    void setOscEnabled(bool enabled);
    /// 41234 when the stored port is 0 or less.
    std::int64_t oscListenPort() const;
    void setOscListenPort(std::int64_t port);
    std::string oscSendHost() const;
    void setOscSendHost(std::string host);
    void setOscSendPort(std::int64_t port);
    bool oscBindAll() const;
    void setOscBindAll(bool bindAll);
    /// None when absent or empty.
    std::optional<std::string> clockMasterUID() const;
    void setClockMasterUID(std::optional<std::string> uid);
    std::optional<std::string> clockMasterName() const;
    void setClockMasterName(std::optional<std::string> name);
    bool clockMasterIsSource() const;
    void setClockMasterIsSource(bool isSource);
    /// Hz; 0 requests no rate.
    double preferredSampleRate() const;
    void setPreferredSampleRate(double rate);
    /// Device UID → clock-source index; empty unless stored as such a map.
    std::map<std::string, std::int64_t> hardwareClockSources() const;
    void setHardwareClockSources(const std::map<std::string, std::int64_t>& sources);
    std::optional<std::string> abSceneA() const;
    void setABSceneA(std::optional<std::string> name);
    std::optional<std::string> abSceneB() const;
    void setABSceneB(std::optional<std::string> name);
    void setABLevelMatch(bool levelMatch);
    /// "right" when absent.
    std::string mainVolumeSidebarEdge() const;
    void setMainVolumeSidebarEdge(std::string edge);
    /// The clock preferences the engine applies at start, composed afresh.
    DeviceClock::Configuration audioClockConfiguration() const;

private:
    void checkThread() const;
    void logRouting(std::string_view line) const;
    void saveAndRebuild();
    void setStoredPage(std::string_view key, std::int64_t page);
    void clampStoredPage(std::string_view key, std::size_t total);
    std::int64_t pageShowing(std::size_t total) const;
    const Rovoruv* findMonitor(std::string_view id) const;

    AppModelServices services_;
    RoutingConfig routingConfig_;
    std::string currentLayoutName_;
    SpeakerLayout currentLayout_;
    std::vector<SourceItem> sources_;
    std::vector<MonitorItem> monitors_;
    std::vector<AudioDeviceInfo> allDevices_;
    std::int64_t itemsPerPage_ = 6;
    PageSlice sourcesSlice_;
    PageSlice monitorsSlice_;
    RoutingModel::StartupFileState startupFileState_ = RoutingModel::StartupFileState::missing;
    std::optional<std::filesystem::path> startupSetAside_;
    bool startupSavedDefault_ = false;
    std::optional<std::string> lastUnknownMonitorLogged_;
    bool refusedSaveLogged_ = false;
};

}  // namespace zevro
