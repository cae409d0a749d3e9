// A program that changes a preference, waits until the automatic write has
// had time to start, changes another and returns from main at once: the
// quit-right-after-a-change path of the interactive program. The tests run
// it with XDG_CONFIG_HOME pointing at a fresh folder and read the file back.
// With "kept" the store is never destroyed, so only the automatic writes can
// bring the change to the disk.
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "Platform/Defaults/UserDefaults.h"

int main(int argc, char** argv) {
    const std::string last = argc > 1 ? argv[1] : "last";
    const bool kept = argc > 2 && std::string(argv[2]) == "kept";
    const int pauseMilliseconds = argc > 3 ? std::atoi(argv[3]) : 300;
    std::shared_ptr<zevro::platform::UserDefaults> defaults = zevro::platform::UserDefaults::standard();
    if (kept) {
        // Reachable from a static, so leak checks do not count it.
        static auto* forever = new std::shared_ptr<zevro::platform::UserDefaults>(
            std::make_shared<zevro::platform::UserDefaults>("kept"));
        defaults = *forever;
    }
    defaults->set("first", 1.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMilliseconds));
    defaults->set("last", last);
    return 0;
}
