#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "Platform/UI/Color.h"
#include "Platform/UI/Size.h"

namespace zevro::platform::ui {

/// One pixel as stored colour channels, not premultiplied.
struct Pixel {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Pixel&) const = default;
};

/// An 8-bit RGBA pixel buffer, rows counted from the top, starting fully
/// transparent. `scale` is pixels per point.
class Bitmap {
public:
    Bitmap(int pixelWidth, int pixelHeight, double scale = 1);
    /// Sized to hold `points` at `scale`: ⌈scale × size⌉ pixels.
    static Bitmap forPoints(Size points, double scale);
    /// Pixel width and height `forPoints` would make.
    static std::pair<int, int> pixelDimensions(Size points, double scale);
    static std::optional<Bitmap> readPNG(const std::filesystem::path& path);
    ~Bitmap();
    Bitmap(Bitmap&& other) noexcept;
    Bitmap& operator=(Bitmap&& other) noexcept;
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    int pixelWidth() const;
    int pixelHeight() const;
    double scale() const { return scale_; }
    Size pointSize() const;

    /// Nothing outside the buffer.
    std::optional<Pixel> pixelAt(int x, int y) const;
    std::optional<Color> colorAt(int x, int y) const;
    void setPixel(int x, int y, Pixel pixel);
    void clear();
    bool writePNG(const std::filesystem::path& path) const;

    /// The Cairo surface behind the pixels; defined in the layer's internal
    /// headers, for its drawing classes only.
    struct Native;

private:
    std::unique_ptr<Native> native_;
    double scale_ = 1;
};

}  // namespace zevro::platform::ui
