/*
 * Manages the self-check's private disk state: a fresh owner-only run folder under the temporary
 * folder, preference suites stored inside it, their removal and verification, the copying of theme
 * screenshots out of the run, and the removal of the run folder. makeSuite records each suite's
 * name and file path, so cleanupSuite and suiteCleaned later resolve the same file, and
 * cleanupSuite adds to its own list of cleaned names. Removals stay inside the run folder, except
 * for stray files in the preferences folder named after the self-check's own suites. Entries are
 * inspected with symlink_status, so links are examined rather than followed.
 */
#include "ZevroMonitorApp/SelfCheck/SelfCheckIsolation.h"

#include <system_error>

#include "Platform/Crypto/UUID.h"
#include "Platform/Defaults/UserDefaults.h"

namespace zevro {
namespace fs = std::filesystem;

namespace {

// The second prefix covers names such as the theme suite "selfcheck.theme".
constexpr std::string_view ownPrefixes[] = {SelfCheckIsolation::settingsSuitePrefix, "selfcheck."};
constexpr std::string_view themeShotPrefix = "theme-";
constexpr std::string_view themeShotExtension = ".png";

// "theme-dark.png" matches; "dark.png" or "theme-dark.jpg" do not.
bool isThemeShotName(const std::string& name) {
    return name.starts_with(themeShotPrefix) && name.ends_with(themeShotExtension);
}

/// A regular file (not a link) named like a screenshot.
bool holdsOnlyShots(const fs::path& folder) {
    std::error_code error;
    // Any link, folder or other name makes the answer false, and so does an iteration error; an
    // empty folder yields true.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::file_status status = it->symlink_status(error);
        if (error || !fs::is_regular_file(status) || !isThemeShotName(it->path().filename().string())) return false;
    }
    return !error;
}

}  // namespace

SelfCheckSentinel SelfCheckSentinel::take(const fs::path& folder, std::string_view name) {
    SelfCheckSentinel sentinel;
    const fs::path file = folder / std::string(name);
    std::error_code error;
    sentinel.exists = fs::exists(file, error);
    if (!sentinel.exists) return sentinel;
    // A failed time read leaves mtime empty, so two sentinels of the same unreadable file still
    // compare equal.
    const auto time = fs::last_write_time(file, error);
    if (!error) sentinel.mtime = time;
    return sentinel;
}

std::optional<fs::path> SelfCheckIsolation::createRunFolder(const fs::path& temporary) {
    std::error_code error;
    // This error is not checked; create_directory below fails, and returns none, when the parent
    // could not be made.
    fs::create_directories(temporary, error);
    const fs::path folder = temporary / (std::string(runFolderPrefix) + platform::randomUUIDString());
    // A fresh name: an existing folder (or link) is never taken over.
    if (!fs::create_directory(folder, error) || error) return std::nullopt;
    // Replace leaves exactly the owner's read, write and execute bits; if that fails, the folder
    // is removed and no folder is returned.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
    if (error) {
        fs::remove(folder, error);
        return std::nullopt;
    }
    return folder;
}

SelfCheckIsolation::SelfCheckIsolation(fs::path runFolder, fs::path preferencesFolder)
    : runFolder_(std::move(runFolder)), preferencesFolder_(std::move(preferencesFolder)) {}

bool SelfCheckIsolation::isOwnSuiteName(std::string_view name) {
    // Refusing "/" and ".." keeps a name appended to the preferences folder from reaching outside
    // it.
    if (name.find('/') != std::string_view::npos || name.find("..") != std::string_view::npos) return false;
    for (std::string_view prefix : ownPrefixes) {
        // The prefix must be followed by something: "selfcheck." alone is refused, while
        // "selfcheck.theme" is accepted.
        if (name.starts_with(prefix) && name.size() > prefix.size()) return true;
    }
    return false;
}

std::shared_ptr<platform::UserDefaults> SelfCheckIsolation::makeSuite(const std::string& name) {
    // For example "selfcheck.theme" becomes <runFolder>/selfcheck.theme.plist; making the same
    // name twice appends it twice and overwrites its path.
    const std::string path = (runFolder_ / (name + std::string(suiteFileExtension))).string();
    created_.push_back(name);
    suitePaths_[name] = path;
    return std::make_shared<platform::UserDefaults>(path);
}

void SelfCheckIsolation::cleanupSuite(const std::string& name, platform::UserDefaults& defaults) {
    cleaned_.push_back(name);
    const auto found = suitePaths_.find(name);
    // A name never made here falls back to the bare name as the domain key.
    const std::string key = found != suitePaths_.end() ? found->second : name;
    defaults.removePersistentDomain(key);
    defaults.synchronize();
    std::error_code error;
    const fs::path keyPath(key);
    // Only a file the run made inside its own folder is deleted by its path.
    if (keyPath.is_absolute() && keyPath.parent_path() == runFolder_ &&
        !fs::is_directory(fs::symlink_status(keyPath, error))) {
        fs::remove(keyPath, error);
    }
    // For own names only, strays with either the .plist or the .json extension are removed; a
    // folder of that name is left alone.
    if (isOwnSuiteName(name)) {
        for (std::string_view extension : {suiteFileExtension, std::string_view(".json")}) {
            const fs::path stray = preferencesFolder_ / (name + std::string(extension));
            if (!fs::is_directory(fs::symlink_status(stray, error))) fs::remove(stray, error);
        }
    }
}

bool SelfCheckIsolation::suiteCleaned(const std::string& name) const {
    const auto found = suitePaths_.find(name);
    const std::string key = found != suitePaths_.end() ? found->second : name;
    std::error_code error;
    // Checking symlink_status means a dangling link left at the suite's path still counts as not
    // cleaned.
    if (fs::exists(fs::symlink_status(fs::path(key), error))) return false;
    for (std::string_view extension : {suiteFileExtension, std::string_view(".json")}) {
        if (fs::exists(fs::symlink_status(preferencesFolder_ / (name + std::string(extension)), error))) return false;
    }
    return true;
}

void SelfCheckIsolation::keepThemeShots(const fs::path& shots, const fs::path& destination, std::ostream& out) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(destination, error);
    if (fs::exists(status)) {
        if (!fs::is_directory(status) || !holdsOnlyShots(destination)) {
            out << "Theme screenshots not copied: " << destination.string()
                << " exists and holds more than theme screenshots\n";
            return;
        }
        // The folder was just shown to hold only screenshots, so emptying it loses nothing else.
        fs::remove_all(destination, error);
        if (error) {
            out << "Theme screenshots not copied: " << destination.string() << " could not be emptied\n";
            return;
        }
    }
    fs::create_directories(destination, error);
    for (fs::directory_iterator it(shots, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // Links and files not named like screenshots are skipped, and a failed copy of one file
        // does not stop the others.
        if (!isThemeShotName(name) || !fs::is_regular_file(it->symlink_status(error))) continue;
        std::error_code copyError;
        fs::copy_file(it->path(), destination / name, fs::copy_options::overwrite_existing, copyError);
    }
    out << "Theme screenshots copied to: " << destination.string() << "\n";
}

void SelfCheckIsolation::removeRunFolder() const {
    std::error_code error;
    // remove_all removes links themselves and never descends through them.
    if (fs::is_directory(fs::symlink_status(runFolder_, error))) fs::remove_all(runFolder_, error);
}

}  // namespace zevro
