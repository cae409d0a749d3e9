#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

#include "Platform/Foundation/GuardedStoreFile.h"
#include "ZevroMonitorApp/Actions/Macro.h"

namespace zevro {

/// The sixteen macro slots and their file "macros.json" (a JSON array of
/// sixteen macros). Reading never fails: what cannot be read becomes empty
/// slots in memory. A file whose content could not be used at all is moved
/// aside before the first save replaces it, and a file that could not be
/// read is never written over. Main thread only.
class MacroStore {
public:
    static constexpr std::size_t kSlotCount = 16;

    /// Loads the file at once; nothing is written.
    explicit MacroStore(std::filesystem::path fileURL);

    const std::filesystem::path& fileURL() const { return file_.path(); }
    /// Always sixteen; slot N of the interface is index N - 1.
    const std::vector<Macro>& macros() const { return macros_; }

    /// Replaces the slots from the file: unreadable slots become empty, the
    /// list is cut or padded to sixteen. Never writes.
    void load();
    /// Replaces one slot and saves; an index outside the slots changes
    /// nothing. False when nothing was saved.
    bool update(std::ptrdiff_t index, const Macro& macro);
    /// Writes every slot; false after a failure, which is logged
    /// ("MacroStore.save failed: ") while the slots keep their values.
    bool save();

    /// The file's text for `macros`: pretty-printed, keys in writing order.
    static std::string encode(const std::vector<Macro>& macros);

private:
    platform::GuardedStoreFile file_;
    std::vector<Macro> macros_;
};

}  // namespace zevro
