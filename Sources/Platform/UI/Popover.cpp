/*
 * A shown popover keeps its anchor window, the anchor rect in that window and the side it points
 * from. show places a borderless PopoverWindow beside the anchor and tells the application and
 * host. Every close goes through finishClose, which clears the shown flag, tells the application
 * and, unless the host closed it, the host, hides the window, returns key status to the anchor and
 * runs onDidClose.
 */
#include "Platform/UI/Popover.h"

#include <cmath>

#include "Platform/UI/Application.h"
#include "Platform/UI/Host.h"
#include "Platform/UI/PopoverWindow.h"
#include "Platform/UI/View.h"

namespace zevro::platform::ui {

Popover::Popover() = default;

Popover::~Popover() {
    // Cleared so that closing from the destructor does not call back into the owner.
    onDidClose = nullptr;
    if (shown_) finishClose(true);
}

Popover::Side Popover::sideFor(const View& view, Edge edge) {
    // Compare the edge's midpoint with the rectangle's centre in the window.
    Point at{1, 1};
    switch (edge) {
        case Edge::minX: at = {0, 1}; break;
        case Edge::maxX: at = {2, 1}; break;
        case Edge::minY: at = {1, 0}; break;
        case Edge::maxY: at = {1, 2}; break;
    }
    const Point centre = view.convertTo(Point{1, 1}, nullptr);
    const Point side = view.convertTo(at, nullptr);
    const double dx = side.x - centre.x, dy = side.y - centre.y;
    if (std::abs(dx) >= std::abs(dy)) return dx < 0 ? Side::left : Side::right;
    return dy < 0 ? Side::below : Side::above;
}

Rect Popover::contentFrame(const Rect& anchor, Size size, Side side) {
    switch (side) {
        case Side::below:
            // The content's top sits arrowLength under the anchor's bottom in y-up coordinates:
            // anchor minY 100 with height 50 gives origin y 40.
            return Rect(anchor.midX() - size.width / 2, anchor.minY() - arrowLength - size.height, size.width,
                        size.height);
        case Side::above:
            return Rect(anchor.midX() - size.width / 2, anchor.maxY() + arrowLength, size.width, size.height);
        case Side::left:
            return Rect(anchor.minX() - arrowLength - size.width, anchor.midY() - size.height / 2, size.width,
                        size.height);
        case Side::right:
            return Rect(anchor.maxX() + arrowLength, anchor.midY() - size.height / 2, size.width, size.height);
    }
    return Rect();
}

void Popover::show(const Rect& rect, View& view, Edge preferredEdge) {
    Window* anchorWindow = view.window();
    if (!anchorWindow || !anchorWindow->isVisible()) return;
    // Moving to another window closes the old showing first, which also runs onDidClose for it.
    if (shown_ && anchorWindow_ != anchorWindow) finishClose(true);
    anchorWindow_ = anchorWindow;
    anchor_ = view.convertTo(rect, nullptr);
    side_ = sideFor(view, preferredEdge);
    const Rect inWindow = contentFrame(anchor_, contentSize, side_);
    const Rect content = anchorWindow->contentRect();
    // Offset by the content rect's origin to give the frame the window is placed at.
    const Rect onScreen = inWindow.offsetBy(content.minX(), content.minY());
    if (!window_) window_ = std::make_unique<PopoverWindow>(*this, onScreen);
    else window_->setFrame(window_->frameRectForContentRect(onScreen));
    if (contentView && window_->contentView() != contentView) window_->setContentView(contentView);
    if (contentView) contentView->setFrameSize(contentSize);
    const bool wasShown = shown_;
    shown_ = true;
    Application::shared().popoverShown(*this);
    Application::shared().host().showPopover(*this);
    // Only a fresh show takes key status; moving a shown popover leaves focus where it is.
    if (!wasShown) window_->makeKeyAndOrderFront();
}

void Popover::performClose() { close(); }

void Popover::close() {
    if (shown_) finishClose(true);
}

void Popover::clickedOutside(bool inApplication) {
    if (!shown_) return;
    if (behavior == Behavior::transient || (behavior == Behavior::semitransient && inApplication)) close();
}

void Popover::hostDidClose() {
    if (shown_) finishClose(false);
}

void Popover::finishClose(bool tellHost) {
    shown_ = false;
    Application& app = Application::shared();
    app.popoverClosed(*this);
    if (tellHost) app.host().closePopover(*this);
    Window* anchor = anchorWindow_;
    anchorWindow_ = nullptr;
    if (window_) {
        const bool wasKey = window_->isKeyWindow();
        window_->orderOut();
        // Key status returns to the anchor only when the popover had it and the anchor is still
        // visible.
        if (wasKey && anchor && anchor->isVisible()) anchor->makeKeyWindow();
    }
    if (onDidClose) onDidClose(*this);
}

}  // namespace zevro::platform::ui
