#pragma once

#include <memory>
#include <vector>

#include "Platform/UI/NotificationCenter.h"
#include "Platform/UI/View.h"
#include "ZevroMonitorApp/Look/AccentSwatchButton.h"

namespace zevro {

/// The five accent swatches in a row, a radio group that follows every
/// theme change, whatever made it. Needs 174 points of width; the window
/// that holds it sets its frame.
class AccentSwatchRow : public platform::ui::View {
public:
    static std::shared_ptr<AccentSwatchRow> create(const platform::ui::Rect& frame);

    bool isFlipped() const override { return true; }
    void layout() override;
    const std::vector<std::shared_ptr<AccentSwatchButton>>& buttons() const { return buttons_; }
    /// Selects the swatch of the current accent.
    void synchronise();

private:
    explicit AccentSwatchRow(const platform::ui::Rect& frame);

    std::vector<std::shared_ptr<AccentSwatchButton>> buttons_;
    platform::ui::NotificationCenter::Observation observer_;
};

}  // namespace zevro
