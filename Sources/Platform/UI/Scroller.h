#pragma once

#include <functional>

#include "Platform/UI/View.h"

namespace zevro::platform::ui {

/// A scroll bar: a knob in a slot. The value (0…1) is the knob's position,
/// the proportion its share of the slot. Subclasses redraw the slot and
/// knob for a custom look.
class Scroller : public View {
public:
    Scroller();
    explicit Scroller(const Rect& frame);

    static constexpr double width = 15;
    static constexpr double minimumKnobLength = 20;

    bool isVertical() const { return frame().size.height >= frame().size.width; }
    double doubleValue() const { return value_; }
    void setDoubleValue(double value);
    double knobProportion() const { return proportion_; }
    void setKnobProportion(double proportion);
    Rect knobRect() const;

    /// Runs when the user moves the knob or pages.
    std::function<void(Scroller&)> onScroll;

    virtual void drawKnobSlot(const Rect& slot, bool highlight);
    virtual void drawKnob();
    void draw(const Rect& dirty) override;
    void mouseDown(const Event& event) override;
    void mouseDragged(const Event& event) override;
    void mouseUp(const Event& event) override;

    bool isFlipped() const override { return true; }

private:
    double along(Point p) const { return isVertical() ? p.y : p.x; }
    double slotLength() const;
    double knobLength() const;
    double value_ = 0;
    double proportion_ = 1;
    bool tracking_ = false;
    double grab_ = 0;
};

}  // namespace zevro::platform::ui
