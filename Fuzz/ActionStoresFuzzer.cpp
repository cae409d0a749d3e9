// Any bytes as "hotkeys.json", "midimap.json", "macros.json" or a MIDI map
// to import: every store opens over them (setting undecodable content
// aside on its next save) and an import is taken or refused.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "ZevroMonitorApp/Actions/HotKeyStore.h"
#include "ZevroMonitorApp/Actions/MacroStore.h"
#include "ZevroMonitorApp/Actions/MidiMapStore.h"

namespace fs = std::filesystem;

namespace {

fs::path writeInput(const fs::path& file, std::string_view text) {
    fs::remove(file);
    std::ofstream(file, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fs::path folder = fs::temp_directory_path() / ("zevro-fuzz-actions-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)zevro::HotKeyStore(writeInput(folder / "hotkeys.json", text)).allBindingsOrdered();
    (void)zevro::MidiMapStore(writeInput(folder / "midimap.json", text)).allBindings();
    (void)zevro::MacroStore(writeInput(folder / "macros.json", text)).macros();
    (void)zevro::MidiMapStore::parseImport(text);
    return 0;
}
