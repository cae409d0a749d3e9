/*
 * Provides the platform's capture permission: one shared object that reports authorized and calls
 * each completion with true at once, on the calling thread.
 */
#include "Platform/Permissions/CapturePermission.h"

namespace zevro::platform {
namespace {

class OpenCapturePermission final : public CapturePermission {
public:
    CaptureAuthorization status() override { return CaptureAuthorization::authorized; }
    void requestAccess(std::function<void(bool granted)> completion) override {
        if (completion) completion(true);
    }
};

}  // namespace

std::shared_ptr<CapturePermission> CapturePermission::system() {
    // Built once on first call; every call returns the same object.
    static const std::shared_ptr<CapturePermission> permission = std::make_shared<OpenCapturePermission>();
    return permission;
}

}  // namespace zevro::platform
