#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "ZevroMonitorApp/Look/ThemeStore.h"

namespace zevro::platform {
class UserDefaults;
}

namespace zevro {

/// The fingerprint of one of the user's live files: whether it exists and
/// its modification time when the file system reports one.
struct SelfCheckSentinel {
    bool exists = false;
    std::optional<std::filesystem::file_time_type> mtime;
    bool operator==(const SelfCheckSentinel&) const = default;

    /// Reads only; an unreadable file is existing with no time.
    static SelfCheckSentinel take(const std::filesystem::path& folder, std::string_view name);
};

/// The run's private state on disk: the run folder (the configuration
/// folder override), the suites made in it and the registries of made and
/// cleaned suites. Nothing it removes lies outside the run folder, except a
/// stray file named after one of the self-check's own suites in the
/// preferences folder.
class SelfCheckIsolation {
public:
    static constexpr std::string_view runFolderPrefix = "zevro_selfcheck_";
    static constexpr std::string_view settingsSuitePrefix = "local.zevro.monitorapp.selfcheck.";
    static constexpr std::string_view themeSuiteName = "selfcheck.theme";
    static constexpr std::string_view noDeskKitsFolder = "no-desk-kits";
    static constexpr std::string_view themeShotsFolder = "theme-screenshots";
    static constexpr std::string_view shotsFolder = "fento-selfcheck-shots";
    static constexpr std::string_view suiteFileExtension = ".plist";

    /// Creates the run folder under `temporary`, readable by the owner only.
    /// None when it cannot be made.
    static std::optional<std::filesystem::path> createRunFolder(const std::filesystem::path& temporary);

    SelfCheckIsolation(std::filesystem::path runFolder, std::filesystem::path preferencesFolder);

    const std::filesystem::path& runFolder() const { return runFolder_; }
    const std::filesystem::path& preferencesFolder() const { return preferencesFolder_; }

    /// A suite stored in the run folder as `name` + ".plist".
    std::shared_ptr<platform::UserDefaults> makeSuite(const std::string& name);
    /// Removes the suite's domain and file, and a file named after it in the
    /// preferences folder when the name is one of the self-check's own.
    /// Never fails.
    void cleanupSuite(const std::string& name, platform::UserDefaults& defaults);
    /// True when the suite holds no value any more and no file of its name
    /// is left in the preferences folder.
    bool suiteCleaned(const std::string& name) const;

    const std::vector<std::string>& createdSuites() const { return created_; }
    const std::vector<std::string>& cleanedSuites() const { return cleaned_; }
    const std::map<std::string, std::string>& suitePaths() const { return suitePaths_; }

    /// Whether a name belongs to the self-check (only such names are ever
    /// deleted outside the run folder).
    static bool isOwnSuiteName(std::string_view name);

    /// Copies the run's theme screenshots to `destination`: only a missing
    /// path or a folder holding nothing but screenshots is replaced; anything
    /// else is left alone with a notice on `out`. Links are never followed.
    static void keepThemeShots(const std::filesystem::path& shots, const std::filesystem::path& destination,
                               std::ostream& out);

    /// Removes the run folder (links inside it removed, never followed).
    void removeRunFolder() const;

private:
    std::filesystem::path runFolder_;
    std::filesystem::path preferencesFolder_;
    std::vector<std::string> created_;
    std::vector<std::string> cleaned_;
    std::map<std::string, std::string> suitePaths_;
};

}  // namespace zevro
