/*
 * Keeps the isolation's temporary root, its preferences store and that store's file path in one
 * function-local static state shared by install, teardown and the accessors. Install names the
 * root from the temporary folder, the prefix and a random UUID. It points the preferences override
 * at a store file inside the root, then sets the configuration-folder override to the folder given
 * after the option or to a scratch folder under the root. Any failure writes one refusal line and
 * tears down what already exists.
 */
#include "ZevroMonitorApp/Shell/ShotIsolation.h"

#include <algorithm>
#include <system_error>

#include "Platform/Crypto/UUID.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Paths/Paths.h"
#include "ZevroMonitorApp/Model/ConfigDirectoryOverride.h"
#include "ZevroMonitorApp/Shell/AppDefaults.h"

namespace zevro {
namespace fs = std::filesystem;
namespace {

struct State {
    std::optional<fs::path> tempRoot;
    std::shared_ptr<platform::UserDefaults> defaultsSuite;
    std::optional<fs::path> defaultsSuitePath;
};

State& state() {
    static State instance;
    return instance;
}

}  // namespace

std::optional<fs::path> ShotIsolation::tempRoot() { return state().tempRoot; }

std::optional<fs::path> ShotIsolation::defaultsSuitePath() { return state().defaultsSuitePath; }

void ShotIsolation::fail(const std::string& reason, std::ostream& err) {
    err << ("[shot-isolation] " + reason + " \u2014 refusing to run without isolation.\n") << std::flush;
    teardown();
}

bool ShotIsolation::install(const std::vector<std::string>& arguments, std::ostream& err) {
    std::optional<fs::path> chosenConfig;
    const auto option = std::find(arguments.begin(), arguments.end(), configDirOption);
    // The folder is taken only when the option has a following argument; an option given last
    // falls back to the scratch folder.
    if (option != arguments.end() && option + 1 != arguments.end()) chosenConfig = fs::path(*(option + 1));

    State& s = state();
    std::string uuid;
    try {
        uuid = platform::randomUUIDString();
    } catch (const std::exception& error) {
        fail(std::string("cannot name the shot temp root: ") + error.what(), err);
        return false;
    }
    const fs::path root = platform::Paths::temporary() / (std::string(rootPrefix) + uuid);
    std::error_code error;
    fs::create_directories(root, error);
    if (error) {
        fail("cannot create the shot temp root at " + root.string() + ": " + error.message(), err);
        return false;
    }
    // Recorded as soon as the folder exists, so a later failure's teardown removes it.
    s.tempRoot = root;

    const fs::path suitePath = root / suiteFileName;
    s.defaultsSuite = std::make_shared<platform::UserDefaults>(suitePath.string());
    s.defaultsSuitePath = suitePath;
    AppDefaults::setOverrideStore(s.defaultsSuite);

    fs::path configFolder = chosenConfig.value_or(root / "config");
    // A folder named by the option is used as given and never created here; teardown leaves it
    // alone unless it lies inside the root.
    if (!chosenConfig) {
        fs::create_directories(configFolder, error);
        if (error) {
            fail("cannot create the scratch config dir at " + configFolder.string() + ": " + error.message(), err);
            return false;
        }
    }
    ConfigDirectoryOverride::set(configFolder);
    return true;
}

void ShotIsolation::teardown() {
    State& s = state();
    // The store's domain and file are cleared before the root goes; errors are ignored, so
    // teardown cannot fail and can run again on an empty state.
    if (s.defaultsSuite && s.defaultsSuitePath) {
        s.defaultsSuite->removePersistentDomain(s.defaultsSuitePath->string());
        s.defaultsSuite->synchronize();
        std::error_code ignored;
        fs::remove(*s.defaultsSuitePath, ignored);
    }
    s.defaultsSuite.reset();
    s.defaultsSuitePath.reset();
    if (s.tempRoot) {
        std::error_code ignored;
        fs::remove_all(*s.tempRoot, ignored);
    }
    s.tempRoot.reset();
}

}  // namespace zevro
