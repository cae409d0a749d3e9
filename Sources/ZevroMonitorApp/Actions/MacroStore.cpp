/*
 * Keeps sixteen macro slots in memory and mirrors them to a JSON file through a guarded store
 * file. The constructor fills the slots with empty macros, then `load` decodes the file into them.
 * `update` changes one slot and writes every slot through `save`, which uses `encode`.
 */
#include "ZevroMonitorApp/Actions/MacroStore.h"

#include <optional>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/SystemLog.h"

namespace zevro {

MacroStore::MacroStore(std::filesystem::path fileURL)
    : file_(std::move(fileURL), "[MacroStore]"), macros_(kSlotCount) {
    load();
}

void MacroStore::load() {
    std::vector<Macro> loaded;
    const std::optional<std::string> text = file_.read();
    // A missing or empty file gives sixteen empty slots and marks nothing.
    if (text && !text->empty()) {
        std::optional<nlohmann::json> document;
        try {
            document = nlohmann::json::parse(*text);
        } catch (const nlohmann::json::exception& error) {
            // The parse error marks the whole content as undecodable; `document` stays empty, so
            // every slot becomes empty.
            file_.markUndecodable(error.what());
        }
        if (document && !document->is_array()) file_.markUndecodable("the top level is not an array");
        if (document && document->is_array()) {
            for (const nlohmann::json& element : *document) {
                try {
                    loaded.push_back(decodeMacro(element));
                } catch (const std::exception&) {
                    // An empty macro keeps this element's position, so the macros after it stay at
                    // their own index.
                    loaded.emplace_back();  // this slot only
                }
            }
        }
    }
    // Twenty decoded elements are cut to sixteen; three are padded with thirteen empty macros.
    loaded.resize(kSlotCount);
    macros_ = std::move(loaded);
}

bool MacroStore::update(std::ptrdiff_t index, const Macro& macro) {
    if (index < 0 || static_cast<std::size_t>(index) >= macros_.size()) return false;
    // The slot changes before the write, so after a failed save the new macro still sits in
    // memory.
    macros_[static_cast<std::size_t>(index)] = macro;
    return save();
}

std::string MacroStore::encode(const std::vector<Macro>& macros) {
    const nlohmann::ordered_json document = macros;
    // Indents by two spaces, keeps non-ASCII text as is, and replaces invalid UTF-8 instead of
    // throwing; the text ends with a newline.
    return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

bool MacroStore::save() {
    try {
        file_.write(encode(macros_));
        return true;
    } catch (const std::exception& error) {
        platform::systemLog(std::string("MacroStore.save failed: ") + error.what());
        return false;
    }
}

}  // namespace zevro
