/*
 * Checks that storedHeadTrackerFormat reads the headTrackerFormat preference. With nothing stored,
 * or with text in the wrong case, the case name "automatic" or a non-string value, it falls back
 * to automatic; each raw value reads as its own format.
 */
#include <gtest/gtest.h>

#include "ZevroMonitorApp/Remote/HeadTrackerFormatPreference.h"
#include "ZevroMonitorApp/Support/AppModelFixture.h"

using namespace zevro;
using namespace zevro::testing_support;

namespace {

using HeadTrackerFormatPreference = AppModelTest;

TEST_F(HeadTrackerFormatPreference, StoredTextReadsAsItsFormatElseAutomatic) {
    const auto model = makeModel();
    EXPECT_EQ(storedHeadTrackerFormat(*model), HeadTrackerFormat::automatic);
    const std::pair<platform::DefaultsValue, HeadTrackerFormat> cases[] = {
        {"ypr", HeadTrackerFormat::ypr},
        {"sceneRotator", HeadTrackerFormat::sceneRotator},
        {"supperwareSplit", HeadTrackerFormat::supperwareSplit},
        {"auto", HeadTrackerFormat::automatic},
        {"YPR", HeadTrackerFormat::automatic},
        {"automatic", HeadTrackerFormat::automatic},
        {platform::DefaultsValue(2), HeadTrackerFormat::automatic},
    };
    for (const auto& [stored, expected] : cases) {
        // All cases write to one model's preferences in turn, so each read must reflect the latest
        // value rather than one cached earlier.
        preferences->set("headTrackerFormat", stored);
        EXPECT_EQ(storedHeadTrackerFormat(*model), expected);
    }
}

}  // namespace
