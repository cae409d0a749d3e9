#pragma once

#include "Platform/UI/Control.h"
#include "ZevroMonitorApp/Look/DeskAccent.h"

namespace zevro {

/// One accent as a key-cap swatch that behaves as a radio button: a click,
/// Space or Return applies its accent at once. Its selection is set by the
/// row it belongs to.
class AccentSwatchButton : public platform::ui::Control {
public:
    explicit AccentSwatchButton(DeskAccent accent);

    DeskAccent accent() const { return accent_; }
    bool isSelected = false;

    void draw(const platform::ui::Rect& dirty) override;
    void mouseDown(const platform::ui::Event& event) override;
    void keyDown(const platform::ui::Event& event) override;
    bool accessibilityPerformPress() override;
    bool acceptsFirstResponder() const override { return true; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;

private:
    void drawFace(const platform::ui::Rect& cap, const platform::ui::Color& face) const;

    DeskAccent accent_;
};

}  // namespace zevro
