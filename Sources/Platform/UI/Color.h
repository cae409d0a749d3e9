#pragma once

#include <optional>
#include <string_view>

namespace zevro::platform::ui {

/// An sRGB colour with straight (not premultiplied) alpha. Device and
/// calibrated RGB are the same space here.
class Color {
public:
    Color() = default;
    static Color srgb(double r, double g, double b, double a = 1);
    static Color white(double w, double a = 1) { return srgb(w, w, w, a); }
    /// "#RRGGBB", "#RRGGBBAA" or the same without '#'; nothing for other text.
    static std::optional<Color> fromHex(std::string_view text);

    static Color clear() { return srgb(0, 0, 0, 0); }
    static Color black() { return srgb(0, 0, 0, 1); }
    static Color white() { return srgb(1, 1, 1, 1); }

    double red() const { return r_; }
    double green() const { return g_; }
    double blue() const { return b_; }
    double alpha() const { return a_; }

    Color withAlpha(double a) const { return srgb(r_, g_, b_, a); }
    /// Component-wise mix towards `with` by `fraction` (clamped to 0…1).
    std::optional<Color> blended(double fraction, const Color& with) const;

    bool operator==(const Color&) const = default;

private:
    double r_ = 0, g_ = 0, b_ = 0, a_ = 0;
};

}  // namespace zevro::platform::ui
