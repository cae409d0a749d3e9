/*
 * Checks how summaryLine picks its text as bands, profile parts and the edited flag change on one
 * settings value.
 */
#include <gtest/gtest.h>

#include "ZevroMonitorApp/Model/HeadphoneEQSettings.h"

namespace zevro {
namespace {

TEST(HeadphoneEQSettingsSummaryTest, SummaryLine) {
    HeadphoneEQSettings settings;
    EXPECT_EQ(settings.summaryLine(), "No curve loaded");
    settings.profileName = "";
    settings.customEdited = true;
    // Bands, not the edited flag, decide whether a curve counts as loaded.
    EXPECT_EQ(settings.summaryLine(), "No curve loaded");
    settings.bands.resize(3);
    EXPECT_EQ(settings.summaryLine(), "Custom curve");
    settings.profileName = "HX 650";
    settings.profileSource = "AutoEq";
    // The empty form is left out of the joined line, so no doubled middle dot appears.
    settings.profileForm = "";
    settings.profileDetails = "Studio target";
    EXPECT_EQ(settings.summaryLine(), "HX 650 \u00B7 AutoEq \u00B7 Studio target (edited)");
}

}  // namespace
}  // namespace zevro
