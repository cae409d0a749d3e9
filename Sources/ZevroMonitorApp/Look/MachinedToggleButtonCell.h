#pragma once

#include "ZevroMonitorApp/Look/MachinedCell.h"

namespace zevro {

/// A check box or radio button: a 14-point cap or plate with a tick or a
/// dot when on (mixed draws as off), and the title beside it.
class MachinedToggleButtonCell final : public MachinedCell {
public:
    bool isRadio = false;

    void drawButton(const platform::ui::Button& button, const platform::ui::Rect& bounds) override;
    /// The 14 × 14 box of a cell drawn in `bounds`.
    static platform::ui::Rect boxRect(const platform::ui::Rect& bounds);
};

}  // namespace zevro
