/*
 * Checks that the hot key, MIDI map and macro stores recover from saves killed part way through.
 * For each store, killDuringSaveRounds runs the save callback in rounds that are killed at varying
 * moments. After each round a stray temporary is planted beside the file and the store is loaded.
 * The folder must then hold no temporaries, and the load callback checks that a whole store was
 * read.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Support/KillDuringSave.h"
#include "Support/TemporaryFolder.h"
#include "ZevroMonitorApp/Actions/HotKeyStore.h"
#include "ZevroMonitorApp/Actions/MacroStore.h"
#include "ZevroMonitorApp/Actions/MidiMapStore.h"

using namespace zevro;
namespace fs = std::filesystem;

namespace {

struct StoreCase {
    const char* name;
    const char* fileName;
    // save receives the round number so each round can write different content; load both opens
    // the store and checks what it found.
    std::function<void(const fs::path& file, unsigned n)> save;  // opens the store and changes it
    std::function<void(const fs::path& file)> load;
};

// Saves killed at any moment leave temporaries beside the file; the next
// load of the same store removes them and still finds a whole file.
TEST(ActionStoreCrashSafety, TheNextLoadRemovesWhatKilledSavesLeft) {
    // The test needs fork to kill a save in progress, so it is skipped where fork is unsupported.
    ZEVRO_SKIP_IF_FORK_UNSUPPORTED();
    const StoreCase cases[] = {
        {"hot keys", HotKeyStore::kFileName, [](const fs::path& file, unsigned) { HotKeyStore(file).resetToDefaults(); },
         [](const fs::path& file) { EXPECT_FALSE(HotKeyStore(file).allBindingsOrdered().empty()); }},
        {"MIDI map", MidiMapStore::kFileName, [](const fs::path& file, unsigned) { MidiMapStore(file).clearAll(); },
         [](const fs::path& file) { EXPECT_TRUE(MidiMapStore(file).allBindings().empty()); }},
        {"macros", "macros.json",
         [](const fs::path& file, unsigned n) {
             MacroStore store(file);
             // n % 7 varies the saved name between rounds; the load checks only the "Slot " prefix
             // because any round's save may be the one that survived.
             store.update(0, Macro{"Slot " + std::to_string(n % 7), MacroColor::gray, {}});
             store.save();
         },
         [](const fs::path& file) {
             MacroStore store(file);
             EXPECT_EQ(store.macros().at(0).name.rfind("Slot ", 0), 0u);
         }},
    };
    for (const StoreCase& c : cases) {
        SCOPED_TRACE(c.name);
        // One temporary folder per store keeps each case's leftovers apart.
        testing_support::TemporaryFolder root(std::string("zevro-store-kill-") + c.fileName);
        const fs::path file = root.path() / c.fileName;
        // Runs 60 kill rounds for each store.
        testing_support::killDuringSaveRounds(
            60, 20261219, [&](unsigned n) { c.save(file, n); },
            [&](int round) {
                // Planting a temporary before loading makes the load prove it removes leftovers,
                // not just the ones its own save made.
                testing_support::plantAbandonedTemporary(file);
                c.load(file);
                EXPECT_EQ(testing_support::leftoverTemporaries(root.path()), std::vector<std::string>{})
                    << "round " << round;
            });
    }
}

}  // namespace
