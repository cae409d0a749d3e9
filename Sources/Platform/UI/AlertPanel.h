#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "Platform/UI/Button.h"
#include "Platform/UI/Host.h"
#include "Platform/UI/TextField.h"
#include "Platform/UI/Window.h"

namespace zevro::platform::ui {

/// An alert drawn as one of our own windows, for hosts that show alerts on
/// screen: the message in bold, the informative text, the accessory view
/// and the buttons in a row with the first (default) one on the right.
/// Return presses the first button; Escape presses one titled "Cancel".
class AlertPanel final : public Window {
public:
    explicit AlertPanel(const ModalRequest& request);

    /// The button pressed, as `ModalResponse::firstButton` + its index.
    std::optional<int> response() const { return response_; }
    const std::vector<std::shared_ptr<Button>>& buttons() const { return buttons_; }

    void keyDown(const Event& event) override;

    static constexpr double margin = 20;
    static constexpr double minimumWidth = 420;

private:
    void press(std::size_t index);
    std::shared_ptr<TextField> message_;
    std::shared_ptr<TextField> informative_;
    std::vector<std::shared_ptr<Button>> buttons_;
    std::optional<int> response_;
};

}  // namespace zevro::platform::ui
