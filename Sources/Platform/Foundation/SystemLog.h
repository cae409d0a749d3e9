#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zevro::platform {

/// The process's system log: one line per call, on standard error. Callable
/// from any control thread.
void systemLog(std::string_view line);

/// Collects the lines logged while it lives (tests), in addition to writing them.
class ScopedSystemLogCapture {
public:
    ScopedSystemLogCapture();
    ~ScopedSystemLogCapture();
    ScopedSystemLogCapture(const ScopedSystemLogCapture&) = delete;
    ScopedSystemLogCapture& operator=(const ScopedSystemLogCapture&) = delete;

    std::vector<std::string> lines() const;
};

}  // namespace zevro::platform
