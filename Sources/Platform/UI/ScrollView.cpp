/*
 * Scrolls a document view inside a private flipped clip view whose bounds origin is the scroll
 * offset. tile sizes the clip and both scrollers from the view's and the document's sizes, then
 * calls scrollTo. scrollTo clamps the origin, asks the document to lay out again and calls
 * reflect, which pushes the knob size and position back into the scrollers. Scroller drags come
 * back through the onScroll callback that attach installs; it maps the scroller's 0…1 value to an
 * offset and goes through scrollTo again.
 */
#include "Platform/UI/ScrollView.h"

#include <algorithm>

#include "Platform/UI/GraphicsContext.h"

namespace zevro::platform::ui {

namespace {
// Flipped so that clip coordinates start at the top left with y growing down, matching the scroll
// offsets stored in its bounds origin.
class ClipView final : public View {
public:
    bool isFlipped() const override { return true; }
    std::string className() const override { return "ClipView"; }
};
}  // namespace

ScrollView::ScrollView() : ScrollView(Rect()) {}

// Both scrollers are created here, but tile keeps them hidden until hasVerticalScroller or
// hasHorizontalScroller is set and tile runs again.
ScrollView::ScrollView(const Rect& frame) : View(frame), clip_(std::make_shared<ClipView>()) {
    addSubview(clip_);
    setVerticalScroller(std::make_shared<Scroller>());
    // The horizontal scroller is given a wide, short frame so that its isVertical test is false
    // from the start; a default Scroller is tall and narrow.
    setHorizontalScroller(std::make_shared<Scroller>(Rect(0, 0, 100, Scroller::width)));
    tile();
}

void ScrollView::setDocumentView(std::shared_ptr<View> view) {
    if (document_) document_->removeFromSuperview();
    document_ = std::move(view);
    if (document_) clip_->addSubview(document_);
    // A new document starts at the top left; the tile call that follows clamps the origin against
    // the new size.
    clip_->setBoundsOrigin({0, 0});
    tile();
}

void ScrollView::attach(const std::shared_ptr<Scroller>& scroller, bool vertical) {
    auto self = weakRef<ScrollView>();
    // Captures a weak reference, so a scroller that outlives this view does nothing when it fires.
    // Example: a value of 0.5 with max.y 300 sets origin.y to 150.
    scroller->onScroll = [self, vertical](Scroller& s) {
        ScrollView* view = self.get();
        if (!view) return;
        const Point max = view->maxScroll();
        Point origin = view->clip_->bounds().origin;
        (vertical ? origin.y : origin.x) = s.doubleValue() * (vertical ? max.y : max.x);
        view->scrollTo(origin);
    };
    addSubview(scroller);
}

void ScrollView::setVerticalScroller(std::shared_ptr<Scroller> scroller) {
    if (vertical_) vertical_->removeFromSuperview();
    vertical_ = std::move(scroller);
    if (vertical_) attach(vertical_, true);
    tile();
}

void ScrollView::setHorizontalScroller(std::shared_ptr<Scroller> scroller) {
    if (horizontal_) horizontal_->removeFromSuperview();
    horizontal_ = std::move(scroller);
    if (horizontal_) attach(horizontal_, false);
    tile();
}

Size ScrollView::documentSize() const {
    return document_ ? document_->frame().size : Size{0, 0};
}

// The document's frame origin counts towards the scroll range. Example: a 1000-high document at y
// 0 in a 400-high clip gives max.y 600; a document shorter than the clip gives 0.
Point ScrollView::maxScroll() const {
    const Size doc = documentSize(), clip = clip_->bounds().size;
    const Point origin = document_ ? document_->frame().origin : Point{0, 0};
    return {std::max(0.0, origin.x + doc.width - clip.width), std::max(0.0, origin.y + doc.height - clip.height)};
}

Rect ScrollView::documentVisibleRect() const {
    if (!document_) return clip_->bounds();
    // Converts the clip's bounds, which are the visible area, into the document's own coordinates.
    return document_->convertFrom(clip_->bounds(), clip_.get());
}

void ScrollView::scrollTo(Point point) {
    const Point max = maxScroll();
    // The upper limits are never negative because maxScroll floors them at zero, so std::clamp
    // always gets lo ≤ hi.
    clip_->setBoundsOrigin({std::clamp(point.x, 0.0, max.x), std::clamp(point.y, 0.0, max.y)});
    // A document that keeps views only for what is in sight lays them out anew.
    if (document_) document_->setNeedsLayout(true);
    reflect();
}

void ScrollView::tile() {
    const Size size = bounds().size, doc = documentSize();
    // A scroller can show only when its flag is set and a scroller object is present; autohiding
    // can only take it away.
    bool showV = hasVerticalScroller && vertical_, showH = hasHorizontalScroller && horizontal_;
    if (autohidesScrollers) {
        // Showing one scroller narrows the room for the other: settle in two passes.
        bool needV = false, needH = false;
        // Example: a 300×300 view with a 290×310 document. Pass one: needV is true (310 > 300),
        // then needH is true (290 > 285). Pass two confirms both, so both scrollers show.
        for (int pass = 0; pass < 2; ++pass) {
            needV = doc.height > size.height - (needH ? Scroller::width : 0);
            needH = doc.width > size.width - (needV ? Scroller::width : 0);
        }
        showV = showV && needV;
        showH = showH && needH;
    }
    // Floored at zero so that a view smaller than a scroller's width never yields a negative clip
    // size.
    const double w = std::max(0.0, size.width - (showV ? Scroller::width : 0));
    const double h = std::max(0.0, size.height - (showH ? Scroller::width : 0));
    clip_->setFrame(Rect(0, 0, w, h));
    // The bounds size is set to match the frame, so one clip point equals one view point; the
    // bounds origin (the scroll position) is left as it is.
    clip_->setBoundsSize({w, h});
    if (vertical_) {
        vertical_->setHidden(!showV);
        // The vertical scroller runs down the right of the clip and the horizontal one along its
        // bottom; each is only as long as the clip, so the corner stays empty.
        vertical_->setFrame(Rect(w, 0, Scroller::width, h));
    }
    if (horizontal_) {
        horizontal_->setHidden(!showH);
        horizontal_->setFrame(Rect(0, h, w, Scroller::width));
    }
    scrollTo(clip_->bounds().origin);  // keeps the position inside a changed document
}

void ScrollView::reflect() {
    const Size doc = documentSize(), clip = clip_->bounds().size;
    const Point max = maxScroll(), at = clip_->bounds().origin;
    if (vertical_) {
        // The knob's share is visible length over document length. An empty document gives 1, and
        // a full-length knob is not drawn by Scroller.
        vertical_->setKnobProportion(doc.height > 0 ? clip.height / doc.height : 1);
        // The value is 0 when there is nothing to scroll, which avoids dividing by zero.
        vertical_->setDoubleValue(max.y > 0 ? at.y / max.y : 0);
    }
    if (horizontal_) {
        horizontal_->setKnobProportion(doc.width > 0 ? clip.width / doc.width : 1);
        horizontal_->setDoubleValue(max.x > 0 ? at.x / max.x : 0);
    }
}

void ScrollView::draw(const Rect& dirty) {
    // Only the dirty rect is filled; when drawsBackground is false, nothing is painted here at
    // all.
    if (!drawsBackground) return;
    if (GraphicsContext* gc = GraphicsContext::current()) {
        gc->setFill(backgroundColor);
        gc->fillRect(dirty);
    }
}

void ScrollView::scrollWheel(const Event& event) {
    // Precise deltas are already in points; line deltas are multiplied by lineScroll. Example:
    // deltaY −3 lines with lineScroll 10 moves origin.y down the document by 30.
    const double k = event.hasPreciseScrollingDeltas ? 1 : lineScroll;
    const Point at = clip_->bounds().origin;
    const Point max = maxScroll();
    const Point to{at.x - event.scrollingDeltaX * k, at.y - event.scrollingDeltaY * k};
    // At an end the wheel belongs to whatever scrolls around this view.
    if ((max.x == 0 || event.scrollingDeltaX == 0) && (max.y == 0 || event.scrollingDeltaY == 0))
        return View::scrollWheel(event);
    scrollTo(to);
}

}  // namespace zevro::platform::ui
