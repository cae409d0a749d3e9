/*
 * Tests LoudnessHistoryStore, which holds a source and a monitor LoudnessHistory and, once
 * installed, appends each history's finite samples as compact JSON lines to a file named after the
 * install time. The fixture gives both histories a clock that reads a shared double, so tests move
 * time by writing to *now. The cases cover file naming, the line format, ordered periodic flushes,
 * reinstalling within one second, removal and re-creation of a file, the never-installed case, a
 * torn last line, a failed directory creation, and locale-independent output.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <locale.h>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/Dispatch/SerialQueue.h"
#include "Platform/Foundation/SystemLog.h"
#include "Support/FileText.h"
#include "Support/TemporaryFolder.h"
#include "ZevroMonitorApp/Loudness/LoudnessHistoryStore.h"

using namespace zevro;
using testing_support::readFileText;

namespace {

constexpr float inf = std::numeric_limits<float>::infinity();
// 2026-09-03T12:00:00Z and half a second later.
const platform::SystemTime noon = platform::SystemTime(std::chrono::seconds(1788436800));
const platform::SystemTime noonAndAHalf = noon + std::chrono::milliseconds(500);

// Only blocks and integrated vary; the other readings are fixed.
LoudnessSnapshot reading(std::int64_t blocks, float integrated = -20.25f) {
    LoudnessSnapshot s;
    s.blocks = blocks;
    s.integrated = integrated;
    s.momentary = -19.1f;
    s.shortTerm = -21.3f;
    s.truePeakDBTP = -3.7f;
    s.samplePeakDBFS = -4.9f;
    return s;
}

// Splits on newlines; a trailing newline adds no empty entry.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class LoudnessHistoryStoreTest : public ::testing::Test {
protected:
    testing_support::TemporaryFolder folder{"zevro-loudness"};
    LoudnessHistoryStore store;
    // Held by shared_ptr, so the clock lambdas that copy it see later writes.
    std::shared_ptr<double> now = std::make_shared<double>(1.0);

    void installAt(platform::SystemTime when) {
        store.source()->clock = [now = now] { return *now; };
        store.monitor()->clock = [now = now] { return *now; };
        store.installStore(folder.path(), when);
    }
};

TEST_F(LoudnessHistoryStoreTest, FilesAreNamedAfterTheInstallTimeInUTC) {
    installAt(noon);
    // The name combines the install time in UTC with the target, and has a .jsonl extension.
    EXPECT_EQ(store.storeURL("source"), folder.path() / "loudness-history" / "20260903-120000-source.jsonl");
    EXPECT_EQ(store.storeURL("monitor"), folder.path() / "loudness-history" / "20260903-120000-monitor.jsonl");
    EXPECT_EQ(store.source()->storeURL(), store.storeURL("source"));
    EXPECT_EQ(LoudnessHistory::flushQueue().label(), "fento.loudness.flush");
    // Nothing is written at install.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "loudness-history"));
}

TEST_F(LoudnessHistoryStoreTest, FlushWritesOneCompactLinePerFiniteSample) {
    installAt(noon);
    // 25 finite samples 0.2 s apart, then one at -inf.
    for (std::int64_t i = 1; i <= 25; ++i) {
        *now = 1.0 + 0.2 * static_cast<double>(i);
        store.source()->append(reading(i));
    }
    store.source()->append(reading(26, -inf));
    store.source()->flush();
    const auto lines = linesOf(readFileText(*store.storeURL("source")));
    // The -inf sample is not written, which leaves 25 lines.
    ASSERT_EQ(lines.size(), 25u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto object = nlohmann::json::parse(lines[i]);
        // Each line holds 8 keys and no spaces, and decodes to the matching in-memory sample; the
        // 1e9 window takes in every sample.
        EXPECT_EQ(object.size(), 8u);
        EXPECT_EQ(object.at("target"), "source");
        EXPECT_EQ(object.at("blocks"), static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(object.get<LoudnessSample>(), store.source()->orderedSamples(1e9)[i]);
        EXPECT_EQ(lines[i].find(' '), std::string::npos);
    }
    // The unmeasured sample stays in memory.
    EXPECT_EQ(store.source()->orderedSamples(1e9).back().blocks, 26);
    EXPECT_FALSE(std::filesystem::exists(*store.storeURL("monitor")));
}

TEST_F(LoudnessHistoryStoreTest, PeriodicFlushesAppendInOrderAndFlushAllDrainsThem) {
    installAt(noon);
    for (std::int64_t i = 1; i <= 100; ++i) {
        *now = static_cast<double>(i);  // a batch every 10 s
        store.monitor()->append(reading(i));
    }
    store.flushAll();
    const auto lines = linesOf(readFileText(*store.storeURL("monitor")));
    // flushAll writes out the rest, and the lines keep their append order.
    ASSERT_EQ(lines.size(), 100u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(nlohmann::json::parse(lines[i]).at("blocks"), static_cast<std::int64_t>(i + 1));
    }
}

TEST_F(LoudnessHistoryStoreTest, TwoInstallsInOneSecondShareTheFilesAndCarryMarkersByName) {
    installAt(noon);
    store.source()->append(reading(1));
    *now = 2;
    store.source()->markTrack("Intro");
    *now = 3;
    store.source()->markTrack("Verse");
    store.source()->flush();
    *now = 50;
    // A second install within the same second maps to the same file names, so both flushes land in
    // one file.
    store.installStore(folder.path(), noonAndAHalf);
    store.source()->append(reading(2));
    store.source()->flush();
    EXPECT_EQ(linesOf(readFileText(*store.storeURL("source"))).size(), 2u);
    const auto markers = store.source()->markersOrdered();
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_EQ(markers[0].name, "Intro");
    EXPECT_EQ(markers[1].name, "Verse");
    // Markers carry over by name but are restamped with the clock value at reinstall.
    EXPECT_EQ(markers[0].t, 50.0);  // the new history's clock, carried over
    // Only the sample appended after the reinstall is in memory.
    EXPECT_EQ(store.source()->sampleCount(), 1u);
}

TEST_F(LoudnessHistoryStoreTest, RemovedFileComesBackWithTheNextBatch) {
    // Removing before any install does nothing.
    store.removeStore("source");  // no entry: nothing happens
    installAt(noon);
    store.source()->append(reading(1));
    store.source()->flush();
    const auto file = *store.storeURL("source");
    // Removal deletes the file and clears its URL, yet the next flush writes to the same path
    // again.
    store.removeStore("source");
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(store.storeURL("source"));
    store.source()->append(reading(2));
    store.flushAll();
    const auto lines = linesOf(readFileText(file));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(lines[0]).at("blocks"), 2);
}

TEST_F(LoudnessHistoryStoreTest, ANeverInstalledStoreWritesNothing) {
    for (std::int64_t i = 1; i <= 30; ++i) {
        *now = static_cast<double>(i);
        store.source()->clock = [now = now] { return *now; };
        store.source()->append(reading(i));
    }
    store.flushAll();
    // Without an install nothing reaches disk, and all 30 samples stay in memory.
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
    EXPECT_EQ(store.source()->sampleCount(), 30u);
}

TEST_F(LoudnessHistoryStoreTest, ALineTornByACrashIsClosedBeforeTheNextBatch) {
    installAt(noon);
    const auto file = *store.storeURL("source");
    // The file ends in a line with no newline.
    testing_support::writeFileText(file, "{\"t\":1,\"shortT");
    store.source()->append(reading(7));
    store.source()->flush();
    const auto lines = linesOf(readFileText(file));
    // The torn text stays as its own line, and the new batch starts on the next line.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "{\"t\":1,\"shortT");
    EXPECT_EQ(nlohmann::json::parse(lines[1]).at("blocks"), 7);
}

TEST_F(LoudnessHistoryStoreTest, WriteFailuresAreLoggedAndLoseOnlyThatBatch) {
    // A plain file where the folder should be.
    testing_support::writeFileText(folder.path() / "loudness-history", "in the way");
    installAt(noon);
    platform::ScopedSystemLogCapture log;
    store.source()->append(reading(1));
    store.source()->flush();
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("LoudnessHistory: cannot create dir ")) << lines[0];
    // The failed batch is dropped rather than kept for a retry.
    EXPECT_TRUE(store.source()->pendingSamples().empty());

    // Once the obstacle is removed, the next batch is written normally.
    std::filesystem::remove(folder.path() / "loudness-history");
    store.source()->append(reading(2));
    store.source()->flush();
    EXPECT_EQ(linesOf(readFileText(*store.storeURL("source"))).size(), 1u);
}

TEST(LoudnessHistoryFile, LinesIgnoreTheProcessLocale) {
    locale_t german = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", static_cast<locale_t>(0));
    if (german == static_cast<locale_t>(0)) GTEST_SKIP() << "no de_DE locale installed on this machine";
    testing_support::TemporaryFolder folder{"zevro-loudness"};
    const auto file = folder.path() / "locale.jsonl";
    const locale_t previous = uselocale(german);
    // Called directly while the comma-decimal locale is active; the output must still contain
    // "-23.4" with a point.
    LoudnessHistory::writePending({{1.5, -23.4f, -23.4f, -23.4f, -1.5f, -2.5f, "source", 3}}, file);
    uselocale(previous);
    freelocale(german);
    EXPECT_NE(readFileText(file).find("-23.4"), std::string::npos);
}

}  // namespace
