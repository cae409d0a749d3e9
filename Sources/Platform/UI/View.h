#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Platform/UI/AffineTransform.h"
#include "Platform/UI/Bitmap.h"
#include "Platform/UI/Color.h"
#include "Platform/UI/Image.h"
#include "Platform/UI/Rect.h"
#include "Platform/UI/Responder.h"
#include "Platform/UI/TrackingArea.h"

namespace zevro::platform::ui {

class GraphicsContext;
class Menu;
class Window;
class ClickGestureRecognizer;

using AccessibilityValue = std::variant<std::string, double>;

/// A rectangle of the window that draws and takes events. Frames are in the
/// superview's coordinates, bounds in the view's own; flipped views put the
/// origin at the top left, others at the bottom left, and both mix freely in
/// one tree. Every frame is set by hand (typically in `layout`).
class View : public Responder, public std::enable_shared_from_this<View> {
public:
    View();
    explicit View(const Rect& frame);
    ~View() override;

    // Tree. Subview order is drawing order (last on top).
    View* superview() const { return superview_; }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    void addSubview(std::shared_ptr<View> view);
    void removeFromSuperview();
    bool isDescendantOf(const View* ancestor) const;
    Window* window() const { return window_; }
    virtual void viewDidMoveToWindow() {}
    Responder* nextResponder() const override;

    // Geometry.
    Rect frame() const { return frame_; }
    virtual void setFrame(const Rect& frame);
    void setFrameSize(Size size);
    void setFrameOrigin(Point origin);
    Rect bounds() const { return bounds_; }
    virtual void setBounds(const Rect& bounds);
    void setBoundsSize(Size size);
    void setBoundsOrigin(Point origin);
    /// Scales the bounds so one unit draws `scale` units of the frame.
    void scaleUnitSquare(Size scale);
    virtual bool isFlipped() const { return false; }

    /// Own coordinates to the superview's (to window base coordinates for a
    /// window's content view).
    AffineTransform transformToSuperview() const;
    AffineTransform transformToWindow() const;
    /// `from`/`to` null means window base coordinates.
    Point convertFrom(Point point, const View* from) const;
    Point convertTo(Point point, const View* to) const;
    Rect convertFrom(const Rect& rect, const View* from) const;
    Rect convertTo(const Rect& rect, const View* to) const;
    /// The part of the bounds not clipped away by ancestors.
    Rect visibleRect() const;

    // State.
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    bool isHiddenOrHasHiddenAncestor() const;
    double alphaValue() const { return alpha_; }
    void setAlphaValue(double alpha);
    bool clipsToBounds = true;

    // Layer-backed properties, drawn behind (background) and above (border)
    // the view's content; the transform applies about the frame's centre.
    // `contents`, when the view updates its layer itself, is drawn in place
    // of `draw` at its own size from the top-left corner of the bounds;
    // `contentsScale` is its pixels per point.
    struct Layer {
        std::optional<Color> backgroundColor;
        std::optional<Color> borderColor;
        double borderWidth = 0;
        double cornerRadius = 0;
        AffineTransform transform;
        std::shared_ptr<Image> contents;
        double contentsScale = 1;
    };
    bool wantsLayer = false;
    Layer layer;

    // Drawing and layout.
    bool needsDisplay() const { return needsDisplay_; }
    virtual void setNeedsDisplay(bool needsDisplay);
    /// Asks for only `rect` (own coordinates) to be redrawn: a window with
    /// nothing else to redraw repaints just such rectangles.
    void setNeedsDisplayInRect(const Rect& rect);
    /// Draws the view's own content in its bounds; `dirty` is what needs it.
    virtual void draw(const Rect& dirty);
    /// A layer-backed view answering true sets `layer.contents` itself in
    /// `updateLayer`, which runs when the view needs display; `draw` is then
    /// not called by the window.
    virtual bool wantsUpdateLayer() const { return false; }
    virtual void updateLayer() {}
    /// Redraws the window holding the view now, or only when something asked.
    void display();
    void displayIfNeeded();
    bool needsLayout() const { return needsLayout_; }
    void setNeedsLayout(bool needsLayout);
    virtual void layout() {}
    /// Runs `layout` top-down wherever it is pending.
    void layoutSubtreeIfNeeded();
    static constexpr double noIntrinsicMetric = -1;
    virtual Size intrinsicContentSize() const { return {noIntrinsicMetric, noIntrinsicMetric}; }
    void invalidateIntrinsicContentSize();

    /// Draws this view and its subviews (not its own alpha or frame offset)
    /// with `rect` of its bounds at the bitmap's origin.
    void cacheDisplay(const Rect& rect, Bitmap& bitmap);
    /// A bitmap sized for `rect` at the window's backing scale.
    Bitmap bitmapForCachingDisplay(const Rect& rect) const;
    /// Draws the subtree into the current context, which is in the
    /// superview's coordinates.
    void drawHierarchy(GraphicsContext& context);

    // Input.
    /// The deepest visible view under `point` (in the superview's
    /// coordinates). A view answering null lets the click fall through to
    /// whatever lies behind it.
    virtual View* hitTest(Point pointInSuperview);
    /// Whether the mouse at `point` (own coordinates) is inside `rect`, with
    /// the edge rule of this view's orientation.
    bool mouse(Point point, const Rect& rect) const;
    virtual void rightMouseDown(const Event& event) override;
    virtual std::shared_ptr<Menu> menuFor(const Event& event);
    virtual void updateTrackingAreas() {}
    void addTrackingArea(const TrackingArea& area);
    void removeTrackingArea(const TrackingArea& area);
    const std::vector<TrackingArea>& trackingAreas() const { return trackingAreas_; }
    void addGestureRecognizer(std::shared_ptr<ClickGestureRecognizer> recognizer);
    const std::vector<std::shared_ptr<ClickGestureRecognizer>>& gestureRecognizers() const { return recognizers_; }
    const std::string& toolTip() const { return toolTip_; }
    void setToolTip(std::string toolTip) { toolTip_ = std::move(toolTip); }

    /// The unqualified name of the view's dynamic type, for layout dumps.
    virtual std::string className() const;
    /// The dynamic type's name with its namespaces.
    std::string qualifiedClassName() const;

    // Accessibility, answered in-process.
    virtual bool isAccessibilityElement() const { return accessibilityElement_; }
    void setAccessibilityElement(bool element) { accessibilityElement_ = element; }
    virtual std::string accessibilityRole() const { return accessibilityRole_; }
    void setAccessibilityRole(std::string role) { accessibilityRole_ = std::move(role); }
    virtual std::string accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(std::string label) { accessibilityLabel_ = std::move(label); }
    virtual std::optional<AccessibilityValue> accessibilityValue() const { return accessibilityValue_; }
    void setAccessibilityValue(std::optional<AccessibilityValue> value) { accessibilityValue_ = std::move(value); }
    virtual std::string accessibilityHelp() const { return accessibilityHelp_; }
    void setAccessibilityHelp(std::string help) { accessibilityHelp_ = std::move(help); }
    virtual bool isAccessibilityEnabled() const { return true; }
    virtual bool accessibilityPerformPress() { return false; }
    virtual bool accessibilityPerformIncrement() { return false; }
    virtual bool accessibilityPerformDecrement() { return false; }

    /// Set by the window when geometry changes; the window then asks the view
    /// to update its tracking areas before the next mouse event.
    bool trackingAreasNeedUpdate() const { return trackingDirty_; }
    void markTrackingAreasUpdated() { trackingDirty_ = false; }

private:
    friend class Window;
    void setWindow(Window* window);
    void drawContents(GraphicsContext& context);
    void geometryChanged(bool sizeChanged);

    View* superview_ = nullptr;
    Window* window_ = nullptr;
    std::vector<std::shared_ptr<View>> subviews_;
    Rect frame_;
    Rect bounds_;
    Size scale_{1, 1};
    bool hidden_ = false;
    double alpha_ = 1;
    bool needsDisplay_ = true;
    bool needsLayout_ = true;
    bool trackingDirty_ = true;
    std::vector<TrackingArea> trackingAreas_;
    std::vector<std::shared_ptr<ClickGestureRecognizer>> recognizers_;
    std::string toolTip_;
    bool accessibilityElement_ = false;
    std::string accessibilityRole_;
    std::string accessibilityLabel_;
    std::optional<AccessibilityValue> accessibilityValue_;
    std::string accessibilityHelp_;
};

}  // namespace zevro::platform::ui
