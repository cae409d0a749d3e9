/*
 * Checks the self-check fixture builders against literal expected values: numbered physical output
 * devices, source and monitor records derived from an index, a scene comparison that ignores the
 * save time, and file attributes read from disk. Each test calls a static SelfCheckFixtures
 * function directly, and only the last test uses any state, a temporary folder.
 */
#include "ZevroMonitorApp/SelfCheck/SelfCheckFixtures.h"

#include <gtest/gtest.h>

#include <fstream>

#include "Support/TemporaryFolder.h"
#include "ZevroMonitorApp/Model/SpeakerLayout.h"

namespace zevro {
namespace {

TEST(SelfCheckFixturesTest, PhysicalOutputsAreNumberedFromTheirRange) {
    // The range 1..6 is inclusive and gives six devices, with ids at 100 plus the number (1 gives
    // 101, 6 gives 106), each with zero input and two output channels.
    const auto devices = SelfCheckFixtures::physicalOutputs(1, 6);
    ASSERT_EQ(devices.size(), 6u);
    EXPECT_EQ(devices.front(), (AudioDeviceInfo{101, "device_phys_1", "Physical Output 1", 0, 2}));
    EXPECT_EQ(devices.back(), (AudioDeviceInfo{106, "device_phys_6", "Physical Output 6", 0, 2}));
    // A start above the end gives an empty list rather than an error.
    EXPECT_TRUE(SelfCheckFixtures::physicalOutputs(3, 2).empty());
}

TEST(SelfCheckFixturesTest, PaginationRecordsFollowTheirIndex) {
    const Source first = SelfCheckFixtures::makeSource(0);
    EXPECT_EQ(first.id, "s_0");
    EXPECT_EQ(first.name, "Source A");
    EXPECT_EQ(first.channelMap, (std::vector<std::int64_t>{0, 1}));
    EXPECT_EQ(first.layoutName, "2.0");
    EXPECT_EQ(first.channelTrimDB, (std::vector<float>{0, 0}));
    EXPECT_EQ(first.lufsPlatform, "Netflix");
    EXPECT_FALSE(first.device);
    // Fields follow the index: source 0 gets letter A and channels 0 and 1, monitor 16 gets the
    // seventeenth letter Q and channels 32 and 33 (twice the index and the next one).
    const Rovoruv last = SelfCheckFixtures::makeMonitor(16);
    EXPECT_EQ(last.id, "m_16");
    EXPECT_EQ(last.name, "Rovoruv Q");
    EXPECT_EQ(last.channelMap, (std::vector<std::int64_t>{32, 33}));
    EXPECT_EQ(last.role, MonitorRole::main);
    EXPECT_EQ(last.dolbyProfile, "Dolby Direct LFE");
    EXPECT_FALSE(last.isActive);
    EXPECT_FALSE(last.deviceUID);
}

TEST(SelfCheckFixturesTest, ScenesMatchWhateverTheirTimeOfSaving) {
    Scene a;
    a.name = "Night";
    Scene b = a;
    // Only savedAt differs here, by three hours, so the scenes still match; each later step resets
    // b from a and changes one field to show that the field counts.
    b.savedAt = a.savedAt + std::chrono::hours(3);
    EXPECT_TRUE(SelfCheckFixtures::sceneFieldsMatch(a, b));
    b.volumeDB = a.volumeDB - 1;
    EXPECT_FALSE(SelfCheckFixtures::sceneFieldsMatch(a, b));
    b = a;
    b.main.phaseR = true;
    EXPECT_FALSE(SelfCheckFixtures::sceneFieldsMatch(a, b));
    b = a;
    b.routing.selectedSourceID = "other";
    EXPECT_FALSE(SelfCheckFixtures::sceneFieldsMatch(a, b));
}

TEST(SelfCheckFixturesTest, AttributesOfAMissingFileAreAbsent) {
    testing_support::TemporaryFolder folder("selfcheck-fixtures");
    // A missing file gives the default-constructed attributes; after five bytes are written, the
    // size is 5 and a modification time is present.
    EXPECT_EQ(SelfCheckFixtures::attributes(folder.path() / "engine.log"), SelfCheckFixtures::FileAttributes{});
    std::ofstream(folder.path() / "engine.log") << "12345";
    const auto present = SelfCheckFixtures::attributes(folder.path() / "engine.log");
    EXPECT_EQ(present.size, 5u);
    EXPECT_TRUE(present.modified);
}

}  // namespace
}  // namespace zevro
