#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zevro::platform::ui {

/// Asks for a file or folder to open. Extensions are matched without the
/// dot and without regard to case; an empty list allows any file.
class OpenPanel {
public:
    bool canChooseFiles = true;
    bool canChooseDirectories = false;
    bool allowsMultipleSelection = false;
    std::vector<std::string> allowedExtensions;
    std::string message;
    /// The folder shown first; the host's choice when empty.
    std::filesystem::path directoryURL;

    /// True when something was chosen that the rules allow.
    bool runModal();
    std::optional<std::filesystem::path> url() const;
    const std::vector<std::filesystem::path>& urls() const { return urls_; }

    /// Whether `path` may be chosen: a folder only when folders may be, a
    /// file only when files may be and its extension is allowed.
    bool accepts(const std::filesystem::path& path) const;

private:
    std::vector<std::filesystem::path> urls_;
};

}  // namespace zevro::platform::ui
