#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Platform/UI/AttributedString.h"
#include "Platform/UI/Color.h"
#include "Platform/UI/Font.h"
#include "ZevroMonitorApp/Look/Widgets/AccessibleControl.h"

namespace zevro {

/// The level control: a level in dB on the master-volume taper (silence
/// to 0 dB, the bottom 11.3 dB over the first 52 % of the travel) or, in
/// linear mode, a dB range spread evenly. Drawn horizontally as a track and
/// round thumb or vertically as a console fader with its scale, each flat
/// or machined. Other windows derive their sliders from it.
class HorizontalSlider : public AccessibleControl {
public:
    HorizontalSlider();
    explicit HorizontalSlider(const platform::ui::Rect& frame);
    static std::shared_ptr<HorizontalSlider> create() { return std::make_shared<HorizontalSlider>(); }

    /// Taper constants: the floor and the knee at 52 % of the travel.
    static constexpr double floorDB = -60;
    static constexpr double kneeDB = -48.7;
    static constexpr double kneePosition = 0.52;
    static constexpr double majorScaleDB[] = {0, -6, -12, -20, -30, -40, -50};
    static constexpr double minorScaleDB[] = {-3, -9, -16, -24, -35, -45, -55};
    static platform::ui::Color capTop();
    static platform::ui::Color capMid();
    static platform::ui::Color capBottom();
    static platform::ui::Color capEdge();

    /// Level in dB; −∞ is silence. Assigning redraws and calls
    /// `onValueChanged`, even with an unchanged value.
    double value() const { return value_; }
    void setValue(double dB);
    /// As `setValue`, without the callback: for values that came from elsewhere.
    void setValueSilently(double dB);
    std::function<void(double)> onValueChanged;

    bool isLinear = false;
    double minDB = -60;
    double maxDB = 0;
    double trackHeight = 6;
    double thumbDiameter = 16;
    double thumbBorderWidth = 2;

    bool isEnabled() const { return enabled_; }
    /// Sets the alpha to 1.0 or 0.4 and redraws.
    void setEnabled(bool enabled);
    bool isDimmed() const { return dimmed_; }
    void setDimmed(bool dimmed);
    bool isVertical() const { return vertical_; }
    void setVertical(bool vertical);
    bool isDragging() const { return dragging_; }

    /// The keyboard and accessibility step; true when the value changed.
    virtual bool nudge(double deltaDB);
    /// Where the value sits on the travel, 0…1.
    virtual double normalizedPosition() const;
    /// The value for a travel position (clamped to 0…1).
    virtual double dbFromPosition(double position) const;
    virtual double thumbCenterX(double position) const;

    static double positionFromDB(double dB);
    static double dbFromTaperPosition(double position);
    /// Thumb centre of a taper slider of that width and thumb; the deck's scale places its labels with it.
    static double thumbCenterX(double dB, double width, double thumbDiameter);
    /// "00" for 0 dB, else "−" and the rounded magnitude in two digits.
    static std::string scaleLabel(double dB);
    static platform::ui::AttributedString scaleString(const std::string& text, const platform::ui::Font& font);

    /// The horizontal thumb rectangle.
    virtual platform::ui::Rect thumbRectForTest() const;
    /// The value a horizontal click at `x` would set.
    virtual double valueForTest(double clickX) const;

    std::string axRole() const override { return "AXSlider"; }
    std::string axLabel() const override;
    std::optional<std::string> axValue() const override;
    bool axEnabled() const override { return enabled_; }
    bool axIncrement() override { return nudge(keyStepDB()); }
    bool axDecrement() override { return nudge(-keyStepDB()); }
    bool axIncrementFine() override { return nudge(fineStepDB()); }
    bool axDecrementFine() override { return nudge(-fineStepDB()); }

    void draw(const platform::ui::Rect& dirty) override;
    void mouseDown(const platform::ui::Event& event) override;
    void mouseDragged(const platform::ui::Event& event) override;
    void mouseUp(const platform::ui::Event& event) override;
    void scrollWheel(const platform::ui::Event&) override {}
    void keyDown(const platform::ui::Event& event) override;

protected:
    bool drawsFocusRing() const override { return false; }

private:
    double clampForKeyboard(double dB) const;
    /// Stores a value, redraws and tells the owner.
    void store(double dB);
    void updateValue(const platform::ui::Event& event);
    double pointerValue(double position) const;
    void drawHorizontal();
    void drawVertical();

    double value_ = -48.7;
    bool enabled_ = true;
    bool dimmed_ = false;
    bool vertical_ = false;
    bool dragging_ = false;
};

}  // namespace zevro
