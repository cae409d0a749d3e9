/*
 * Sends log lines either to stderr or, while a ScopedSystemLogCapture exists, into a shared list.
 * One mutex guards both the list and the stderr write, so concurrent lines never interleave.
 */
#include "Platform/Foundation/SystemLog.h"

#include <cstdio>
#include <mutex>
#include <optional>

namespace zevro::platform {
namespace {

std::mutex logMutex;
// Engaged only during a capture; a second capture empties it, and the first destructor ends
// capture for both.
std::optional<std::vector<std::string>> captured;

}  // namespace

void systemLog(std::string_view line) {
    std::lock_guard guard(logMutex);
    if (captured) {
        captured->emplace_back(line);
        return;
    }
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

ScopedSystemLogCapture::ScopedSystemLogCapture() {
    std::lock_guard guard(logMutex);
    captured.emplace();
}

ScopedSystemLogCapture::~ScopedSystemLogCapture() {
    std::lock_guard guard(logMutex);
    captured.reset();
}

std::vector<std::string> ScopedSystemLogCapture::lines() const {
    std::lock_guard guard(logMutex);
    return captured ? *captured : std::vector<std::string>{};
}

}  // namespace zevro::platform
