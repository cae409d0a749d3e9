#pragma once

#include <string>
#include <vector>

namespace zevro::platform {

/// `value` in fixed notation with `decimals` places and a full stop whatever
/// the process locale says ("-3.0", "nan", "inf").
std::string fixedText(double value, int decimals);

/// Whole numbers as the logs and reports write them: "[0, 1, 5]".
template <typename Integer>
std::string bracketedList(const std::vector<Integer>& values) {
    std::string text = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(values[i]);
    }
    return text + "]";
}

}  // namespace zevro::platform
