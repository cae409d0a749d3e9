#include <gtest/gtest.h>

#include <thread>

#include "Platform/Permissions/CapturePermission.h"

namespace zevro::platform {
namespace {

// Linux puts no gate in front of audio capture: the system permission is
// always granted and a request is answered before it returns.
TEST(CapturePermission, TheSystemAnswersAuthorised) {
    auto permission = CapturePermission::system();
    ASSERT_NE(permission, nullptr);
    EXPECT_EQ(permission->status(), CaptureAuthorization::authorized);
    int answers = 0;
    bool granted = false;
    permission->requestAccess([&](bool answer) {
        ++answers;
        granted = answer;
    });
    EXPECT_EQ(answers, 1);
    EXPECT_TRUE(granted);
    EXPECT_EQ(permission->status(), CaptureAuthorization::authorized);
}

TEST(CapturePermission, OneSharedPermissionForEveryThread) {
    std::shared_ptr<CapturePermission> fromThread;
    std::thread([&] { fromThread = CapturePermission::system(); }).join();
    EXPECT_EQ(fromThread, CapturePermission::system());
    // A request nobody waits for is answered into nothing.
    CapturePermission::system()->requestAccess(nullptr);
}

}  // namespace
}  // namespace zevro::platform
