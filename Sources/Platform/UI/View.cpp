/*
 * Keeps a tree of views. Each view owns its subviews through shared pointers, points back to its
 * superview and window with raw pointers, and passes its window down to the whole subtree. A
 * view's frame is in its superview's coordinates and its bounds are in its own, linked by a scale;
 * from these, `transformToSuperview` and `transformToWindow` build the transforms that conversion,
 * hit testing and drawing all share. Changes report to the window (redraw requests, views leaving
 * or hiding) and mark layout and tracking areas stale. Drawing paints a parent before its subviews
 * in order; hit testing tries subviews in reverse, so the last one added wins.
 */
#include "Platform/UI/View.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <typeinfo>

#include "Platform/UI/BezierPath.h"
#include "Platform/UI/GraphicsContext.h"
#include "Platform/UI/Menu.h"
#include "Platform/UI/Window.h"

namespace zevro::platform::ui {

View::View() = default;

View::View(const Rect& frame) : frame_(frame), bounds_(0, 0, frame.size.width, frame.size.height) {}

// Children may be held elsewhere and outlive this view, so their back pointer and window are
// cleared rather than left pointing at this view.
View::~View() {
    if (window_) window_->viewWillLeave(*this);
    for (auto& sub : subviews_) {
        sub->superview_ = nullptr;
        sub->setWindow(nullptr);
    }
}

void View::addSubview(std::shared_ptr<View> view) {
    // Null and self are ignored; a view that already has a parent is first taken out of it.
    if (!view || view.get() == this) return;
    if (view->superview_) view->removeFromSuperview();
    view->superview_ = this;
    subviews_.push_back(view);
    view->setWindow(window_);
    setNeedsDisplay(true);
}

void View::removeFromSuperview() {
    if (!superview_) return;
    View* parent = superview_;
    // Holds this view alive while it is erased from the parent's list, which may hold its last
    // owner; this needs the view to be owned by a shared_ptr.
    auto keep = shared_from_this();
    auto& siblings = parent->subviews_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), keep), siblings.end());
    superview_ = nullptr;
    setWindow(nullptr);
    parent->setNeedsDisplay(true);
}

bool View::isDescendantOf(const View* ancestor) const {
    for (const View* v = this; v; v = v->superview_)
        if (v == ancestor) return true;
    return false;
}

// Events go up through superviews; only the window's content view passes them on to the window,
// and a detached view ends the chain.
Responder* View::nextResponder() const {
    if (superview_) return superview_;
    if (window_ && window_->contentView().get() == this) return window_;
    return nullptr;
}

void View::setWindow(Window* window) {
    // Returns early when nothing changes; otherwise the old window hears that the view is leaving
    // before the pointer changes, and the whole subtree follows.
    if (window_ == window) return;
    if (window_) window_->viewWillLeave(*this);
    window_ = window;
    trackingDirty_ = true;
    for (auto& sub : subviews_) sub->setWindow(window);
    viewDidMoveToWindow();
}

// A move or resize changes the window position of every descendant, so tracking areas are marked
// stale down the whole subtree, walked with an explicit stack; layout is requested only when the
// size changed.
void View::geometryChanged(bool sizeChanged) {
    if (sizeChanged) needsLayout_ = true;
    setNeedsDisplay(true);
    std::vector<View*> pending{this};
    while (!pending.empty()) {
        View* v = pending.back();
        pending.pop_back();
        v->trackingDirty_ = true;
        for (auto& sub : v->subviews_) pending.push_back(sub.get());
    }
}

void View::setFrame(const Rect& frame) {
    // Measured before the early return, so a move that keeps the size redraws without asking for
    // layout.
    const bool sizeChanged = frame.size != frame_.size;
    if (frame == frame_) return;
    frame_ = frame;
    // Bounds size is frame size divided by the scale: a 200-wide frame at scale 2 gives bounds 100
    // wide; a zero scale keeps the frame size.
    bounds_.size = {scale_.width != 0 ? frame.size.width / scale_.width : frame.size.width,
                    scale_.height != 0 ? frame.size.height / scale_.height : frame.size.height};
    geometryChanged(sizeChanged);
}

void View::setFrameSize(Size size) { setFrame({frame_.origin, size}); }
void View::setFrameOrigin(Point origin) { setFrame({origin, frame_.size}); }

void View::setBounds(const Rect& bounds) {
    bounds_ = bounds;
    // The scale becomes frame over bounds: a frame of 200 and bounds of 100 give 2; a zero bounds
    // side gives a scale of 1.
    scale_ = {bounds.size.width != 0 ? frame_.size.width / bounds.size.width : 1,
              bounds.size.height != 0 ? frame_.size.height / bounds.size.height : 1};
    geometryChanged(true);
}

void View::setBoundsSize(Size size) { setBounds({bounds_.origin, size}); }
void View::setBoundsOrigin(Point origin) { setBounds({origin, bounds_.size}); }

void View::scaleUnitSquare(Size scale) {
    // Zero factors are ignored; otherwise the factors multiply into the scale. A 200 by 100 frame
    // at scale 1, scaled by 2, gets bounds of 100 by 50, and its bounds origin is halved.
    if (scale.width == 0 || scale.height == 0) return;
    scale_ = {scale_.width * scale.width, scale_.height * scale.height};
    bounds_ = {bounds_.origin.x / scale.width, bounds_.origin.y / scale.height, frame_.size.width / scale_.width,
               frame_.size.height / scale_.height};
    geometryChanged(true);
}

AffineTransform View::transformToSuperview() const {
    const bool superFlipped = superview_ && superview_->isFlipped();
    AffineTransform t = AffineTransform::translation(frame_.origin.x, frame_.origin.y);
    // When this view and its superview differ in flippedness, y is mirrored over the frame height;
    // a view with no superview treats its missing superview as unflipped.
    if (isFlipped() != superFlipped) t = t.translated(0, frame_.size.height).scaled(1, -1);
    // Then bounds units are scaled to frame units, and the bounds origin is moved to the frame's
    // corner.
    return t.scaled(scale_.width, scale_.height).translated(-bounds_.origin.x, -bounds_.origin.y);
}

AffineTransform View::transformToWindow() const {
    const AffineTransform own = transformToSuperview();
    // Chains each ancestor's transform onto this one up to the view with no superview, whose space
    // is the window's base space.
    return superview_ ? superview_->transformToWindow().concatenating(own) : own;
}

Point View::convertFrom(Point point, const View* from) const {
    // A null view stands for window base coordinates, in both directions and for points and rects
    // alike.
    const Point base = from ? from->transformToWindow().apply(point) : point;
    return transformToWindow().inverted().apply(base);
}

Point View::convertTo(Point point, const View* to) const {
    const Point base = transformToWindow().apply(point);
    return to ? to->transformToWindow().inverted().apply(base) : base;
}

Rect View::convertFrom(const Rect& rect, const View* from) const {
    const AffineTransform toBase = from ? from->transformToWindow() : AffineTransform();
    return transformToWindow().inverted().concatenating(toBase).apply(rect);
}

Rect View::convertTo(const Rect& rect, const View* to) const {
    const AffineTransform fromBase = to ? to->transformToWindow().inverted() : AffineTransform();
    return fromBase.concatenating(transformToWindow()).apply(rect);
}

Rect View::visibleRect() const {
    if (isHiddenOrHasHiddenAncestor()) return Rect::zero();
    Rect visible = bounds_.standardized();
    // Intersects the view's own bounds with the bounds of each clipping ancestor, in this view's
    // coordinates, and stops once nothing is left; a hidden view or ancestor gives the zero rect.
    for (const View* v = superview_; v && !visible.isEmpty(); v = v->superview_)
        if (v->clipsToBounds) visible = visible.intersection(convertFrom(v->bounds_, v));
    return visible;
}

void View::setHidden(bool hidden) {
    if (hidden_ == hidden) return;
    hidden_ = hidden;
    // Marks tracking areas stale; the window is told when the view hides, and the superview is
    // marked for redraw.
    geometryChanged(false);
    if (hidden && window_) window_->viewWillHide(*this);
    if (superview_) superview_->setNeedsDisplay(true);
}

bool View::isHiddenOrHasHiddenAncestor() const {
    for (const View* v = this; v; v = v->superview_)
        if (v->hidden_) return true;
    return false;
}

void View::setAlphaValue(double alpha) {
    if (alpha_ == alpha) return;
    alpha_ = alpha;
    setNeedsDisplay(true);
}

void View::setNeedsDisplay(bool needsDisplay) {
    // Only a true value reaches the window; false just clears the flag.
    needsDisplay_ = needsDisplay;
    if (needsDisplay && window_) window_->viewNeedsDisplay(*this);
}

void View::setNeedsDisplayInRect(const Rect& rect) {
    const Rect r = rect.standardized();
    if (r.isEmpty()) return;
    needsDisplay_ = true;
    // Empty rects are dropped; the rest reach the window in base coordinates.
    if (window_) window_->viewNeedsDisplay(*this, convertTo(r, nullptr));
}

void View::draw(const Rect&) {}

// Both forward to the window and redraw the whole window, not just this view; without a window
// they do nothing.
void View::display() {
    if (window_) window_->display();
}

void View::displayIfNeeded() {
    if (window_) window_->displayIfNeeded();
}

void View::setNeedsLayout(bool needsLayout) { needsLayout_ = needsLayout; }

void View::layoutSubtreeIfNeeded() {
    if (needsLayout_) {
        // Cleared before `layout` runs, so a layout that asks for layout again keeps that request
        // for a later pass instead of losing it.
        needsLayout_ = false;
        layout();
    }
    const auto children = subviews_;  // layout may rearrange the tree
    // Subviews are visited even when this view needed no layout.
    for (const auto& sub : children) sub->layoutSubtreeIfNeeded();
}

void View::invalidateIntrinsicContentSize() {
    // A root view has no superview to lay it out again, so this does nothing.
    if (superview_) superview_->setNeedsLayout(true);
}

void View::drawHierarchy(GraphicsContext& context) {
    // A hidden or fully transparent view draws nothing, and neither do its subviews.
    if (hidden_ || alpha_ <= 0) return;
    context.saveState();
    if (!layer.transform.isIdentity()) {
        // The layer transform turns about the frame's centre in superview coordinates, since it is
        // applied before the move into the view's own space.
        const double cx = frame_.midX(), cy = frame_.midY();
        context.concat(AffineTransform::translation(cx, cy).concatenating(layer.transform).translated(-cx, -cy));
    }
    context.concat(transformToSuperview());
    // Partial alpha draws the view and its subviews into one transparency layer, so overlapping
    // parts fade as one.
    if (alpha_ < 1) context.beginTransparencyLayer(alpha_);
    drawContents(context);
    if (alpha_ < 1) context.endTransparencyLayer();
    context.restoreState();
}

void View::drawContents(GraphicsContext& context) {
    GraphicsContext::Scope scope(context);
    context.saveState();
    // The clip covers the background, the view's own drawing and the subviews, which are all drawn
    // inside this saved state.
    if (clipsToBounds) context.clipToRect(bounds_);
    if (wantsLayer && layer.backgroundColor) {
        context.setFill(*layer.backgroundColor);
        BezierPath::roundedRect(bounds_, layer.cornerRadius, layer.cornerRadius).fill();
    }
    // A second saved state keeps changes made by draw or by the layer contents from reaching the
    // subviews or the border.
    context.saveState();
    if (wantsLayer && wantsUpdateLayer()) {
        // Layer-backed views refresh their contents only when marked for display and otherwise
        // reuse the last contents.
        if (needsDisplay_) updateLayer();
        if (layer.contents) {
            const Size size = layer.contents->size();
            // Contents keep their own size at the top-left of the bounds: in an unflipped view 100
            // high, contents 30 high start at y 70.
            const double top = isFlipped() ? bounds_.minY() : bounds_.maxY() - size.height;
            layer.contents->draw(Rect(bounds_.minX(), top, size.width, size.height));
        }
    } else {
        draw(bounds_);
    }
    context.restoreState();
    for (const auto& sub : subviews_) sub->drawHierarchy(context);
    // The border is stroked after the subviews, so it stays on top of them. It is inset by half
    // the width so the whole stroke lies in bounds, with the radius shrunk to match: width 2 and
    // radius 6 give inset 1 and radius 5.
    if (wantsLayer && layer.borderColor && layer.borderWidth > 0) {
        const double w = layer.borderWidth, r = std::max(0.0, layer.cornerRadius - w / 2);
        BezierPath border = BezierPath::roundedRect(bounds_.insetBy(w / 2, w / 2), r, r);
        border.setLineWidth(w);
        context.setStroke(*layer.borderColor);
        border.stroke();
    }
    context.restoreState();
    // Cleared only after the whole subtree has been drawn.
    needsDisplay_ = false;
}

Bitmap View::bitmapForCachingDisplay(const Rect& rect) const {
    // Sized in points, at the window's backing scale, or at 1 without a window.
    return Bitmap::forPoints(rect.standardized().size, window_ ? window_->backingScaleFactor() : 1);
}

void View::cacheDisplay(const Rect& rect, Bitmap& bitmap) {
    bitmap.clear();
    GraphicsContext context(bitmap, isFlipped());
    const Rect r = rect.standardized();
    // Unflipped bitmaps start at their bottom row; keep the rect's top edge at row 0.
    const double extra = isFlipped() ? 0 : bitmap.pointSize().height - r.height();
    // For a bitmap 100 high and an unflipped rect 40 high at minY 10, the shift is -10 + 60 = 50.
    context.translate(-r.minX(), -r.minY() + extra);
    // Only the contents and subviews are drawn; the view's own alpha and frame transform are not
    // applied.
    drawContents(context);
}

View* View::hitTest(Point pointInSuperview) {
    // Hidden views, together with their subviews, are never hit.
    if (hidden_) return nullptr;
    const Point local = transformToSuperview().inverted().apply(pointInSuperview);
    // A point outside the bounds ends the search, so parts of subviews that lie outside their
    // parent cannot be hit.
    if (!mouse(local, bounds_)) return nullptr;
    // The last-added subviews are drawn last and so are tried first.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it)
        if (View* hit = (*it)->hitTest(local)) return hit;
    return this;
}

bool View::mouse(Point p, const Rect& rect) const {
    const Rect r = rect.standardized();
    if (p.x < r.minX() || p.x >= r.maxX()) return false;
    // Half-open ranges: x runs from minX up to but not including maxX, and y includes the top edge
    // but not the bottom one. The top is minY when flipped and maxY otherwise, so in an unflipped
    // rect from 0 to 10, y 10 is inside and y 0 is not.
    return isFlipped() ? p.y >= r.minY() && p.y < r.maxY() : p.y > r.minY() && p.y <= r.maxY();
}

void View::rightMouseDown(const Event& event) {
    // A view with a menu shows it as a context menu; one without passes the event up the responder
    // chain.
    if (auto menu = menuFor(event)) {
        Menu::popUpContextMenu(menu, event, this);
        return;
    }
    Responder::rightMouseDown(event);
}

std::shared_ptr<Menu> View::menuFor(const Event&) { return nullptr; }

std::string View::qualifiedClassName() const {
    // typeid of *this names the dynamic type, so subclasses report their own name.
    const char* mangled = typeid(*this).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    // The mangled name is kept when demangling fails, and free accepts the null that a failed call
    // returns.
    std::string name = status == 0 && demangled ? demangled : mangled;
    std::free(demangled);
    return name;
}

std::string View::className() const {
    const std::string name = qualifiedClassName();
    // Drop namespaces and enclosing scopes, keep template arguments.
    std::size_t cut = 0, depth = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '<') ++depth;
        if (name[i] == '>' && depth > 0) --depth;
        // Cuts after the last "::" outside template brackets: "a::b::Foo<c::D>" gives "Foo<c::D>".
        if (depth == 0 && name.compare(i, 2, "::") == 0) cut = i + 2;
    }
    return name.substr(cut);
}

// Duplicates are kept; removing an area drops every copy equal in rect, options and owner.
void View::addTrackingArea(const TrackingArea& area) { trackingAreas_.push_back(area); }

void View::removeTrackingArea(const TrackingArea& area) {
    trackingAreas_.erase(std::remove(trackingAreas_.begin(), trackingAreas_.end(), area), trackingAreas_.end());
}

void View::addGestureRecognizer(std::shared_ptr<ClickGestureRecognizer> recognizer) {
    // Null recognizers are ignored.
    if (recognizer) recognizers_.push_back(std::move(recognizer));
}

}  // namespace zevro::platform::ui
