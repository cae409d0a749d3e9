/*
 * Keeps the ordered MIDI bindings in memory, mirrored in midimap.json through a GuardedStoreFile.
 * The bindings are loaded on construction, and every mutating call saves the whole list straight
 * away, recording why in saveFailure_ when the save fails. Incoming events are matched in list
 * order, and only the first match is performed on the target. Import accepts either a versioned
 * envelope or a bare array, validates it, then replaces or merges by identity, restoring the
 * previous list if the save fails.
 */
#include "ZevroMonitorApp/Actions/MidiMapStore.h"

#include <algorithm>
#include <map>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/JsonAccess.h"
#include "Platform/Foundation/SystemLog.h"
#include "ZevroMonitorApp/Actions/MidiBindingPerformer.h"
#include "ZevroMonitorApp/Model/RoutingModel.h"

namespace zevro {

namespace json_access = platform::json_access;

namespace {

// Takes the array itself, either the whole file in load or an envelope's bindings value in
// parseImport, and decodes each element as a MidiBinding record.
std::vector<MidiBinding> decodeBindings(const nlohmann::json& document) {
    return json_access::asArrayOf(document, "bindings", json_access::asRecord<MidiBinding>);
}

}  // namespace

// Builds one operator message per case: malformed and unsaved append detail, and
// unsupportedVersion embeds the rejected version number.
std::string MidiMapStore::ImportError::description() const {
    switch (which) {
        case Case::malformed: return "檔案格式不正確：" + detail;
        case Case::unsupportedVersion:
            return "不支援的匯出格式版本（" + std::to_string(version) + "），請更新 app 後再匯入。";
        case Case::unreadable: return "檔案無法讀取。";
        case Case::unsaved: return "無法儲存 MIDI mapping：" + detail;
    }
    // Reached only for a value outside the four listed cases, which gives an empty message.
    return {};
}

namespace {

// Recomputed at each call, so a configuration folder that has moved yields the new path.
std::filesystem::path defaultFile() { return RoutingModel::configDirectory() / MidiMapStore::kFileName; }

}  // namespace

// The flag is set only after the delegated constructor has loaded, so later uses through file()
// and fileURL re-resolve the place.
MidiMapStore::MidiMapStore() : MidiMapStore(defaultFile()) { followsConfigurationFolder_ = true; }

MidiMapStore::MidiMapStore(std::filesystem::path file) : file_(std::move(file), "[MidiMapStore]") { load(); }

// Function-local static, built once on the first call with the default, folder-following
// constructor.
MidiMapStore& MidiMapStore::shared() {
    static MidiMapStore store;
    return store;
}

// Const, so it reports the current default place without rebuilding file_ the way file() does.
std::filesystem::path MidiMapStore::fileURL() const {
    return followsConfigurationFolder_ ? defaultFile() : file_.path();
}

platform::GuardedStoreFile& MidiMapStore::file() {
    if (followsConfigurationFolder_) {
        std::filesystem::path current = defaultFile();
        // A new place: what was learnt about the old file says nothing of it.
        if (current != file_.path()) file_ = platform::GuardedStoreFile(std::move(current), "[MidiMapStore]");
    }
    return file_;
}

// Clears first, so a missing file (read gives none) or an undecodable one both leave an empty
// list.
void MidiMapStore::load() {
    bindings_.clear();
    const std::optional<std::string> text = file().read();
    if (!text) return;
    try {
        bindings_ = decodeBindings(nlohmann::json::parse(*text));
    } catch (const std::exception& error) {
        platform::systemLog("[MidiMapStore] midimap.json unreadable: " + file_.path().string());
        // Logs the path and passes the error text to markUndecodable; the list stays empty.
        file_.markUndecodable(error.what());
        bindings_.clear();
    }
}

// Linear scan in list order, so the earliest matching binding wins; the pointer into bindings_ is
// valid only until the vector next changes.
const MidiBinding* MidiMapStore::firstMatch(const MidiEvent& event) const {
    const auto found = std::find_if(bindings_.begin(), bindings_.end(),
                                    [&](const MidiBinding& candidate) { return candidate.matches(event); });
    return found == bindings_.end() ? nullptr : &*found;
}

std::optional<MidiBinding> MidiMapStore::binding(const MidiEvent& event) const {
    const MidiBinding* found = firstMatch(event);
    if (!found) return std::nullopt;
    return *found;
}

// Without a target the whole batch is dropped; each event performs at most one binding.
void MidiMapStore::dispatchEvents(const std::vector<MidiEvent>& events) {
    if (!target_) return;
    for (const MidiEvent& event : events) {
        if (const MidiBinding* found = firstMatch(event)) performMidiBinding(*found, event, *target_);
    }
}

std::optional<std::string> MidiMapStore::recordBinding(const std::string& sourceName, std::uint8_t channel,
                                                       MidiBinding::Kind kind, std::optional<HotKeyAction> action,
                                                       std::optional<SpecialTarget> specialTarget,
                                                       MidiBinding::BindingMode mode,
                                                       std::optional<MidiBinding::RelativeEncoding> relativeEncoding) {
    // Event channels 0–15 are stored as 1–16: 0 becomes 1 and 15 becomes 16. The sum is computed
    // as int, so 255 gives 256, which clamps to 16 instead of wrapping.
    const auto bindingChannel = static_cast<std::uint8_t>(std::min(channel + 1, 16));
    // The duplicate check compares source, stored channel and kind only; action and mode are
    // ignored, and nothing is saved.
    for (const MidiBinding& existing : bindings_) {
        if (existing.sourceName == sourceName && existing.channel == bindingChannel && existing.kind == kind) {
            return existing.identity();
        }
    }
    MidiBinding binding;
    binding.sourceName = sourceName;
    binding.channel = bindingChannel;
    binding.kind = kind;
    if (action) binding.actionRaw = std::string(platform::toString(*action));
    if (specialTarget) binding.specialTarget = std::string(platform::toString(*specialTarget));
    binding.mode = mode;
    binding.relativeEncoding = relativeEncoding;
    bindings_.push_back(std::move(binding));
    // Its result is not returned: none means appended, whether or not the save worked.
    save();
    return std::nullopt;
}

bool MidiMapStore::removeBinding(std::string_view identity) {
    const std::size_t before = bindings_.size();
    std::erase_if(bindings_, [&](const MidiBinding& binding) { return binding.identity() == identity; });
    // No match returns true without saving; otherwise the result is that of save.
    return bindings_.size() == before || save();
}

bool MidiMapStore::updateMode(std::string_view identity, MidiBinding::BindingMode mode,
                              std::optional<MidiBinding::RelativeEncoding> relativeEncoding) {
    const auto found = std::find_if(bindings_.begin(), bindings_.end(),
                                    [&](const MidiBinding& binding) { return binding.identity() == identity; });
    // An unknown identity counts as success and saves nothing.
    if (found == bindings_.end()) return true;
    found->mode = mode;
    // Any mode other than relative drops the encoding, whatever was passed.
    found->relativeEncoding = mode == MidiBinding::BindingMode::relative ? relativeEncoding : std::nullopt;
    return save();
}

bool MidiMapStore::clearAll() {
    bindings_.clear();
    return save();
}

std::string MidiMapStore::encode(const std::vector<MidiBinding>& bindings) {
    return json_access::textForWriting(nlohmann::json(bindings));
}

// Unlike encode's bare array, the export wraps the bindings in an object carrying formatVersion.
std::string MidiMapStore::exportData() const {
    const ExportEnvelope envelope = exportEnvelope();
    nlohmann::json document = nlohmann::json::object();
    document["formatVersion"] = envelope.formatVersion;
    document["bindings"] = envelope.bindings;
    return json_access::textForWriting(document);
}

std::variant<std::vector<MidiBinding>, MidiMapStore::ImportError> MidiMapStore::parseImport(std::string_view data) {
    nlohmann::json document;
    try {
        // A parse failure turns into null, which is neither object nor array and so ends in
        // malformed.
        document = nlohmann::json::parse(data);
    } catch (const nlohmann::json::exception&) {
        document = nullptr;
    }
    if (document.is_object()) {
        try {
            // Both keys are required, so a missing or mistyped key throws and falls to malformed.
            // Bindings are decoded before the version check, so a newer file whose bindings fail
            // to decode reports malformed, not unsupportedVersion.
            const std::int64_t version = json_access::requireInt64(document, "formatVersion");
            std::vector<MidiBinding> bindings = decodeBindings(json_access::require(document, "bindings"));
            if (version > ExportEnvelope::currentVersion) return ImportError::unsupportedVersion(version);
            return bindings;
        } catch (const std::exception&) {
        }
    } else if (document.is_array()) {
        try {
            return decodeBindings(document);
        } catch (const std::exception&) {
        }
    }
    return ImportError::malformed("不是有效的 MIDI mapping 匯出檔，也不是舊版 midimap.json 陣列。");
}

// Checks each binding in order and stops at the first failure; an empty list passes.
std::optional<MidiMapStore::ImportError> MidiMapStore::validationError(const std::vector<MidiBinding>& bindings) {
    for (const MidiBinding& binding : bindings) {
        if (binding.channel < 1 || binding.channel > 16) {
            return ImportError::malformed("聲道超出範圍（1–16）：" + binding.identity());
        }
        if (!binding.action() && !binding.specialTarget) {
            return ImportError::malformed("缺少動作或目標：" + binding.identity());
        }
        if (binding.mode == MidiBinding::BindingMode::relative && !binding.relativeEncoding) {
            return ImportError::malformed("Relative 模式缺少編碼：" + binding.identity());
        }
    }
    return std::nullopt;
}

std::variant<std::size_t, MidiMapStore::ImportError> MidiMapStore::importBindings(std::string_view data,
                                                                                  ImportPolicy policy) {
    auto parsed = parseImport(data);
    if (auto* error = std::get_if<ImportError>(&parsed)) return *error;
    std::vector<MidiBinding>& incoming = std::get<std::vector<MidiBinding>>(parsed);
    if (auto problem = validationError(incoming)) return *problem;

    // Snapshot used to restore the list if the save fails.
    std::vector<MidiBinding> before = bindings_;
    if (policy == ImportPolicy::replace) {
        bindings_ = incoming;
    } else {
        // Indexes the current list by identity; if an identity repeats, its last index wins.
        std::map<std::string, std::size_t> positions;
        for (std::size_t i = 0; i < bindings_.size(); ++i) positions[bindings_[i].identity()] = i;
        for (const MidiBinding& binding : incoming) {
            const std::string identity = binding.identity();
            const auto found = positions.find(identity);
            if (found != positions.end()) {
                // A known identity is replaced in place, keeping its priority. New ones are
                // appended in incoming order, and a repeat within incoming overwrites the copy
                // just appended.
                bindings_[found->second] = binding;
            } else {
                positions[identity] = bindings_.size();
                bindings_.push_back(binding);
            }
        }
    }
    if (!save()) {
        bindings_ = std::move(before);
        // saveFailure_ was set by the failing save, so dereferencing it here is valid.
        return ImportError::unsaved(*saveFailure_);
    }
    // Counts the incoming bindings, not the stored list: merging 3 into 5 with one overlap stores
    // 7 and returns 3.
    return incoming.size();
}

bool MidiMapStore::save() {
    try {
        // Goes through file(), so a moved configuration folder is followed before writing.
        file().write(encode(bindings_));
        saveFailure_.reset();
        return true;
    } catch (const std::exception& error) {
        saveFailure_ = error.what();
        platform::systemLog(std::string("[MidiMapStore] save failed: ") + error.what());
        return false;
    }
}

}  // namespace zevro
