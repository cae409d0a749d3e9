#pragma once

#include "ZevroMonitorApp/Look/MachinedCell.h"

namespace zevro {

/// A push button as a desk key cap with a DIN legend, or a metal plate
/// with its title.
class MachinedPushButtonCell final : public MachinedCell {
public:
    void drawButton(const platform::ui::Button& button, const platform::ui::Rect& bounds) override;
};

}  // namespace zevro
