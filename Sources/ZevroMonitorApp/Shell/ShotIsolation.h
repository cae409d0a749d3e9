#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace zevro::platform {
class UserDefaults;
}

namespace zevro {

/// A private home for runs that must never read or change the user's
/// configuration: a fresh temporary folder with its own preferences store
/// (installed as the accessor's override) and a scratch configuration
/// folder (the configuration-folder override). Main thread only.
class ShotIsolation {
public:
    static constexpr std::string_view rootPrefix = "zevro_shot_";
    static constexpr std::string_view suiteFileName = "shot-defaults.plist";
    static constexpr std::string_view configDirOption = "--shot-config-dir";

    /// Isolates the process; false after writing the refusal line to `err`
    /// (what was created is removed again): the caller must then end with
    /// status 2.
    static bool install(const std::vector<std::string>& arguments, std::ostream& err);
    /// Removes the temporary root and the isolated store's file; never fails
    /// and never removes a folder named with "--shot-config-dir".
    static void teardown();

    static std::optional<std::filesystem::path> tempRoot();
    static std::optional<std::filesystem::path> defaultsSuitePath();

private:
    static void fail(const std::string& reason, std::ostream& err);
};

}  // namespace zevro
