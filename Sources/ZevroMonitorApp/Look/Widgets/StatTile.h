#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Platform/UI/AttributedString.h"
#include "Platform/UI/Color.h"
#include "Platform/UI/TextField.h"
#include "Platform/UI/View.h"
#include "ZevroMonitorApp/Look/Widgets/Eyebrow.h"

namespace zevro {

/// A number and its unit: the number in the given colour, then a space and
/// the unit smaller and muted, shrunk in half points from 22 pt (never
/// below 12) until it fits `maxWidth`.
platform::ui::AttributedString metricValue(const std::string& value, const std::string& unit,
                                           const platform::ui::Color& color, double maxWidth);

/// One figure under or over a small caption, on a display screen in the
/// machined look and on a plain tile otherwise. With a unit the figure is
/// drawn by `metricValue` and fitted to the tile.
class StatTile : public platform::ui::View {
public:
    StatTile(std::string title, std::string value, double valueFontSize = 20, bool eyebrowBelow = false,
             std::optional<platform::ui::Color> tileBgColor = std::nullopt, double eyebrowFontSize = 9);
    static std::shared_ptr<StatTile> create(std::string title, std::string value, double valueFontSize = 20,
                                            bool eyebrowBelow = false,
                                            std::optional<platform::ui::Color> tileBgColor = std::nullopt,
                                            double eyebrowFontSize = 9) {
        return std::make_shared<StatTile>(std::move(title), std::move(value), valueFontSize, eyebrowBelow,
                                          std::move(tileBgColor), eyebrowFontSize);
    }

    const std::shared_ptr<Eyebrow>& eyebrow() const { return eyebrow_; }
    const std::shared_ptr<platform::ui::TextField>& valueLabel() const { return valueLabel_; }

    const std::optional<std::string>& metricUnit() const { return metricUnit_; }
    /// The owner asks for layout afterwards.
    void setMetricUnit(std::optional<std::string> unit) { metricUnit_ = std::move(unit); }
    bool isCompact = false;
    double valueFontSize;
    double eyebrowFontSize;
    bool eyebrowBelow;
    platform::ui::Color tileBgColor;
    const platform::ui::Color& valueColor() const { return valueColor_; }
    /// Restyles the shown value at once.
    void setValueColor(const platform::ui::Color& color);
    const std::string& eyebrowTitle() const { return eyebrowTitle_; }
    const std::optional<std::string>& lastValueString() const { return lastValueString_; }

    /// Shows a new value text; a repeat of the last one does nothing.
    void update(const std::string& value);
    /// The number a value text shows beside the unit: its first word, or "—".
    static std::string number(const std::string& valueText);

    bool isFlipped() const override { return true; }
    void layout() override;
    void draw(const platform::ui::Rect& dirty) override;

private:
    void setup(const std::string& title, const std::string& value);
    /// Fits the value text with its unit into `maxWidth` and shows it.
    void showMetric(const std::string& valueText, double maxWidth,
                    platform::ui::ParagraphStyle::Align alignment);
    platform::ui::ParagraphStyle::Align textAlignment() const;

    std::shared_ptr<Eyebrow> eyebrow_;
    std::shared_ptr<platform::ui::TextField> valueLabel_;
    std::optional<std::string> metricUnit_;
    platform::ui::Color valueColor_;
    std::string eyebrowTitle_;
    std::string valueText_;
    std::optional<std::string> lastValueString_;
};

}  // namespace zevro
