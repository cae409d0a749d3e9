#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Platform/UI/Font.h"
#include "Platform/UI/Rect.h"
#include "Platform/UI/View.h"

namespace zevro {

/// The integrated-loudness bar: a thin bar on a fixed scale from −63 to
/// 0 LUFS filled up to the integrated loudness (green, yellow from the
/// −27 LUFS point, red at the end), a target marker and labelled ticks.
class LufsBar : public platform::ui::View {
public:
    struct Tick {
        double db;
        std::string label;
    };
    struct LabelFrame {
        std::size_t index;
        std::string text;
        platform::ui::Rect frame;
    };

    LufsBar(double integrated, double target);
    static std::shared_ptr<LufsBar> create(double integrated = -18, double target = -27) {
        return std::make_shared<LufsBar>(integrated, target);
    }

    /// The ticks in order: −∞, −54, −45, −36, −27, −9, −6, −3 and 0.
    static const std::vector<Tick>& ticks();

    double integrated() const { return integrated_; }
    void setIntegrated(double lufs);
    double target() const { return target_; }
    void setTarget(double lufs);
    const std::set<std::string>& hiddenTickLabels() const { return hiddenTickLabels_; }
    void setHiddenTickLabels(std::set<std::string> labels);

    /// x of a loudness on a bar of `width`: the lower 36 LU over 60 %, the
    /// upper 27 LU over 40 %; non-finite values at 0.
    static double xPosition(double lufs, double width);
    /// The tick labels to draw on a bar of `barW`, thinned to 4 points apart.
    std::vector<LabelFrame> labelFrames(double barW, const platform::ui::Font& font) const;

    bool isFlipped() const override { return true; }
    platform::ui::Size intrinsicContentSize() const override { return {noIntrinsicMetric, 38}; }
    void draw(const platform::ui::Rect& dirty) override;

private:
    double integrated_;
    double target_;
    std::set<std::string> hiddenTickLabels_;
};

}  // namespace zevro
