#pragma once

#include <string>

namespace zevro::platform {

/// `value` in fixed notation with `decimals` places and a full stop whatever
/// the process locale says ("-3.0", "nan", "inf").
std::string fixedText(double value, int decimals);

}  // namespace zevro::platform
