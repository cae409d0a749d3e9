/*
 * Routes defaults log lines to one process-wide handler behind a mutex, and falls back to stderr
 * when no handler is set.
 */
#include "Platform/Defaults/DefaultsLog.h"

#include <cstdio>
#include <mutex>

namespace zevro::platform::defaults_log {
namespace {

std::mutex handlerMutex;
std::function<void(const std::string&)>& installed() {
    // Never destroyed: stores may still report while statics are torn down.
    static auto* handler = new std::function<void(const std::string&)>();
    return *handler;
}

}  // namespace

void setHandler(std::function<void(const std::string&)> handler) {
    std::lock_guard guard(handlerMutex);
    installed() = std::move(handler);
}

void write(const std::string& line) {
    std::function<void(const std::string&)> handler;
    {
        std::lock_guard guard(handlerMutex);
        // The handler is copied here and called outside the lock, so it may itself call setHandler
        // or write without deadlocking.
        handler = installed();
    }
    if (handler) {
        handler(line);
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

}  // namespace zevro::platform::defaults_log
