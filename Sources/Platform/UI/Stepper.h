#pragma once

#include <memory>

#include "Platform/Dispatch/Timer.h"
#include "Platform/UI/Control.h"

namespace zevro::platform::ui {

/// Up/down arrows that step a number between `minValue` and `maxValue`.
/// Holding an arrow repeats the step while `autorepeat` is on.
class Stepper : public Control {
public:
    Stepper();
    explicit Stepper(const Rect& frame);
    ~Stepper() override;

    double minValue = 0;
    double maxValue = 100;
    double increment = 1;
    /// Past an end the value wraps to the other end instead of stopping.
    bool valueWraps = true;
    bool autorepeat = true;
    /// Delay before the first repeat and the interval after it.
    static constexpr double repeatDelay = 0.5;
    static constexpr double repeatInterval = 0.1;

    void setDoubleValue(double value) override;
    void setStringValue(std::string value) override;
    /// Steps once (`direction` +1 up, -1 down) and runs the action when the
    /// value changed.
    void step(int direction);

    /// Which arrow is held: +1, -1 or 0.
    int pressedArrow() const { return pressed_; }

    Size fittingSize() const override { return {15, 22}; }
    void draw(const Rect& dirty) override;
    void mouseDown(const Event& event) override;
    void mouseDragged(const Event& event) override;
    void mouseUp(const Event& event) override;
    void keyDown(const Event& event) override;
    bool acceptsFirstResponder() const override { return isEnabled(); }

protected:
    bool stepValue(int direction) override;

private:
    int arrowAt(const Event& event) const;
    void stopRepeating();
    double clamped(double value) const;
    int pressed_ = 0;
    int held_ = 0;
    std::unique_ptr<platform::Timer> repeat_;
};

}  // namespace zevro::platform::ui
