#pragma once

#include <array>
#include <memory>

#include "Platform/UI/Box.h"
#include "Platform/UI/Slider.h"
#include "Platform/UI/Window.h"

namespace zevro::platform::ui {

class ColorPanel;

/// The colour panel on screen: a swatch and red, green, blue (and, when
/// the panel shows alpha, opacity) sliders. Moving a slider is a change
/// made by the user in the panel; closing the window orders the panel out.
class ColorPanelWindow final : public Window {
public:
    explicit ColorPanelWindow(ColorPanel& panel);

    /// Shows the panel's colour and its alpha choice.
    void sync();
    /// Red, green, blue and alpha, 0 to 1.
    const std::array<std::shared_ptr<Slider>, 4>& sliders() const { return sliders_; }
    const Box& swatch() const { return *swatch_; }

    void close() override;

private:
    void slid();
    ColorPanel& panel_;
    std::shared_ptr<Box> swatch_;
    std::array<std::shared_ptr<Slider>, 4> sliders_;
};

}  // namespace zevro::platform::ui
