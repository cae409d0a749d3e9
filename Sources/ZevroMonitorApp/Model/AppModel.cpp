/*
 * Main-thread application model that owns the routing configuration, the current speaker layout
 * and what startup learned about the routing file. It also keeps one process-wide instance, built
 * lazily from services installed beforehand or swapped in later. Edits find items by id, change
 * the configuration, then call saveAndRebuild. That hands the configuration to the configuration
 * service only when startup allowed writing, and rebuilds the presentation items. User defaults
 * hold each list's page and markers for a one-off bass-management migration. The migration and
 * sub-solo switch-off run both at launch and on scene recall.
 */
#include "ZevroMonitorApp/Model/AppModel.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <mutex>
#include <utility>

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/SystemLog.h"
#include "ZevroCore/Devices/AudioSystem.h"
#include "ZevroMonitorApp/Model/ConfigDirectoryOverride.h"
#include "ZevroMonitorApp/Planners/MainBassManagement.h"

namespace zevro {
namespace {

// The boolean key records that the default-sends migration has run. The ".at" key records when it
// ran, in seconds since 1970, and scene recall compares that with a scene's save time.
constexpr std::string_view kDefaultSendsMarker = "bm.defaultSends.0227";
constexpr std::string_view kDefaultSendsMarkerAt = "bm.defaultSends.0227.at";
constexpr std::string_view kSourcesPage = "sourcesPage";
constexpr std::string_view kMonitorsPage = "monitorsPage";

// The mutex guards only the services and the published pointer. Constructing the model still needs
// the main thread, because the constructor calls checkThread.
struct SharedModel {
    std::mutex mutex;
    AppModelServices services;
    AppModel* model = nullptr;
};

SharedModel& sharedModel() {
    static SharedModel instance;
    return instance;
}

/// The first letter from 'A' whose name and id no item has; when every one
/// is taken, the letter at the item count (at most the last).
template <typename Item>
char freeLetter(const std::vector<Item>& items, std::size_t limit, std::string_view namePrefix,
                std::string_view idPrefix) {
    // A letter counts as taken when any item has either its name or its id. With "Source A" and
    // "Source C" present, the loop returns 'B'.
    for (std::size_t i = 0; i < limit; ++i) {
        const char upper = static_cast<char>('A' + i);
        const char lower = static_cast<char>('a' + i);
        const std::string name = std::string(namePrefix) + upper;
        const std::string id = std::string(idPrefix) + lower;
        const bool taken = std::any_of(items.begin(), items.end(),
                                       [&](const Item& item) { return item.name == name || item.id == id; });
        if (!taken) return upper;
    }
    // The index is capped at limit − 1, so the letter never goes past the allowed range.
    return static_cast<char>('A' + std::min(items.size(), limit - 1));
}

template <typename Item>
std::optional<std::size_t> indexOf(const std::vector<Item>& items, std::string_view id) {
    // Linear search; the first item with a matching id wins.
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].id == id) return i;
    }
    return std::nullopt;
}

template <typename Item>
bool moveItem(std::vector<Item>& items, std::string_view id, std::int64_t offset) {
    const auto index = indexOf(items, id);
    if (!index || offset == 0) return false;
    const auto size = static_cast<std::int64_t>(items.size());
    const auto from = static_cast<std::int64_t>(*index);
    // Compared before adding so a huge offset cannot overflow.
    if (offset < -from || offset >= size - from) return false;
    Item item = std::move(items[*index]);
    items.erase(items.begin() + from);
    // Erasing first shifts later items down, so the insert index is at most size − 1, which is the
    // end. For example, [a,b,c,d] with b moved by +2 becomes [a,c,d,b].
    items.insert(items.begin() + (from + offset), std::move(item));
    return true;
}

// Clears every sub solo on every output and reports whether any was on, so callers save only when
// something changed.
bool switchOffSubSolos(RoutingConfig& config) {
    bool changed = false;
    for (Rovoruv& monitor : config.outputBus.monitors) {
        for (SubSetting& sub : monitor.bassManagement.subs) {
            if (sub.solo) {
                sub.solo = false;
                changed = true;
            }
        }
    }
    return changed;
}

// Seconds as a floating number, the unit stored under the migration time key.
double secondsSince1970(platform::SystemTime time) {
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

// The separator goes only between parts, so an empty or single-element list has none.
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += separator;
        text += parts[i];
    }
    return text;
}

}  // namespace

AppModel::AppModel(AppModelServices services) : services_(std::move(services)) {
    checkThread();
    // Setting the layout name also looks up the layout it names.
    setCurrentLayoutName(std::string(SpeakerLayout::defaultLayoutName));
    // The device snapshot is taken before loading, because the startup loader matches the saved
    // configuration against these devices and the system default output.
    allDevices_ = AudioSystem::enumerationSnapshot().devices;
    const std::filesystem::path file = storageURL();
    auto startup = RoutingModel::loadStartupConfig(file, allDevices_, RoutingModel::systemDefaultOutputID());
    routingConfig_ = std::move(startup.config);
    startupFileState_ = startup.fileState;
    startupSetAside_ = startup.setAside;
    startupSavedDefault_ = startup.savedDefault;
    // A file that was set aside and a file that must stay untouched get different messages. In
    // both cases the default configuration runs.
    if (startup.setAside) {
        logRouting("routing.json could not be decoded; kept as " + startup.setAside->filename().string() +
                   ", starting from the default configuration");
    } else if (!startup.mayWrite()) {
        logRouting("routing.json is kept as it is; the default configuration runs and changes are not saved");
    }
    rebuildPresentationItems();
}

AppModel& AppModel::shared() {
    SharedModel& shared = sharedModel();
    AppModelServices services;
    {
        std::lock_guard guard(shared.mutex);
        // Fast path: once the model is published, later callers return here without constructing
        // anything.
        if (shared.model) return *shared.model;
        services = shared.services;
    }
    // Kept for the life of the process.
    static AppModel* const model = new AppModel(std::move(services));
    std::lock_guard guard(shared.mutex);
    shared.model = model;
    return *model;
}

void AppModel::installServices(AppModelServices services) {
    SharedModel& shared = sharedModel();
    AppModel* model = nullptr;
    {
        std::lock_guard guard(shared.mutex);
        // The services are stored for a model built later. A model that already exists gets them
        // outside the lock, through setServices, which asserts the main thread.
        shared.services = services;
        model = shared.model;
    }
    if (model) model->setServices(std::move(services));
}

void AppModel::setServices(AppModelServices services) {
    checkThread();
    services_ = std::move(services);
}

void AppModel::checkThread() const {
    // Compiled out under NDEBUG, so release builds do not check the thread.
    assert(platform::MainQueue::isMainThread() && "the application model is main-thread state");
}

void AppModel::logRouting(std::string_view line) const {
    // Without an installed logger, lines go to the system log with a "[routing]" prefix.
    if (services_.logRouting) {
        services_.logRouting(line);
    } else {
        platform::systemLog("[routing] " + std::string(line));
    }
}

// Files.

std::optional<std::filesystem::path> AppModel::configDirectoryOverride() { return ConfigDirectoryOverride::current(); }

void AppModel::setConfigDirectoryOverride(std::optional<std::filesystem::path> folder) {
    ConfigDirectoryOverride::set(std::move(folder));
}

// Recomputed from the configuration directory on every call, not cached.
std::filesystem::path AppModel::storageURL() { return RoutingModel::configDirectory() / RoutingModel::routingFileName; }
std::filesystem::path AppModel::scenesDirectoryURL() { return RoutingModel::configDirectory() / "scenes"; }
std::filesystem::path AppModel::macrosFileURL() { return RoutingModel::configDirectory() / "macros.json"; }

RoutingModel::StartupFileState AppModel::startupFileState() const {
    checkThread();
    return startupFileState_;
}

const std::optional<std::filesystem::path>& AppModel::startupSetAside() const {
    checkThread();
    return startupSetAside_;
}

bool AppModel::startupSavedDefault() const {
    checkThread();
    return startupSavedDefault_;
}

bool AppModel::routingFileMayBeWritten() const {
    // Only these two startup states block writing; every other state allows saving.
    checkThread();
    return startupFileState_ != RoutingModel::StartupFileState::unreadableInPlace &&
           startupFileState_ != RoutingModel::StartupFileState::awaitingMigration;
}

// Configuration.

const RoutingConfig& AppModel::routingConfig() const {
    checkThread();
    return routingConfig_;
}

RoutingConfig& AppModel::routingConfig() {
    // Edits through this reference are neither saved nor reflected in presentation items until a
    // later saveAndRebuild.
    checkThread();
    return routingConfig_;
}

void AppModel::setRoutingConfig(RoutingConfig config) {
    checkThread();
    routingConfig_ = std::move(config);
}

const InputBus& AppModel::inputBus() const {
    checkThread();
    return routingConfig_.inputBus;
}

void AppModel::setInputBus(InputBus bus) {
    checkThread();
    // The bus setters rebuild presentation items but do not save.
    routingConfig_.inputBus = std::move(bus);
    rebuildPresentationItems();
}

const OutputBus& AppModel::outputBus() const {
    checkThread();
    return routingConfig_.outputBus;
}

void AppModel::setOutputBus(OutputBus bus) {
    checkThread();
    routingConfig_.outputBus = std::move(bus);
    rebuildPresentationItems();
}

const std::string& AppModel::selectedSourceID() const {
    checkThread();
    return routingConfig_.selectedSourceID;
}

void AppModel::setSelectedSourceID(std::string id) {
    checkThread();
    // The id is not checked against the sources; an unknown id simply matches no source.
    routingConfig_.selectedSourceID = std::move(id);
    updateTileSelections();
}

const std::optional<std::string>& AppModel::selectedMonitorID() const {
    checkThread();
    return routingConfig_.selectedMonitorID;
}

void AppModel::setSelectedMonitorID(std::optional<std::string> id) {
    checkThread();
    // A known output that is not a main output is ignored and the selection stays as it was. An
    // unknown id is still stored.
    if (id) {
        const Rovoruv* monitor = findMonitor(*id);
        // A cue target is never the selected output.
        if (monitor && monitor->role != MonitorRole::main) return;
        // Logged once per distinct unknown id, so repeating the same unknown id does not flood the
        // log.
        if (!monitor && lastUnknownMonitorLogged_ != id) {
            logRouting("selected output \"" + *id + "\" names no output");
            lastUnknownMonitorLogged_ = id;
        }
    }
    routingConfig_.selectedMonitorID = std::move(id);
    updateTileSelections();
}

std::optional<Source> AppModel::selectedSource() const {
    checkThread();
    const auto& sources = routingConfig_.inputBus.sources;
    const auto index = indexOf(sources, routingConfig_.selectedSourceID);
    if (!index) return std::nullopt;
    // Returns a copy, which stays valid through later edits of the list.
    return sources[*index];
}

std::optional<Rovoruv> AppModel::selectedMonitor() const {
    checkThread();
    if (!routingConfig_.selectedMonitorID) return std::nullopt;
    const Rovoruv* monitor = findMonitor(*routingConfig_.selectedMonitorID);
    if (!monitor) return std::nullopt;
    return *monitor;
}

const Rovoruv* AppModel::findMonitor(std::string_view id) const {
    const auto& monitors = routingConfig_.outputBus.monitors;
    const auto index = indexOf(monitors, id);
    // The pointer goes into the monitors vector and is invalid after any insert or erase there.
    return index ? &monitors[*index] : nullptr;
}

// Current layout.

const std::string& AppModel::currentLayoutName() const {
    checkThread();
    return currentLayoutName_;
}

void AppModel::setCurrentLayoutName(std::string name) {
    checkThread();
    currentLayoutName_ = std::move(name);
    // An unknown name is kept as the name, but the layout falls back to 7.1.4.
    currentLayout_ = SpeakerLayout::layout(currentLayoutName_).value_or(SpeakerLayout::layout7_1_4());
}

const SpeakerLayout& AppModel::currentLayout() const {
    checkThread();
    return currentLayout_;
}

void AppModel::setCurrentLayout(const SpeakerLayout& layout) {
    checkThread();
    currentLayout_ = layout;
    // The name lookup overwrites currentLayout_, so what stays is the layout registered under
    // layout.name, or 7.1.4 when none is, not necessarily the object passed in.
    setCurrentLayoutName(layout.name);
}

// Editing.

void AppModel::saveRoutingConfig() {
    checkThread();
    if (!routingFileMayBeWritten()) {
        // Saving would replace the user's file we could not read, or hide a
        // configuration still waiting for migration.
        if (!refusedSaveLogged_) {
            logRouting("routing changes are kept in memory only: routing.json was not read at start and stays as it is");
            refusedSaveLogged_ = true;
        }
        return;
    }
    // With no configuration service nothing is written, though callers still rebuild.
    if (services_.configuration) services_.configuration->routingChanged(routingConfig_, storageURL());
}

void AppModel::saveAndRebuild() {
    saveRoutingConfig();
    rebuildPresentationItems();
}

bool AppModel::changeSourceLayout(std::string_view id, const SpeakerLayout& layout) {
    checkThread();
    auto& sources = routingConfig_.inputBus.sources;
    const auto index = indexOf(sources, id);
    if (!index) return false;
    const auto changed = RoutingModel::changingLayout(sources[*index], layout, inputChannelCount(sources[*index]));
    // No result means the layout cannot be applied. An unchanged result counts as success without
    // saving.
    if (!changed) return false;
    if (*changed == sources[*index]) return true;
    sources[*index] = *changed;
    saveAndRebuild();
    return true;
}

bool AppModel::changeMonitorLayout(std::string_view id, const SpeakerLayout& layout) {
    checkThread();
    auto& monitors = routingConfig_.outputBus.monitors;
    const auto index = indexOf(monitors, id);
    if (!index) return false;
    const auto changed = RoutingModel::changingLayout(monitors[*index], layout, outputChannelCount(monitors[*index]));
    if (!changed) return false;
    if (*changed != monitors[*index]) {
        monitors[*index] = *changed;
        saveAndRebuild();
    }
    // Runs even when the monitor was unchanged, so selecting a layout on the selected output
    // always resyncs the current layout.
    if (routingConfig_.selectedMonitorID == id) setCurrentLayout(layout);
    return true;
}

bool AppModel::changeSelectedLayout(const SpeakerLayout& layout) {
    checkThread();
    // Without an engine, edits go to the selected source. The engine commits only after a
    // successful change.
    const SoloDomain domain = services_.engine ? services_.engine->soloDomain() : SoloDomain::sources;
    bool changed = false;
    if (domain == SoloDomain::outputs) {
        if (!routingConfig_.selectedMonitorID) return false;
        const std::string id = *routingConfig_.selectedMonitorID;
        changed = changeMonitorLayout(id, layout);
    } else {
        const std::string id = routingConfig_.selectedSourceID;
        changed = changeSourceLayout(id, layout);
    }
    if (!changed) return false;
    if (services_.engine) services_.engine->commitModelChange();
    return true;
}

void AppModel::updateLayout(const SpeakerLayout& layout) {
    checkThread();
    if (!routingConfig_.selectedMonitorID) return;
    const std::string id = *routingConfig_.selectedMonitorID;
    const Rovoruv* monitor = findMonitor(id);
    if (!monitor) return;
    // The same layout name only refreshes the current layout, with no save and no engine commit.
    if (monitor->layoutName == layout.name) {
        setCurrentLayout(layout);
        return;
    }
    if (changeMonitorLayout(id, layout) && services_.engine) services_.engine->commitModelChange();
}

std::optional<Source> AppModel::addSource() {
    checkThread();
    InputBus& bus = routingConfig_.inputBus;
    if (bus.sources.size() >= maxSources) return std::nullopt;
    const char letter = freeLetter(bus.sources, maxSources, "Source ", "source_");
    // Makes the id letter match the name letter, so "Source C" gets the id "source_c".
    const char lower = static_cast<char>(letter - 'A' + 'a');

    // The new source takes the next free 2-channel range among the captured sources, within the
    // device's inputs or 64 channels when there is no device.
    const std::int64_t width = bus.device ? bus.device->inputChannels : 64;
    std::vector<std::vector<std::int64_t>> used;
    for (const Source& source : bus.capturedSources()) used.push_back(source.channelMap);
    Source source(std::string("source_") + lower, std::string("Source ") + letter, "2.0",
                  RoutingModel::nextFreeChannelRange(used, 2, width));
    source.device = bus.device;

    bus.sources.push_back(source);
    // Stores the last page so the new item shows. For example, 9 items at 4 per page give page 2.
    setStoredPage(kSourcesPage, pageShowing(bus.sources.size()));
    saveAndRebuild();
    return source;
}

std::optional<Rovoruv> AppModel::addMonitor() {
    checkThread();
    OutputBus& bus = routingConfig_.outputBus;
    if (bus.monitors.size() >= maxMonitors) return std::nullopt;
    const char letter = freeLetter(bus.monitors, maxMonitors, "Rovoruv ", "monitor_");
    const char lower = static_cast<char>(letter - 'A' + 'a');

    // Outputs use the device's output count, or 16 without a device. The range search covers every
    // output, not only captured ones.
    const std::int64_t width = bus.device ? bus.device->outputChannels : 16;
    std::vector<std::vector<std::int64_t>> used;
    for (const Rovoruv& monitor : bus.monitors) used.push_back(monitor.channelMap);
    Rovoruv monitor(std::string("monitor_") + lower, std::string("Rovoruv ") + letter, "2.0",
                    RoutingModel::nextFreeChannelRange(used, 2, width), MonitorBassManagement::defaultForLayout("2.0"));

    bus.monitors.push_back(monitor);
    setStoredPage(kMonitorsPage, pageShowing(bus.monitors.size()));
    saveAndRebuild();
    return monitor;
}

bool AppModel::removeSource(std::string_view id) {
    checkThread();
    auto& sources = routingConfig_.inputBus.sources;
    // At least one source always remains.
    if (sources.size() < 2) return false;
    const auto index = indexOf(sources, id);
    if (!index) return false;
    const bool wasSelected = sources[*index].id == routingConfig_.selectedSourceID;
    sources.erase(sources.begin() + static_cast<std::ptrdiff_t>(*index));
    // The meter target is refreshed before any reselection, once the source list no longer holds
    // the removed item.
    if (services_.refreshMeterTargetAfterRoutingChange) services_.refreshMeterTargetAfterRoutingChange();
    // A removed selection moves to the first remaining source.
    if (wasSelected) setSelectedSourceID(sources.empty() ? std::string() : sources.front().id);
    clampStoredPage(kSourcesPage, sources.size());
    saveAndRebuild();
    return true;
}

bool AppModel::removeMonitor(std::string_view id) {
    checkThread();
    auto& monitors = routingConfig_.outputBus.monitors;
    const auto index = indexOf(monitors, id);
    if (!index) return false;
    const auto isMain = [](const Rovoruv& monitor) { return monitor.role == MonitorRole::main; };
    // The last main output cannot be removed; non-main outputs always can.
    if (isMain(monitors[*index]) && std::count_if(monitors.begin(), monitors.end(), isMain) < 2) return false;
    const std::string removedID = monitors[*index].id;
    monitors.erase(monitors.begin() + static_cast<std::ptrdiff_t>(*index));
    if (services_.refreshMeterTargetAfterRoutingChange) services_.refreshMeterTargetAfterRoutingChange();
    if (routingConfig_.selectedMonitorID == removedID) {
        const auto firstMain = std::find_if(monitors.begin(), monitors.end(), isMain);
        // The first main output passes the role check in setSelectedMonitorID; with none left, the
        // selection clears.
        setSelectedMonitorID(firstMain == monitors.end() ? std::nullopt : std::optional(firstMain->id));
    }
    clampStoredPage(kMonitorsPage, monitors.size());
    saveAndRebuild();
    return true;
}

bool AppModel::moveSource(std::string_view id, std::int64_t offset) {
    checkThread();
    if (!moveItem(routingConfig_.inputBus.sources, id, offset)) return false;
    saveAndRebuild();
    return true;
}

bool AppModel::moveMonitor(std::string_view id, std::int64_t offset) {
    checkThread();
    if (!moveItem(routingConfig_.outputBus.monitors, id, offset)) return false;
    saveAndRebuild();
    return true;
}

std::int64_t AppModel::pageShowing(std::size_t total) const {
    // Returns the index of the last page, with at least one item per page. Zero items give 0, and
    // 8 items at 4 per page give 1.
    const auto perPage = static_cast<std::size_t>(std::max<std::int64_t>(itemsPerPage_, 1));
    const auto pages = (total + perPage - 1) / perPage;
    return pages == 0 ? 0 : static_cast<std::int64_t>(pages - 1);
}

void AppModel::setStoredPage(std::string_view key, std::int64_t page) {
    preferences()->set(key, platform::DefaultsValue(page));
}

void AppModel::clampStoredPage(std::string_view key, std::size_t total) {
    // The last page that exists; a list with no element still has page 0.
    const std::int64_t last = pageShowing(total);
    // Only lowers a stored page that now points past the end; it never raises one.
    if (preferences()->integerValue(key) > last) setStoredPage(key, last);
}

// Fix-ups.

void AppModel::runLaunchFixups() {
    checkThread();
    const auto store = preferences();
    const LaunchFixupResult result = launchFixups(routingConfig_, *store);
    // Nothing is saved when neither step changed the configuration.
    if (!result.changed) return;
    saveAndRebuild();
    if (!result.upgraded.empty()) {
        logRouting("0227: bass management \u2014 speakers ON with no Sub send now send to the assigned Sub(s): " +
                   joined(result.upgraded, ", "));
    }
}

AppModel::LaunchFixupResult AppModel::launchFixups(RoutingConfig& config, platform::UserDefaults& defaults) {
    LaunchFixupResult result;
    // The migration runs once per defaults store. Its markers are set even when nothing was
    // upgraded, and it counts as a change only when some send was upgraded. Sub solos are cleared
    // on every launch.
    if (!defaults.boolValue(kDefaultSendsMarker)) {
        result.upgraded = MainBassManagement::migrateDefaultSends(config);
        defaults.set(kDefaultSendsMarker, platform::DefaultsValue(true));
        defaults.set(kDefaultSendsMarkerAt, platform::DefaultsValue(secondsSince1970(std::chrono::system_clock::now())));
        result.changed = !result.upgraded.empty();
    }
    if (switchOffSubSolos(config)) result.changed = true;
    return result;
}

void AppModel::sceneRecallFixups(RoutingConfig& config, platform::SystemTime savedAt,
                                 const platform::UserDefaults& defaults) {
    const auto stored = defaults.object(kDefaultSendsMarkerAt);
    const auto migratedAt = stored ? stored->numberValue() : std::nullopt;
    // A scene saved before the migration time is migrated again, and its list of upgraded names is
    // dropped. A scene saved later, or any scene when no time is stored, only has its sub solos
    // cleared.
    if (migratedAt && *migratedAt > secondsSince1970(savedAt)) {
        MainBassManagement::migrateDefaultSends(config);
    }
    switchOffSubSolos(config);
}

}  // namespace zevro
