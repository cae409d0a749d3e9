#pragma once

#include <stdio.h>

#include <string>

namespace zevro::testing_support {

/// The standard output of a shell command (a reference tool such as unzip);
/// empty when it cannot be run.
inline std::string commandOutput(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[65536];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

}  // namespace zevro::testing_support
