/*
 * Keeps the single colour panel's colour, owner callback and visibility. It creates the window
 * lazily and pushes changes to it with sync.
 */
#include "Platform/UI/ColorPanel.h"

#include "Platform/UI/Application.h"
#include "Platform/UI/ColorPanelWindow.h"

namespace zevro::platform::ui {

ColorPanel& ColorPanel::shared() {
    // The application outlives the panel, whose window tells it when it goes.
    Application::shared();
    static ColorPanel panel;
    return panel;
}

ColorPanel::ColorPanel() = default;
ColorPanel::~ColorPanel() = default;

void ColorPanel::setColor(const Color& color) {
    color_ = color;
    // Only an existing window is refreshed; orderFront syncs the window when it first makes it.
    if (window_) window_->sync();
}

void ColorPanel::orderFront() {
    visible_ = true;
    if (!window_) window_ = std::make_unique<ColorPanelWindow>(*this);
    window_->sync();
    window_->orderFront();
}

void ColorPanel::orderOut() {
    visible_ = false;
    if (window_ && window_->isVisible()) window_->orderOut();
}

void ColorPanel::setOwner(const void* owner, std::function<void(const Color&)> callback) {
    owner_ = owner;
    onChange = std::move(callback);
}

void ColorPanel::detach(const void* owner) {
    // A stale owner cannot clear a newer owner's callback.
    if (owner_ != owner) return;
    owner_ = nullptr;
    onChange = nullptr;
}

void ColorPanel::userChanged(const Color& color, bool final) {
    // Without alpha the stored colour is forced opaque, and the callback sees that opaque colour.
    color_ = showsAlpha ? color : color.withAlpha(1);
    // A non-continuous panel calls back only on final changes.
    if ((isContinuous || final) && onChange) {
        auto callback = onChange;  // the callback may replace itself
        callback(color_);
    }
}

}  // namespace zevro::platform::ui
