#pragma once

namespace zevro::platform::hal {

/// Sends ALSA's own diagnostics to the system log. An I/O thread never
/// logs: there they are dropped, and the device's status says what happened.
void routeALSADiagnosticsToSystemLog();

/// While it lives, ALSA's diagnostics on this thread are dropped: a PCM that
/// does not open while devices are listed is simply not listed.
class QuietALSADiagnostics {
public:
    QuietALSADiagnostics() noexcept;
    ~QuietALSADiagnostics();
    QuietALSADiagnostics(const QuietALSADiagnostics&) = delete;
    QuietALSADiagnostics& operator=(const QuietALSADiagnostics&) = delete;
};

}  // namespace zevro::platform::hal
