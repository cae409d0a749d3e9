/*
 * Wraps a Cairo ARGB32 image surface, held in Native, as a pixel buffer with a scale of pixels per
 * point. It converts between Cairo's premultiplied 32-bit words and straight Pixel values. Direct
 * pixel access flushes the surface before touching memory, and setPixel marks it dirty afterwards,
 * so Cairo drawing and byte edits stay in step. A moved-from bitmap has no native_ and reports a
 * zero size, so the bounds checks refuse all of its pixels.
 */
#include "Platform/UI/Bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "Platform/UI/Internal/BitmapNative.h"

namespace zevro::platform::ui {

// Negative sizes are clamped to 0.
Bitmap::Bitmap(int pixelWidth, int pixelHeight, double scale)
    : native_(std::make_unique<Native>(
          cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(0, pixelWidth), std::max(0, pixelHeight)))),
      scale_(scale) {}

// Example: 10.5 points at scale 2 gives 21 pixels, and 10.2 points at scale 1 gives 11.
std::pair<int, int> Bitmap::pixelDimensions(Size points, double scale) {
    // The small allowance keeps 10.000000001 × 1 from growing to 11 pixels.
    return {static_cast<int>(std::ceil(points.width * scale - 1e-9)),
            static_cast<int>(std::ceil(points.height * scale - 1e-9))};
}

Bitmap Bitmap::forPoints(Size points, double scale) {
    const auto [w, h] = pixelDimensions(points, scale);
    return Bitmap(w, h, scale);
}

std::optional<Bitmap> Bitmap::readPNG(const std::filesystem::path& path) {
    cairo_surface_t* loaded = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(loaded) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(loaded);
        return std::nullopt;
    }
    // Normalise to ARGB32 so pixel reads have one layout.
    Bitmap bitmap(cairo_image_surface_get_width(loaded), cairo_image_surface_get_height(loaded), 1);
    cairo_t* cr = cairo_create(bitmap.native_->surface);
    // SOURCE replaces the destination pixels instead of blending with them, so the copy is exact
    // whatever format was loaded.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, loaded, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(loaded);
    return bitmap;
}

Bitmap::~Bitmap() = default;
Bitmap::Bitmap(Bitmap&& other) noexcept = default;
Bitmap& Bitmap::operator=(Bitmap&& other) noexcept = default;

int Bitmap::pixelWidth() const { return native_ ? cairo_image_surface_get_width(native_->surface) : 0; }
int Bitmap::pixelHeight() const { return native_ ? cairo_image_surface_get_height(native_->surface) : 0; }
Size Bitmap::pointSize() const { return {pixelWidth() / scale_, pixelHeight() / scale_}; }

std::optional<Pixel> Bitmap::pixelAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight()) return std::nullopt;
    cairo_surface_t* surface = native_->surface;
    cairo_surface_flush(surface);
    const unsigned char* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    std::uint32_t word;
    std::memcpy(&word, row + 4 * x, 4);
    // A Cairo ARGB32 pixel is a native-endian 32-bit word with alpha in the top byte and the
    // colour premultiplied by it. When alpha is 0 the colour is lost, so the all-zero Pixel is
    // returned.
    const unsigned a = word >> 24;
    if (a == 0) return Pixel{};
    // Unpremultiplying rounds to nearest: alpha 128 with a stored 64 gives (16320 + 64) / 128 =
    // 128.
    auto unpremultiply = [a](unsigned c) { return static_cast<std::uint8_t>(std::min(255u, (c * 255 + a / 2) / a)); };
    return Pixel{unpremultiply((word >> 16) & 0xff), unpremultiply((word >> 8) & 0xff), unpremultiply(word & 0xff),
                 static_cast<std::uint8_t>(a)};
}

std::optional<Color> Bitmap::colorAt(int x, int y) const {
    const auto p = pixelAt(x, y);
    if (!p) return std::nullopt;
    return Color::srgb(p->r / 255.0, p->g / 255.0, p->b / 255.0, p->a / 255.0);
}

void Bitmap::setPixel(int x, int y, Pixel p) {
    if (x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight()) return;
    cairo_surface_t* surface = native_->surface;
    cairo_surface_flush(surface);
    unsigned char* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    // Premultiplying also rounds to nearest: 255 at alpha 128 stores (32640 + 127) / 255 = 128.
    auto premultiply = [&p](unsigned c) { return (c * p.a + 127) / 255; };
    const std::uint32_t word = (std::uint32_t{p.a} << 24) | (premultiply(p.r) << 16) | (premultiply(p.g) << 8) |
                               premultiply(p.b);
    std::memcpy(row + 4 * x, &word, 4);
    // Tells Cairo the memory was changed outside its own drawing calls.
    cairo_surface_mark_dirty(surface);
}

void Bitmap::clear() {
    if (!native_) return;
    cairo_t* cr = cairo_create(native_->surface);
    // CLEAR sets every pixel to zero, which is fully transparent.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_destroy(cr);
}

bool Bitmap::writePNG(const std::filesystem::path& path) const {
    return native_ && cairo_surface_write_to_png(native_->surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace zevro::platform::ui
