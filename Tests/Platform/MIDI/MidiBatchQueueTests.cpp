/*
 * Checks the packing of MIDI 1.0 universal packet words and MidiBatchQueue, which gathers words
 * per source id. `add` appends a word to a source's batch. `endWakeUp` returns the sources whose
 * batch became pending during that wake-up, each source once. `take` drains one source's batch,
 * and after that the next word announces the source again. Each source keeps at most
 * kMaximumPendingWords words. When a batch is full, a release takes the place of the oldest press,
 * and any other overflow is counted in droppedWords. The last test runs a reader thread against
 * the main thread to check ordering and accounting.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "Platform/MIDI/MidiBatchQueue.h"
#include "Platform/MIDI/UniversalMidiPacket.h"

using zevro::platform::MidiBatchQueue;
using zevro::platform::midi1Word;

namespace {

TEST(UniversalMidiPacketTest, Midi1WordPlacesEachFieldAndMasksDataToSevenBits) {
    // Traced: the message type 2 goes in the top nibble, then group 0, then status 0x90, note 60 =
    // 0x3C and velocity 100 = 0x64. In the second case only the low nibble of group 0x1F survives
    // (giving 0x2F), 0xFF becomes 0x7F and 0x80 becomes 0x00.
    EXPECT_EQ(midi1Word(0, 0x90, 60, 100), 0x20903C64u);
    EXPECT_EQ(midi1Word(0x1F, 0xB3, 0xFF, 0x80), 0x2FB37F00u);
}

TEST(MidiBatchQueueTest, OneWakeUpBecomesOneBatchPerSourceAnnouncedOnce) {
    MidiBatchQueue queue;
    queue.add(7, 1);
    queue.add(9, 2);
    queue.add(7, 3);
    // Sources come back in the order of their first word, and source 7 appears once although it
    // added two words.
    EXPECT_EQ(queue.endWakeUp(), (std::vector<std::uint32_t>{7, 9}));
    // More words before the main thread took the batch join it without a new announcement.
    queue.add(7, 4);
    EXPECT_TRUE(queue.endWakeUp().empty());
    EXPECT_EQ(queue.take(7), (std::vector<std::uint32_t>{1, 3, 4}));
    EXPECT_EQ(queue.take(7), std::vector<std::uint32_t>{});
    EXPECT_EQ(queue.take(9), std::vector<std::uint32_t>{2});
    // After a take, the next word starts and announces a new batch.
    queue.add(7, 5);
    EXPECT_EQ(queue.endWakeUp(), std::vector<std::uint32_t>{7});
}

TEST(MidiBatchQueueTest, FloodKeepsAtMost4096PendingWordsAndCountsTheRest) {
    MidiBatchQueue queue;
    // 10,000 words for source 1 keep the first 4096 (0 through 4095) and drop the 5904 newer ones;
    // source 2's batch is capped on its own.
    for (std::uint32_t i = 0; i < 10'000; ++i) queue.add(1, i);
    queue.add(2, 42);
    EXPECT_EQ(queue.endWakeUp(), (std::vector<std::uint32_t>{1, 2}));
    const std::vector<std::uint32_t> words = queue.take(1);
    ASSERT_EQ(words.size(), MidiBatchQueue::kMaximumPendingWords);
    EXPECT_EQ(words.front(), 0u);
    EXPECT_EQ(words.back(), 4095u);
    EXPECT_EQ(queue.droppedWords(), 10'000u - 4096u);
    EXPECT_EQ(queue.take(2), std::vector<std::uint32_t>{42});  // the other source lost nothing
}

// Alternating note-on and CC1=127 presses fill the batch exactly. Four more words arrive: a
// note-off, a late press, a note-on with velocity 0 and CC1=0. The three releases evict the three
// oldest presses and the late press is refused, so droppedWords is 3 + 1 = 4.
TEST(MidiBatchQueueTest, AFullBatchKeepsEveryReleaseAndGivesUpPressesForThem) {
    MidiBatchQueue queue;
    // A full batch of presses on notes 0..127 and controller 1.
    std::vector<std::uint32_t> presses;
    for (std::size_t i = 0; i < MidiBatchQueue::kMaximumPendingWords; ++i) {
        presses.push_back(i % 2 == 0 ? midi1Word(0, 0x90, static_cast<std::uint8_t>(i / 2 % 128), 100)
                                     : midi1Word(0, 0xB0, 1, 127));
        queue.add(5, presses.back());
    }
    const std::uint32_t noteOff = midi1Word(0, 0x80, 60, 0);
    const std::uint32_t zeroVelocity = midi1Word(0, 0x90, 61, 0);
    const std::uint32_t switchUp = midi1Word(0, 0xB0, 1, 0);
    const std::uint32_t latePress = midi1Word(0, 0x90, 62, 90);
    queue.add(5, noteOff);
    queue.add(5, latePress);
    queue.add(5, zeroVelocity);
    queue.add(5, switchUp);
    const std::vector<std::uint32_t> words = queue.take(5);
    ASSERT_EQ(words.size(), MidiBatchQueue::kMaximumPendingWords);
    // The three releases are there, in order, at the end; the late press is not.
    EXPECT_EQ(std::vector<std::uint32_t>(words.end() - 3, words.end()),
              (std::vector<std::uint32_t>{noteOff, zeroVelocity, switchUp}));
    EXPECT_EQ(std::count(words.begin(), words.end(), latePress), 0);
    // They took the places of the three oldest presses.
    EXPECT_TRUE(std::equal(words.begin(), words.end() - 3, presses.begin() + 3));
    EXPECT_EQ(queue.droppedWords(), 4u);
}

// With nothing but releases in a full batch, no press is left to evict, so the newcomer is dropped
// and the oldest words stay.
TEST(MidiBatchQueueTest, AFullBatchOfReleasesDropsTheNewcomer) {
    MidiBatchQueue queue;
    for (std::size_t i = 0; i < MidiBatchQueue::kMaximumPendingWords; ++i) queue.add(5, midi1Word(0, 0x80, 1, 0));
    queue.add(5, midi1Word(0, 0x80, 2, 0));
    const std::vector<std::uint32_t> words = queue.take(5);
    ASSERT_EQ(words.size(), MidiBatchQueue::kMaximumPendingWords);
    EXPECT_EQ(words.back(), midi1Word(0, 0x80, 1, 0));
    EXPECT_EQ(queue.droppedWords(), 1u);
}

// The reader ends a wake-up every 16 words. The main thread reads `done` before each take, so one
// more take always follows the reader's last add. A final take after join collects whatever is
// left.
TEST(MidiBatchQueueTest, ConcurrentReaderAndMainThreadKeepOrderAndAccountForEveryWord) {
    MidiBatchQueue queue;
    constexpr std::uint32_t kWords = 100'000;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        for (std::uint32_t i = 0; i < kWords; ++i) {
            queue.add(3, i);
            if (i % 16 == 15) queue.endWakeUp();
        }
        queue.endWakeUp();
        done = true;
    });
    std::vector<std::uint32_t> received;
    for (bool finished = false; !finished;) {
        finished = done.load();
        const std::vector<std::uint32_t> batch = queue.take(3);
        received.insert(received.end(), batch.begin(), batch.end());
    }
    reader.join();
    const std::vector<std::uint32_t> rest = queue.take(3);
    received.insert(received.end(), rest.begin(), rest.end());
    // Every word is either received or counted as dropped. Sorted order with 0 first shows that
    // words keep their order and that the oldest are the ones kept.
    EXPECT_EQ(received.size() + queue.droppedWords(), kWords);
    EXPECT_TRUE(std::is_sorted(received.begin(), received.end()));
    EXPECT_EQ(received.front(), 0u);
}

TEST(MidiBatchQueueTest, ClearForgetsPendingBatches) {
    MidiBatchQueue queue;
    queue.add(1, 1);
    queue.endWakeUp();
    // Clearing also forgets that source 1 was announced, so the next word announces it again.
    queue.clear();
    EXPECT_TRUE(queue.take(1).empty());
    queue.add(1, 2);
    EXPECT_EQ(queue.endWakeUp(), std::vector<std::uint32_t>{1});
}

}  // namespace
