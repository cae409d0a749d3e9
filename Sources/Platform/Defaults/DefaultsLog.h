#pragma once

#include <functional>
#include <string>

namespace zevro::platform::defaults_log {

void setHandler(std::function<void(const std::string&)> handler);
/// One line to the installed handler, or to stderr when there is none.
void write(const std::string& line);

}  // namespace zevro::platform::defaults_log
