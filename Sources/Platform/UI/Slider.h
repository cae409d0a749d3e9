#pragma once

#include "Platform/UI/Control.h"

namespace zevro::platform::ui {

/// A knob on a track between `minValue` and `maxValue`; horizontal unless
/// taller than wide. A continuous slider runs its action while dragging,
/// otherwise once on release.
class Slider : public Control {
public:
    Slider();
    explicit Slider(const Rect& frame);

    double minValue = 0;
    double maxValue = 1;
    bool isContinuous = true;
    int numberOfTickMarks = 0;
    /// Values snap to the nearest tick mark.
    bool allowsTickMarkValuesOnly = false;

    bool isVertical() const { return frame().size.height > frame().size.width; }
    void setDoubleValue(double value) override;
    void setStringValue(std::string value) override;

    double tickMarkValue(int index) const;
    double closestTickMarkValue(double value) const;
    /// Position of the tick mark along the track, in the slider's bounds.
    Point tickMarkPosition(int index) const;
    /// The track's line between the knob centres at both ends.
    Point trackStart() const;
    Point trackEnd() const;
    Rect knobRect() const;
    /// The value the knob would take with its centre nearest `point`.
    double valueAt(Point point) const;

    Size fittingSize() const override;
    void draw(const Rect& dirty) override;
    void mouseDown(const Event& event) override;
    void mouseDragged(const Event& event) override;
    void mouseUp(const Event& event) override;
    void keyDown(const Event& event) override;
    bool acceptsFirstResponder() const override { return isEnabled(); }

protected:
    bool stepValue(int direction) override;

private:
    double fraction() const;
    double snapped(double value) const;
    void moveTo(double value, bool sendsAction);
    void stepBy(int direction);
    bool tracking_ = false;
    /// Offset of the press from the knob centre, so grabbing the knob off
    /// centre does not make it jump.
    double grabOffset_ = 0;
};

}  // namespace zevro::platform::ui
