#pragma once

#include <functional>
#include <memory>

#include "Platform/UI/View.h"

namespace zevro {

/// A sliding on/off switch: a capsule track with a round knob. A plain
/// view: no focus, hover, disabled state or accessibility of its own.
class PillToggle : public platform::ui::View {
public:
    explicit PillToggle(bool isOn = false);
    static std::shared_ptr<PillToggle> create(bool isOn = false) { return std::make_shared<PillToggle>(isOn); }

    bool isFlipped() const override { return true; }
    bool isOn() const { return isOn_; }
    /// From code: redraws but does not call `onToggle`.
    void setOn(bool on);
    std::function<void(bool)> onToggle;

    /// The knob: diameter height − 4, 2 pt from the left edge while off and
    /// from the right edge while on.
    platform::ui::Rect knobRect() const;

    platform::ui::Size intrinsicContentSize() const override { return {40, 18}; }
    void draw(const platform::ui::Rect& dirty) override;
    void mouseDown(const platform::ui::Event& event) override;

private:
    bool isOn_;
};

}  // namespace zevro
