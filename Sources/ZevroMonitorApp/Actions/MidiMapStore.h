#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Platform/Foundation/GuardedStoreFile.h"
#include "ZevroMonitorApp/Actions/MidiBinding.h"
#include "ZevroMonitorApp/Actions/MidiBindingPerformer.h"
#include "ZevroMonitorApp/Actions/MidiBindingTarget.h"
#include "ZevroMonitorApp/Actions/MidiEvent.h"

namespace zevro {

/// The ordered MIDI bindings (order is matching priority), the file
/// "midimap.json" in the configuration folder, dispatch of incoming events,
/// and export and import. A file that cannot be used gives an empty list; it
/// is moved aside before the first save replaces it, and a file that could
/// not be read is never written over. Every change is saved at once. Main
/// thread only.
class MidiMapStore {
public:
    using SpecialTarget = MidiSpecialTarget;
    static constexpr const char* kFileName = "midimap.json";
    static constexpr float relativeStepDB = kMidiRelativeStepDB;

    /// The export file: format version and bindings.
    struct ExportEnvelope {
        static constexpr std::int64_t currentVersion = 1;
        std::int64_t formatVersion = currentVersion;
        std::vector<MidiBinding> bindings;

        bool operator==(const ExportEnvelope&) const = default;
    };

    enum class ImportPolicy { merge, replace };

    /// Why an import was refused; `description` is the operator message.
    struct ImportError {
        enum class Case { malformed, unsupportedVersion, unreadable, unsaved };
        Case which = Case::malformed;
        std::string detail;
        std::int64_t version = 0;

        static ImportError malformed(std::string detail) { return {Case::malformed, std::move(detail), 0}; }
        static ImportError unsupportedVersion(std::int64_t version) { return {Case::unsupportedVersion, {}, version}; }
        static ImportError unreadable() { return {Case::unreadable, {}, 0}; }
        static ImportError unsaved(std::string detail) { return {Case::unsaved, std::move(detail), 0}; }

        std::string description() const;

        bool operator==(const ImportError&) const = default;
    };

    /// Loads "midimap.json" of the configuration folder; the file's place is
    /// resolved again at each use.
    MidiMapStore();
    /// Loads `file`.
    explicit MidiMapStore(std::filesystem::path file);

    /// Created, and its file loaded, on first use.
    static MidiMapStore& shared();

    std::filesystem::path fileURL() const;

    /// What performed bindings act on; without one, matching events do nothing.
    void setTarget(MidiBindingTarget* target) { target_ = target; }

    const std::vector<MidiBinding>& allBindings() const { return bindings_; }
    /// The first binding the event matches.
    std::optional<MidiBinding> binding(const MidiEvent& event) const;
    /// Each event performs its first matching binding.
    void dispatchEvents(const std::vector<MidiEvent>& events);

    /// Appends a binding unless a binding of exactly this source, channel
    /// and control exists: then its identity is returned and nothing changes.
    /// `channel` is the event's (0-15). Whether the append was saved is
    /// `saveFailure()`.
    std::optional<std::string> recordBinding(const std::string& sourceName, std::uint8_t channel, MidiBinding::Kind kind,
                                             std::optional<HotKeyAction> action,
                                             std::optional<SpecialTarget> specialTarget, MidiBinding::BindingMode mode,
                                             std::optional<MidiBinding::RelativeEncoding> relativeEncoding);
    /// Removes every binding with this identity. False when a change could not be saved.
    bool removeBinding(std::string_view identity);
    /// The first binding with this identity takes the mode; the encoding is
    /// kept only for relative. False when the change could not be saved.
    bool updateMode(std::string_view identity, MidiBinding::BindingMode mode,
                    std::optional<MidiBinding::RelativeEncoding> relativeEncoding);
    /// False when the empty list could not be saved.
    bool clearAll();
    /// Why the last save failed; none after a save that succeeded. A change
    /// that could not be saved stays in memory and the next change tries again.
    const std::optional<std::string>& saveFailure() const { return saveFailure_; }

    ExportEnvelope exportEnvelope() const { return {ExportEnvelope::currentVersion, bindings_}; }
    /// The export file's text (sorted keys, pretty printed).
    std::string exportData() const;
    /// An export envelope or a bare binding array.
    static std::variant<std::vector<MidiBinding>, ImportError> parseImport(std::string_view data);
    /// The first problem of the first binding that has one.
    static std::optional<ImportError> validationError(const std::vector<MidiBinding>& bindings);
    /// Parses, validates, merges or replaces and saves; the number of bindings
    /// in the file. Nothing changes on failure, a failed save included.
    std::variant<std::size_t, ImportError> importBindings(std::string_view data, ImportPolicy policy);

    /// The file's text: a pretty-printed array with sorted keys.
    static std::string encode(const std::vector<MidiBinding>& bindings);

private:
    void load();
    bool save();
    const MidiBinding* firstMatch(const MidiEvent& event) const;
    /// The file, moved to the configuration folder's current place first when it follows it.
    platform::GuardedStoreFile& file();

    bool followsConfigurationFolder_ = false;
    platform::GuardedStoreFile file_;
    std::optional<std::string> saveFailure_;
    std::vector<MidiBinding> bindings_;
    MidiBindingTarget* target_ = nullptr;
};

}  // namespace zevro
