#pragma once

#include <functional>
#include <memory>

#include "Platform/UI/Rect.h"

namespace zevro::platform::ui {

class PopoverWindow;
class View;
class Window;

/// A view shown beside a rectangle of another view, in a small window of
/// its own that points at it. Escape closes it; a `transient` popover also
/// closes when the user clicks anywhere outside it (or the application
/// stops being active), a `semitransient` one only when the click lands in
/// another of the application's windows; an `applicationDefined` one stays
/// until closed. `onDidClose` runs once per shown popover, however it
/// closed. Main thread only.
class Popover {
public:
    Popover();
    ~Popover();
    Popover(const Popover&) = delete;
    Popover& operator=(const Popover&) = delete;

    enum class Behavior { applicationDefined, transient, semitransient };
    Behavior behavior = Behavior::applicationDefined;
    Size contentSize{200, 100};
    std::shared_ptr<View> contentView;
    std::function<void(Popover&)> onDidClose;

    /// Sides of the positioning rectangle, in the positioning view's own
    /// coordinates (so `maxY` is below a flipped view, above another).
    enum class Edge { minX, minY, maxX, maxY };
    /// Shows the content next to `rect` of `view`, on `preferredEdge`. A
    /// view outside any shown window leaves the popover closed. A shown
    /// popover moves to the new place.
    void show(const Rect& rect, View& view, Edge preferredEdge);
    /// Closes as the user would (the same as `close` here).
    void performClose();
    void close();
    bool isShown() const { return shown_; }

    /// Where it points, as the window sees it.
    enum class Side { below, above, left, right };
    /// The side of the window's content where `edge` of `view` lies.
    static Side sideFor(const View& view, Edge edge);
    /// The content frame, in the anchor window's base coordinates (y up),
    /// for content of `size` beside `anchor` on `side`, centred along it
    /// and `arrowLength` away.
    static Rect contentFrame(const Rect& anchor, Size size, Side side);
    static constexpr double arrowLength = 10;

    /// While shown: the window holding the content, the window it points
    /// into, and the positioning rectangle in that window's coordinates.
    PopoverWindow* window() const { return window_.get(); }
    Window* anchorWindow() const { return anchorWindow_; }
    Rect anchorRect() const { return anchor_; }
    Side side() const { return side_; }

    // Called by the application and hosts.
    /// A click landed outside the popover: in one of the application's
    /// windows when `inApplication`, elsewhere on the desktop otherwise.
    void clickedOutside(bool inApplication);
    /// The host took the popover off the screen (its own dismissal).
    void hostDidClose();

private:
    void finishClose(bool tellHost);
    std::unique_ptr<PopoverWindow> window_;
    Window* anchorWindow_ = nullptr;
    Rect anchor_;
    Side side_ = Side::below;
    bool shown_ = false;
};

}  // namespace zevro::platform::ui
