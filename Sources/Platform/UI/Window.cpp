/*
 * Owns a content view that always fills the content rect, and routes input, focus, mouse tracking
 * and drawing through that view tree, with the shared Application as the registry of key, main and
 * ordered windows. `sendEvent` sends a left press to the view under the pointer and keeps it
 * weakly in `pressed_`, so drags and the release reach it wherever the pointer goes. Key events go
 * to the first responder after menu key equivalents. Every mouse event rebuilds the set of
 * tracking areas under the pointer and compares it with `inside_` to send entered and exited
 * events. Drawing goes into `backing_`, either as a full pass or clipped to the collected dirty
 * rectangles, and `viewWillLeave` and `viewWillHide` drop the focus, press and tracking state held
 * for a subtree.
 */
#include "Platform/UI/Window.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "Platform/UI/Application.h"
#include "Platform/UI/BezierPath.h"
#include "Platform/UI/ClickGestureRecognizer.h"
#include "Platform/UI/GraphicsContext.h"
#include "Platform/UI/Host.h"
#include "Platform/UI/KeyCode.h"

namespace zevro::platform::ui {

namespace {

// Visits views in pre-order, parent before children; with `skipHidden` a hidden view and its whole
// subtree are pruned. `children` is a copy of the subview list, so a visit that adds or removes
// subviews cannot invalidate the loop, and the copied shared pointers keep children alive
// meanwhile.
template <class F>
void forEachView(View* root, const F& visit, bool skipHidden) {
    if (!root || (skipHidden && root->isHidden())) return;
    visit(root);
    const auto children = root->subviews();
    for (const auto& sub : children) forEachView(sub.get(), visit, skipHidden);
}

// An area is live if any one of its three activation options holds at this moment.
bool isActive(const TrackingArea::Options& o, const Window& window) {
    return o.activeAlways || (o.activeInKeyWindow && window.isKeyWindow()) ||
           (o.activeInActiveApp && Application::shared().isActive());
}

}  // namespace

// The stored frame is derived from the requested content rect, and the default content view is
// then sized from that frame.
Window::Window(const Rect& contentRect, WindowStyle style)
    : style_(style), number_(Application::shared().nextWindowNumber()) {
    frame_ = frameRectForContentRect(contentRect);
    setContentView(std::make_shared<View>());
    Application::shared().windowCreated(*this);
}

// Children's parent pointers are cleared first, so no child later calls back into this destroyed
// window. The content view is detached so it stops referring to it.
Window::~Window() {
    for (Window* child : children_) child->parent_ = nullptr;
    if (parent_) parent_->removeChildWindow(*this);
    if (contentView_) contentView_->setWindow(nullptr);
    Application::shared().windowDestroyed(*this);
}

// The old view is detached even when the new one is null; a null content view leaves `hitTest`
// answering null and drawing only the background.
void Window::setContentView(std::shared_ptr<View> view) {
    if (contentView_) {
        contentView_->setWindow(nullptr);
    }
    contentView_ = std::move(view);
    if (!contentView_) return;
    // A view can sit in only one tree, so a view taken from elsewhere is removed from its old
    // superview before it is installed.
    if (contentView_->superview()) contentView_->removeFromSuperview();
    resizeContentView();
    contentView_->setWindow(this);
    needsDisplay_ = true;
}

void Window::resizeContentView() {
    // The content view's frame origin is always (0, 0) in window base coordinates, with the
    // content size.
    if (contentView_) contentView_->setFrame(Rect(0, 0, contentRect().width(), contentRect().height()));
}

Rect Window::frameRectForContentRect(const Rect& content) const {
    // Only the height changes, and the origin stays put, so the title bar adds height above the
    // content in bottom-left coordinates.
    const double chrome = style_.titled ? titleBarHeight : 0;
    return {content.origin.x, content.origin.y, content.size.width, content.size.height + chrome};
}

Rect Window::contentRectForFrameRect(const Rect& frame) const {
    const double chrome = style_.titled ? titleBarHeight : 0;
    // Clamped at zero, so a frame shorter than the title bar yields an empty content rect rather
    // than a negative height.
    return {frame.origin.x, frame.origin.y, frame.size.width, std::max(0.0, frame.size.height - chrome)};
}

void Window::setFrame(const Rect& frame, bool display) {
    const bool resized = frame.size != frame_.size;
    // The top left corner is what stays put on the desktop when only the
    // height changes (content resized by the host keeps its top edge).
    const bool moved = frame.minX() != frame_.minX() || frame.maxY() != frame_.maxY();
    // Host notifications below are sent only while visible, but the delegate hears of a resize
    // even for a hidden window.
    frame_ = frame;
    resizeContentView();
    if (moved && visible_) Application::shared().host().windowMoved(*this);
    if (resized && visible_) Application::shared().host().windowResized(*this);
    if (resized && delegate) delegate->windowDidResize(*this);
    if (display) this->display();
}

void Window::setContentSize(Size size) {
    // Keeps the top edge fixed: the new origin y is the old maxY minus the new frame height. For
    // example, an untitled frame at y 100 with height 300 (maxY 400) resized to content height 200
    // moves to y 200, and maxY stays 400.
    const Rect newFrame = frameRectForContentRect(Rect(frame_.origin.x, 0, size.width, size.height));
    setFrame({frame_.origin.x, frame_.maxY() - newFrame.height(), newFrame.width(), newFrame.height()});
}

void Window::center() {
    const Rect screen = Application::shared().host().screenInfo().visibleFrame;
    // Centres in the screen's visible frame at the current size, with no clamping when the window
    // is larger.
    setFrame({screen.midX() - frame_.width() / 2, screen.midY() - frame_.height() / 2, frame_.width(), frame_.height()});
}

void Window::makeKeyAndOrderFront() {
    orderFront();
    makeKeyWindow();
}

void Window::makeKeyWindow() {
    Application& app = Application::shared();
    Window* previous = app.keyWindow();
    // Already key means no delegate callbacks. Otherwise the application's key window changes
    // before either delegate is told, so the resign callback already sees the new key window.
    if (previous == this) return;
    app.setKeyWindow(this);
    if (previous && previous->delegate) previous->delegate->windowDidResignKey(*previous);
    if (delegate) delegate->windowDidBecomeKey(*this);
}

void Window::orderFront() {
    // Showing also leaves the miniaturized state, and child windows are brought front after their
    // parent.
    visible_ = true;
    miniaturized_ = false;
    Application::shared().windowOrderedFront(*this);
    for (Window* child : children_) child->orderFront();
}

void Window::orderFrontRegardless() { orderFront(); }

void Window::orderOut() {
    // Children are ordered out even if this window was already hidden; the application is told
    // only on a real visible-to-hidden change.
    for (Window* child : children_) child->orderOut();
    if (!visible_) return;
    visible_ = false;
    Application::shared().windowOrderedOut(*this);
}

void Window::performClose() {
    // Only this path consults the delegate; `close` closes unconditionally.
    if (delegate && !delegate->windowShouldClose(*this)) return;
    close();
}

void Window::close() {
    if (delegate) delegate->windowWillClose(*this);
    orderOut();
}

bool Window::isKeyWindow() const { return Application::shared().keyWindow() == this; }
bool Window::isMainWindow() const { return Application::shared().mainWindow() == this; }

void Window::miniaturize() {
    // Child windows are not ordered out here, unlike in `orderOut`.
    miniaturized_ = true;
    visible_ = false;
    Application::shared().windowOrderedOut(*this);
}

void Window::deminiaturize() { orderFront(); }

void Window::addChildWindow(Window& child) {
    // Ignores adding itself and adding an existing child, and moves a child away from any other
    // parent first.
    if (child.parent_ == this || &child == this) return;
    if (child.parent_) child.parent_->removeChildWindow(child);
    child.parent_ = this;
    children_.push_back(&child);
    if (visible_) child.orderFront();
}

void Window::removeChildWindow(Window& child) {
    children_.erase(std::remove(children_.begin(), children_.end(), &child), children_.end());
    if (child.parent_ == this) child.parent_ = nullptr;
}

Responder* Window::firstResponder() const {
    Responder* r = firstResponder_.get();
    // An empty or expired weak reference makes the window itself the first responder.
    return r ? r : const_cast<Window*>(this);
}

bool Window::makeFirstResponder(Responder* responder) {
    // Null means the window. The current responder must resign first; if the new one then refuses,
    // focus falls back to the window and false is returned, with the old one already resigned.
    if (!responder) responder = this;
    Responder* current = firstResponder();
    if (responder == current) return true;
    if (!current->resignFirstResponder()) return false;
    if (responder != this && (!responder->acceptsFirstResponder() || !responder->becomeFirstResponder())) {
        firstResponder_ = {};
        return false;
    }
    // The window is stored as an empty reference, matching the fallback in `firstResponder`.
    firstResponder_ = responder == this ? WeakRef<Responder>() : responder->weakRef<Responder>();
    return true;
}

std::vector<View*> Window::keyViewLoop() const {
    struct Entry {
        View* view;
        double top, left;
    };
    std::vector<Entry> entries;
    forEachView(
        contentView_.get(),
        [&](View* v) {
            // Only focusable views that are visible and have a non-empty frame join the loop, each
            // placed by its window-space rect.
            if (v->isHiddenOrHasHiddenAncestor() || !v->acceptsFirstResponder() || v->frame().isEmpty()) return;
            const Rect r = v->convertTo(v->bounds(), nullptr);
            entries.push_back({v, r.maxY(), r.minX()});
        },
        true);
    // Larger maxY is higher in window base coordinates, so views sort top-down, then left to
    // right. Ties within 1e-6 keep tree order through the stable sort.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (std::abs(a.top - b.top) > 1e-6) return a.top > b.top;  // higher on screen first
        return a.left < b.left;
    });
    std::vector<View*> loop;
    for (const auto& e : entries) loop.push_back(e.view);
    return loop;
}

void Window::selectKeyView(Responder* from, int step) {
    const auto loop = keyViewLoop();
    const int n = static_cast<int>(loop.size());
    if (n == 0) return;
    const auto found = std::find(loop.begin(), loop.end(), from);
    // When `from` is not in the loop, the start sits just before the first step: n-1 going forward
    // makes k = 1 land on 0, and 0 going back lands on n-1.
    int index = found != loop.end() ? static_cast<int>(found - loop.begin()) : (step > 0 ? n - 1 : 0);
    for (int k = 1; k <= n; ++k) {
        // The double modulo keeps the index non-negative: with n = 3, index 0 and step -1, ((0 -
        // 1) % 3 + 3) % 3 = 2.
        View* candidate = loop[static_cast<std::size_t>(((index + k * step) % n + n) % n)];
        // Each other view is tried at most once; the search stops at the first that takes focus or
        // on coming back round to `from`.
        if (candidate == from || makeFirstResponder(candidate)) return;
    }
}

void Window::selectNextKeyView(Responder* from) { selectKeyView(from, 1); }
void Window::selectPreviousKeyView(Responder* from) { selectKeyView(from, -1); }

double Window::backingScaleFactor() const {
    // An explicit scale wins over the screen's.
    return backingScale_ ? *backingScale_ : Application::shared().host().screenInfo().backingScale;
}

void Window::setBackingScaleFactor(double scale) {
    backingScale_ = scale;
    // A new scale makes the whole backing stale.
    needsDisplay_ = true;
}

View* Window::hitTest(Point location) const { return contentView_ ? contentView_->hitTest(location) : nullptr; }

void Window::sendEvent(const Event& event) {
    // The scope makes this event the application's current event for the whole dispatch.
    Application::CurrentEventScope scope(event);
    Event::noteModifierFlags(event.modifierFlags);
    switch (event.type) {
        case EventType::leftMouseDown: {
            Application::shared().mouseDownIn(*this);
            // Tracking is updated before hit-testing, and `pressed_` is reset even on a miss, so a
            // drag after an empty click reaches nothing.
            updateTracking(event);
            View* hit = hitTest(event.locationInWindow);
            pressed_ = hit ? hit->weakRef<View>() : WeakRef<View>();
            if (!hit) return;
            // Focus moves before `mouseDown` runs, so the view handles the press already focused.
            if (hit->acceptsFirstResponder() && firstResponder() != hit) makeFirstResponder(hit);
            hit->mouseDown(event);
            break;
        }
        case EventType::leftMouseDragged:
            // Drags go to the pressed view wherever the pointer now is.
            if (View* v = pressed_.get()) v->mouseDragged(event);
            updateTracking(event);
            break;
        case EventType::leftMouseUp: {
            View* v = pressed_.get();
            // The press is cleared before `mouseUp`, and a weak reference is taken because
            // `mouseUp` may destroy the view; in that case `ref` reads null and no recogniser
            // runs.
            pressed_ = {};
            if (v) {
                auto ref = v->weakRef<View>();
                v->mouseUp(event);
                // A click completes where the release stays over a view with a recogniser.
                for (View* r = ref.get(); r; r = r->superview()) {
                    // Only the nearest view up the chain that has recognisers is considered; the
                    // first such view ends the search either way.
                    if (r->gestureRecognizers().empty()) continue;
                    // Hidden since the press: the release reached it, but nothing is clicked.
                    if (r->isHiddenOrHasHiddenAncestor()) break;
                    // The release point is converted to that view's own coordinates and tested
                    // against its bounds with its edge rule, then every enabled recogniser with an
                    // action fires.
                    if (r->mouse(r->convertFrom(event.locationInWindow, nullptr), r->bounds()))
                        for (const auto& g : r->gestureRecognizers())
                            if (g->isEnabled && g->action) g->action();
                    break;
                }
            }
            updateTracking(event);
            break;
        }
        case EventType::rightMouseDown:
            // Right clicks neither move focus nor set a press, and the release goes to whatever
            // lies under the pointer then.
            Application::shared().mouseDownIn(*this);
            if (View* hit = hitTest(event.locationInWindow)) hit->rightMouseDown(event);
            break;
        case EventType::rightMouseUp:
            if (View* hit = hitTest(event.locationInWindow)) hit->rightMouseUp(event);
            break;
        case EventType::mouseMoved: updateTracking(event); break;
        case EventType::scrollWheel:
            if (View* hit = hitTest(event.locationInWindow)) hit->scrollWheel(event);
            break;
        case EventType::keyDown:
            // Menu shortcuts come before the focused view, as the bar owns them.
            if (event.modifierFlags.command && Application::shared().performKeyEquivalent(event)) break;
            firstResponder()->keyDown(event);
            break;
        case EventType::keyUp: firstResponder()->keyUp(event); break;
        case EventType::mouseEntered:
        // These types are produced by `updateTracking` and sent to area owners directly.
        case EventType::mouseExited: break;  // made here from motion, never routed
    }
}

void Window::keyDown(const Event& event) {
    // Tab cycles the key view loop, backwards with shift; other keys take the responder default.
    if (event.keyCode == KeyCode::tab) {
        if (event.modifierFlags.shift)
            selectPreviousKeyView(firstResponder());
        else
            selectNextKeyView(firstResponder());
        return;
    }
    Responder::keyDown(event);
}

void Window::updateTracking(const Event& event) {
    // Pending rebuilds run for hidden views too, since this pass does not skip them.
    forEachView(
        contentView_.get(),
        [](View* v) {
            if (!v->trackingAreasNeedUpdate()) return;
            v->markTrackingAreasUpdated();
            v->updateTrackingAreas();
        },
        false);

    // An area counts as the same across updates while its view, owner and
    // options stay, so views may rebuild their areas freely.
    auto same = [](const Inside& a, View* view, const TrackingArea& area) {
        return a.view.get() == view && a.area.owner == area.owner && a.area.options == area.options;
    };
    std::vector<Inside> now;
    forEachView(
        contentView_.get(),
        [&](View* v) {
            if (v->trackingAreas().empty()) return;
            const Point local = v->convertFrom(event.locationInWindow, nullptr);
            for (const auto& area : v->trackingAreas()) {
                if (!isActive(area.options, *this)) continue;
                // `inVisibleRect` tracks the unclipped part of the bounds in place of the area's
                // stored rect.
                const Rect rect = area.options.inVisibleRect ? v->visibleRect() : area.rect;
                if (v->mouse(local, rect)) now.push_back({v->weakRef<View>(), area});
            }
        },
        true);

    auto deliver = [&](const Inside& entry, EventType type) { deliverTracking(entry, type, event); };
    // The last event is kept so `viewWillHide` can send exits later.
    lastMouse_ = event;
    // Exits go out before enters, so moving between two areas reports leaving the first before
    // entering the second.
    const std::vector<Inside> before = std::move(inside_);
    inside_ = now;
    for (const auto& old : before) {
        const bool stays = std::any_of(now.begin(), now.end(), [&](const Inside& n) { return same(n, old.view.get(), old.area); });
        if (!stays && old.area.options.enteredAndExited) deliver(old, EventType::mouseExited);
    }
    for (const auto& entry : now) {
        const bool was = std::any_of(before.begin(), before.end(),
                                     [&](const Inside& b) { return same(b, entry.view.get(), entry.area); });
        if (!was && entry.area.options.enteredAndExited) deliver(entry, EventType::mouseEntered);
    }
    // Moved events go out only for plain motion, not during drags.
    if (event.type == EventType::mouseMoved)
        for (const auto& entry : now)
            if (entry.area.options.moved) deliver(entry, EventType::mouseMoved);
}

void Window::deliverTracking(const Inside& entry, EventType type, const Event& event) {
    View* view = entry.view.get();
    // The owner is held only as a raw pointer, so the view's liveness is what is checked here.
    if (!view || !entry.area.owner) return;
    Event e = event;
    e.type = type;
    // The event points at this local copy, so a handler must not keep `trackingArea` after it
    // returns.
    const TrackingArea area = entry.area;
    e.trackingArea = &area;
    if (type == EventType::mouseEntered) area.owner->mouseEntered(e);
    if (type == EventType::mouseExited) area.owner->mouseExited(e);
    if (type == EventType::mouseMoved) area.owner->mouseMoved(e);
}

View* Window::toolTipViewAt(Point locationInWindow) const {
    // The nearest ancestor with a non-empty tooltip under the point answers.
    for (View* v = hitTest(locationInWindow); v; v = v->superview())
        if (!v->toolTip().empty()) return v;
    return nullptr;
}

void Window::layoutIfNeeded() {
    if (contentView_) contentView_->layoutSubtreeIfNeeded();
}

void Window::displayIfNeeded() {
    const auto [w, h] = Bitmap::pixelDimensions(contentRect().size, backingScaleFactor());
    // A full pass runs when flagged or when the backing no longer matches the content size or
    // scale; otherwise only the dirty rectangles are drawn.
    if (needsDisplay_ || w != backing_.pixelWidth() || h != backing_.pixelHeight() ||
        backingScaleFactor() != backing_.scale())
        display();
    else if (!dirtyRects_.empty())
        displayDirtyRects();
}

void Window::display() {
    // Layout runs first so drawing sees final frames.
    layoutIfNeeded();
    const Rect content = contentRect();
    const double scale = backingScaleFactor();
    const auto [w, h] = Bitmap::pixelDimensions(content.size, scale);
    // The bitmap is reallocated only when dimensions or scale change, otherwise just cleared.
    if (w != backing_.pixelWidth() || h != backing_.pixelHeight() || scale != backing_.scale())
        backing_ = Bitmap(w, h, scale);
    else
        backing_.clear();
    GraphicsContext context(backing_, false);
    GraphicsContext::Scope scope(context);
    context.setFill(backgroundColor);
    context.fillRect(Rect(0, 0, content.width(), content.height()));
    if (contentView_) contentView_->drawHierarchy(context);
    needsDisplay_ = false;
    // Everything was redrawn, so pending rectangles are dropped.
    dirtyRects_.clear();
}

void Window::displayDirtyRects() {
    layoutIfNeeded();
    // Layout may have flagged the whole window, which then takes a full pass.
    if (needsDisplay_) {  // the layout asked for everything
        display();
        return;
    }
    const Rect content = contentRect();
    const double scale = backingScaleFactor();
    // One pass clipped to every rectangle, each grown to whole device
    // pixels so no half-covered edge pixel keeps a stale blend.
    BezierPath region;
    for (const Rect& r : dirtyRects_) {
        // Grown to whole device pixels: at scale 2, a rect from x 0.3 with width 1 covers device
        // 0.6 to 2.6, which grows to 0 to 3 and maps back to points 0 to 1.5.
        const Rect device(r.minX() * scale, r.minY() * scale, r.width() * scale, r.height() * scale);
        const Rect whole = device.integral();
        region.appendRect(Rect(whole.minX() / scale, whole.minY() / scale, whole.width() / scale, whole.height() / scale));
    }
    dirtyRects_.clear();
    GraphicsContext context(backing_, false);
    GraphicsContext::Scope scope(context);
    context.saveState();
    region.addClip();
    // Copy compositing replaces the stale pixels, alpha included, instead of blending over them.
    context.setCompositing(Compositing::copy);
    context.setFill(backgroundColor);
    context.fillRect(Rect(0, 0, content.width(), content.height()));
    context.setCompositing(Compositing::sourceOver);
    if (contentView_) contentView_->drawHierarchy(context);
    context.restoreState();
}

void Window::viewNeedsDisplay(View& view) {
    needsDisplay_ = true;
    // The host is invalidated with the view's rect in window coordinates only while the window is
    // visible.
    if (visible_) Application::shared().host().invalidate(*this, view.convertTo(view.bounds(), nullptr));
}

void Window::viewNeedsDisplay(View&, const Rect& rectInWindow) {
    // Past a handful of rectangles their union is cheaper to clip to.
    constexpr std::size_t kMostRects = 96;
    // Rectangles are not collected while a full redraw is pending; at 96 or more stored, the new
    // rectangle and all stored ones collapse into their union.
    if (!needsDisplay_) {
        if (dirtyRects_.size() >= kMostRects) {
            Rect all = rectInWindow;
            for (const Rect& r : dirtyRects_) all = all.unionWith(r);
            dirtyRects_.assign(1, all);
        } else {
            dirtyRects_.push_back(rectInWindow);
        }
    }
    if (visible_) Application::shared().host().invalidate(*this, rectInWindow);
}

void Window::resignFocusWithin(View& view) {
    // The reference is cleared without calling `resignFirstResponder`, so focus falls back to the
    // window.
    if (auto* r = firstResponder_.get(); r) {
        auto* focused = dynamic_cast<View*>(r);
        if (focused && focused->isDescendantOf(&view)) firstResponder_ = {};
    }
}

std::vector<Window::Inside> Window::takeInsideWithin(View& view) {
    // The stable partition keeps order; entries whose view is gone are also taken, since a null
    // view fails the test.
    const auto within = std::stable_partition(inside_.begin(), inside_.end(), [&](const Inside& i) {
        View* v = i.view.get();
        return v && !v->isDescendantOf(&view);
    });
    std::vector<Inside> taken(std::make_move_iterator(within), std::make_move_iterator(inside_.end()));
    inside_.erase(within, inside_.end());
    return taken;
}

void Window::viewWillLeave(View& view) {
    resignFocusWithin(view);
    // A leaving subtree also loses the press, and no exit events are sent for it.
    if (View* p = pressed_.get(); p && p->isDescendantOf(&view)) pressed_ = {};
    takeInsideWithin(view);
}

void Window::viewWillHide(View& view) {
    resignFocusWithin(view);
    // A hidden view keeps its press, so the drags and the release still
    // reach it; the mouse has left whatever it covered.
    const std::vector<Inside> left = takeInsideWithin(view);
    // Without any earlier mouse event there is nothing to base exit events on, so none are sent.
    if (!lastMouse_) return;
    const Event event = *lastMouse_;
    for (const auto& entry : left)
        if (entry.area.options.enteredAndExited) deliverTracking(entry, EventType::mouseExited, event);
}

}  // namespace zevro::platform::ui
