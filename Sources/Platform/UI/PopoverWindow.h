#pragma once

#include "Platform/UI/Window.h"

namespace zevro::platform::ui {

class Popover;

/// The window a popover's content is shown in: no title bar, closed by
/// Escape.
class PopoverWindow final : public Window {
public:
    PopoverWindow(Popover& popover, const Rect& contentRect);
    Popover& popover() const { return popover_; }
    void keyDown(const Event& event) override;

private:
    Popover& popover_;
};

}  // namespace zevro::platform::ui
