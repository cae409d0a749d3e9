/*
 * Backs an image with either one decoded bitmap, shared by pointer between copies, or a drawing
 * handler rendered lazily into a cache of bitmaps keyed by backing scale. `pixels` is the only way
 * to pixel data: cropping, sampling and tinting read the scale-1 pixels, while `draw` asks for the
 * current context's scale and paints through the context's Cairo render entry. A scale whose
 * render failed is remembered, so the handler is not run there again.
 */
#include "Platform/UI/Image.h"

#include <cmath>

#include "Platform/UI/GraphicsContext.h"
#include "Platform/UI/Internal/BitmapNative.h"
#include "Platform/UI/Internal/GraphicsContextNative.h"

namespace zevro::platform::ui {

std::shared_ptr<Image> Image::fromPNG(const std::filesystem::path& path) {
    auto bitmap = Bitmap::readPNG(path);
    if (!bitmap) return nullptr;
    return fromBitmap(std::move(*bitmap));
}

std::shared_ptr<Image> Image::fromBitmap(Bitmap bitmap) {
    std::shared_ptr<Image> image(new Image());
    image->size_ = bitmap.pointSize();
    image->bitmap_ = std::make_shared<Bitmap>(std::move(bitmap));
    return image;
}

std::shared_ptr<Image> Image::drawn(Size size, bool flipped, DrawingHandler handler) {
    std::shared_ptr<Image> image(new Image());
    image->size_ = size;
    image->flipped_ = flipped;
    image->handler_ = std::move(handler);
    return image;
}

// The copy shares the decoded bitmap and any cached renders by pointer instead of duplicating
// pixels.
std::shared_ptr<Image> Image::withSize(Size points) const {
    std::shared_ptr<Image> image(new Image(*this));
    image->size_ = points;
    return image;
}

// Four bytes per pixel (ARGB32): a 100 × 50 bitmap holds 20000 bytes; a drawn 10 × 10 point image
// rendered at scales 1 and 2 holds 400 + 1600.
std::size_t Image::decodedBytes() const {
    const auto bytes = [](const Bitmap& b) { return std::size_t(b.pixelWidth()) * std::size_t(b.pixelHeight()) * 4; };
    if (bitmap_) return bytes(*bitmap_);
    std::size_t total = 0;
    for (const auto& [scale, bitmap] : rendered_) total += bytes(*bitmap);
    return total;
}

std::pair<int, int> Image::pixelSize() const {
    const Bitmap* p = pixels(1);
    // Without pixels the point size is rounded up, so 10.5 × 3 points gives 11 × 3.
    if (!p) return {static_cast<int>(std::ceil(size_.width)), static_cast<int>(std::ceil(size_.height))};
    return {p->pixelWidth(), p->pixelHeight()};
}

const Bitmap* Image::pixels(double scale) const {
    // A decoded bitmap answers every scale; only drawn images are cached or rendered per scale.
    if (bitmap_) return bitmap_.get();
    if (!handler_) return nullptr;
    if (auto found = rendered_.find(scale); found != rendered_.end()) return found->second.get();
    if (failed_.count(scale)) return nullptr;
    auto bitmap = std::make_shared<Bitmap>(Bitmap::forPoints(size_, scale));
    bool ok;
    {
        GraphicsContext context(*bitmap, flipped_);
        GraphicsContext::Scope scope(context);
        ok = handler_(Rect(0, 0, size_.width, size_.height));
    }
    if (!ok) {
        failed_[scale] = true;
        return nullptr;
    }
    rendered_[scale] = bitmap;
    return bitmap.get();
}

std::shared_ptr<Image> Image::cropped(int px, int py, int pw, int ph) const {
    const Bitmap* source = pixels(1);
    // A 64 × 64 image refuses (60, 0, 8, 8), since 60 + 8 passes the right edge; zero or negative
    // sizes and negative origins are refused too.
    if (!source || pw <= 0 || ph <= 0 || px < 0 || py < 0 || px + pw > source->pixelWidth() ||
        py + ph > source->pixelHeight())
        return nullptr;
    Bitmap part(pw, ph, source->scale());
    cairo_t* cr = cairo_create(Bitmap::Native::of(part));
    // SOURCE copies pixels, alpha included, instead of blending them; the −px, −py offset brings
    // the region's corner to the new bitmap's origin.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, Bitmap::Native::of(*source), -px, -py);
    cairo_paint(cr);
    cairo_destroy(cr);
    auto image = fromBitmap(std::move(part));
    image->isTemplate = isTemplate;
    return image;
}

std::optional<Color> Image::pixel(int x, int y) const {
    const Bitmap* source = pixels(1);
    return source ? source->colorAt(x, y) : std::nullopt;
}

std::shared_ptr<Image> Image::tinted(const Color& color) const {
    const Bitmap* source = pixels(1);
    if (!source) return nullptr;
    Bitmap out(source->pixelWidth(), source->pixelHeight(), source->scale());
    cairo_t* cr = cairo_create(Bitmap::Native::of(out));
    cairo_set_source_rgba(cr, color.red(), color.green(), color.blue(), color.alpha());
    // The mask takes only the source's alpha, so every pixel becomes `color` at the source alpha
    // times the colour's own alpha; the result is not marked as a template.
    cairo_mask_surface(cr, Bitmap::Native::of(*source), 0, 0);
    cairo_destroy(cr);
    return fromBitmap(std::move(out));
}

void Image::draw(const Rect& rect, double opacity, bool respectFlipped) const {
    GraphicsContext* gc = GraphicsContext::current();
    if (!gc || rect.isEmpty()) return;
    const Bitmap* source = pixels(gc->backingScale());
    // Returns early on zero pixel dimensions, which would otherwise make the scale factors below
    // divide by zero.
    if (!source || source->pixelWidth() == 0 || source->pixelHeight() == 0) return;
    const Rect r = rect.standardized();
    // Image rows run top-down; in a y-up context the top row sits at maxY.
    const bool topAtMinY = gc->isFlipped() == respectFlipped;
    // Fits the whole pixel grid to the rect: 200 pixels drawn 100 points wide give a factor of
    // 0.5.
    const double sx = r.width() / source->pixelWidth();
    const double sy = r.height() / source->pixelHeight();
    // GOOD is kept for every interpolation setting other than none, low and high.
    cairo_filter_t filter = CAIRO_FILTER_GOOD;
    switch (gc->imageInterpolation()) {
        case Interpolation::none: filter = CAIRO_FILTER_NEAREST; break;
        case Interpolation::low: filter = CAIRO_FILTER_FAST; break;
        case Interpolation::high: filter = CAIRO_FILTER_BEST; break;
        default: break;
    }
    GraphicsContext::Native::render(*gc, r, [&](cairo_t* cr) {
        cairo_save(cr);
        cairo_rectangle(cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
        cairo_clip(cr);
        if (topAtMinY) {
            cairo_translate(cr, r.minX(), r.minY());
            cairo_scale(cr, sx, sy);
        } else {
            // Starting at maxY with a negative vertical scale puts pixel row 0 at the top of the
            // rect.
            cairo_translate(cr, r.minX(), r.maxY());
            cairo_scale(cr, sx, -sy);
        }
        cairo_set_source_surface(cr, Bitmap::Native::of(*source), 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), filter);
        // PAD repeats edge pixels so filtering does not fade the edges into transparency; the clip
        // above keeps the spill inside the rect.
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_paint_with_alpha(cr, opacity);
        cairo_restore(cr);
    });
}

}  // namespace zevro::platform::ui
