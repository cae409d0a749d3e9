#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zevro::platform {

/// Writes one diagnostic line to the system log (stderr). Control threads
/// only: it allocates and takes a lock.
void systemLog(std::string_view line);

/// While alive, log lines go into a list instead of stderr (tests).
class ScopedSystemLogCapture {
public:
    ScopedSystemLogCapture();
    ~ScopedSystemLogCapture();
    ScopedSystemLogCapture(const ScopedSystemLogCapture&) = delete;
    ScopedSystemLogCapture& operator=(const ScopedSystemLogCapture&) = delete;

    std::vector<std::string> lines() const;
};

}  // namespace zevro::platform
