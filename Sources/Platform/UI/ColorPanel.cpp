#include "Platform/UI/ColorPanel.h"

namespace zevro::platform::ui {

ColorPanel& ColorPanel::shared() {
    static ColorPanel panel;
    return panel;
}

void ColorPanel::setOwner(const void* owner, std::function<void(const Color&)> callback) {
    owner_ = owner;
    onChange = std::move(callback);
}

void ColorPanel::detach(const void* owner) {
    if (owner_ != owner) return;
    owner_ = nullptr;
    onChange = nullptr;
}

void ColorPanel::userChanged(const Color& color, bool final) {
    color_ = showsAlpha ? color : color.withAlpha(1);
    if ((isContinuous || final) && onChange) {
        auto callback = onChange;  // the callback may replace itself
        callback(color_);
    }
}

}  // namespace zevro::platform::ui
