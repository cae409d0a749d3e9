#pragma once

#include "Platform/UI/Scroller.h"

namespace zevro {

/// A scroller with a metal channel for its slot and a brushed knob while
/// the theme's material is machined; the standard scroller otherwise.
class MachinedScroller final : public platform::ui::Scroller {
public:
    using Scroller::Scroller;

    void drawKnobSlot(const platform::ui::Rect& slot, bool highlight) override;
    void drawKnob() override;
};

}  // namespace zevro
