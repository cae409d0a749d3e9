#include "Platform/Text/NumberText.h"

#include <charconv>

namespace zevro::platform {

std::string fixedText(double value, int decimals) {
    // Large enough for the widest double in fixed notation.
    char text[400];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return std::string(text, result.ptr);
}

}  // namespace zevro::platform
