#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace zevro {

/// The monitor controller's failures; `what()` is the fixed English description.
class MonitorControllerError : public std::runtime_error {
public:
    enum class Case { routeLengthOutOfRange, startFailed, alreadyRunning, notRunning };

    static MonitorControllerError routeLengthOutOfRange(std::int64_t length, std::int64_t channels);
    /// Wraps the description of the error that made the start fail.
    static MonitorControllerError startFailed(const std::string& underlyingDescription);
    static MonitorControllerError alreadyRunning();
    static MonitorControllerError notRunning();

    Case which() const noexcept { return which_; }

private:
    MonitorControllerError(Case which, std::string text);
    Case which_;
};

}  // namespace zevro
