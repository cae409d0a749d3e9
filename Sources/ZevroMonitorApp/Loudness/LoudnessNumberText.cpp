#include "ZevroMonitorApp/Loudness/LoudnessNumberText.h"

#include <charconv>
#include <cmath>

namespace zevro {

std::string loudnessOneDecimal(double value) {
    char text[400];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
    return std::string(text, result.ptr);
}

std::string loudnessOneDecimalOrPlaceholder(std::optional<double> value) {
    return value ? loudnessOneDecimal(*value) : std::string(kLoudnessPlaceholder);
}

std::string loudnessWholeNumber(double value) {
    char text[400];
    const auto result = std::to_chars(text, text + sizeof text, std::trunc(value), std::chars_format::fixed, 0);
    std::string whole(text, result.ptr);
    // Truncating -0.5 gives -0: a whole number has no negative zero.
    return whole == "-0" ? "0" : whole;
}

}  // namespace zevro
