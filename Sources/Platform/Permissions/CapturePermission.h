#pragma once

#include <functional>
#include <memory>

namespace zevro::platform {

/// What the system says about the program's access to audio capture.
/// `other` stands for any answer the program does not know.
enum class CaptureAuthorization { notDetermined, restricted, denied, authorized, other };

/// The system's decision on audio capture (the microphone and every other
/// input). Linux has no such gate for audio devices: the system form always
/// answers `authorized` and grants every request at once.
class CapturePermission {
public:
    virtual ~CapturePermission() = default;

    virtual CaptureAuthorization status() = 0;
    /// Asks for access; `completion` gets the answer, on any thread, possibly
    /// before this returns.
    virtual void requestAccess(std::function<void(bool granted)> completion) = 0;

    /// The permission of the platform the program runs on.
    static std::shared_ptr<CapturePermission> system();
};

}  // namespace zevro::platform
