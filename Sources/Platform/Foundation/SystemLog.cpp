#include "Platform/Foundation/SystemLog.h"

#include <cstdio>
#include <mutex>

namespace zevro::platform {
namespace {

struct LogState {
    std::mutex mutex;
    int captures = 0;
    std::vector<std::string> captured;
};

LogState& state() {
    static LogState instance;
    return instance;
}

}  // namespace

void systemLog(std::string_view line) {
    LogState& s = state();
    std::lock_guard guard(s.mutex);
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    if (s.captures > 0) s.captured.emplace_back(line);
}

ScopedSystemLogCapture::ScopedSystemLogCapture() {
    LogState& s = state();
    std::lock_guard guard(s.mutex);
    if (s.captures++ == 0) s.captured.clear();
}

ScopedSystemLogCapture::~ScopedSystemLogCapture() {
    LogState& s = state();
    std::lock_guard guard(s.mutex);
    --s.captures;
}

std::vector<std::string> ScopedSystemLogCapture::lines() const {
    LogState& s = state();
    std::lock_guard guard(s.mutex);
    return s.captured;
}

}  // namespace zevro::platform
