/*
 * Checks the conversions between raw ALSA sample bytes and floats in both directions. Each integer
 * format is driven through a table of four samples: full-scale negative, zero, one step and
 * full-scale positive. Out-of-range values, infinities and NaN are then written and read back.
 * Float samples are checked separately to pass through bit for bit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "Platform/HAL/ALSASampleFormat.h"

namespace hal = zevro::platform::hal;
using hal::ALSASampleFormat;

TEST(ALSASampleFormat, IntegerSamplesMapToFloatsAndBackWithClipping) {
    struct Case {
        ALSASampleFormat format;
        // One step is 1 over half the integer range: for 16 bits, 1/32768, so full-scale positive
        // reads back as 1 - 1/32768.
        std::vector<std::uint8_t> raw;  // little-endian: full scale negative, zero, one step, full scale positive
        std::vector<float> floats;
        // Positive overloads clip to this value, so a float-to-int-to-float round trip returns it
        // rather than 1.
        float top;  // the largest value, where clipping lands (32 bits round to 1 in a float)
    };
    const float step16 = 1.0f / 32768.0f;
    const float step24 = 1.0f / 8388608.0f;
    const std::vector<Case> cases{
        {ALSASampleFormat::int16, {0x00, 0x80, 0x00, 0x00, 0x01, 0x00, 0xFF, 0x7F}, {-1.0f, 0.0f, step16, 1.0f - step16},
         1.0f - step16},
        {ALSASampleFormat::int24packed,
         {0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0x7F},
         {-1.0f, 0.0f, step24, 1.0f - step24},
         1.0f - step24},
        {ALSASampleFormat::int24in32,
         {0x00, 0x00, 0x80, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x7F, 0x00},
         {-1.0f, 0.0f, step24, 1.0f - step24},
         1.0f - step24},
        {ALSASampleFormat::int32,
         {0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x7F},
         {-1.0f, 0.0f, 256.0f / 2147483648.0f, 0.9921875f},
         1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        // Ties each case's byte count to the format's width: int24packed needs 12 bytes for 4
        // samples, so bytesPerSample must be 3 for the case to run.
        ASSERT_EQ(c.raw.size(), c.floats.size() * hal::bytesPerSample(c.format));
        std::vector<float> floats(c.floats.size());
        hal::samplesToFloat(c.format, c.raw.data(), floats.data(), floats.size());
        // Exact equality: each value is a power-of-two fraction, so the conversion must not round.
        EXPECT_EQ(floats, c.floats);
        std::vector<std::uint8_t> raw(c.raw.size());
        hal::samplesFromFloat(c.format, c.floats.data(), raw.data(), c.floats.size());
        EXPECT_EQ(raw, c.raw) << "exact values come back unchanged";

        // Beyond full scale, infinities and NaN never wrap around.
        const std::vector<float> wild{2.0f, -2.0f, std::numeric_limits<float>::infinity(),
                                      -std::numeric_limits<float>::infinity(), std::nanf("")};
        std::vector<std::uint8_t> wildRaw(wild.size() * hal::bytesPerSample(c.format));
        hal::samplesFromFloat(c.format, wild.data(), wildRaw.data(), wild.size());
        std::vector<float> back(wild.size());
        hal::samplesToFloat(c.format, wildRaw.data(), back.data(), back.size());
        // 2 and +inf clip to the top value, -2 and -inf clip to -1, and NaN becomes silence.
        EXPECT_EQ(back, (std::vector<float>{c.top, -1.0f, c.top, -1.0f, 0.0f}));
    }
}

TEST(ALSASampleFormat, FloatSamplesPassBitForBit) {
    // -0.0 and the smallest denormal would be lost by any scaling or flushing, and 1.5 by
    // clipping, so each checks that float32 is copied untouched.
    const std::vector<float> samples{0.25f, -0.0f, 1.5f, std::numeric_limits<float>::denorm_min()};
    std::vector<std::uint8_t> raw(samples.size() * 4);
    hal::samplesFromFloat(ALSASampleFormat::float32, samples.data(), raw.data(), samples.size());
    std::vector<float> back(samples.size());
    hal::samplesToFloat(ALSASampleFormat::float32, raw.data(), back.data(), back.size());
    // memcmp compares bits; EXPECT_EQ on floats would accept +0 for -0.
    EXPECT_EQ(std::memcmp(back.data(), samples.data(), raw.size()), 0);
}
