#pragma once

#include "ZevroMonitorApp/Look/MachinedCell.h"

namespace zevro {

/// An editable field drawn as a glass well (desk look) or a metal screen;
/// its text and the field editor sit inside the well.
class MachinedTextFieldCell final : public MachinedCell {
public:
    void drawTextField(const platform::ui::TextField& field, const platform::ui::Rect& bounds) override;
    std::optional<platform::ui::Size> textFieldInsets(const platform::ui::TextField& field) const override;
};

}  // namespace zevro
