#pragma once

#include <ostream>
#include <string>

namespace zevro {

/// Opens a SOFA file at `sampleRate` and prints its size, the attributes
/// that identify it and the peak and onset of five directions' impulse
/// responses. Returns the exit status: 0, or 1 (after one failure line)
/// when the file cannot be opened.
int runSofaProbe(const std::string& path, double sampleRate, std::ostream& out);

}  // namespace zevro
