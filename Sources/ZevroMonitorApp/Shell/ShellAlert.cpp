/*
 * Writes the message and informative text as lines, then the first button in brackets if any,
 * flushes, and always answers 0.
 */
#include "ZevroMonitorApp/Shell/ShellAlert.h"

namespace zevro {

int StreamAlert::run(const std::string& message, const std::string& informativeText,
                     const std::vector<std::string>& buttons) {
    stream_ << message << "\n" << informativeText << "\n";
    if (!buttons.empty()) stream_ << "[" << buttons.front() << "]\n";
    stream_.flush();
    return 0;
}

}  // namespace zevro
