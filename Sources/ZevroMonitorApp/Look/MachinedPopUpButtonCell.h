#pragma once

#include "Platform/UI/AttributedString.h"
#include "ZevroMonitorApp/Look/MachinedCell.h"

namespace zevro {

/// A pop-up button on glass (desk look) or a metal plate, with its title
/// and a double chevron at the right.
class MachinedPopUpButtonCell final : public MachinedCell {
public:
    void drawPopUpButton(const platform::ui::PopUpButton& button, const platform::ui::Rect& bounds) override;
    /// The shown title in the title font and ink, left-aligned, cut at the tail.
    static platform::ui::AttributedString titleString(const platform::ui::PopUpButton& button, bool enabled);
};

}  // namespace zevro
