/*
 * Checks runSofaProbe against the default SOFA set and against files that cannot be read. A good
 * run prints a header with measurement count, filter length, rate and distance, then five
 * direction lines. Rates out of range fall back to 48000, and an unreadable input gives a single
 * FAIL line with status 1. Tests that need the default set skip when the build does not ship it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "Support/TemporaryFolder.h"
#include "ZevroCore/DSP/SOFAHRTF.h"
#include "ZevroMonitorApp/Model/IdentityText.h"
#include "ZevroMonitorApp/Shell/SofaProbe.h"

using namespace zevro;

namespace {

TEST(SofaProbe, PrintsTheSetAndFiveDirections) {
    if (!std::filesystem::exists(SOFAHRTF::defaultSetPath())) {
        GTEST_SKIP() << "the default SOFA set is not in the resource folder of this build";
    }
    std::ostringstream out;
    EXPECT_EQ(runSofaProbe(SOFAHRTF::defaultSetPath(), 44100.0, out), 0);
    // Loading the same set directly gives the M, N and r values the header must show.
    const SOFAHRTF hrtf(SOFAHRTF::defaultSetPath(), 44100.0);
    std::istringstream lines(out.str());
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "SOFAPROBE ok M=" + std::to_string(hrtf.measurements()) + " N=" +
                        std::to_string(hrtf.filterLength()) + " sr=44100.0 r=" +
                        IdentityText::number(hrtf.sourceDistanceMeters()) + "m");
    std::vector<std::string> directions;
    // Every line that is not a direction line must be a "key = value" pair.
    while (std::getline(lines, line)) {
        if (line.starts_with("  az=")) directions.push_back(line);
        else EXPECT_NE(line.find(" = "), std::string::npos) << line;
    }
    ASSERT_EQ(directions.size(), 5u);
    EXPECT_TRUE(directions[0].starts_with("  az=   0 el=  0  peakL=")) << directions[0];
    EXPECT_TRUE(directions[2].starts_with("  az= -30 el=  0")) << directions[2];
    EXPECT_TRUE(directions[4].starts_with("  az=   0 el= 45")) << directions[4];
    // The fourth direction is the source at +90, so the left onset must not be the -1 printed when
    // no onset is found.
    EXPECT_EQ(directions[3].find("onsetL=-1"), std::string::npos) << "the left ear hears a source at +90";
}

TEST(SofaProbe, RatesOutsideTheSupportedRangeFallBack) {
    if (!std::filesystem::exists(SOFAHRTF::defaultSetPath())) {
        GTEST_SKIP() << "the default SOFA set is not in the resource folder of this build";
    }
    const struct {
        double requested;
        const char* printed;
    } cases[] = {{8e6, " sr=48000.0 "}, {1.0, " sr=48000.0 "}};
    for (const auto& c : cases) {
        std::ostringstream out;
        EXPECT_EQ(runSofaProbe(SOFAHRTF::defaultSetPath(), c.requested, out), 0) << c.requested;
        EXPECT_NE(out.str().find(c.printed), std::string::npos) << out.str();
    }
}

TEST(SofaProbe, AFifoIsRefusedAtOnce) {
    testing_support::TemporaryFolder folder("sofaprobe");
    const std::string fifo = (folder.path() / "set.sofa").string();
    // Opening a FIFO for reading blocks until a writer appears, so the probe must refuse it with
    // status 1 and not hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::ostringstream out;
    EXPECT_EQ(runSofaProbe(fifo, 48000.0, out), 1);
    EXPECT_TRUE(out.str().starts_with("SOFAPROBE FAIL The HRTF file could not be read: ")) << out.str();
}

TEST(SofaProbe, AFileThatCannotBeOpenedEndsWithStatusOne) {
    std::ostringstream out;
    EXPECT_EQ(runSofaProbe("/nonexistent/set.sofa", 48000.0, out), 1);
    EXPECT_TRUE(out.str().starts_with("SOFAPROBE FAIL ")) << out.str();
    const std::string text = out.str();
    // The failure is reported on exactly one line.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
}

}  // namespace
