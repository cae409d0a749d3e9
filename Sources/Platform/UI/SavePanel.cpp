/*
 * Runs the desktop's save chooser through the shared Application's modal loop. A bare name then
 * gets the first allowed extension, and if that changed name is an existing file, an Alert asks
 * before the choice is kept. url_ is set only when runModal returns true.
 */
#include "Platform/UI/SavePanel.h"

#include <system_error>

#include "Platform/UI/Alert.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Host.h"

namespace zevro::platform::ui {

std::filesystem::path SavePanel::withAllowedExtension(const std::filesystem::path& chosen) const {
    // Example: with allowedExtensions {"txt"}, "notes" becomes "notes.txt", while "notes.md" and
    // any name when the list is empty are returned as given.
    if (allowedExtensions.empty() || chosen.has_extension()) return chosen;
    std::filesystem::path named = chosen;
    named += "." + allowedExtensions.front();
    return named;
}

bool SavePanel::runModal(Window* parent) {
    // Cleared first so that a cancelled or refused run leaves url() empty instead of holding the
    // previous choice.
    url_.reset();
    ModalRequest request;
    request.kind = ModalKind::savePanel;
    request.message = message;
    request.allowedExtensions = allowedExtensions;
    request.nameFieldStringValue = nameFieldStringValue;
    request.directory = directory;
    request.canCreateDirectories = canCreateDirectories;
    request.parent = parent;
    const ModalResponse response = Application::shared().runModal(request);
    // No path, or a path whose filename part is empty (for instance one ending in a separator),
    // counts as a cancel.
    if (!response.path || response.path->filename().empty()) return false;
    const std::filesystem::path path = withAllowedExtension(*response.path);
    // The chooser asked about the name it was given; an extension added
    // here may name another file that is already there.
    std::error_code error;
    // Only an extension this panel added triggers the question. With the error_code overload, a
    // failed existence check returns false and no alert is shown.
    if (path != *response.path && std::filesystem::exists(path, error)) {
        Alert alert;
        alert.messageText = "\u201C" + path.filename().string() + "\u201D already exists. Do you want to replace it?";
        alert.informativeText = "A file with the same name already exists in \u201C" +
                                path.parent_path().filename().string() +
                                "\u201D. Replacing it will overwrite its current contents.";
        alert.addButton("Replace");
        alert.addButton("Cancel");
        // Any answer other than the first button, "Replace", cancels the whole run.
        if (alert.runModal() != Alert::firstButtonReturn) return false;
    }
    url_ = path;
    return true;
}

}  // namespace zevro::platform::ui
