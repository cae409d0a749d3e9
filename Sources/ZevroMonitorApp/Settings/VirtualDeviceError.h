#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace zevro {

/// Why a virtual-device operation failed; `what()` is the message the user sees.
class VirtualDeviceError : public std::runtime_error {
public:
    enum class Case { failed, driverRequired, invalidName, invalidChannels, capacity, invalidResponse };

    /// The driver refused a write with `status`.
    static VirtualDeviceError failed(std::int32_t status);
    explicit VirtualDeviceError(Case which);

    Case which() const { return which_; }
    /// The driver's status for `failed`, else 0.
    std::int32_t status() const { return status_; }

private:
    VirtualDeviceError(Case which, std::int32_t status);
    Case which_;
    std::int32_t status_;
};

}  // namespace zevro
