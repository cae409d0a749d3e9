#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zevro::platform::ui {

class Window;

/// Asks where to save a file: a proposed name, a starting folder and the
/// extensions the file may have (without the dot; empty allows any). The
/// desktop's chooser confirms replacing a file it shows; a name typed
/// without an extension gets the first allowed one, and when that names a
/// file already there the panel asks before handing it back.
class SavePanel {
public:
    std::string message;
    std::string nameFieldStringValue;
    std::filesystem::path directory;
    std::vector<std::string> allowedExtensions;
    bool canCreateDirectories = true;

    /// Modal over `parent` (the key window when null). True when a place
    /// was chosen and, where needed, replacing it confirmed.
    bool runModal(Window* parent = nullptr);
    std::optional<std::filesystem::path> url() const { return url_; }

    /// `chosen` with the first allowed extension added when it has none.
    /// A name with another extension is kept as typed: callers that write
    /// several files derive their names from the base.
    std::filesystem::path withAllowedExtension(const std::filesystem::path& chosen) const;

private:
    std::optional<std::filesystem::path> url_;
};

}  // namespace zevro::platform::ui
