/*
 * Builds colours from components or from hex text, and mixes two colours component by component.
 */
#include "Platform/UI/Color.h"

#include <algorithm>
#include <cmath>

namespace zevro::platform::ui {

Color Color::srgb(double r, double g, double b, double a) {
    Color c;
    c.r_ = r;
    c.g_ = g;
    c.b_ = b;
    c.a_ = a;
    return c;
}

namespace {

int hexDigit(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<Color> Color::fromHex(std::string_view text) {
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    // After an optional '#', only 6 or 8 hex digits are accepted; with 6 digits the alpha stays 1.
    if (text.size() != 6 && text.size() != 8) return std::nullopt;
    double channels[4] = {0, 0, 0, 1};
    for (std::size_t i = 0; i < text.size() / 2; ++i) {
        const int hi = hexDigit(text[2 * i]);
        const int lo = hexDigit(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // Each pair of digits is one channel over 255, so "80" gives 128/255, about 0.502.
        channels[i] = (hi * 16 + lo) / 255.0;
    }
    return srgb(channels[0], channels[1], channels[2], channels[3]);
}

std::optional<Color> Color::blended(double fraction, const Color& with) const {
    // A NaN fraction would pass through clamp unchanged, so it yields no colour.
    if (std::isnan(fraction)) return std::nullopt;
    const double f = std::clamp(fraction, 0.0, 1.0);
    // A fraction of 0.25 from a red of 0 towards 1 gives 0.25; alpha mixes the same way.
    auto mix = [f](double x, double y) { return x + (y - x) * f; };
    return srgb(mix(r_, with.r_), mix(g_, with.g_), mix(b_, with.b_), mix(a_, with.a_));
}

}  // namespace zevro::platform::ui
