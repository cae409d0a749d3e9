#pragma once

#include <functional>

namespace zevro::platform::ui {

/// Fires `action` when a press on its view is released over the view.
class ClickGestureRecognizer {
public:
    explicit ClickGestureRecognizer(std::function<void()> action = {}) : action(std::move(action)) {}
    std::function<void()> action;
    bool isEnabled = true;
};

}  // namespace zevro::platform::ui
