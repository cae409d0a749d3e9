/*
 * Builds a modal request from the panel's settings, runs it through the application, and keeps the
 * returned path only when accepts allows it; url and urls read that result.
 */
#include "Platform/UI/OpenPanel.h"

#include <system_error>

#include "Platform/UI/Application.h"
#include "Platform/UI/FileExtensions.h"
#include "Platform/UI/Host.h"

namespace zevro::platform::ui {

bool OpenPanel::accepts(const std::filesystem::path& path) const {
    std::error_code error;
    // On an error, such as a missing path, is_directory yields false and the path is judged as a
    // file.
    if (std::filesystem::is_directory(path, error)) return canChooseDirectories;
    if (!canChooseFiles) return false;
    return hasAllowedExtension(path, allowedExtensions);
}

bool OpenPanel::runModal() {
    // Cleared first so a cancelled or rejected run leaves url empty rather than holding the
    // previous choice.
    urls_.clear();
    ModalRequest request;
    request.kind = ModalKind::openPanel;
    request.message = message;
    request.canChooseFiles = canChooseFiles;
    request.canChooseDirectories = canChooseDirectories;
    request.allowsMultipleSelection = allowsMultipleSelection;
    request.allowedExtensions = allowedExtensions;
    request.directory = directoryURL;
    const ModalResponse response = Application::shared().runModal(request);
    if (!response.path || !accepts(*response.path)) return false;
    urls_.push_back(*response.path);
    return true;
}

std::optional<std::filesystem::path> OpenPanel::url() const {
    if (urls_.empty()) return std::nullopt;
    return urls_.front();
}

}  // namespace zevro::platform::ui
