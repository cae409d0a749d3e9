#pragma once

#include <memory>

#include "Platform/UI/Color.h"
#include "Platform/UI/Rect.h"
#include "Platform/UI/View.h"

namespace zevro {

/// The small level bar of tiles and speaker rows: a thin track filled to a
/// fraction 0…1 with hard green, warning and red zones at 60 % and 80 % of
/// the bar. The owner converts its reading into the fraction. Not flipped.
class MiniMeter : public platform::ui::View {
public:
    enum class Orientation { horizontal, vertical };

    MiniMeter();
    MiniMeter(double level, Orientation orientation, double barHeight);
    static std::shared_ptr<MiniMeter> create(double level = 0, Orientation orientation = Orientation::horizontal,
                                             double barHeight = 5) {
        return std::make_shared<MiniMeter>(level, orientation, barHeight);
    }

    /// The red of the top zone.
    static platform::ui::Color red();

    Orientation orientation() const { return orientation_; }
    void setOrientation(Orientation orientation);
    double level() const { return level_; }
    /// A changed fill asks for just the strip between the old and the new
    /// fill end to be redrawn. Not-a-number and infinite levels are silence.
    void setLevel(double level);
    /// Kept for the owner; the horizontal track is at most 3 pt whatever it says.
    double barHeight = 5;

    /// The drawn fill, 0…1.
    static double fillFraction(double level);
    /// The track: the whole bounds when vertical, else a centred band at most 3 pt thick.
    platform::ui::Rect trackRect() const;
    /// What a change of fill from `from` to `to` repaints.
    platform::ui::Rect changedRect(double from, double to) const;

    bool isFlipped() const override { return false; }
    void draw(const platform::ui::Rect& dirty) override;

private:
    Orientation orientation_ = Orientation::horizontal;
    double level_ = 0;
};

}  // namespace zevro
