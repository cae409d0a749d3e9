/*
 * Formats the current local time with strftime into a 128-byte buffer; strftime returns 0 when the
 * text does not fit, so the result is then empty.
 */
#include "ZevroMonitorApp/Diagnostics/LocalTimeText.h"

#include <chrono>
#include <ctime>

namespace zevro {

std::string localTimeText(const char* format) {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[128];
    const std::size_t length = std::strftime(text, sizeof text, format, &local);
    return std::string(text, length);
}

}  // namespace zevro
