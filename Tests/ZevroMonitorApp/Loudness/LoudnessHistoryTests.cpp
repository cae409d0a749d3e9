/*
 * Exercises LoudnessHistory, a fixed-size ring of loudness samples built from meter snapshots and
 * timed by an injected clock. The fixture's appendAt sets the hand-driven clock before each
 * append, so every stored sample's t is the clock value at that moment. The tests cover eviction
 * once the ring holds 54,000 samples, appends on a full ring that touch no heap, window and range
 * queries anchored at the newest sample, true-peak events, track markers that split the history
 * (kept to 2,000), the pending list handed to a writer, and reset.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "Support/RealtimeAssertions.h"
#include "ZevroMonitorApp/Loudness/LoudnessHistory.h"

using namespace zevro;

namespace {

constexpr float inf = std::numeric_limits<float>::infinity();

/// A clock the test sets by hand.
struct ManualClock {
    // Shared so the lambda from function() and the fixture read the same double after the history
    // has taken its own copy of the clock; tests move time by writing *clock.now.
    std::shared_ptr<double> now = std::make_shared<double>(0.0);
    LoudnessHistory::Clock function() const {
        // The pointer is captured by value, so the lambda outlives this ManualClock and reads the
        // current time on each call.
        return [now = now] { return *now; };
    }
};

// Only blocks and truePeak vary between readings; a reading with 0 blocks holds no measurement and
// is dropped by append.
LoudnessSnapshot reading(std::int64_t blocks, float truePeak = -3.0f) {
    LoudnessSnapshot s;
    s.blocks = blocks;
    s.integrated = -20.0f;
    s.momentary = -19.0f;
    s.shortTerm = -21.0f;
    s.truePeakDBTP = truePeak;
    s.samplePeakDBFS = -4.0f;
    return s;
}

std::vector<double> timesOf(const std::vector<LoudnessSample>& samples) {
    std::vector<double> times;
    for (const auto& sample : samples) times.push_back(sample.t);
    return times;
}

class LoudnessHistoryTest : public ::testing::Test {
protected:
    ManualClock clock;
    // Members are initialised in declaration order, so clock exists before clock.function() is
    // called here.
    LoudnessHistory history{"source", std::nullopt, clock.function()};

    void appendAt(double t, std::int64_t blocks, float truePeak = -3.0f) {
        *clock.now = t;
        history.append(reading(blocks, truePeak));
    }
};

TEST_F(LoudnessHistoryTest, TheRingKeepsTheNewestSamplesInAppendOrder) {
    // 60,000 appends into a 54,000-slot ring evict the first 6,000, so the oldest kept sample is
    // block 6,001.
    for (std::int64_t i = 1; i <= 60'000; ++i) appendAt(static_cast<double>(i) * 0.2, i);
    EXPECT_EQ(history.sampleCount(), 54'000u);
    // A window of 1e9 s reaches past every sample, so this returns the whole ring oldest first.
    const auto all = history.orderedSamples(1e9);
    ASSERT_EQ(all.size(), 54'000u);
    EXPECT_EQ(all.front().blocks, 6'001);
    EXPECT_EQ(all.back().blocks, 60'000);
    // Each sample carries the target name given to the constructor and the snapshot's truePeakDBTP
    // as truePeak.
    EXPECT_EQ(all.back().target, "source");
    EXPECT_EQ(all.back().truePeak, -3.0f);
}

TEST_F(LoudnessHistoryTest, AppendingOnAFullRingAllocatesNothing) {
    // Exactly fills the ring at t = 20; the first of these appends is also 20 s after the start,
    // so the pending list has long reached its 1,000 cap when the measured loop runs.
    for (std::int64_t i = 1; i <= 54'000; ++i) appendAt(20.0, i);
    // Built outside the measured lambda so making the snapshot is not counted.
    const LoudnessSnapshot snapshot = reading(1);
    // The clock stands still after the first batch: only the ring and the pending list move.
    EXPECT_EQ(testing_support::heapOperationsInRealtime([&] {
                  for (int i = 0; i < 100; ++i) history.append(snapshot);
              }),
              0u);
    EXPECT_EQ(history.sampleCount(), 54'000u);
}

TEST_F(LoudnessHistoryTest, SnapshotsWithoutBlocksAddNothing) {
    // Neither the ring nor the pending list gains anything from a 0-block reading.
    appendAt(1.0, 0);
    EXPECT_TRUE(history.isEmpty());
    EXPECT_TRUE(history.pendingSamples().empty());
}

TEST_F(LoudnessHistoryTest, WindowIsAnchoredAtTheNewestSample) {
    for (int t = 0; t <= 10; ++t) appendAt(t, t + 1);
    *clock.now = 500;  // the present does not move the window
    // The cutoff is the newest time minus the window, 10 - 3 = 7, and it is inclusive, so 7 to 10
    // come back.
    EXPECT_EQ(timesOf(history.orderedSamples(3)), (std::vector<double>{7, 8, 9, 10}));
    // Zero, negative and NaN windows give nothing rather than everything.
    EXPECT_TRUE(history.orderedSamples(0).empty());
    EXPECT_TRUE(history.orderedSamples(-1).empty());
    EXPECT_TRUE(history.orderedSamples(std::nan("")).empty());
    EXPECT_EQ(history.orderedSamplesForDrawing(3), history.orderedSamples(3));
    // Both bounds are inclusive: 2.5 to 5 keeps 3, 4 and 5.
    EXPECT_EQ(timesOf(history.samples(2.5, 5)), (std::vector<double>{3, 4, 5}));
    // A range lying wholly after the newest sample is empty.
    EXPECT_TRUE(history.samples(11, 20).empty());
}

TEST_F(LoudnessHistoryTest, AClockSteppingBackKeepsArrivalOrder) {
    // Time steps back to 5 between the samples at 12 and 13.
    for (double t : {10.0, 11.0, 12.0, 5.0, 13.0}) appendAt(t, 1);
    // The walk stops at the first sample older than the cutoff.
    EXPECT_EQ(timesOf(history.orderedSamples(2)), (std::vector<double>{13}));
    // Starts at 11; 5 is below the lower bound but follows the start, so it stays, and 13 is over
    // the upper bound and ends the range.
    EXPECT_EQ(timesOf(history.samples(11, 12)), (std::vector<double>{11, 12, 5}));
    // The range starts at the first sample reaching the lower bound and keeps arrival order after it.
    EXPECT_EQ(timesOf(history.samples(11.5, 14)), (std::vector<double>{12, 5, 13}));
}

TEST_F(LoudnessHistoryTest, TruePeakEventsAreStrictRunsClosedAtTheEnd) {
    // Against -1: -0.5 opens a run at 100.2, 0.2 and 0.1 continue it, -2.0 closes it with endT at
    // the last sample over (100.6) and peak 0.2; 0.3 opens a second run at 101.0 that only the end
    // of the data closes, so its duration is 0.
    const float peaks[] = {-3.0f, -0.5f, 0.2f, 0.1f, -2.0f, 0.3f};
    for (int i = 0; i < 6; ++i) appendAt(100.0 + 0.2 * i, i + 1, peaks[i]);
    const auto events = history.tpEvents(-1.0f);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_DOUBLE_EQ(events[0].startT, 100.2);
    EXPECT_DOUBLE_EQ(events[0].endT, 100.6);
    EXPECT_EQ(events[0].peakDBTP, 0.2f);
    EXPECT_DOUBLE_EQ(events[1].startT, 101.0);
    EXPECT_EQ(events[1].duration(), 0.0);
    EXPECT_LT(events[0].endT, events[1].startT);
    EXPECT_EQ(events[0].target, "source");
    // The copying variant must give the same events.
    EXPECT_EQ(history.tpEventsCopying(-1.0f), events);
    // A history with no samples has no events; this one uses the default clock.
    EXPECT_TRUE(LoudnessHistory("monitor", std::nullopt).tpEvents(-1.0f).empty());
}

TEST_F(LoudnessHistoryTest, ThresholdInfinityAndNaNNeverOpenAndAlwaysClose) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // At t = 0, 2, 4 the 0.5 reading opens a run; -1.0 equal to the threshold, -inf and NaN each
    // close one; +inf at t = 7 opens none, hence three events at 0, 2 and 4.
    const float peaks[] = {0.5f, -1.0f, 0.5f, -inf, 0.5f, nan, -1.0f, inf};
    for (int i = 0; i < 8; ++i) appendAt(i, i + 1, peaks[i]);
    const auto events = history.tpEvents(-1.0f);
    ASSERT_EQ(events.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(events[i].startT, 2.0 * i);
    EXPECT_EQ(history.tpEventsCopying(-1.0f), events);
}

TEST_F(LoudnessHistoryTest, MarkersCutSegmentsAndKeepInsertionOrderOnTies) {
    for (int t = 0; t < 10; ++t) appendAt(t, t + 1);
    // With no markers the whole history counts as before the first marker.
    EXPECT_EQ(history.samplesBeforeFirstMarker().size(), 10u);
    *clock.now = 6;
    // Markers are made out of time order, Second at 6 before the two at 3; markersOrdered sorts by
    // time and keeps insertion order for the tie at 3.
    history.markTrack("Second");
    *clock.now = 3;
    history.markTrack("First");
    history.markTrack("First again");
    const auto markers = history.markersOrdered();
    ASSERT_EQ(markers.size(), 3u);
    EXPECT_EQ(markers[0].name, "First");
    EXPECT_EQ(markers[1].name, "First again");
    EXPECT_EQ(markers[2].name, "Second");
    // A sample at a marker's time was taken before that marker's reset: it
    // ends the track before.
    EXPECT_EQ(timesOf(history.samplesBeforeFirstMarker()), (std::vector<double>{0, 1, 2, 3}));
    // Marker 0 is at 3 and the next marker is also at 3, so nothing lies between them.
    EXPECT_TRUE(history.samplesSinceMarker(0).empty());
    // Samples after 3 up to and including 6, the next marker's time.
    EXPECT_EQ(timesOf(history.samplesSinceMarker(1)), (std::vector<double>{4, 5, 6}));
    EXPECT_EQ(timesOf(history.samplesSinceMarker(2)), (std::vector<double>{7, 8, 9}));
    // Indices below zero or past the last marker give empty results.
    EXPECT_TRUE(history.samplesSinceMarker(-1).empty());
    EXPECT_TRUE(history.samplesSinceMarker(3).empty());
}

TEST_F(LoudnessHistoryTest, ASampleAtTheMarkerTimeKeepsThePeakOfTheTrackBefore) {
    // Track A peaks at -0.5 dBTP; the reading taken in the same tick as the
    // marker still carries that peak, so it must not open track B.
    appendAt(1.0, 10, -6.0f);
    appendAt(2.0, 20, -0.5f);
    // The clock is still at 2 from the previous append, so the marker shares that sample's time.
    history.markTrack("B");
    appendAt(3.0, 10, -9.0f);
    const auto a = history.samplesBeforeFirstMarker();
    const auto b = history.samplesSinceMarker(0);
    ASSERT_EQ(a.size(), 2u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(a.back().truePeak, -0.5f);
    EXPECT_EQ(b.front().truePeak, -9.0f);
}

TEST_F(LoudnessHistoryTest, The2001stMarkerDropsTheFirst) {
    // 2,001 markers against a cap of 2,000: only m0, the oldest, is dropped.
    for (int i = 0; i <= 2'000; ++i) {
        *clock.now = i;
        history.markTrack("m" + std::to_string(i));
    }
    const auto markers = history.markersOrdered();
    ASSERT_EQ(markers.size(), 2'000u);
    EXPECT_EQ(markers.front().name, "m1");
    EXPECT_EQ(markers.back().name, "m2000");
}

TEST_F(LoudnessHistoryTest, AStalledClockStartsOneWriteThenKeepsTheNewestPending) {
    *clock.now = 20;
    // The first append at 20 s hands its sample straight to the writer.
    history.append(reading(1));  // 20 s since the start: handed to the writer
    EXPECT_TRUE(history.pendingSamples().empty());
    // The clock stays at 20, so nothing more is handed over; the pending list keeps the newest
    // 1,000 of these 1,499 readings, blocks 501 to 1,500.
    for (std::int64_t i = 2; i <= 1'500; ++i) history.append(reading(i));
    const auto pending = history.pendingSamples();
    ASSERT_EQ(pending.size(), 1'000u);
    EXPECT_EQ(pending.front().blocks, 501);
    EXPECT_EQ(pending.back().blocks, 1'500);
    *clock.now = 30;
    // Ten seconds after the last hand-off, the pending list is handed over again and empties.
    history.append(reading(1'501));
    EXPECT_TRUE(history.pendingSamples().empty());
}

TEST_F(LoudnessHistoryTest, ResetForgetsEverything) {
    for (int t = 0; t < 5; ++t) appendAt(t, t + 1);
    history.markTrack("A");
    history.reset();
    // Samples, markers and pending samples are all cleared.
    EXPECT_EQ(history.sampleCount(), 0u);
    EXPECT_TRUE(history.markersOrdered().empty());
    EXPECT_TRUE(history.pendingSamples().empty());
    appendAt(3, 1);  // lastFlush is 0 again: 3 s is too soon
    EXPECT_EQ(history.pendingSamples().size(), 1u);
}

TEST(LoudnessHistoryClock, DefaultClockCountsFromTheSessionEpoch) {
    LoudnessHistory history("source", std::nullopt);
    // Only loosely bounded: a fresh reading of the default clock is non-negative and under a day.
    const double first = history.clock();
    EXPECT_GE(first, 0.0);
    EXPECT_LT(first, 24 * 3600.0);
    EXPECT_GT(loudnessSessionEpoch(), 1e9);
}

}  // namespace
