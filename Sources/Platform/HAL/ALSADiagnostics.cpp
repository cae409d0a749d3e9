/*
 * Routes ALSA library messages to the system log, prefixed "ALSA: " with the error text appended.
 * Messages are dropped on a thread inside a QuietALSADiagnostics scope or a real-time section.
 */
#include "Platform/HAL/ALSADiagnostics.h"

#include <alsa/asoundlib.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "Platform/Foundation/SystemLog.h"
#include "Platform/RealTime/AllocationGuard.h"

namespace zevro::platform::hal {
namespace {

// A per-thread depth count, so nested quiet scopes work and quiet on one thread leaves others
// logging.
thread_local int quietDepth = 0;

void logMessage(const char*, int, const char*, int error, const char* format, ...) {
    if (quietDepth > 0 || allocation_guard::inRealtimeSection()) return;
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    // Longer messages are cut to fit the 512-byte buffer.
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    std::string message = std::string("ALSA: ") + text;
    if (error != 0) message += std::string(" (") + snd_strerror(error) + ")";
    systemLog(message);
}

}  // namespace

void routeALSADiagnosticsToSystemLog() { snd_lib_error_set_handler(&logMessage); }

QuietALSADiagnostics::QuietALSADiagnostics() noexcept { ++quietDepth; }

QuietALSADiagnostics::~QuietALSADiagnostics() { --quietDepth; }

}  // namespace zevro::platform::hal
