#pragma once

#include <functional>

namespace zevro::platform {

/// Last work before the process is stopped by SIGTERM, SIGINT or SIGHUP: the
/// registered actions run on a dedicated thread (never inside a signal
/// handler), then the signal's default action ends the process as it would
/// have without them. A signal that was ignored or had a handler of its own
/// when this was first used is left alone.
class TerminationSignals {
public:
    /// Adds `action`, installing the handlers on first use (and again in a
    /// forked child, whose inherited handlers otherwise just end it).
    static void onTermination(std::function<void()> action);
    /// Installs the handlers when this process has not yet done so.
    static void install();
};

}  // namespace zevro::platform
