/*
 * Implements a drawing context over a Cairo context on a bitmap. It keeps fill, stroke, shadow,
 * compositing and interpolation in its own State, next to Cairo's state. Save/restore and
 * transparency layers push both stacks together so they stay in step. Each fill, stroke or layer
 * composite goes through Native::render: it first casts any shadow by running the same drawing
 * callback into a blurred alpha mask, then draws with the state's operator. Scope sets the current
 * context in a per-thread pointer and restores the previous one.
 */
#include "Platform/UI/GraphicsContext.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "Platform/UI/Bitmap.h"
#include "Platform/UI/BoxBlur.h"
#include "Platform/UI/Internal/BitmapNative.h"
#include "Platform/UI/Internal/GraphicsContextNative.h"

namespace zevro::platform::ui {

namespace {

thread_local GraphicsContext* currentContext = nullptr;

cairo_operator_t cairoOperator(Compositing mode) {
    switch (mode) {
        case Compositing::clear: return CAIRO_OPERATOR_CLEAR;
        case Compositing::copy: return CAIRO_OPERATOR_SOURCE;
        case Compositing::sourceOver: return CAIRO_OPERATOR_OVER;
        case Compositing::sourceIn: return CAIRO_OPERATOR_IN;
        case Compositing::sourceOut: return CAIRO_OPERATOR_OUT;
        case Compositing::sourceAtop: return CAIRO_OPERATOR_ATOP;
        case Compositing::destinationOver: return CAIRO_OPERATOR_DEST_OVER;
        case Compositing::destinationIn: return CAIRO_OPERATOR_DEST_IN;
        case Compositing::destinationOut: return CAIRO_OPERATOR_DEST_OUT;
        case Compositing::destinationAtop: return CAIRO_OPERATOR_DEST_ATOP;
        case Compositing::exclusiveOr: return CAIRO_OPERATOR_XOR;
        case Compositing::plusLighter: return CAIRO_OPERATOR_ADD;
        case Compositing::multiply: return CAIRO_OPERATOR_MULTIPLY;
        case Compositing::screen: return CAIRO_OPERATOR_SCREEN;
    }
    return CAIRO_OPERATOR_OVER;
}

AffineTransform fromCairo(const cairo_matrix_t& m) { return {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0}; }
cairo_matrix_t toCairo(const AffineTransform& t) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    return m;
}

void setSource(cairo_t* cr, const Color& c) { cairo_set_source_rgba(cr, c.red(), c.green(), c.blue(), c.alpha()); }

}  // namespace

GraphicsContext::GraphicsContext(Bitmap& bitmap, bool flipped)
    : native_(std::make_unique<Native>(cairo_create(Bitmap::Native::of(bitmap)))),
      backingScale_(bitmap.scale()),
      pixelWidth_(bitmap.pixelWidth()),
      pixelHeight_(bitmap.pixelHeight()) {
    cairo_t* cr = native_->cr;
    // Flipped keeps Cairo's top-left origin and only scales points to pixels. Unflipped moves the
    // origin to the bottom row and negates y: with scale 2 and 200 pixels of height, point (0, 0)
    // lands at pixel (0, 200) and y grows upwards.
    if (flipped) {
        cairo_scale(cr, backingScale_, backingScale_);
    } else {
        cairo_translate(cr, 0, pixelHeight_);
        cairo_scale(cr, backingScale_, -backingScale_);
    }
}

GraphicsContext::~GraphicsContext() {
    while (!layers_.empty()) endTransparencyLayer();
    // Clears the thread's pointer only while it still names this context, so current() on this
    // thread stops returning it.
    if (currentContext == this) currentContext = nullptr;
}

GraphicsContext* GraphicsContext::current() { return currentContext; }

GraphicsContext::Scope::Scope(GraphicsContext& context) : previous_(currentContext) { currentContext = &context; }
GraphicsContext::Scope::~Scope() { currentContext = previous_; }

// Our state and Cairo's are pushed as a pair. restoreState pops both, and does nothing when
// nothing is saved, so the two stacks stay the same depth.
void GraphicsContext::saveState() {
    saved_.push_back(state_);
    cairo_save(native_->cr);
}

void GraphicsContext::restoreState() {
    if (saved_.empty()) return;
    state_ = saved_.back();
    saved_.pop_back();
    cairo_restore(native_->cr);
}

void GraphicsContext::translate(double x, double y) { cairo_translate(native_->cr, x, y); }
void GraphicsContext::scale(double sx, double sy) { cairo_scale(native_->cr, sx, sy); }
void GraphicsContext::rotate(double radians) { cairo_rotate(native_->cr, radians); }
void GraphicsContext::concat(const AffineTransform& transform) {
    const cairo_matrix_t m = toCairo(transform);
    cairo_transform(native_->cr, &m);
}

AffineTransform GraphicsContext::surfaceTransform() const {
    cairo_matrix_t m;
    cairo_get_matrix(native_->cr, &m);
    return fromCairo(m);
}

AffineTransform GraphicsContext::ctm() const {
    // Composes the surface transform with a flip about the bitmap's pixel height. This turns
    // Cairo's top-left pixel space into the bottom-left, y-up device space the header describes.
    return AffineTransform{1, 0, 0, -1, 0, static_cast<double>(pixelHeight_)}.concatenating(surfaceTransform());
}

Rect GraphicsContext::userToDevice(const Rect& rect) const { return ctm().apply(rect); }
Point GraphicsContext::userToDevice(Point point) const { return ctm().apply(point); }
// Reads the sign of the surface matrix's vertical scale: positive means user y grows down the
// surface.
bool GraphicsContext::isFlipped() const { return surfaceTransform().d > 0; }
std::optional<int> GraphicsContext::bitmapPixelHeight() const { return pixelHeight_; }

void GraphicsContext::setFill(const Color& color) { state_.fill = color; }
void GraphicsContext::setStroke(const Color& color) { state_.stroke = color; }
Color GraphicsContext::fillColor() const { return state_.fill; }
Color GraphicsContext::strokeColor() const { return state_.stroke; }

void GraphicsContext::fillRect(const Rect& rect) {
    const Color fill = state_.fill;
    // The shadow pass runs this lambda too, into an alpha-only mask, where only the rectangle's
    // coverage counts and not its colour.
    Native::render(*this, rect, [&](cairo_t* cr) {
        cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
        setSource(cr, fill);
        cairo_fill(cr);
    });
}

void GraphicsContext::strokeRect(const Rect& rect, double lineWidth) {
    const Color stroke = state_.stroke;
    // The render bounds grow by the whole line width on each side, more than the half width a
    // stroke spreads past the rect, so the shadow mask covers the stroke.
    Native::render(*this, rect.insetBy(-lineWidth, -lineWidth), [&](cairo_t* cr) {
        cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
        cairo_set_line_width(cr, lineWidth);
        setSource(cr, stroke);
        cairo_stroke(cr);
    });
}

void GraphicsContext::clipToRect(const Rect& rect) {
    cairo_rectangle(native_->cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    cairo_clip(native_->cr);
}

Rect GraphicsContext::clipBounds() const {
    double x0, y0, x1, y1;
    cairo_clip_extents(native_->cr, &x0, &y0, &x1, &y1);
    return {x0, y0, x1 - x0, y1 - y0};
}

void GraphicsContext::setCompositing(Compositing mode) { state_.compositing = mode; }
Compositing GraphicsContext::compositing() const { return state_.compositing; }
void GraphicsContext::setShadow(std::optional<Shadow> shadow) { state_.shadow = std::move(shadow); }
const std::optional<Shadow>& GraphicsContext::shadow() const { return state_.shadow; }
void GraphicsContext::setImageInterpolation(Interpolation quality) { state_.interpolation = quality; }
Interpolation GraphicsContext::imageInterpolation() const { return state_.interpolation; }

// The shadow is moved into the Layer and cleared, and compositing is reset, so drawing inside the
// group is plain. The shadow is cast under the whole group when the layer ends.
void GraphicsContext::beginTransparencyLayer(double alpha) {
    layers_.push_back({alpha, state_.shadow});
    saved_.push_back(state_);
    state_.shadow.reset();
    state_.compositing = Compositing::sourceOver;
    cairo_push_group(native_->cr);  // saves the Cairo state itself
}

// Popping the group restores Cairo's state, and popping saved_ restores ours, so clip and
// compositing return to their values at begin. The layer's shadow is put in force only while the
// group is painted with alpha, then the restored shadow is put back.
void GraphicsContext::endTransparencyLayer() {
    if (layers_.empty()) return;
    const Layer layer = layers_.back();
    layers_.pop_back();
    cairo_pattern_t* group = cairo_pop_group(native_->cr);
    state_ = saved_.back();
    saved_.pop_back();
    const std::optional<Shadow> keep = state_.shadow;
    state_.shadow = layer.shadow;
    // render casts the group's shadow over the clip bounds, the only area the paint can touch.
    Native::render(*this, clipBounds(), [&](cairo_t* cr) {
        cairo_set_source(cr, group);
        cairo_paint_with_alpha(cr, layer.alpha);
    });
    state_.shadow = keep;
    cairo_pattern_destroy(group);
}

void GraphicsContext::Native::render(GraphicsContext& context, const Rect& userBounds, const Draw& draw) {
    const State& state = context.state_;
    // A fully transparent shadow would add nothing, so the mask pass is skipped.
    if (state.shadow && state.shadow->color.alpha() > 0) castShadow(context, *state.shadow, userBounds, draw);
    cairo_t* cr = context.native_->cr;
    cairo_save(cr);
    cairo_set_operator(cr, cairoOperator(state.compositing));
    draw(cr);
    cairo_restore(cr);
}

void GraphicsContext::Native::castShadow(GraphicsContext& context, const Shadow& shadow, const Rect& userBounds,
                                         const Draw& draw) {
    const double backingScale = context.backingScale_;
    // Blur radius is given in points; half of it in pixels is sigma. For example, blurRadius 4 at
    // scale 2 gives sigma 4 and a margin of ceil(12) + 2 = 14 pixels.
    const double sigma = std::max(0.0, shadow.blurRadius) * backingScale * 0.5;
    const double margin = std::ceil(3 * sigma) + 2;
    const double dx = shadow.offset.width * backingScale;
    // dy follows user y: a positive height moves the shadow down the surface when flipped and up
    // when not.
    const double dy = shadow.offset.height * backingScale * (context.isFlipped() ? 1 : -1);

    // The mask covers the drawing in device pixels, grown by the blur, and
    // never more than the part that can land on the target after the offset.
    const Rect device = context.surfaceTransform().apply(userBounds).insetBy(-margin, -margin);
    // The mask is later placed at (dx, dy), so only pixels inside the target shifted back by that
    // offset can land. The mask is cut to that region, plus the blur margin.
    const Rect reachable = Rect(-dx, -dy, context.pixelWidth_, context.pixelHeight_).insetBy(-margin, -margin);
    const Rect area = device.intersection(reachable).integral();
    // No part of the drawing can reach the target, so no shadow is cast.
    if (area.isEmpty()) return;
    const int mx = static_cast<int>(area.minX()), my = static_cast<int>(area.minY());
    const int mw = static_cast<int>(area.width()), mh = static_cast<int>(area.height());

    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, mw, mh);
    // The device offset makes mask pixel (0, 0) stand for surface pixel (mx, my). Drawing with the
    // main context's matrix then covers the same pixels as the real draw.
    cairo_surface_set_device_offset(mask, -mx, -my);
    cairo_t* cr = context.native_->cr;
    cairo_t* m = cairo_create(mask);
    cairo_matrix_t matrix;
    cairo_get_matrix(cr, &matrix);
    cairo_set_matrix(m, &matrix);
    // The callback draws into the A8 mask, which keeps only alpha coverage; the colour comes from
    // shadow.color below.
    draw(m);
    cairo_destroy(m);

    cairo_surface_flush(mask);
    boxBlurAlpha(cairo_image_surface_get_data(mask), mw, mh, cairo_image_surface_get_stride(mask), sigma);
    cairo_surface_mark_dirty(mask);

    cairo_save(cr);
    // The identity matrix makes the mask offset (dx, dy) count in surface pixels, the space the
    // mask was built in.
    cairo_identity_matrix(cr);
    cairo_set_operator(cr, cairoOperator(context.state_.compositing));
    setSource(cr, shadow.color);
    cairo_mask_surface(cr, mask, dx, dy);
    cairo_restore(cr);
    cairo_surface_destroy(mask);
}

}  // namespace zevro::platform::ui
