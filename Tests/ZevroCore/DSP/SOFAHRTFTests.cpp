/*
 * Checks how SOFAHRTF loads and looks up filters. openError turns a failed construction into a
 * SOFALoadError that tests can compare, and it is used on a missing path, a file of random bytes,
 * a FIFO and a folder. The rate tests compare sets from defaultHRTF at 48 and 96 kHz, and require
 * rates of 0, 1e7 and NaN to fall back to 48 kHz. The lookup tests reduce each impulse response to
 * a peak and an onset with traits. The last test repeats lookups on four threads and compares them
 * with answers taken first from a single thread.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <thread>

#include "Support/TemporaryFolder.h"
#include "ZevroCore/DSP/HRTFTestSets.h"
#include "ZevroCore/DSP/SOFAHRTF.h"

using namespace zevro;
using zevro::testing_support::defaultHRTF;

namespace {

// Returns the error if building the set throws, and nullopt if the open succeeds. Only
// SOFALoadError is caught, so any other exception fails the test.
std::optional<SOFALoadError> openError(const std::string& path) {
    try {
        SOFAHRTF set(path, 48000);
    } catch (const SOFALoadError& e) {
        return e;
    }
    return std::nullopt;
}

TEST(SOFAHRTF, MissingAndInvalidFilesGiveTheirErrors) {
    zevro::testing_support::TemporaryFolder folder("sofa");
    const std::string missing = (folder.path() / "none.sofa").string();
    const std::string noise = (folder.path() / "noise.sofa").string();
    {
        // The fixed seed writes the same 4096 bytes on every run. The file exists but is not a
        // valid SOFA file.
        std::mt19937 random(16);
        std::ofstream out(noise, std::ios::binary);
        for (int i = 0; i < 4096; ++i) out.put(static_cast<char>(random() & 0xFF));
    }
    const auto notFound = openError(missing);
    ASSERT_TRUE(notFound);
    // A missing path must give exactly the fileNotFound error, and that error must carry the path
    // it was given.
    EXPECT_EQ(*notFound, SOFALoadError::fileNotFound(missing));
    EXPECT_EQ(notFound->path(), missing);

    const auto invalid = openError(noise);
    ASSERT_TRUE(invalid);
    // The noise gets past the existence check and is refused by the library's parser. The error
    // must carry a nonzero library code, and its message must contain that code's digits.
    EXPECT_EQ(invalid->which(), SOFALoadErrorCase::mysofa);
    EXPECT_NE(invalid->code(), 0);
    EXPECT_NE(std::string(invalid->what()).find(std::to_string(invalid->code())), std::string::npos);
}

TEST(SOFAHRTF, OpensAtTheRequestedRateOr48kHz) {
    const auto at48 = defaultHRTF(48000);
    const auto at96 = defaultHRTF(96000);
    EXPECT_EQ(at48->sampleRate(), 48000.0);
    EXPECT_EQ(at96->sampleRate(), 96000.0);
    // At the higher rate the resampled responses need more taps.
    EXPECT_GT(at96->filterLength(), at48->filterLength());
    EXPECT_GT(at48->measurements(), 0);
    EXPECT_EQ(at48->path(), SOFAHRTF::defaultSetPath());
    EXPECT_GT(at48->sourceDistanceMeters(), 0.01f);
    EXPECT_EQ(at48->attributes().at("SOFAConventions"), "SimpleFreeFieldHRIR");

    // A rate of 0 falls back to 48 kHz and gives the same filter length as an explicit 48000.
    const SOFAHRTF unspecified(SOFAHRTF::defaultSetPath(), 0);
    EXPECT_EQ(unspecified.sampleRate(), 48000.0);
    EXPECT_EQ(unspecified.filterLength(), at48->filterLength());
    // Outside 8 to 384 kHz the rate falls back too: 8 MHz would take minutes
    // and gigabytes to resample to, and 1 Hz fails a good file.
    for (const double rate : {1e7, std::nan("")}) {
        const SOFAHRTF outside(SOFAHRTF::defaultSetPath(), rate);
        EXPECT_EQ(outside.sampleRate(), 48000.0) << rate;
        EXPECT_EQ(outside.filterLength(), at48->filterLength()) << rate;
    }
}

TEST(SOFAHRTF, OnlyRegularFilesAreReadAndNeverWaitedOn) {
    zevro::testing_support::TemporaryFolder folder("sofa");
    const std::string fifo = (folder.path() / "pipe.sofa").string();
    // 0600 gives read and write to the owner only. The test cannot go on if the FIFO was not made.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A FIFO with no writer would block an ordinary open for good.
    const auto pipe = openError(fifo);
    ASSERT_TRUE(pipe);
    EXPECT_EQ(pipe->which(), SOFALoadErrorCase::unreadable);
    EXPECT_EQ(pipe->path(), fifo);
    // A directory is also refused as unreadable, with a message that starts with the fixed prefix.
    const auto folderError = openError(folder.path().string());
    ASSERT_TRUE(folderError);
    EXPECT_EQ(folderError->which(), SOFALoadErrorCase::unreadable);
    EXPECT_TRUE(std::string(folderError->what()).starts_with("The HRTF file could not be read: ")) << folderError->what();
}

struct EarTraits {
    float peak;
    std::size_t onset;  // first tap above a tenth of the peak
};

// Finds the peak in one pass first, so the threshold is known before the onset scan. For {0.01,
// 0.05, 0.5, -1.0} the peak is 1.0 and the scan stops at index 2. An all-zero response gives onset
// 0, because nothing is below a threshold of 0.
EarTraits traits(const std::vector<float>& ir) {
    EarTraits t{0, 0};
    for (float v : ir) t.peak = std::max(t.peak, std::abs(v));
    while (t.onset < ir.size() && std::abs(ir[t.onset]) < 0.1f * t.peak) ++t.onset;
    return t;
}

TEST(SOFAHRTF, TheNearEarIsLouderAndEarlier) {
    const auto set = defaultHRTF(48000);
    for (float azimuth : {90.0f, -90.0f}) {
        const auto irs = set->filterArrays(azimuth, 0);
        ASSERT_EQ(static_cast<std::int64_t>(irs.l.size()), set->filterLength());
        ASSERT_EQ(static_cast<std::int64_t>(irs.r.size()), set->filterLength());
        // The test takes positive azimuth to be the left side: at +90 the left ear is near, and at
        // -90 the right ear is.
        const EarTraits near = traits(azimuth > 0 ? irs.l : irs.r);
        const EarTraits far = traits(azimuth > 0 ? irs.r : irs.l);
        // The near ear must be more than 1.5 times louder and start at least 11 taps earlier.
        EXPECT_GT(near.peak, 1.5f * far.peak) << azimuth;
        EXPECT_LT(near.onset + 10, far.onset) << azimuth;
    }
    const auto ahead = set->filterArrays(0, 0);
    const EarTraits left = traits(ahead.l), right = traits(ahead.r);
    // Straight ahead, the peaks must agree within 15% and the onsets within 2 taps. The max minus
    // min keeps the unsigned difference from wrapping.
    EXPECT_NEAR(left.peak, right.peak, 0.15f * left.peak);
    EXPECT_LE(std::max(left.onset, right.onset) - std::min(left.onset, right.onset), 2u);

    // `filter` with no distance is the same lookup, and reports the delays.
    std::vector<float> l(static_cast<std::size_t>(set->filterLength())), r(l.size());
    // Fills caller-owned buffers sized to filterLength. They must match filterArrays exactly, and
    // both reported delays must be finite.
    const SOFAHRTF::Delays delays = set->filter(0, 0, std::nullopt, l.data(), r.data());
    EXPECT_EQ(l, ahead.l);
    EXPECT_EQ(r, ahead.r);
    EXPECT_TRUE(std::isfinite(delays.left) && std::isfinite(delays.right));
}

// Lookups share the library handle's buffers; calls from several threads
// must each get the answer a lone call gets.
TEST(SOFAHRTF, LookupsFromSeveralThreadsAreSerialised) {
    const auto set = defaultHRTF(48000);
    const float angles[4] = {-120.0f, -30.0f, 45.0f, 150.0f};
    SOFAHRTF::ImpulseResponses expected[4];
    // The expected answers are computed on this thread before any worker starts, at elevation 10.
    for (int i = 0; i < 4; ++i) expected[i] = set->filterArrays(angles[i], 10.0f);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Four threads each make 200 lookups of their own angle. Any response that differs from
        // the lone answer counts as wrong.
        threads.emplace_back([&, t] {
            for (int n = 0; n < 200; ++n) {
                const auto got = set->filterArrays(angles[t], 10.0f);
                if (got.l != expected[t].l || got.r != expected[t].r) wrong.fetch_add(1);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
