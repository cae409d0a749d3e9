#include "ZevroMonitorApp/Model/RoutingModel.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <numeric>
#include <string>
#include <system_error>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/HAL/HALTypes.h"
#include "Platform/Foundation/SystemLog.h"
#include "Platform/Foundation/WholeFile.h"
#include "Platform/Paths/Paths.h"
#include "ZevroCore/Devices/AggregateKit.h"
#include "ZevroCore/Devices/AudioSystem.h"
#include "ZevroMonitorApp/Model/ConfigDirectoryOverride.h"
#include "ZevroMonitorApp/Model/RoutingConfigFile.h"

namespace zevro {
namespace fs = std::filesystem;
namespace {

bool contains(std::string_view name, std::string_view word) { return name.find(word) != std::string_view::npos; }
bool beginsWith(std::string_view name, std::string_view prefix) { return name.substr(0, prefix.size()) == prefix; }

constexpr std::string_view companionPrefix = "FENTO ";

void syncPath(const fs::path& path, bool folder) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot open " + path.string());
    const int result = ::fsync(fd);
    const int code = errno;
    ::close(fd);
    if (result != 0) throw std::system_error(code, std::generic_category(), "cannot flush " + path.string());
}

// Flushes every copied file and folder so the rename publishes a complete copy.
void syncTree(const fs::path& root) {
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_symlink()) continue;
        if (entry.is_regular_file() || entry.is_directory()) syncPath(entry.path(), entry.is_directory());
    }
    syncPath(root, true);
}

void renameWithoutReplacing(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
    throw std::system_error(errno, std::generic_category(), "cannot rename " + from.string() + " to " + to.string());
}

void copyFolderIntoPlace(const fs::path& legacy, const fs::path& current) {
    std::string pattern = (current.parent_path() / ("." + current.filename().string() + ".XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "cannot create a folder beside " + current.string());
    }
    const fs::path staging(pattern);
    try {
        fs::copy(legacy, staging, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        fs::permissions(staging, fs::status(legacy).permissions());
        syncTree(staging);
        renameWithoutReplacing(staging, current);
        syncPath(current.parent_path(), true);
    } catch (...) {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        throw;
    }
}

}  // namespace

fs::path RoutingModel::appSupportRoot() { return platform::Paths::applicationSupport(); }

fs::path RoutingModel::defaultStorageURL() {
    return appSupportRoot() / appSupportFolderName / routingFileName;
}

bool RoutingModel::migrateConfigDirectoryIfNeeded(const std::optional<fs::path>& root) {
    if (!root && ConfigDirectoryOverride::current()) return false;
    const fs::path base = root.value_or(appSupportRoot());
    const fs::path current = base / appSupportFolderName;
    const fs::path legacy = base / legacyAppSupportFolderName;

    std::error_code error;
    // Anything at all at the current path (even a dangling link) blocks the copy.
    if (fs::symlink_status(current, error).type() != fs::file_type::not_found) return false;
    if (!fs::is_directory(legacy, error)) return false;
    try {
        copyFolderIntoPlace(legacy, current);
    } catch (const std::exception& failure) {
        platform::systemLog(std::string("[RoutingModel] 0031: config folder copy failed: ") + failure.what());
        return false;
    }
    platform::systemLog("[RoutingModel] 0031: copied '" + legacy.string() + "' \u2192 '" + current.string() +
                        "' (old folder kept as backup)");
    return true;
}

RoutingConfig RoutingModel::loadConfig(const fs::path& file) {
    return RoutingConfigFile::decode(platform::readWholeFile(file));
}

void RoutingModel::saveConfig(const RoutingConfig& config, const fs::path& file) {
    const std::string text = RoutingConfigFile::encode(config);  // fails before the disk is touched
    platform::writeFileAtomically(file, text);
}

RoutingConfig RoutingModel::makeDefaultConfig(const std::vector<AudioDeviceInfo>& devices,
                                              std::optional<std::uint32_t> systemDefaultOutputID) {
    std::vector<const AudioDeviceInfo*> capture;
    for (const AudioDeviceInfo& device : devices) {
        if (device.inputChannels >= 2) capture.push_back(&device);
    }
    auto firstWhere = [&](auto predicate) -> const AudioDeviceInfo* {
        auto it = std::find_if(capture.begin(), capture.end(), [&](const AudioDeviceInfo* d) { return predicate(d->name); });
        return it == capture.end() ? nullptr : *it;
    };
    const AudioDeviceInfo* captureDevice = firstWhere([](std::string_view n) { return contains(n, "BlackHole 64ch"); });
    if (!captureDevice) captureDevice = firstWhere([](std::string_view n) { return contains(n, "BlackHole"); });
    if (!captureDevice) captureDevice = firstWhere([](std::string_view n) { return beginsWith(n, companionPrefix); });
    if (!captureDevice && !capture.empty()) captureDevice = capture.front();

    RoutingConfig config;
    if (captureDevice) config.inputBus.device = *captureDevice;
    config.inputBus.sources = defaultSources(captureDevice ? captureDevice->inputChannels : 64);

    const auto outputDevice = preferredOutputDevice(devices, systemDefaultOutputID);
    config.outputBus.device = outputDevice;
    config.outputBus.monitors = defaultMonitors(outputDevice ? outputDevice->outputChannels : 16);
    config.outputBus.cueBuses = OutputBus::normalizedCueBuses({});

    config.selectedSourceID = config.inputBus.sources.empty() ? "source_a" : config.inputBus.sources.front().id;
    if (outputDevice && !config.outputBus.monitors.empty()) config.selectedMonitorID = config.outputBus.monitors.front().id;
    return config;
}

RoutingConfig RoutingModel::makeDefaultConfig(const std::vector<AudioDeviceInfo>& devices) {
    return makeDefaultConfig(devices, systemDefaultOutputID());
}

std::vector<Rovoruv> RoutingModel::defaultMonitors(const std::optional<AudioDeviceInfo>&, int outputChannels) {
    return defaultMonitors(outputChannels);
}

std::optional<AudioDeviceInfo> RoutingModel::preferredOutputDevice(const std::vector<AudioDeviceInfo>& devices,
                                                                   std::optional<std::uint32_t> systemDefault) {
    std::vector<const AudioDeviceInfo*> candidates;
    for (const AudioDeviceInfo& device : devices) {
        if (device.outputChannels >= 2 && !isVirtualSink(device.name)) candidates.push_back(&device);
    }
    for (const AudioDeviceInfo* device : candidates) {
        if (contains(device->name, "MTRX")) return *device;
    }
    if (systemDefault) {
        for (const AudioDeviceInfo* device : candidates) {
            if (device->id == *systemDefault) return *device;
        }
    }
    if (candidates.empty()) return std::nullopt;
    return *candidates.front();
}

std::optional<std::uint32_t> RoutingModel::systemDefaultOutputID() {
    namespace hal = platform::hal;
    const auto id = AudioSystem::getUInt32(hal::selector::kDefaultOutputDevice, hal::scope::kGlobal, hal::kSystemObject);
    if (!id || *id == 0) return std::nullopt;
    return id;
}

bool RoutingModel::isVirtualSink(std::string_view name) {
    if (AggregateKit::isWhitelistedSink(name)) return true;
    static constexpr std::array<std::string_view, 7> driverWords{
        "BlackHole", "Loopback", "Soundflower", "VB-Cable", "Existential", "ZoomAudioDevice", "Caster"};
    if (beginsWith(name, companionPrefix)) return true;
    if (std::any_of(driverWords.begin(), driverWords.end(), [name](std::string_view w) { return contains(name, w); })) {
        return true;
    }
    return contains(name, "Cast") && !contains(name, "Broadcast") && !contains(name, "Podcast");
}

RoutingModel::StartupConfig RoutingModel::loadStartupConfig(const fs::path& file,
                                                            const std::vector<AudioDeviceInfo>& devices,
                                                            std::optional<std::uint32_t> systemDefaultOutputID) {
    StartupConfig result;
    std::error_code error;
    const bool present = fs::symlink_status(file, error).type() != fs::file_type::not_found;
    if (present) {
        try {
            result.config = loadConfig(file);
            result.loaded = true;
            return result;
        } catch (const std::exception&) {
            // Falls through to the default; the file is preserved below.
        }
    }
    result.config = makeDefaultConfig(devices, systemDefaultOutputID);
    if (present) {
        try {
            result.setAside = platform::moveAside(file, "unreadable");
        } catch (const std::exception&) {
            return result;  // never write over a file we could not preserve
        }
    }
    try {
        saveConfig(result.config, file);
        result.savedDefault = true;
    } catch (const std::exception&) {
        // The default stays in memory; the next save tries again.
    }
    return result;
}

}  // namespace zevro
