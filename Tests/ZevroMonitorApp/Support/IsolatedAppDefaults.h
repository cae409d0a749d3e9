#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "Platform/Defaults/UserDefaults.h"
#include "Support/TemporaryFolder.h"
#include "ZevroMonitorApp/Shell/AppDefaults.h"

namespace zevro::testing_support {

/// A test with its own defaults file, installed as the AppDefaults override
/// for the test's length.
class IsolatedAppDefaults : public ::testing::Test {
protected:
    TemporaryFolder folder{"zevro-defaults"};
    std::shared_ptr<platform::UserDefaults> store = std::make_shared<platform::UserDefaults>("isolated", folder.path());

    void SetUp() override { AppDefaults::setOverrideStore(store); }
    void TearDown() override { AppDefaults::setOverrideStore(nullptr); }
};

}  // namespace zevro::testing_support
