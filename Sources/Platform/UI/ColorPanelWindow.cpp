/*
 * Builds the colour panel's window: a flipped content view with a swatch at the top and four
 * labelled sliders in rows of 30 points. sync copies the panel's colour into the sliders and
 * swatch. slid sends the slider values back to the panel as a user change and then shows the
 * colour the panel stored.
 */
#include "Platform/UI/ColorPanelWindow.h"

#include "Platform/UI/ColorPanel.h"
#include "Platform/UI/TextField.h"

namespace zevro::platform::ui {

namespace {

class PanelContent final : public View {
public:
    using View::View;
    // Flipped so the rows lay out downward from the top, with y growing down.
    bool isFlipped() const override { return true; }
};

constexpr double kWidth = 260;
constexpr double kRow = 30;
constexpr double kTop = 72;

}  // namespace

ColorPanelWindow::ColorPanelWindow(ColorPanel& panel)
    : Window(Rect(0, 0, kWidth, kTop + 4 * kRow + 12), WindowStyle{true, true, false, false}), panel_(panel) {
    title = "Colors";
    level = Level::floating;
    auto content = std::make_shared<PanelContent>(Rect(0, 0, kWidth, kTop + 4 * kRow + 12));
    swatch_ = std::make_shared<Box>(Rect(12, 12, kWidth - 24, 48));
    swatch_->borderColor = Color::black().withAlpha(0.3);
    swatch_->borderWidth = 1;
    swatch_->cornerRadius = 4;
    content->addSubview(swatch_);
    const char* names[] = {"Red", "Green", "Blue", "Opacity"};
    for (std::size_t i = 0; i < sliders_.size(); ++i) {
        const double y = kTop + kRow * double(i);
        auto label = TextField::label(names[i]);
        label->setFrameOrigin({12, y + 4});
        auto slider = std::make_shared<Slider>();
        slider->setFrame(Rect(80, y, kWidth - 92, 24));
        // Every slider reports through slid, which reads all four sliders together.
        slider->action = [this](Control&) { slid(); };
        content->addSubview(label);
        content->addSubview(slider);
        sliders_[i] = slider;
    }
    setContentView(content);
    sync();
}

void ColorPanelWindow::sync() {
    const Color c = panel_.color();
    const double values[] = {c.red(), c.green(), c.blue(), c.alpha()};
    for (std::size_t i = 0; i < sliders_.size(); ++i) {
        sliders_[i]->setDoubleValue(values[i]);
        // The sliders follow the panel's continuity, so a non-continuous panel hears a change only
        // on release.
        sliders_[i]->isContinuous = panel_.isContinuous;
    }
    // Without alpha the opacity row is hidden, its label with it.
    const auto& subviews = contentView()->subviews();
    for (std::size_t i = 0; i < subviews.size(); ++i)
        if (subviews[i] == sliders_[3]) {
            sliders_[3]->setHidden(!panel_.showsAlpha);
            // Each label is added just before its slider, so the previous subview is the opacity
            // label.
            subviews[i - 1]->setHidden(!panel_.showsAlpha);
        }
    swatch_->fillColor = c;
    swatch_->setNeedsDisplay(true);
}

void ColorPanelWindow::slid() {
    const Color c = Color::srgb(sliders_[0]->doubleValue(), sliders_[1]->doubleValue(), sliders_[2]->doubleValue(),
                                panel_.showsAlpha ? sliders_[3]->doubleValue() : 1);
    // A continuous panel reports every step of a drag; otherwise the slider
    // acts only on release, which is the final change.
    panel_.userChanged(c, !panel_.isContinuous);
    // The swatch shows the colour as the panel stored it.
    swatch_->fillColor = panel_.color();
    swatch_->setNeedsDisplay(true);
}

void ColorPanelWindow::close() {
    Window::close();
    // Closing also clears the panel's visible flag, so isVisible stays accurate.
    panel_.orderOut();
}

}  // namespace zevro::platform::ui
