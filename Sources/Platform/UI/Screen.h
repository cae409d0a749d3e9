#pragma once

#include "Platform/UI/Host.h"
#include "Platform/UI/Rect.h"

namespace zevro::platform::ui {

/// The display windows appear on, as the host reports it.
class Screen {
public:
    static Screen main();
    Rect frame() const { return info_.frame; }
    Rect visibleFrame() const { return info_.visibleFrame; }
    double backingScale() const { return info_.backingScale; }

private:
    explicit Screen(ScreenInfo info) : info_(info) {}
    ScreenInfo info_;
};

}  // namespace zevro::platform::ui
