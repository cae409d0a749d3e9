#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "Platform/UI/AffineTransform.h"
#include "Platform/UI/Color.h"
#include "Platform/UI/Compositing.h"
#include "Platform/UI/Rect.h"
#include "Platform/UI/Shadow.h"

namespace zevro::platform::ui {

class Bitmap;

/// Drawing state over a Cairo context whose device space has its origin at
/// the top left, in pixels. User space starts in points, either flipped
/// (y down) or not (y up, origin at the bottom left). One context is current
/// per thread while something draws; paths, gradients, images and text draw
/// into it.
class GraphicsContext {
public:
    /// Draws into `bitmap`, whose scale maps points to pixels.
    GraphicsContext(Bitmap& bitmap, bool flipped);
    ~GraphicsContext();
    GraphicsContext(const GraphicsContext&) = delete;
    GraphicsContext& operator=(const GraphicsContext&) = delete;

    static GraphicsContext* current();

    /// Makes a context current for its lifetime and restores the previous one.
    class Scope {
    public:
        explicit Scope(GraphicsContext& context);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        GraphicsContext* previous_;
    };

    void saveState();
    void restoreState();

    void translate(double x, double y);
    void scale(double sx, double sy);
    void rotate(double radians);
    void concat(const AffineTransform& transform);
    /// User space to device space: pixels of the bitmap with the origin at
    /// its bottom-left corner and y up, so an unflipped user space has a
    /// positive vertical scale and a flipped one a negative.
    AffineTransform ctm() const;
    Rect userToDevice(const Rect& rect) const;
    Point userToDevice(Point point) const;
    /// True when user y grows downwards.
    bool isFlipped() const;
    std::optional<int> bitmapPixelHeight() const;
    double backingScale() const { return backingScale_; }

    void setFill(const Color& color);
    void setStroke(const Color& color);
    Color fillColor() const;
    Color strokeColor() const;
    void fillRect(const Rect& rect);
    void strokeRect(const Rect& rect, double lineWidth = 1);
    void clipToRect(const Rect& rect);
    /// Clip bounds in user space.
    Rect clipBounds() const;

    void setCompositing(Compositing mode);
    Compositing compositing() const;
    void setShadow(std::optional<Shadow> shadow);
    const std::optional<Shadow>& shadow() const;
    void setImageInterpolation(Interpolation quality);
    Interpolation imageInterpolation() const;

    /// Everything drawn until `endTransparencyLayer` is composed as one group
    /// at `alpha`, with the shadow in force at the start applied to the group.
    void beginTransparencyLayer(double alpha = 1);
    void endTransparencyLayer();

    /// The Cairo context and the entry the drawing classes of this layer draw
    /// through; defined in the layer's internal headers.
    struct Native;

private:
    struct State {
        Color fill = Color::black();
        Color stroke = Color::black();
        std::optional<Shadow> shadow;
        Compositing compositing = Compositing::sourceOver;
        Interpolation interpolation = Interpolation::defaultQuality;
    };
    struct Layer {
        double alpha;
        std::optional<Shadow> shadow;
    };
    /// User space to the Cairo surface's pixels (origin top left).
    AffineTransform surfaceTransform() const;

    std::unique_ptr<Native> native_;
    double backingScale_ = 1;
    int pixelWidth_ = 0;
    int pixelHeight_ = 0;
    State state_;
    std::vector<State> saved_;
    std::vector<Layer> layers_;
};

}  // namespace zevro::platform::ui
