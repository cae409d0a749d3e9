#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/GuardedStoreFile.h"
#include "ZevroMonitorApp/Actions/HotKeyBinding.h"

namespace zevro {

/// The chord of every action and the file "hotkeys.json" in the
/// configuration folder (151 elements in declaration order, sorted keys).
/// A file that cannot be used gives the factory defaults in memory; it is
/// moved aside before the first save replaces it, and a file that could not
/// be read is never written over. Every change is saved at once. Main
/// thread only.
class HotKeyStore {
public:
    static constexpr const char* kFileName = "hotkeys.json";

    /// Loads "hotkeys.json" of the configuration folder.
    HotKeyStore();
    /// Loads `file`.
    explicit HotKeyStore(std::filesystem::path file);

    /// Created, and its file loaded, on first use.
    static HotKeyStore& shared();

    const std::filesystem::path& fileURL() const { return file_.path(); }

    /// What `setChord` did.
    struct ChordChange {
        /// The raw value of the entry holding the chord when it was refused.
        std::optional<std::string> heldBy;
        /// Whether the change reached the file (false when refused or when saving failed).
        bool saved = false;
        bool operator==(const ChordChange&) const = default;
    };

    std::optional<HotKeyChord> chord(HotKeyAction action) const;
    /// The first action in declaration order bound to exactly this chord.
    std::optional<HotKeyAction> action(const HotKeyChord& chord) const;
    /// None removes the action's chord. A chord another entry holds is
    /// refused: its raw value is returned and nothing changes. Otherwise the
    /// chord is bound and the file saved.
    ChordChange setChord(const std::optional<HotKeyChord>& chord, HotKeyAction action);
    /// Exactly the factory defaults, saved; false when the save failed.
    bool resetToDefaults();
    /// One record per action in declaration order.
    std::vector<HotKeyBinding> allBindingsOrdered() const;

    /// The file's text: a pretty-printed array with sorted keys.
    static std::string encode(const std::vector<HotKeyBinding>& bindings);

private:
    void load();
    /// False after a failure, which is logged; the bindings stay changed in memory.
    bool save();

    platform::GuardedStoreFile file_;
    // By raw value; entries naming no action stay until the store goes, so
    // they still count as holders of their chord.
    std::map<std::string, HotKeyChord> bindings_;
};

}  // namespace zevro
