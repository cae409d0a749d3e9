#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Platform/UI/Button.h"
#include "Platform/UI/View.h"

namespace zevro::platform::ui {

/// A modal question with buttons in the order added; `runModal` answers
/// the chosen button as `firstButtonReturn` + its index.
class Alert {
public:
    enum class Style { informational, warning, critical };
    static constexpr int firstButtonReturn = 1000;
    static constexpr int secondButtonReturn = 1001;
    static constexpr int thirdButtonReturn = 1002;

    Style alertStyle = Style::warning;
    std::string messageText;
    std::string informativeText;
    /// Shown between the text and the buttons (e.g. a name field).
    std::shared_ptr<View> accessoryView;

    /// The first button is the default (Return); one titled "Cancel" takes
    /// Escape.
    Button& addButton(std::string title);
    const std::vector<std::shared_ptr<Button>>& buttons() const { return buttons_; }

    /// Without buttons an alert shows a single "OK".
    int runModal();

private:
    std::vector<std::shared_ptr<Button>> buttons_;
};

}  // namespace zevro::platform::ui
