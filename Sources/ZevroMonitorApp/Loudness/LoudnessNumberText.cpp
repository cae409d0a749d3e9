/*
 * Formats loudness figures as text. One decimal comes through the platform fixed-point formatter,
 * a missing figure shows the placeholder, and a whole number is truncated toward zero through
 * std::to_chars.
 */
#include "ZevroMonitorApp/Loudness/LoudnessNumberText.h"

#include <charconv>
#include <cmath>

#include "Platform/Text/NumberText.h"

namespace zevro {

std::string loudnessOneDecimal(double value) { return platform::fixedText(value, 1); }

std::string loudnessOneDecimalOrPlaceholder(std::optional<double> value) {
    return value ? loudnessOneDecimal(*value) : std::string(kLoudnessPlaceholder);
}

std::string loudnessWholeNumber(double value) {
    // Sized to hold any finite double in fixed notation with no decimals.
    char text[400];
    const auto result = std::to_chars(text, text + sizeof text, std::trunc(value), std::chars_format::fixed, 0);
    std::string whole(text, result.ptr);
    // Truncating -0.5 gives -0: a whole number has no negative zero.
    return whole == "-0" ? "0" : whole;
}

}  // namespace zevro
