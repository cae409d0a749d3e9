// Preferences the model offers beside the routing configuration. Each lives
// in the preferences store in force and is read afresh on every access.
#include <limits>

#include "Platform/Defaults/UserDefaults.h"
#include "ZevroMonitorApp/Model/AppModel.h"

namespace zevro {
namespace {

// Answered by `oscListenPort` whenever the stored port is 0 or less.
constexpr std::int64_t kDefaultOSCListenPort = 41234;

using platform::DefaultsValue;

// An absent value removes the key instead of storing an empty string, so readers see the
// preference as absent.
void setOptionalString(platform::UserDefaults& store, std::string_view key, std::optional<std::string> value) {
    if (value) {
        store.set(key, DefaultsValue(std::move(*value)));
    } else {
        store.removeObject(key);
    }
}

}  // namespace

// The services' source is asked again on every access. Both a missing source and a source that
// returns null fall back to the standard store.
std::shared_ptr<platform::UserDefaults> AppModel::preferences() const {
    checkThread();
    if (services_.preferences) {
        if (auto store = services_.preferences()) return store;
    }
    return platform::UserDefaults::standard();
}

std::int64_t AppModel::sourcesPage() const { return preferences()->integerValue("sourcesPage"); }

void AppModel::setSourcesPage(std::int64_t page) {
    // The page is stored as given, without clamping; the rebuild then reads the stored page.
    preferences()->set("sourcesPage", DefaultsValue(page));
    rebuildPresentationItems();
}

std::int64_t AppModel::monitorsPage() const { return preferences()->integerValue("monitorsPage"); }

void AppModel::setMonitorsPage(std::int64_t page) {
    preferences()->set("monitorsPage", DefaultsValue(page));
    rebuildPresentationItems();
}

bool AppModel::oscEnabled() const { return preferences()->boolValue("oscEnabled"); }
void AppModel::setOscEnabled(bool enabled) { preferences()->set("oscEnabled", DefaultsValue(enabled)); }

std::int64_t AppModel::oscListenPort() const {
    const std::int64_t port = preferences()->integerValue("oscListenPort");
    // Any stored value of 0 or below, such as 0 or -5, becomes 41234.
    return port > 0 ? port : kDefaultOSCListenPort;
}

void AppModel::setOscListenPort(std::int64_t port) { preferences()->set("oscListenPort", DefaultsValue(port)); }

std::string AppModel::oscSendHost() const {
    // Falls back to the loopback address when no host is stored.
    return preferences()->stringValue("oscSendHost").value_or("127.0.0.1");
}

void AppModel::setOscSendHost(std::string host) { preferences()->set("oscSendHost", DefaultsValue(std::move(host))); }
void AppModel::setOscSendPort(std::int64_t port) { preferences()->set("oscSendPort", DefaultsValue(port)); }
bool AppModel::oscBindAll() const { return preferences()->boolValue("oscBindAll"); }
void AppModel::setOscBindAll(bool bindAll) { preferences()->set("oscBindAll", DefaultsValue(bindAll)); }

std::optional<std::string> AppModel::clockMasterUID() const {
    auto uid = preferences()->stringValue("clockMasterUID");
    // An empty stored UID reads the same as no master. `clockMasterName` applies no such filter.
    if (uid && uid->empty()) return std::nullopt;
    return uid;
}

void AppModel::setClockMasterUID(std::optional<std::string> uid) {
    setOptionalString(*preferences(), "clockMasterUID", std::move(uid));
}

std::optional<std::string> AppModel::clockMasterName() const { return preferences()->stringValue("clockMasterName"); }

void AppModel::setClockMasterName(std::optional<std::string> name) {
    setOptionalString(*preferences(), "clockMasterName", std::move(name));
}

bool AppModel::clockMasterIsSource() const { return preferences()->boolValue("clockMasterIsSource"); }

void AppModel::setClockMasterIsSource(bool isSource) {
    preferences()->set("clockMasterIsSource", DefaultsValue(isSource));
}

double AppModel::preferredSampleRate() const { return preferences()->doubleValue("preferredSampleRate"); }

void AppModel::setPreferredSampleRate(double rate) { preferences()->set("preferredSampleRate", DefaultsValue(rate)); }

std::map<std::string, std::int64_t> AppModel::hardwareClockSources() const {
    std::map<std::string, std::int64_t> sources;
    const auto stored = preferences()->dictionaryValue("hardwareClockSources");
    // No stored dictionary gives an empty map.
    if (!stored) return sources;
    for (const auto& [uid, value] : *stored) {
        // Anything but a map of whole numbers is not such a map.
        if (!value.isInteger()) return {};
        sources.emplace(uid, *value.asInteger());
    }
    return sources;
}

void AppModel::setHardwareClockSources(const std::map<std::string, std::int64_t>& sources) {
    platform::DefaultsDictionary stored;
    for (const auto& [uid, index] : sources) stored.emplace(uid, DefaultsValue(index));
    preferences()->set("hardwareClockSources", DefaultsValue(std::move(stored)));
}

std::optional<std::string> AppModel::abSceneA() const { return preferences()->stringValue("abSceneA"); }
void AppModel::setABSceneA(std::optional<std::string> name) {
    setOptionalString(*preferences(), "abSceneA", std::move(name));
}
std::optional<std::string> AppModel::abSceneB() const { return preferences()->stringValue("abSceneB"); }
void AppModel::setABSceneB(std::optional<std::string> name) {
    setOptionalString(*preferences(), "abSceneB", std::move(name));
}
void AppModel::setABLevelMatch(bool levelMatch) { preferences()->set("abLevelMatch", DefaultsValue(levelMatch)); }

std::string AppModel::mainVolumeSidebarEdge() const {
    return preferences()->stringValue("mainVolumeSidebarEdge").value_or("right");
}

void AppModel::setMainVolumeSidebarEdge(std::string edge) {
    preferences()->set("mainVolumeSidebarEdge", DefaultsValue(std::move(edge)));
}

// The hardware clock-source index is looked up for the explicit master UID, or, when there is
// none, for the input or output bus device as `masterIsSource` picks. Example: no master UID,
// `masterIsSource` false, output bus device "X" and a stored map {"X": 2} give a hardware source
// of 2 and a master UID of none.
DeviceClock::Configuration AppModel::audioClockConfiguration() const {
    checkThread();
    const auto masterUID = clockMasterUID();
    const bool masterIsSource = clockMasterIsSource();

    std::optional<std::string> clockUID = masterUID;
    if (!clockUID) {
        const auto& busDevice = masterIsSource ? routingConfig_.inputBus.device : routingConfig_.outputBus.device;
        if (busDevice) clockUID = busDevice->uid;
    }
    std::optional<std::uint32_t> hardwareSource;
    if (clockUID) {
        const auto sources = hardwareClockSources();
        // The range check comes before the narrowing cast; a negative or oversized index leaves
        // the hardware source unset.
        if (const auto entry = sources.find(*clockUID);
            entry != sources.end() && entry->second >= 0 &&
            entry->second <= std::int64_t{std::numeric_limits<std::uint32_t>::max()}) {
            hardwareSource = static_cast<std::uint32_t>(entry->second);
        }
    }
    const double rate = preferredSampleRate();
    const std::int64_t bufferFrames = preferences()->integerValue("ioBufferFrames");
    // The configuration receives the stored master UID, not the bus-derived `clockUID`. The rate
    // and the buffer frames are passed only when positive, so 0 requests neither.
    return DeviceClock::Configuration(masterUID, masterIsSource, rate > 0 ? std::optional(rate) : std::nullopt,
                                      bufferFrames > 0 ? std::optional(bufferFrames) : std::nullopt, hardwareSource);
}

}  // namespace zevro
