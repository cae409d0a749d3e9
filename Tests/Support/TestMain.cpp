#include <gtest/gtest.h>

#include <cstdio>

#include "Platform/RealTime/AllocationGuard.h"

namespace {

// Any heap operation inside a RealtimeScope that a test did not take back
// itself fails the run of that test.
class RealtimeAllocationListener : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { zevro::platform::allocation_guard::takeViolations(); }
    void OnTestEnd(const testing::TestInfo& info) override {
        const auto count = zevro::platform::allocation_guard::takeViolations();
        if (count != 0) {
            std::fprintf(stderr, "%s.%s: %llu heap operation(s) inside a real-time section\n", info.test_suite_name(),
                         info.name(), static_cast<unsigned long long>(count));
            ADD_FAILURE() << count << " heap operation(s) inside a real-time section";
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new RealtimeAllocationListener);
    return RUN_ALL_TESTS();
}
