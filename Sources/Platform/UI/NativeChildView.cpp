/*
 * Works out where the host lays its own widget over the window: the view's frame and its part in
 * sight, both converted into window coordinates and flipped so the origin is the content's top
 * left, or nothing while hidden.
 */
#include "Platform/UI/NativeChildView.h"

#include "Platform/UI/Window.h"

namespace zevro::platform::ui {

NativeChildView::~NativeChildView() = default;

void NativeChildView::setNativeWidget(void* widget) {
    if (widget == widget_) return;
    widget_ = widget;
    // The host places widgets when it draws the window.
    setNeedsDisplay(true);
}

std::optional<NativeChildView::Placement> NativeChildView::placement() const {
    const Window* w = window();
    if (!w || !w->isVisible() || isHiddenOrHasHiddenAncestor()) return std::nullopt;
    const Size content = w->contentRect().size;
    const double height = content.height;
    // Flips a y-up window rect: with content 300 high, a rect from y 50 to 80 starts at y 220.
    const auto topLeft = [height](const Rect& r) { return Rect(r.minX(), height - r.maxY(), r.width(), r.height()); };
    const Rect frameInWindow = convertTo(bounds(), nullptr);
    const Rect visible = visibleRect();
    const Rect shown =
        visible.isEmpty() ? Rect() : topLeft(convertTo(visible, nullptr)).intersection(Rect(Point{0, 0}, content));
    return Placement{topLeft(frameInWindow), shown.isEmpty() ? Rect() : shown};
}

}  // namespace zevro::platform::ui
