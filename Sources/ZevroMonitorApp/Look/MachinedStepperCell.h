#pragma once

#include "ZevroMonitorApp/Look/MachinedCell.h"

namespace zevro {

/// A stepper as two stacked caps or plates, an up arrow above a down arrow
/// in either orientation; the pressed state is not drawn.
class MachinedStepperCell final : public MachinedCell {
public:
    void drawStepper(const platform::ui::Stepper& stepper, const platform::ui::Rect& bounds) override;
};

}  // namespace zevro
