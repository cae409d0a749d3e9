/*
 * Collects an alert's buttons, turns the alert into a ModalRequest for the application's host, and
 * maps the host's answer back to a button return code.
 */
#include "Platform/UI/Alert.h"

#include "Platform/UI/Application.h"
#include "Platform/UI/Host.h"

namespace zevro::platform::ui {

Button& Alert::addButton(std::string title) {
    auto button = std::make_shared<Button>(Rect(), std::move(title));
    // Tags follow insertion order, so the third button added gets 1002.
    button->tag = firstButtonReturn + static_cast<int>(buttons_.size());
    button->sizeToFit();
    buttons_.push_back(button);
    return *button;
}

int Alert::runModal() {
    // The implicit OK is stored in buttons_, so it is still there on later calls.
    if (buttons_.empty()) addButton("OK");
    ModalRequest request;
    request.kind = ModalKind::alert;
    request.message = messageText;
    request.informativeText = informativeText;
    request.accessoryView = accessoryView;
    for (const auto& b : buttons_) request.buttons.push_back(b->title());
    request.style = alertStyle == Style::informational ? "informational"
                    : alertStyle == Style::critical    ? "critical"
                                                       : "warning";
    const int answer = Application::shared().runModal(request).button;
    // A host answering outside the buttons (a closed window) counts as the
    // cancel position, never as a made-up button.
    const int count = static_cast<int>(buttons_.size());
    // With three buttons and a host answer of 999, this falls through to 1001; with one button it
    // gives 1000.
    if (answer >= firstButtonReturn && answer < firstButtonReturn + count) return answer;
    return count >= 2 ? secondButtonReturn : firstButtonReturn;
}

}  // namespace zevro::platform::ui
