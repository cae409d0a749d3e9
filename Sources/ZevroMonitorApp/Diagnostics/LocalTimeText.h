#pragma once

#include <string>

namespace zevro {

/// The current local date and time in a strftime `format`.
std::string localTimeText(const char* format);

}  // namespace zevro
