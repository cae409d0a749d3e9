#pragma once

#include "ZevroMonitorApp/Look/MachinedCell.h"

namespace zevro {

/// A slider as a metal channel with a coral indicator up to the value and
/// a brushed knob, the same in both looks.
class MachinedSliderCell final : public MachinedCell {
public:
    void drawSlider(const platform::ui::Slider& slider, const platform::ui::Rect& bounds) override;
    /// The channel and the indicator in the bar rectangle.
    static void drawBar(const platform::ui::Slider& slider, const platform::ui::Rect& bar);
    static void drawKnob(const platform::ui::Rect& knob);
};

}  // namespace zevro
