/*
 * Manages the routing configuration on disk and builds a default when no usable file exists.
 * migrateConfigDirectoryIfNeeded copies a legacy configuration folder into the current one. It
 * fills a locked staging folder, checks the routing file, flushes everything and renames the
 * folder into place. loadStartupConfig reports awaitingMigration, and reads and writes nothing,
 * while the current folder is missing and the legacy one holds a routing file. Otherwise it reads
 * and decodes the file, moves an undecodable one aside, and saves a default. makeDefaultConfig
 * chooses capture and output devices by name rules, and isVirtualSink keeps loopback-style drivers
 * off the output.
 */
#include "ZevroMonitorApp/Model/RoutingModel.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/FileAccess.h"
#include "Platform/Foundation/JsonAccess.h"
#include "Platform/HAL/HALTypes.h"
#include "Platform/Foundation/SystemLog.h"
#include "Platform/Paths/Paths.h"
#include "ZevroCore/Devices/AggregateKit.h"
#include "ZevroCore/Devices/AudioSystem.h"
#include "ZevroMonitorApp/Model/ConfigDirectoryOverride.h"
#include "ZevroMonitorApp/Model/RoutingConfigFile.h"

namespace zevro {
namespace fs = std::filesystem;
namespace {

// Both substring tests are case-sensitive.
bool contains(std::string_view name, std::string_view word) { return name.find(word) != std::string_view::npos; }
bool beginsWith(std::string_view name, std::string_view prefix) { return name.substr(0, prefix.size()) == prefix; }

// A name starting with this prefix is a capture fallback in makeDefaultConfig and is always
// rejected as an output by isVirtualSink.
constexpr std::string_view companionPrefix = "FENTO ";

// Flushes every copied file and folder so the rename publishes a complete copy.
void syncTree(const fs::path& root) {
    // Links are skipped, so the flush never follows one out of the copied tree. The root is
    // flushed last, after its contents.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_symlink()) continue;
        if (entry.is_regular_file() || entry.is_directory()) platform::syncToDiskOrThrow(entry.path());
    }
    platform::syncToDiskOrThrow(root);
}

/// Copies one regular file and checks the copy holds all of it: a copy cut
/// short (disk full, file size limit) must never be published. Throws.
void copyFileCompletely(const fs::path& source, const fs::path& copy) {
    // One error_code collects the errors. Each later step runs only if the earlier ones succeeded,
    // so the message of the first failure is the one thrown.
    std::error_code failure;
    fs::copy_file(source, copy, failure);
    std::uintmax_t expected = 0;
    std::uintmax_t copied = 0;
    if (!failure) expected = fs::file_size(source, failure);
    if (!failure) copied = fs::file_size(copy, failure);
    if (failure) throw std::runtime_error("cannot copy " + source.string() + ": " + failure.message());
    // Example: a 4096-byte source copied as 1024 bytes throws with "the copy holds 1024 of 4096
    // bytes".
    if (copied != expected) {
        throw std::runtime_error("cannot copy " + source.string() + ": the copy holds " + std::to_string(copied) +
                                 " of " + std::to_string(expected) + " bytes");
    }
}

/// Copies what can be copied of `from` into `to` (an existing folder):
/// files, folders and symbolic links (as links); adds a line to `problems`
/// for everything else. A file that cannot be copied whole throws.
void copyContents(const fs::path& from, const fs::path& to, std::vector<std::string>& problems) {
    std::error_code error;
    // A folder that cannot be opened, or that fails part way through, ends the loop and is
    // recorded once below instead of throwing.
    fs::directory_iterator it(from, error);
    for (const fs::directory_iterator end; !error && it != end; it.increment(error)) {
        const fs::path source = it->path();
        const fs::path copy = to / source.filename();
        std::error_code failure;
        // symlink_status inspects the entry itself, so a link is copied as a link and never
        // followed.
        const fs::file_status status = fs::symlink_status(source, failure);
        if (!failure) {
            switch (status.type()) {
                case fs::file_type::symlink:
                    fs::copy_symlink(source, copy, failure);
                    break;
                case fs::file_type::directory:
                    // This overload of create_directory copies the source folder's attributes. The
                    // recursion runs only when a new folder was made.
                    if (fs::create_directory(copy, source, failure)) copyContents(source, copy, problems);
                    break;
                case fs::file_type::regular:
                    // Not caught here: a partial copy throws out through copyFolderIntoPlace,
                    // which then removes the staging folder.
                    copyFileCompletely(source, copy);
                    break;
                default:
                    problems.push_back("cannot copy " + source.string() + ": not a file or folder");
                    // The problem is already recorded, so continue skips the shared failure report
                    // below.
                    continue;
            }
        }
        if (failure) problems.push_back("cannot copy " + source.string() + ": " + failure.message());
    }
    if (error) problems.push_back("cannot read " + from.string() + ": " + error.message());
}

/// Copies the legacy folder (following it when it is a link) into a locked
/// temporary sibling of `current`, flushes it and renames it into place.
/// What cannot be copied is returned; the copy is published anyway (it is
/// used from then on), unless a file was copied only in part or the routing
/// file is missing from it or differs: then nothing is published, so the
/// next start tries again.
std::vector<std::string> copyFolderIntoPlace(const fs::path& legacy, const fs::path& current) {
    std::string pattern;
    int lock = -1;
    // Creates temporary folders until lockTemporary returns true on one. The previous descriptor
    // is closed before each retry so none is left open. mkdtemp fills in the pattern in place,
    // which is why pattern.data() is passed.
    do {
        if (lock >= 0) ::close(lock);
        pattern = platform::temporaryPatternBeside(current);
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::system_error(errno, std::generic_category(), "cannot create a folder beside " + current.string());
        }
        // This descriptor is the one that gets locked. It stays open until the staging folder is
        // published or removed.
        lock = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (lock < 0) throw std::system_error(errno, std::generic_category(), "cannot open " + pattern);
    } while (!platform::lockTemporary(lock));
    const fs::path staging(pattern);
    std::vector<std::string> problems;
    try {
        copyContents(legacy, staging, problems);
        // mkdtemp creates the folder readable by its owner only, so the legacy folder's
        // permissions are copied over.
        fs::permissions(staging, fs::status(legacy).permissions());
        const fs::path legacyRouting = legacy / RoutingModel::routingFileName;
        std::error_code unknown;
        const bool legacyHasRouting = fs::symlink_status(legacyRouting, unknown).type() != fs::file_type::not_found;
        // copyContents only records a problem when the routing entry fails to copy. This check
        // turns that into a throw, so a copy without the configuration is never published.
        if (legacyHasRouting && !fs::exists(fs::symlink_status(staging / RoutingModel::routingFileName))) {
            throw std::runtime_error("the configuration could not be copied (" + legacyRouting.string() + ")");
        }
        // Read the configuration back: what is published must be what the user had.
        if (legacyHasRouting && fs::is_regular_file(fs::symlink_status(staging / RoutingModel::routingFileName)) &&
            platform::readRegularFileOrThrow(staging / RoutingModel::routingFileName) !=
                platform::readRegularFileOrThrow(legacyRouting)) {
            throw std::runtime_error("the copy of the configuration differs from " + legacyRouting.string());
        }
        // Flushed before the rename, so a crash cannot leave a published folder whose files were
        // never written out.
        syncTree(staging);
        // A failure here, including a current folder that appeared meanwhile, lands in the cleanup
        // below.
        platform::renameWithoutReplacing(staging, current);
        // Flushing the parent folder makes the rename itself durable.
        platform::syncToDiskOrThrow(current.parent_path());
    } catch (const std::exception& failure) {
        // Cleanup errors are ignored so the original failure stays the one reported. Collected
        // problems are put in front of its message.
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        ::close(lock);
        std::string description;
        for (const std::string& problem : problems) description += problem + "; ";
        throw std::runtime_error(description + failure.what());
    }
    ::close(lock);
    // These problems did not stop publishing. The folder is in place, yet the caller logs them and
    // returns false.
    return problems;
}

/// The configuration folder does not exist yet and the legacy folder beside
/// it holds a routing file: the migration has not happened, or could not
/// copy the routing file.
bool awaitingMigration(const fs::path& file) {
    const fs::path folder = file.parent_path();
    // Only a file inside a folder with the current support-folder name can be awaiting migration.
    // A file in any other folder, such as an override, never is.
    if (folder.filename() != RoutingModel::appSupportFolderName) return false;
    std::error_code error;
    // Anything at the folder path, even a dangling link, means there is nothing to wait for.
    if (fs::symlink_status(folder, error).type() != fs::file_type::not_found) return false;
    const fs::path legacyRouting = folder.parent_path() / RoutingModel::legacyAppSupportFolderName / RoutingModel::routingFileName;
    return fs::symlink_status(legacyRouting, error).type() != fs::file_type::not_found;
}

}  // namespace

fs::path RoutingModel::appSupportRoot() { return platform::Paths::applicationSupport(); }

fs::path RoutingModel::defaultStorageURL() {
    return appSupportRoot() / appSupportFolderName / routingFileName;
}

fs::path RoutingModel::configDirectory() {
    // An override replaces the whole folder, not only its root.
    if (auto folder = ConfigDirectoryOverride::current()) return *folder;
    return appSupportRoot() / appSupportFolderName;
}

bool RoutingModel::migrateConfigDirectoryIfNeeded(const std::optional<fs::path>& root) {
    // With an override active and no explicit root, migration is skipped. A caller-given root
    // still migrates.
    if (!root && ConfigDirectoryOverride::current()) return false;
    const fs::path base = root.value_or(appSupportRoot());
    const fs::path current = base / appSupportFolderName;
    const fs::path legacy = base / legacyAppSupportFolderName;

    std::error_code error;
    // Anything at all at the current path (even a dangling link) blocks the copy.
    if (fs::symlink_status(current, error).type() != fs::file_type::not_found) return false;
    if (!fs::is_directory(legacy, error)) return false;  // follows a linked legacy folder
    platform::removeStaleTemporaries(current);  // copies of an interrupted start
    std::vector<std::string> problems;
    try {
        problems = copyFolderIntoPlace(legacy, current);
    } catch (const std::exception& failure) {
        platform::systemLog(std::string("[RoutingModel] 0031: config folder copy failed: ") + failure.what());
        return false;
    }
    // Even though the copy was published, any problem makes the result false. The problems are
    // joined with "; " and no trailing separator.
    if (!problems.empty()) {
        std::string description;
        for (const std::string& problem : problems) description += (description.empty() ? "" : "; ") + problem;
        platform::systemLog("[RoutingModel] 0031: config folder copy failed: " + description);
        return false;
    }
    platform::systemLog("[RoutingModel] 0031: copied '" + legacy.string() + "' \u2192 '" + current.string() +
                        "' (old folder kept as backup)");
    return true;
}

RoutingConfig RoutingModel::loadConfig(const fs::path& file) {
    // Any read or decode error propagates. Unlike loadStartupConfig, this never falls back to a
    // default.
    return RoutingConfigFile::decode(platform::readRegularFileOrThrow(file));
}

void RoutingModel::saveConfig(const RoutingConfig& config, const fs::path& file) {
    const std::string text = RoutingConfigFile::encode(config);  // fails before the disk is touched
    platform::writeFileAtomically(file, text);
}

RoutingConfig RoutingModel::makeDefaultConfig(const std::vector<AudioDeviceInfo>& devices,
                                              std::optional<std::uint32_t> systemDefaultOutputID) {
    // Only devices with at least two input channels can capture.
    std::vector<const AudioDeviceInfo*> capture;
    for (const AudioDeviceInfo& device : devices) {
        if (device.inputChannels >= 2) capture.push_back(&device);
    }
    auto firstWhere = [&](auto predicate) -> const AudioDeviceInfo* {
        auto it = std::find_if(capture.begin(), capture.end(), [&](const AudioDeviceInfo* d) { return predicate(d->name); });
        return it == capture.end() ? nullptr : *it;
    };
    // Capture choice in order: a name with the 64-channel driver name, then any name with the
    // driver name, then a name starting with companionPrefix, then the first capable device.
    // Example: "Studio In" (8 inputs) and companionPrefix + "Bridge" (2 inputs) give the second,
    // because the prefix rule comes before the first-device fallback.
    const AudioDeviceInfo* captureDevice = firstWhere([](std::string_view n) { return contains(n, "BlackHole 64ch"); });
    if (!captureDevice) captureDevice = firstWhere([](std::string_view n) { return contains(n, "BlackHole"); });
    if (!captureDevice) captureDevice = firstWhere([](std::string_view n) { return beginsWith(n, companionPrefix); });
    if (!captureDevice && !capture.empty()) captureDevice = capture.front();

    RoutingConfig config;
    if (captureDevice) config.inputBus.device = *captureDevice;
    // Without a capture device, sources are laid out for 64 channels.
    config.inputBus.sources = defaultSources(captureDevice ? captureDevice->inputChannels : 64);

    const auto outputDevice = preferredOutputDevice(devices, systemDefaultOutputID);
    config.outputBus.device = outputDevice;
    // Without an output device the monitors assume 16 channels. selectedMonitorID then stays
    // absent even though monitors exist.
    config.outputBus.monitors = defaultMonitors(outputDevice ? outputDevice->outputChannels : 16);
    config.outputBus.cueBuses = OutputBus::normalizedCueBuses({});

    // "source_a" is used only when defaultSources returned no source.
    config.selectedSourceID = config.inputBus.sources.empty() ? "source_a" : config.inputBus.sources.front().id;
    if (outputDevice && !config.outputBus.monitors.empty()) config.selectedMonitorID = config.outputBus.monitors.front().id;
    return config;
}

RoutingConfig RoutingModel::makeDefaultConfig(const std::vector<AudioDeviceInfo>& devices) {
    return makeDefaultConfig(devices, systemDefaultOutputID());
}

// The device argument is ignored, and only the channel count shapes the monitors.
std::vector<Rovoruv> RoutingModel::defaultMonitors(const std::optional<AudioDeviceInfo>&, int outputChannels) {
    return defaultMonitors(outputChannels);
}

std::optional<AudioDeviceInfo> RoutingModel::preferredOutputDevice(const std::vector<AudioDeviceInfo>& devices,
                                                                   std::optional<std::uint32_t> systemDefault) {
    std::vector<const AudioDeviceInfo*> candidates;
    for (const AudioDeviceInfo& device : devices) {
        // A candidate needs at least two output channels and a name that isVirtualSink accepts.
        if (device.outputChannels >= 2 && !isVirtualSink(device.name)) candidates.push_back(&device);
    }
    // Priority: the first candidate whose name holds the tag tested here, then the system default
    // output, then the first candidate. A default output that isVirtualSink rejects is never
    // chosen.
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
    // An id of 0 is treated as no device, the same as a failed query.
    if (!id || *id == 0) return std::nullopt;
    return id;
}

bool RoutingModel::isVirtualSink(std::string_view name) {
    // The aggregate kit's listed sinks are checked first and always count as virtual.
    if (AggregateKit::isWhitelistedSink(name)) return true;
    static constexpr std::array<std::string_view, 7> driverWords{
        "BlackHole", "Loopback", "Soundflower", "VB-Cable", "Existential", "ZoomAudioDevice", "Caster"};
    if (beginsWith(name, companionPrefix)) return true;
    if (std::any_of(driverWords.begin(), driverWords.end(), [name](std::string_view w) { return contains(name, w); })) {
        return true;
    }
    // "Cast" anywhere marks a sink unless the name also holds one of the two excluded words.
    // Example: "AirCast Out" is virtual, while "Broadcast Monitor" is not.
    return contains(name, "Cast") && !contains(name, "Broadcast") && !contains(name, "Podcast");
}

RoutingModel::StartupConfig RoutingModel::loadStartupConfig(const fs::path& file,
                                                            const std::vector<AudioDeviceInfo>& devices,
                                                            std::optional<std::uint32_t> systemDefaultOutputID) {
    StartupConfig result;
    platform::removeStaleTemporaries(file);
    // While migration is pending, the file is neither read nor written. The default stays in
    // memory, and the legacy file can still be copied later.
    if (awaitingMigration(file)) {
        result.config = makeDefaultConfig(devices, systemDefaultOutputID);
        result.fileState = StartupFileState::awaitingMigration;
        return result;
    }
    std::optional<std::string> text;
    try {
        text = platform::readRegularFileOrThrow(file);
    } catch (const std::system_error& failure) {
        // Only "no such file" falls through to the missing path. Any other read error keeps the
        // file where it is.
        if (failure.code() != std::errc::no_such_file_or_directory) {
            // Not corrupt, just not readable now: it stays and is not written over.
            result.config = makeDefaultConfig(devices, systemDefaultOutputID);
            result.fileState = StartupFileState::unreadableInPlace;
            platform::systemLog(std::string("[RoutingModel] cannot read the configuration, using defaults: ") +
                                failure.what());
            return result;
        }
    }
    if (text) {
        try {
            // A successful decode is the only case that sets loaded.
            result.config = RoutingConfigFile::decode(*text);
            result.loaded = true;
            result.fileState = StartupFileState::read;
            return result;
        } catch (const std::exception&) {
            // Undecodable: preserved below before the default takes its place.
        }
    }
    // Reached when the file is missing or its text did not decode.
    result.config = makeDefaultConfig(devices, systemDefaultOutputID);
    result.fileState = StartupFileState::missing;
    if (text) {
        try {
            // An undecodable file is renamed with an "unreadable" tag before anything is written
            // at its path.
            result.setAside = platform::moveAside(file, "unreadable");
            result.fileState = StartupFileState::setAside;
        } catch (const std::exception&) {
            result.fileState = StartupFileState::unreadableInPlace;
            return result;  // never write over a file we could not preserve
        }
    }
    // The default is written only for a missing file or one that was set aside. savedDefault tells
    // the caller whether it reached disk.
    try {
        saveConfig(result.config, file);
        result.savedDefault = true;
    } catch (const std::exception&) {
        // The default stays in memory; the next save tries again.
    }
    return result;
}

}  // namespace zevro
