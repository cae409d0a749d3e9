/*
 * Resizes windows for the interface scale and remembers the factor last applied to each window, in
 * a process-wide list that holds windows by weak reference. apply works relative to that recorded
 * factor, so moving from 125 % to 150 % multiplies sizes by 1.2 rather than 1.5; a window with no
 * record counts as being at 1.0. Content is scaled through its coordinate system unless the window
 * names a fixed canvas, in which case only its bounds size is pinned. A screenshot bypass flag
 * stops applyStoredChoice from scaling new windows.
 */
#include "ZevroMonitorApp/Look/UIScale.h"

#include <cmath>
#include <utility>
#include <vector>

#include "Platform/UI/Application.h"
#include "Platform/UI/View.h"
#include "Platform/UI/WeakRef.h"
#include "Platform/UI/Window.h"
#include "ZevroMonitorApp/Settings/PreferencesStore.h"

namespace zevro {
namespace {

using platform::ui::Rect;
using platform::ui::Size;
using platform::ui::View;
using platform::ui::Window;

struct Entry {
    platform::ui::WeakRef<Window> window;
    double factor = 1;
};

struct State {
    // Weak keys: a released window drops out at the next look-up.
    std::vector<Entry> scales;
    bool bypass = false;
};

State& state() {
    static State s;
    return s;
}

Entry* find(const Window& window) {
    auto& scales = state().scales;
    // Released windows are purged on every look-up, so the list holds only live windows.
    std::erase_if(scales, [](const Entry& e) { return !e.window; });
    for (Entry& e : scales)
        if (e.window.get() == &window) return &e;
    return nullptr;
}

void record(Window& window, double factor) {
    if (Entry* e = find(window)) {
        e->factor = factor;
        return;
    }
    state().scales.push_back({window.weakRef<Window>(), factor});
}

void scaleLimit(Size& size, double ratio) {
    // A size that is zero on both sides is left alone; otherwise both sides scale, so a 400×300
    // limit at ratio 1.5 becomes 600×450.
    if (size.width > 0 || size.height > 0) size = {size.width * ratio, size.height * ratio};
}

void scaleContent(View& content, double by) {
    content.wantsLayer = true;
    content.scaleUnitSquare({by, by});
}

}  // namespace

void UIScale::apply(UIScaleChoice choice, Window& window) {
    const double next = factor(choice);
    double current = 1;
    if (const Entry* e = find(window)) {
        // The window is already at the target, or its recorded factor is not positive and the
        // ratio would divide by it; in both cases the target is only recorded, with no resize.
        if (e->factor == next || e->factor <= 0) {
            record(window, next);
            return;
        }
        current = e->factor;
    } else if (next == 1.0) {
        record(window, next);
        return;
    }
    // From 1.5 back to 1.0 the ratio is 0.667, which shrinks a 900-point-wide content area to 600.
    const double ratio = next / current;
    const auto* scaled = dynamic_cast<const UIScaledWindow*>(&window);
    const std::optional<Size> canvas = scaled ? scaled->fixedCanvas() : std::nullopt;

    // The platform's windows have no separate frame minimum: the content limits are it.
    scaleLimit(window.contentMinSize, ratio);
    scaleLimit(window.contentMaxSize, ratio);

    const Rect frame = window.frame();
    const Rect content = window.contentRectForFrameRect(frame);
    const Rect grown = window.frameRectForContentRect(
        {content.minX(), content.minY(), content.width() * ratio, content.height() * ratio});
    // Keeps maxY fixed, which in the platform's bottom-up coordinates keeps the top-left corner in
    // place while the height changes.
    window.setFrame({frame.minX(), frame.maxY() - grown.height(), grown.width(), grown.height()}, false);

    if (const auto view = window.contentView()) {
        // Without a canvas the coordinate system is scaled by the ratio on top of any earlier
        // scaling. With a canvas, the bounds are reset only when they drift more than half a point
        // from it, and the resized frame alone magnifies the content.
        if (!canvas) {
            scaleContent(*view, ratio);
        } else if (std::abs(view->bounds().width() - canvas->width) > 0.5 ||
                   std::abs(view->bounds().height() - canvas->height) > 0.5) {
            view->setBoundsSize(*canvas);
        }
    }
    // Recorded before the layout pass below, so code reached from that pass that reads
    // recordedFactor gets the new factor.
    record(window, next);
    if (const auto view = window.contentView()) {
        view->setNeedsLayout(true);
        view->layoutSubtreeIfNeeded();
    }
}

void UIScale::applyToAllOpenWindows(UIScaleChoice choice) {
    // A copy: applying may reorder the application's list.
    const std::vector<Window*> windows = platform::ui::Application::shared().windows();
    for (Window* window : windows) {
        const auto* scaled = dynamic_cast<const UIScaledWindow*>(window);
        if (scaled && scaled->followsUIScaleChanges()) apply(choice, *window);
    }
}

void UIScale::reapplyAfterContentRebuild(Window& window) {
    const Entry* e = find(window);
    const auto view = window.contentView();
    // A window that was never scaled or is at 1.0 needs nothing. A freshly built view starts
    // unscaled, so it takes the whole recorded factor rather than a ratio.
    if (!e || e->factor == 1.0 || !view) return;
    scaleContent(*view, e->factor);
}

void UIScale::applyStoredChoice(Window& window) {
    if (!state().bypass) apply(PreferencesStore::uiScale(), window);
}

std::optional<double> UIScale::recordedFactor(const Window& window) {
    if (const Entry* e = find(window)) return e->factor;
    return std::nullopt;
}

bool UIScale::bypassScaleForShot() { return state().bypass; }
void UIScale::setBypassScaleForShot(bool bypass) { state().bypass = bypass; }

}  // namespace zevro
