#pragma once

namespace zevro::platform::ui {

/// Typographic metrics of a face at one size, in points.
struct FontMetrics {
    double ascender = 0;
    double descender = 0;  // positive distance below the baseline
    double lineHeight = 0;
    /// Ink height of a capital H.
    double capHeight = 0;
    bool operator==(const FontMetrics&) const = default;
};

}  // namespace zevro::platform::ui
