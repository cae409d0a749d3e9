#pragma once

#include <memory>

#include "Platform/UI/Color.h"
#include "Platform/UI/Scroller.h"
#include "Platform/UI/View.h"

namespace zevro::platform::ui {

/// Shows part of a document view through a clip view whose bounds origin
/// is the scroll position (top-left, y down), with optional scrollers.
class ScrollView : public View {
public:
    ScrollView();
    explicit ScrollView(const Rect& frame);

    const std::shared_ptr<View>& documentView() const { return document_; }
    void setDocumentView(std::shared_ptr<View> view);
    /// The view the document lives in; its bounds are the visible part.
    View& contentView() const { return *clip_; }

    bool hasVerticalScroller = false;
    bool hasHorizontalScroller = false;
    /// Hides a scroller while the document fits along its direction.
    bool autohidesScrollers = false;
    bool drawsBackground = true;
    Color backgroundColor = Color::white();
    /// Points scrolled per wheel line for devices without precise deltas.
    double lineScroll = 10;

    const std::shared_ptr<Scroller>& verticalScroller() const { return vertical_; }
    const std::shared_ptr<Scroller>& horizontalScroller() const { return horizontal_; }
    void setVerticalScroller(std::shared_ptr<Scroller> scroller);
    void setHorizontalScroller(std::shared_ptr<Scroller> scroller);

    /// The visible part of the document, in the document's coordinates.
    Rect documentVisibleRect() const;
    /// Scrolls so `point` of the clip's space is at the top left, kept
    /// inside the document.
    void scrollTo(Point point);
    /// Places the clip view and scrollers and updates the scrollers from
    /// the document's size; runs on layout and after every scroll.
    void tile();

    void layout() override { tile(); }
    bool isFlipped() const override { return true; }
    void draw(const Rect& dirty) override;
    void scrollWheel(const Event& event) override;

private:
    Size documentSize() const;
    Point maxScroll() const;
    void reflect();
    void attach(const std::shared_ptr<Scroller>& scroller, bool vertical);
    std::shared_ptr<View> clip_;
    std::shared_ptr<View> document_;
    std::shared_ptr<Scroller> vertical_;
    std::shared_ptr<Scroller> horizontal_;
};

}  // namespace zevro::platform::ui
