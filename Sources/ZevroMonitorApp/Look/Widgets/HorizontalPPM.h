#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/UI/Font.h"
#include "Platform/UI/Image.h"
#include "ZevroMonitorApp/Look/CPULayerView.h"

namespace zevro {

/// The per-channel peak programme meter of the loudness card: one bar per
/// channel on a −60…0 dB scale with a scale row on top, a hold marker, a
/// peak lamp and an optional column of hold readouts; two columns when the
/// rows would be lower than 10 points. What does not move (the screen and,
/// in one column, the scale row) is drawn once into a cached image.
class HorizontalPPM : public CPULayerView {
public:
    struct ScaleMark {
        double db;
        std::string label;
    };

    HorizontalPPM(std::vector<double> levels, std::vector<std::string> labels);
    static std::shared_ptr<HorizontalPPM> create(std::vector<double> levels, std::vector<std::string> labels) {
        return std::make_shared<HorizontalPPM>(std::move(levels), std::move(labels));
    }

    /// The fraction at or above which a channel counts as peaking, when set
    /// (the engine bridge follows the delivery platform's true-peak limit).
    static std::optional<double> peakThresholdOverride;
    /// The override, else 59/60 (the −1 dB point).
    static double peakThreshold();
    /// (dB + 60) / 60 within 0…1; −∞ and anything not finite is 0.
    static double fraction(double dB);
    static const std::vector<ScaleMark>& defaultScale();

    const std::vector<double>& levels() const { return levels_; }
    void setLevels(std::vector<double> levels);
    const std::vector<double>& holds() const { return holds_; }
    void setHolds(std::vector<double> holds);
    const std::vector<std::string>& labels() const { return labels_; }
    void setLabels(std::vector<std::string> labels);
    const std::vector<double>& holdsDB() const { return holdsDB_; }
    void setHoldsDB(std::vector<double> holdsDB);
    std::vector<ScaleMark> scaleValues = defaultScale();
    /// Hides the scale row; its 14-point band stays.
    bool hidesScaleRow = false;

    /// Row height the layout gives the labels, ignoring the machined inset and the 9-point floor.
    double currentRowH() const;
    /// The scale labels that fit a bar at `barX`, `barW` wide, 5 points apart.
    std::vector<std::pair<std::string, platform::ui::Rect>> scaleLabelFrames(double barX, double barW,
                                                                             const platform::ui::Font& font) const;
    /// The key the cached static image was built for; empty before the first drawing.
    const std::string& staticCacheKey() const { return staticCacheKey_; }
    bool hasStaticCache() const { return staticCache_ != nullptr; }

    bool isFlipped() const override { return true; }
    void setFrame(const platform::ui::Rect& frame) override;
    void setBounds(const platform::ui::Rect& bounds) override;
    void draw(const platform::ui::Rect& dirty) override;

private:
    struct Row {
        double x0, y, height, barW;
        bool readout;
    };
    void dropStaticCache();
    void drawScaleRow(double barX, double barW, const platform::ui::Font& font);
    void drawChannel(std::size_t index, const Row& row, double innerWidth, const platform::ui::Font& font);

    std::vector<double> levels_;
    std::vector<double> holds_;
    std::vector<std::string> labels_;
    std::vector<double> holdsDB_;
    std::shared_ptr<platform::ui::Image> staticCache_;
    std::string staticCacheKey_;
    bool renderingStatic_ = false;
};

}  // namespace zevro
