#pragma once

#include <string>

namespace zevro {

/// The line the executable prints to identify itself: name and version.
std::string appIdentityLine();

}  // namespace zevro
