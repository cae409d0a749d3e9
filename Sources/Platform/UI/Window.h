#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/UI/Bitmap.h"
#include "Platform/UI/Color.h"
#include "Platform/UI/Event.h"
#include "Platform/UI/Rect.h"
#include "Platform/UI/Responder.h"
#include "Platform/UI/TrackingArea.h"
#include "Platform/UI/View.h"
#include "Platform/UI/WindowDelegate.h"

namespace zevro::platform::ui {

struct WindowStyle {
    bool titled = true;
    bool closable = true;
    bool miniaturizable = true;
    bool resizable = true;
    bool operator==(const WindowStyle&) const = default;
};

/// A top-level window: a content view, focus, key status and event routing.
/// Frames are in screen coordinates (y up). Windows render into their own
/// bitmap; a host shows them or, headless, nothing does.
class Window : public Responder {
public:
    /// Height of the title bar above the content of a titled window, the same
    /// headless and hosted so frame arithmetic does not depend on the host.
    static constexpr double titleBarHeight = 28;

    explicit Window(const Rect& contentRect, WindowStyle style = {});
    ~Window() override;

    std::shared_ptr<View> contentView() const { return contentView_; }
    void setContentView(std::shared_ptr<View> view);

    Rect frame() const { return frame_; }
    void setFrame(const Rect& frame, bool display = false);
    Rect contentRect() const { return contentRectForFrameRect(frame_); }
    Rect frameRectForContentRect(const Rect& content) const;
    Rect contentRectForFrameRect(const Rect& frame) const;
    /// Resizes the content, keeping the window's top edge.
    void setContentSize(Size size);
    Size contentMinSize{0, 0};
    Size contentMaxSize{1e9, 1e9};
    std::string title;
    Color backgroundColor = Color::white(0.93);
    /// Whether a host shows the application's main menu as a bar above
    /// this window's content (outside the content rectangle, like the
    /// title bar). Set before the window is first shown.
    bool showsMainMenu = false;
    /// The light or dark system look of the window's standard parts; none
    /// follows the desktop.
    enum class Appearance { light, dark };
    std::optional<Appearance> appearance;
    WindowStyle style() const { return style_; }

    void center();
    void makeKeyAndOrderFront();
    void makeKeyWindow();
    void orderFront();
    void orderFrontRegardless();
    void orderOut();
    /// Asks the delegate, then closes.
    void performClose();
    virtual void close();
    bool isVisible() const { return visible_; }
    virtual bool isKeyWindow() const;
    bool isMainWindow() const;
    bool isMiniaturized() const { return miniaturized_; }
    void miniaturize();
    void deminiaturize();
    void addChildWindow(Window& child);
    void removeChildWindow(Window& child);
    Window* parentWindow() const { return parent_; }
    enum class Level { normal, floating };
    Level level = Level::normal;

    Responder* firstResponder() const;
    /// Null makes the window itself first responder. False when the current
    /// one refuses to resign or the new one refuses to become it.
    bool makeFirstResponder(Responder* responder);
    /// Visible views that accept focus, top to bottom, then left to right.
    std::vector<View*> keyViewLoop() const;
    void selectNextKeyView(Responder* from);
    void selectPreviousKeyView(Responder* from);

    double backingScaleFactor() const;
    void setBackingScaleFactor(double scale);
    int windowNumber() const { return number_; }
    WindowDelegate* delegate = nullptr;
    bool isReleasedWhenClosed = false;

    /// Routes an event: presses to the view under the mouse, which keeps the
    /// drags and the release; keys to the first responder; mouse motion to
    /// the tracking areas.
    void sendEvent(const Event& event);
    void keyDown(const Event& event) override;

    /// The deepest view under `locationInWindow` that has a tool tip.
    View* toolTipViewAt(Point locationInWindow) const;

    void layoutIfNeeded();
    /// Redraws everything after a whole-view request, else only the
    /// rectangles views asked for.
    void displayIfNeeded();
    /// Lays out and redraws the whole content into the window's bitmap.
    void display();
    /// Rectangles (window coordinates) waiting for a partial redraw.
    const std::vector<Rect>& dirtyRects() const { return dirtyRects_; }
    /// The last rendered content, at the backing scale.
    const Bitmap& backing() const { return backing_; }

    // Called by views.
    void viewNeedsDisplay(View& view);
    void viewNeedsDisplay(View& view, const Rect& rectInWindow);
    void viewWillLeave(View& view);
    void viewWillHide(View& view);

private:
    struct Inside {
        WeakRef<View> view;
        TrackingArea area;
    };
    void updateTracking(const Event& event);
    void displayDirtyRects();
    void deliverTracking(const Inside& entry, EventType type, const Event& event);
    void resignFocusWithin(View& view);
    /// Forgets the areas of `view` and its subviews the mouse was inside.
    std::vector<Inside> takeInsideWithin(View& view);
    void selectKeyView(Responder* from, int step);
    View* hitTest(Point locationInWindow) const;
    void resizeContentView();

    WindowStyle style_;
    Rect frame_;
    std::shared_ptr<View> contentView_;
    WeakRef<Responder> firstResponder_;
    WeakRef<View> pressed_;
    std::vector<Inside> inside_;
    /// The last event that moved the tracking, for exits made by hiding.
    std::optional<Event> lastMouse_;
    bool visible_ = false;
    bool miniaturized_ = false;
    bool needsDisplay_ = true;
    std::vector<Rect> dirtyRects_;
    Window* parent_ = nullptr;
    std::vector<Window*> children_;
    std::optional<double> backingScale_;
    int number_;
    Bitmap backing_{0, 0, 1};
};

}  // namespace zevro::platform::ui
