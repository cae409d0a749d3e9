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
    EXPECT_EQ(midi1Word(0, 0x90, 60, 100), 0x20903C64u);
    EXPECT_EQ(midi1Word(0x1F, 0xB3, 0xFF, 0x80), 0x2FB37F00u);
}

TEST(MidiBatchQueueTest, OneWakeUpBecomesOneBatchPerSourceAnnouncedOnce) {
    MidiBatchQueue queue;
    queue.add(7, 1);
    queue.add(9, 2);
    queue.add(7, 3);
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
    EXPECT_EQ(received.size() + queue.droppedWords(), kWords);
    EXPECT_TRUE(std::is_sorted(received.begin(), received.end()));
    EXPECT_EQ(received.front(), 0u);
}

TEST(MidiBatchQueueTest, ClearForgetsPendingBatches) {
    MidiBatchQueue queue;
    queue.add(1, 1);
    queue.endWakeUp();
    queue.clear();
    EXPECT_TRUE(queue.take(1).empty());
    queue.add(1, 2);
    EXPECT_EQ(queue.endWakeUp(), std::vector<std::uint32_t>{1});
}

}  // namespace
