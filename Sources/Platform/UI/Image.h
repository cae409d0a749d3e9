#pragma once

#include <filesystem>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "Platform/UI/Bitmap.h"
#include "Platform/UI/Color.h"
#include "Platform/UI/Rect.h"
#include "Platform/UI/Size.h"

namespace zevro::platform::ui {

/// An image with a size in points: pixels decoded from PNG, a bitmap, or a
/// drawing handler run at the resolution it is drawn at.
class Image {
public:
    using DrawingHandler = std::function<bool(const Rect&)>;

    static std::shared_ptr<Image> fromPNG(const std::filesystem::path& path);
    /// Takes the bitmap; its scale gives the point size.
    static std::shared_ptr<Image> fromBitmap(Bitmap bitmap);
    /// `handler` draws into a context of `size` points, flipped or not; an
    /// image whose handler returns false draws nothing.
    static std::shared_ptr<Image> drawn(Size size, bool flipped, DrawingHandler handler);

    Size size() const { return size_; }
    /// The same pixels given another size in points.
    std::shared_ptr<Image> withSize(Size points) const;
    /// Bytes of decoded pixels held (drawn images: their renders so far).
    std::size_t decodedBytes() const;
    /// Pixel dimensions at scale 1 for drawn images.
    std::pair<int, int> pixelSize() const;
    /// A sub-image in pixels counted from the top left; nothing when the
    /// region leaves the image.
    std::shared_ptr<Image> cropped(int px, int py, int pw, int ph) const;
    /// Straight-alpha colour of one pixel counted from the top row.
    std::optional<Color> pixel(int x, int y) const;
    /// Same alpha, every pixel in `color`: how template images are tinted.
    std::shared_ptr<Image> tinted(const Color& color) const;

    /// Draws the whole image scaled into `rect` of the current context.
    /// `respectFlipped` keeps it upright in flipped contexts.
    void draw(const Rect& rect, double opacity = 1, bool respectFlipped = true) const;

    bool isTemplate = false;

private:
    Image() = default;
    /// Pixels for drawing at `scale`; drawn images render once per scale.
    const Bitmap* pixels(double scale) const;

    Size size_;
    std::shared_ptr<Bitmap> bitmap_;
    bool flipped_ = false;
    DrawingHandler handler_;
    mutable std::map<double, std::shared_ptr<Bitmap>> rendered_;
    mutable std::map<double, bool> failed_;
};

}  // namespace zevro::platform::ui
