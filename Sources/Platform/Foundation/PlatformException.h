#pragma once

#include <exception>
#include <optional>
#include <string>

#include "Platform/Foundation/PlatformError.h"

namespace zevro::platform {

/// What the platform's audio frameworks raise where they report a failure
/// without returning an error: a name and an optional reason. Only the
/// shim library catches it; engine code never sees one.
class PlatformException : public std::exception {
public:
    PlatformException(std::string name, std::optional<std::string> reason)
        : name_(std::move(name)), reason_(std::move(reason)) {}

    const std::string& name() const noexcept { return name_; }
    const std::optional<std::string>& reason() const noexcept { return reason_; }
    /// The reason, or the name when there is none.
    const char* what() const noexcept override { return reason_ ? reason_->c_str() : name_.c_str(); }

private:
    std::string name_;
    std::optional<std::string> reason_;
};

/// A platform error object thrown where an operation fails with one (the
/// caller reads domain, code and description).
class PlatformErrorException : public std::exception {
public:
    explicit PlatformErrorException(PlatformError error) : error_(std::move(error)) {}

    const PlatformError& error() const noexcept { return error_; }
    const char* what() const noexcept override { return error_.localizedDescription.c_str(); }

private:
    PlatformError error_;
};

}  // namespace zevro::platform
