/*
 * Tests AudioConverter, which resamples mono float32 audio pulled in through a callback. A Source
 * hands out the same block a set number of times and then reports either no data for now or end of
 * stream. That lets each test steer convert to one of its results: inputRanDry, haveData,
 * endOfStream or error. Faults installs injected AudioConverterFaults for one scope.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "Platform/AudioEngine/AudioConverter.h"

using namespace zevro::platform;

namespace {

// block is handed out blocksLeft times; after that, endAfter chooses between endOfStream and
// noDataNow.
struct Source {
    std::shared_ptr<PCMBuffer> block;
    int blocksLeft = 0;
    bool endAfter = false;
};

// The input callback passed to convert, with the Source as its context. Once no block is left, it
// returns null and sets the status.
const PCMBuffer* give(void* context, AudioConverter::InputStatus& status) {
    auto* source = static_cast<Source*>(context);
    if (source->blocksLeft > 0) {
        --source->blocksLeft;
        status = AudioConverter::InputStatus::haveData;
        return source->block.get();
    }
    status = source->endAfter ? AudioConverter::InputStatus::endOfStream : AudioConverter::InputStatus::noDataNow;
    return nullptr;
}

// Fills a mono buffer at the given rate with a 1 kHz sine of amplitude 0.5, so the output peak can
// be checked against 0.5.
std::shared_ptr<PCMBuffer> sineBlock(double rate, std::uint32_t frames) {
    auto buffer = PCMBuffer::create(*AudioFormat::standard(rate, 1), frames);
    buffer->setFrameLength(frames);
    for (std::uint32_t i = 0; i < frames; ++i) {
        buffer->floatChannelData()[0][i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 1000.0 * i / rate));
    }
    return buffer;
}

// Sets the converter's process-wide faults for the scope and clears them on destruction, so later
// code sees none.
struct Faults {
    explicit Faults(AudioConverterFaults faults) { AudioConverter::setFaults(faults); }
    ~Faults() { AudioConverter::setFaults({}); }
};

}  // namespace

// Two channels, or interleaved int16 input, give nullptr; mono standard in and out gives a
// converter.
TEST(AudioConverter, RefusesFormatsThatAreNotMonoFloat) {
    EXPECT_EQ(AudioConverter::create(*AudioFormat::standard(44100, 2), *AudioFormat::standard(48000, 1)), nullptr);
    EXPECT_EQ(AudioConverter::create(AudioFormat::interleaved(44100, 1, AudioFormat::CommonFormat::int16),
                                     *AudioFormat::standard(48000, 1)),
              nullptr);
    EXPECT_NE(AudioConverter::create(*AudioFormat::standard(44100, 1), *AudioFormat::standard(48000, 1)), nullptr);
}

TEST(AudioConverter, ReportsRanDryThenFlushesAtEndOfStream) {
    auto converter = AudioConverter::create(*AudioFormat::standard(44100, 1), *AudioFormat::standard(48000, 1));
    ASSERT_NE(converter, nullptr);
    auto output = PCMBuffer::create(*AudioFormat::standard(48000, 1), 8192);
    Source source{sineBlock(44100, 1024), 4, false};
    std::int64_t produced = 0;
    float peak = 0.0f;
    auto collect = [&] {
        produced += output->frameLength();
        for (std::uint32_t i = 0; i < output->frameLength(); ++i) {
            peak = std::max(peak, std::fabs(output->floatChannelData()[0][i]));
        }
    };
    // The first call uses all four 1024-frame blocks, then stops with inputRanDry because the
    // source answers noDataNow rather than end of stream.
    EXPECT_EQ(converter->convert(*output, &give, &source), AudioConverter::Status::inputRanDry);
    collect();
    EXPECT_EQ(source.blocksLeft, 0);
    // Switching the source to endOfStream lets the second call flush what the converter still
    // holds.
    source.endAfter = true;
    EXPECT_EQ(converter->convert(*output, &give, &source), AudioConverter::Status::endOfStream);
    collect();
    // All 4,096 input frames come out at the new rate once flushed, after the
    // silence the converter was warmed up with (less than its filter length).
    const double expected = 4096.0 * 48000.0 / 44100.0;
    EXPECT_GE(static_cast<double>(produced), expected - 2.0);
    EXPECT_LE(static_cast<double>(produced), expected + 1024.0);
    EXPECT_NEAR(peak, 0.5f, 0.05f);  // edges of the burst ring a little
}

// Going from 48 kHz to 96 kHz, 4096 input frames give about 8192 output frames. That is far more
// than the 256-frame output holds, so convert fills it and reports haveData.
TEST(AudioConverter, SmallOutputReportsMoreData) {
    auto converter = AudioConverter::create(*AudioFormat::standard(48000, 1), *AudioFormat::standard(96000, 1));
    auto output = PCMBuffer::create(*AudioFormat::standard(96000, 1), 256);
    Source source{sineBlock(48000, 4096), 1, false};
    EXPECT_EQ(converter->convert(*output, &give, &source), AudioConverter::Status::haveData);
    EXPECT_EQ(output->frameLength(), 256u);
}

TEST(AudioConverter, InjectedFaults) {
    {
        // With creationFails, create returns nullptr even for a format pair it otherwise accepts.
        Faults faults({.creationFails = true});
        EXPECT_EQ(AudioConverter::create(*AudioFormat::standard(44100, 1), *AudioFormat::standard(48000, 1)), nullptr);
    }
    auto converter = AudioConverter::create(*AudioFormat::standard(44100, 1), *AudioFormat::standard(48000, 1));
    auto output = PCMBuffer::create(*AudioFormat::standard(48000, 1), 8192);
    Source source{sineBlock(44100, 1024), 1, false};
    {
        Faults faults({.conversionFails = true});
        EXPECT_EQ(converter->convert(*output, &give, &source), AudioConverter::Status::error);
    }
    // With alwaysHasData, convert reports haveData whatever the source has left. The fault stays
    // set until the test ends, and then the destructor clears it.
    Faults faults({.alwaysHasData = true});
    EXPECT_EQ(converter->convert(*output, &give, &source), AudioConverter::Status::haveData);
}
