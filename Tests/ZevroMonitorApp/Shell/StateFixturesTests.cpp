/*
 * Tests FakeModel's shared sample data and how it maps channel levels onto a speaker layout, and
 * tests StateFixtures' two PNG sheets and the one-line report each render returns. The fixture
 * gives each test its own temporary folder. Its destructor puts the global Theme base back to
 * "fentolight", because the sheet tests switch it. Each sheet test reads the PNG back and checks
 * its pixel size. The states test also checks that something is drawn near the foot of the sheet.
 * A write into a folder that does not exist must return the failure report and leave no file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Platform/UI/Bitmap.h"
#include "Support/TemporaryFolder.h"
#include "ZevroMonitorApp/Look/Theme.h"
#include "ZevroMonitorApp/Model/SpeakerLayout.h"
#include "ZevroMonitorApp/Shell/FakeModel.h"
#include "ZevroMonitorApp/Shell/StateFixtures.h"

using namespace zevro;
namespace fs = std::filesystem;

namespace {

class StateFixturesTest : public ::testing::Test {
protected:
    // Theme::setBase changes process-wide state, so restoring it here keeps a theme set inside one
    // test from carrying into later tests.
    ~StateFixturesTest() override { Theme::setBase(*ThemePalette::named("fentolight")); }
    testing_support::TemporaryFolder folder{"zevro-state-fixtures"};
};

TEST(FakeModel, SampleDataAndChannelsOfALayout) {
    FakeModel& model = FakeModel::shared();
    // shared() hands back the same instance on every call, so the checks below see one object.
    EXPECT_EQ(&model, &FakeModel::shared());
    EXPECT_EQ(model.currentLayoutName, "7.1.4");
    EXPECT_EQ(model.ppmChannels.size(), 12u);
    EXPECT_EQ(model.ppmChannels[3], (PpmChannel{"LFE", 0}));
    EXPECT_EQ(model.lufsTarget, -27.0);
    EXPECT_EQ(model.lufsIntegrated, -70.0);
    EXPECT_EQ(model.ppmChannelsFor(SpeakerLayout::layout2_0()), (std::vector<PpmChannel>{{"L", 0}, {"R", 0}}));
    EXPECT_EQ(model.ppmChannelsFor(SpeakerLayout::layout7_1_4()).size(), 12u);

    // A separately built model shows that ppmChannelsFor matches channels by label and follows the
    // layout's order. The layout asks for L then Xr; L takes its 0.25 even though the sample lists
    // it second, and Xr, absent from the sample, comes out at level 0.
    FakeModel sample;
    sample.ppmChannels = {{"R", 0.5}, {"L", 0.25}};
    SpeakerLayout odd = SpeakerLayout::layout2_0();
    odd.speakers[1].label = "Xr";  // not in the sample data
    EXPECT_EQ(sample.ppmChannelsFor(odd), (std::vector<PpmChannel>{{"L", 0.25}, {"Xr", 0}}));
}

TEST_F(StateFixturesTest, TheStatesSheetIsDrawnAtItsSizeInTheCurrentMaterial) {
    for (const char* theme : {"fentolight", "satin"}) {
        Theme::setBase(*ThemePalette::named(theme));
        const fs::path file = folder.path() / (std::string(theme) + "-states.png");
        // The expected report names the material: "satin" must give "machined" and "fentolight"
        // must give "flat".
        const std::string material = std::string(theme) == "satin" ? "machined" : "flat";
        EXPECT_EQ(StateFixtures::render(file), "wrote " + file.string() + " states 980x970 material=" + material);
        const auto image = platform::ui::Bitmap::readPNG(file);
        ASSERT_TRUE(image) << theme;
        EXPECT_EQ(image->pixelWidth(), 980);
        EXPECT_EQ(image->pixelHeight(), 970);
        // The background covers the sheet; the fader row is drawn near its foot.
        EXPECT_EQ(image->pixelAt(970, 5)->a, 255);
        // Counts the pixels at x 14 to 113 on row 800 that differ from the background sampled at x
        // 970 on the same row; more than 10 means the first fader was drawn there.
        int inked = 0;
        const auto background = *image->pixelAt(970, 800);
        for (int x = 14; x < 14 + 100; ++x)
            if (!(*image->pixelAt(x, 800) == background)) ++inked;
        EXPECT_GT(inked, 10) << theme << ": the first fader";
    }
}

TEST_F(StateFixturesTest, TheValuesSheetReportsItsTheme) {
    Theme::setBase(*ThemePalette::named("noir"));
    const fs::path file = folder.path() / "values.png";
    EXPECT_EQ(StateFixtures::renderValues(file), "wrote " + file.string() + " values 1180x578 theme=noir");
    const auto image = platform::ui::Bitmap::readPNG(file);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 1180);
    EXPECT_EQ(image->pixelHeight(), 578);
}

TEST_F(StateFixturesTest, AFailedWriteIsReportedAndWritesNothing) {
    // The "missing" folder is never created, so writing into it has to fail.
    const fs::path file = folder.path() / "missing" / "states.png";
    EXPECT_EQ(StateFixtures::render(file), "state fixture: could not write " + file.string());
    EXPECT_FALSE(fs::exists(file));
    // The values sheet reports the same failed path under its own "value fixture" prefix.
    EXPECT_EQ(StateFixtures::renderValues(file), "value fixture: could not write " + file.string());
}

}  // namespace
