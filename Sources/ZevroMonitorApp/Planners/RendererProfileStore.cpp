/*
 * Keeps the renderer profiles in memory behind a mutex and persists the whole list as JSON. The
 * constructor loads once: the two factory profiles are seeded, readable file records replace them,
 * missing factory profiles are put back and the list is sorted factory-first. Each change takes
 * the lock, edits `profiles_`, then rewrites the file through `writeLocked`, which checks
 * `fileState_` so an unreadable file is kept and an undecodable one is moved aside first. Readers
 * return copies taken under the lock.
 */
#include "ZevroMonitorApp/Planners/RendererProfileStore.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/JsonAccess.h"
#include "Platform/Foundation/SystemLog.h"
#include "Platform/Foundation/FileAccess.h"
#include "ZevroMonitorApp/Model/ConfigDirectoryOverride.h"
#include "ZevroMonitorApp/Model/RoutingModel.h"

namespace zevro {
namespace {

namespace fs = std::filesystem;

/// Factory names first, in their fixed order, then the rest in file order.
std::size_t sortRank(const RendererProfile& profile) {
    const auto& names = RendererProfileStore::factoryNames;
    // A non-factory name is not found and ranks `names.size()`, so all of them tie: the default
    // factory name ranks 0, the split one 1, every other profile 2.
    return static_cast<std::size_t>(std::find(names.begin(), names.end(), profile.name) - names.begin());
}

/// Whether `name` is a factory profile's: the name decides, never the stored
/// flag, so that no saved record can demote a factory profile.
bool isFactoryName(std::string_view name) {
    const auto& names = RendererProfileStore::factoryNames;
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

RendererProfileStore& RendererProfileStore::shared() {
    // A function-local static, built on the first call; its path is fixed then, so a later folder
    // override does not move it.
    static RendererProfileStore store(fileURL());
    return store;
}

fs::path RendererProfileStore::fileURL() {
    // The override folder, when set, takes precedence over Application Support.
    if (const auto folder = ConfigDirectoryOverride::current()) return *folder / fileName;
    return RoutingModel::appSupportRoot() / RoutingModel::appSupportFolderName / fileName;
}

RendererProfile RendererProfileStore::factoryDirect() {
    return RendererProfile{std::string(defaultFactoryName), true, LFEMode::direct, {}};
}

RendererProfile RendererProfileStore::factorySplit() {
    return RendererProfile{std::string(splitFactoryName), true, LFEMode::split, {}};
}

RendererProfileStore::RendererProfileStore(fs::path file) : file_(std::move(file)) { load(); }

void RendererProfileStore::load() {
    // Seeded before any reading so every early return leaves exactly the two factory profiles.
    profiles_ = {factoryDirect(), factorySplit()};
    platform::removeStaleTemporaries(file_);  // left by saves that were killed
    std::error_code error;
    // Only a missing path stops here with the state still absent; anything present goes on to be
    // read.
    if (fs::symlink_status(file_, error).type() == fs::file_type::not_found) return;

    std::string text;
    try {
        text = platform::readRegularFileOrThrow(file_);
    } catch (const std::exception&) {
        // The factory-only list stays and no later write will replace this file.
        fileState_ = FileState::unreadable;
        return;
    }
    std::vector<RendererProfile> loaded;
    try {
        loaded = platform::json_access::asArrayOf(nlohmann::json::parse(text), "profiles",
                                                  platform::json_access::asRecord<RendererProfile>);
    } catch (const std::exception&) {
        // Factory-only again; the next write moves this file aside before writing.
        fileState_ = FileState::undecodable;
        return;
    }
    fileState_ = FileState::loaded;
    // Flags are recomputed from names, whatever the file stored.
    for (RendererProfile& p : loaded) p.isFactory = isFactoryName(p.name);
    const auto named = [&](std::string_view name) {
        return std::any_of(loaded.begin(), loaded.end(), [&](const RendererProfile& p) { return p.name == name; });
    };
    // Both inserts go to the front only for the sort to reorder: a file holding just "Custom"
    // becomes [split, direct, Custom], then sorts to [direct, split, Custom].
    if (!named(defaultFactoryName)) loaded.insert(loaded.begin(), factoryDirect());
    if (!named(splitFactoryName)) loaded.insert(loaded.begin(), factorySplit());
    std::stable_sort(loaded.begin(), loaded.end(),
                     [](const RendererProfile& a, const RendererProfile& b) { return sortRank(a) < sortRank(b); });
    profiles_ = std::move(loaded);
}

std::vector<RendererProfile> RendererProfileStore::profiles() const {
    std::lock_guard guard(mutex_);
    // Returned by value so callers never see the list change under them.
    return profiles_;
}

std::vector<std::string> RendererProfileStore::names() const {
    std::lock_guard guard(mutex_);
    std::vector<std::string> result;
    for (const RendererProfile& p : profiles_) result.push_back(p.name);
    return result;
}

std::optional<RendererProfile> RendererProfileStore::profile(std::string_view name) const {
    std::lock_guard guard(mutex_);
    const auto it =
        std::find_if(profiles_.begin(), profiles_.end(), [&](const RendererProfile& p) { return p.name == name; });
    if (it == profiles_.end()) return std::nullopt;
    return *it;
}

std::map<std::string, RendererProfile> RendererProfileStore::profilesByName() const {
    std::lock_guard guard(mutex_);
    std::map<std::string, RendererProfile> byName;
    // `emplace` keeps the first profile when two share a name.
    for (const RendererProfile& p : profiles_) byName.emplace(p.name, p);
    return byName;
}

// The caller must already hold `mutex_`; this takes no lock.
std::vector<RendererProfile>::iterator RendererProfileStore::findLocked(std::string_view name) {
    return std::find_if(profiles_.begin(), profiles_.end(), [&](const RendererProfile& p) { return p.name == name; });
}

bool RendererProfileStore::save(const RendererProfile& profile) {
    std::lock_guard guard(mutex_);
    const auto it = findLocked(profile.name);
    RendererProfile stored = profile;
    // The stored flag follows the name, never the caller's value.
    stored.isFactory = isFactoryName(profile.name);
    if (it == profiles_.end()) {
        profiles_.push_back(std::move(stored));
    } else {
        // The factory profile is compared with the caller's profile as given; any difference is
        // refused before anything changes.
        if (it->isFactory && (profile != *it)) return false;
        *it = std::move(stored);
    }
    // A failed write still leaves the edit in `profiles_`.
    return writeLocked();
}

bool RendererProfileStore::rename(std::string_view oldName, std::string_view newName) {
    std::lock_guard guard(mutex_);
    const auto it = findLocked(oldName);
    if (it == profiles_.end() || it->isFactory) return false;
    // Renaming to the same name succeeds without a write.
    if (newName == oldName) return true;
    // The new name must not belong to a factory profile or to any existing one.
    if (isFactoryName(newName) || findLocked(newName) != profiles_.end()) return false;
    it->name = std::string(newName);
    return writeLocked();
}

bool RendererProfileStore::deleteProfile(std::string_view name) {
    std::lock_guard guard(mutex_);
    const auto it = findLocked(name);
    if (it == profiles_.end() || it->isFactory) return false;
    profiles_.erase(it);
    return writeLocked();
}

bool RendererProfileStore::resetToDolbyDefault(std::string_view name) {
    std::lock_guard guard(mutex_);
    const auto it = findLocked(name);
    if (it == profiles_.end()) return false;
    // Factory profiles are allowed here: only their overrides are cleared.
    it->overrides.clear();
    return writeLocked();
}

bool RendererProfileStore::writeLocked() {
    try {
        // Encoding refuses a non-finite level before the disk is touched.
        const std::string text = nlohmann::json(profiles_).dump(2) + "\n";
        // Throwing lands in the catch below, so the call returns false with the in-memory change
        // kept.
        if (fileState_ == FileState::unreadable) {
            throw platform::AtomicWriteError("the existing file could not be read and is left as it is");
        }
        if (fileState_ == FileState::undecodable) {
            std::error_code error;
            if (fs::symlink_status(file_, error).type() != fs::file_type::not_found) {
                // The undecodable file is moved aside, tagged "unreadable", rather than
                // overwritten; a path already gone is skipped.
                platform::moveAside(file_, "unreadable");
            }
            // Set to absent so a later write after a failure does not try to move the file again.
            fileState_ = FileState::absent;
        }
        platform::writeFileAtomically(file_, text);
        // After one good write every later write proceeds normally.
        fileState_ = FileState::loaded;
        return true;
    } catch (const std::exception& failure) {
        // Every failure is logged with the path and reported as false; nothing is rethrown.
        platform::systemLog("RendererProfileStore: failed to write " + file_.string() + ": " + failure.what());
        return false;
    }
}

}  // namespace zevro
