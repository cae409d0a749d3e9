/*
 * Tests a render stage that, while held, replaces each interleaved 12-channel pull with silence or
 * an armed probe on one channel, then audits the same block after the rest of the chain has run.
 * Each pull is substitute, then any chain edits, then audit, on the same buffer. The receipt
 * reports the frames remaining, the peaks on the target and on the other channels, the first
 * target frame and an invalid flag. The tests check that idle pulls pass untouched, that a block
 * carrying anything beyond the probe is silenced, that the receipt counts lead-in plus probe
 * exactly, and that neither step touches the heap, even when the control lock is held against
 * them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <vector>

#include "Support/RealtimeAssertions.h"
#include "ZevroCore/DSP/RoomCheckRender.h"

namespace zevro {
// Hands the render's private control lock to the tests, so that they can hold it the way a control
// call in progress would.
struct RoomCheckRenderTestAccess {
    static platform::UnfairLock& lock(RoomCheckRender& render) { return render.lock_; }
};
}  // namespace zevro

using namespace zevro;
using testing_support::heapOperationsInRealtime;
using Receipt = RoomCheckRender::Receipt;

namespace {

// Pull geometry shared by every test: 12 interleaved channels by 512 frames, so each block holds
// 6,144 samples.
constexpr std::int64_t kChannels = 12;
constexpr std::int64_t kPull = 512;

// Returns the same block on every call: a 0.01-amplitude sine over the interleaved index, which is
// nonzero after index 0. Comparing a block with a fresh call therefore shows whether the stage
// changed it.
std::vector<float> programme() {
    std::vector<float> block(kPull * kChannels);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = 0.01f * std::sin(0.11f * static_cast<float>(i));
    return block;
}

// True only when every sample is exactly 0.0f.
bool silent(const std::vector<float>& block) {
    for (float x : block) {
        if (x != 0.0f) return false;
    }
    return true;
}

/// A −36 dBFS probe that starts from zero, like a windowed sweep.
std::vector<float> probe(std::size_t length, float amplitude = 0.0158489f) {
    // Sample 0 is sin(0) = 0, so the first sample above 1e-6 is index 1, about 7.9e-4 at the
    // default amplitude. The expected firstTargetFrame values are derived from this.
    std::vector<float> samples(length);
    for (std::size_t i = 0; i < length; ++i) samples[i] = amplitude * std::sin(0.05f * static_cast<float>(i));
    return samples;
}

/// One pull: substitute, the chain in between, audit.
struct Pull {
    std::vector<float> block;
    std::size_t index = 0;
};

// The chain callback runs between substitute and audit, as processing after this stage would; an
// empty std::function skips it.
Pull pull(RoomCheckRender& render, const std::function<void(std::vector<float>&)>& chain = {}) {
    Pull p{programme(), 0};
    render.substitute(p.block.data(), kPull, kChannels);
    if (chain) chain(p.block);
    render.audit(p.block.data(), kPull, kChannels);
    return p;
}

// With no hold, both steps leave the block byte-for-byte equal, and release reports that nothing
// was held.
TEST(RoomCheckRender, IdleRenderLeavesPullsUntouched) {
    RoomCheckRender render;
    std::vector<float> block = programme();
    const std::vector<float> original = block;
    render.substitute(block.data(), kPull, kChannels);
    render.audit(block.data(), kPull, kChannels);
    EXPECT_EQ(std::memcmp(block.data(), original.data(), block.size() * sizeof(float)), 0);
    EXPECT_FALSE(render.release());
}

// Audit re-checks the block after the chain, so the 0.2 written after substitute is silenced too.
// Release returns true once and then false, and after it pulls pass through unchanged.
TEST(RoomCheckRender, HoldingWithoutSlotSilencesEvenLateAdditions) {
    RoomCheckRender render;
    render.hold();
    const Pull p = pull(render, [](std::vector<float>& block) { block[5] = 0.2f; });  // e.g. talkback
    EXPECT_TRUE(silent(p.block));
    EXPECT_TRUE(render.release());
    EXPECT_FALSE(render.release());
    const Pull after = pull(render);
    EXPECT_EQ(after.block, programme());
}

// Arming a slot without a hold leaves the receipt at its default value and the programme
// untouched.
TEST(RoomCheckRender, ArmWithoutHoldIsIgnored) {
    RoomCheckRender render;
    render.arm(3, 480, probe(100));
    EXPECT_EQ(render.receipt(), Receipt{});
    EXPECT_FALSE(render.receipt().complete());
    EXPECT_EQ(pull(render).block, programme());
}

struct ProbeCase {
    const char* name;
    std::int64_t channel;
    std::vector<float> samples;
    std::function<void(std::vector<float>&)> chain;
    bool passes;         // the pulls reach the device
    bool invalid;
    bool crossfeed;      // otherPeak above 1e−6
};

// Each case runs for 16 pulls and expects one of two outcomes: the probe reaches the device with
// an exact receipt, or every pull is silenced. Too loud a probe (0.1), a NaN after substitute and
// channel 20 of 12 are expected to mark the receipt invalid.
TEST(RoomCheckRender, ProbesAreFedMeasuredAndGuarded) {
    const std::vector<ProbeCase> cases = {
        {"clean chain", 3, probe(7'200), {}, true, false, false},
        {"copied to a subwoofer", 3, probe(7'200),
         [](std::vector<float>& block) {
             for (std::int64_t f = 0; f < kPull; ++f) block[f * kChannels + 11] = block[f * kChannels + 3];
         },
         false, false, true},
        {"too loud", 3, probe(7'200, 0.1f), {}, false, true, false},
        {"non-finite at the output", 3, probe(7'200),
         [](std::vector<float>& block) { block[3] = std::nanf(""); }, false, true, false},
        {"channel beyond the output", 20, probe(7'200), {}, false, true, false},
    };
    for (const ProbeCase& c : cases) {
        RoomCheckRender render;
        render.hold();
        render.arm(c.channel, 480, c.samples);
        // Lead-in plus the index of the first sample above 1e-6: for these probes this is 480 + 1
        // = 481.
        std::int64_t firstExpected = -1;
        for (std::size_t i = 0; i < c.samples.size(); ++i) {
            if (std::fabs(c.samples[i]) > 1e-6f) {
                firstExpected = 480 + static_cast<std::int64_t>(i);
                break;
            }
        }
        std::int64_t fed = 0;
        bool everPassed = false;
        bool everSilenced = false;
        // 480 lead-in + 7,200 probe = 7,680 frames, plus one more pull; that is 8,192 frames, or
        // 16 pulls of 512.
        while (fed < 7'680 + kPull) {
            std::vector<float> block = programme();
            const auto uses = heapOperationsInRealtime([&] {
                render.substitute(block.data(), kPull, kChannels);
                if (c.chain) c.chain(block);
                render.audit(block.data(), kPull, kChannels);
            });
            ASSERT_EQ(uses, 0u) << c.name;
            // Each block must be all silent or passing; a passing block may carry signal only on
            // the target channel, so the programme on every other channel must have been replaced
            // by zeros.
            if (silent(block)) {
                everSilenced = true;
            } else {
                everPassed = true;
                for (std::int64_t f = 0; f < kPull; ++f) {
                    for (std::int64_t ch = 0; ch < kChannels; ++ch) {
                        if (ch == c.channel) continue;
                        ASSERT_EQ(block[f * kChannels + ch], 0.0f) << c.name;
                    }
                }
            }
            fed += kPull;
        }
        const Receipt receipt = render.receipt();
        EXPECT_EQ(receipt.invalid, c.invalid) << c.name;
        EXPECT_EQ(receipt.otherPeak > 1e-6f, c.crossfeed) << c.name;
        if (c.passes) {
            EXPECT_TRUE(everPassed) << c.name;
            EXPECT_TRUE(receipt.complete()) << c.name;
            // 0.0158 is the probe's amplitude, so the measured target peak equals what was fed.
            EXPECT_NEAR(receipt.targetPeak, 0.0158, 1e-4) << c.name;
            EXPECT_EQ(receipt.otherPeak, 0.0f) << c.name;
            EXPECT_EQ(receipt.firstTargetFrame, std::optional<std::int64_t>(firstExpected)) << c.name;
        } else {
            EXPECT_FALSE(everPassed) << c.name;
            EXPECT_TRUE(everSilenced) << c.name;
        }
    }
}

// Remaining starts at 480 + 7,200 = 7,680; 14 pulls of 512 leave 512, and the 15th pull completes
// the receipt exactly.
TEST(RoomCheckRender, ReceiptCompletesExactlyAfterLeadInAndProbe) {
    RoomCheckRender render;
    render.hold();
    render.arm(3, 480, probe(7'200));
    EXPECT_EQ(render.receipt().remaining, 7'680);
    for (int i = 0; i < 14; ++i) pull(render);  // 7,168 frames
    EXPECT_EQ(render.receipt().remaining, 512);
    EXPECT_FALSE(render.receipt().complete());
    pull(render);
    EXPECT_TRUE(render.receipt().complete());
}

// The first slot (no lead-in, 1,000 frames) completes within two pulls. Re-arming resets remaining
// to 600 + 1,000 = 1,600 and clears firstTargetFrame.
TEST(RoomCheckRender, RearmingStartsAFreshSlot) {
    RoomCheckRender render;
    render.hold();
    render.arm(3, 0, probe(1'000));
    pull(render);
    pull(render);
    ASSERT_TRUE(render.receipt().complete());
    ASSERT_TRUE(render.receipt().firstTargetFrame.has_value());
    render.arm(3, 600, probe(1'000));
    const Receipt fresh = render.receipt();
    EXPECT_EQ(fresh.remaining, 1'600);
    EXPECT_FALSE(fresh.firstTargetFrame.has_value());
    pull(render);
    pull(render);
    // Counted from the start of the new slot: lead-in 600 plus the probe's first audible sample.
    EXPECT_EQ(render.receipt().firstTargetFrame, std::optional<std::int64_t>(601));
    EXPECT_FALSE(render.receipt().invalid);
}

// The old slot played signal in substitute but is replaced before audit, so that pull is silenced.
// The receipt already shows the new slot's 10 frames, and the next pull completes it with audible
// output.
TEST(RoomCheckRender, SlotReplacedBetweenSubstituteAndAuditStaysReadable) {
    RoomCheckRender render;
    render.hold();
    render.arm(3, 0, probe(2'000));
    std::vector<float> block = programme();
    render.substitute(block.data(), kPull, kChannels);
    // Control code replaces the slot while the pull is in flight.
    render.arm(4, 0, probe(10));
    render.audit(block.data(), kPull, kChannels);
    // The old slot could not publish after showing signal: that pull is silenced.
    EXPECT_TRUE(silent(block));
    EXPECT_EQ(render.receipt().remaining, 10);
    const Pull next = pull(render);
    EXPECT_FALSE(render.receipt().invalid);
    EXPECT_TRUE(render.receipt().complete());
    EXPECT_FALSE(silent(next.block));
}


/// Where the test holds the control lock while the render thread runs one step.
enum class Missed { none, substitute, audit };

/// One pull on a render thread; with `missed` the test holds the control lock
/// across that step, as a control call in progress would.
Pull pullMissing(RoomCheckRender& render, Missed missed) {
    // Geometry for the cases below: lead-in 1,200 plus a 1,000-frame probe is 2,200 frames, which
    // five pulls of 512 (2,560 frames) cover.
    Pull p{programme(), 0};
    auto& lock = RoomCheckRenderTestAccess::lock(render);
    // Each step runs on its own thread and is awaited with get(), so a lock held by the test
    // thread is contended from another thread, as it would be on a real render thread.
    auto onRenderThread = [&](auto step) {
        std::async(std::launch::async, [&] { ASSERT_EQ(heapOperationsInRealtime(step), 0u); }).get();
    };
    {
        // The deferred lock is taken only for the chosen step, and it is released when the scope
        // ends, before the next step runs.
        std::unique_lock held(lock, std::defer_lock);
        if (missed == Missed::substitute) held.lock();
        onRenderThread([&] { render.substitute(p.block.data(), kPull, kChannels); });
    }
    {
        std::unique_lock held(lock, std::defer_lock);
        if (missed == Missed::audit) held.lock();
        onRenderThread([&] { render.audit(p.block.data(), kPull, kChannels); });
    }
    return p;
}

// The render thread misses the control lock in one pull (lead-in 1,200
// frames, pulls of 512): before the probe begins the slot only starts later;
// once the probe plays the measurement is spoilt.
TEST(RoomCheckRender, MissedLocksNeitherShiftNorFakeTheMeasurement) {
    // A missed substitute before any probe sample has played delays the slot by one pull (6
    // instead of 5); a missed audit does not shift it. Either miss once the probe is playing marks
    // the receipt invalid.
    struct Case {
        const char* name;
        int missedPull;  // index of the pull that misses
        Missed missed;
        bool invalid;
        int pullsToComplete;
    };
    const Case cases[] = {
        {"nothing missed", -1, Missed::none, false, 5},
        {"slot not yet picked up", 0, Missed::substitute, false, 6},
        {"substitute misses in the lead-in", 2, Missed::substitute, false, 6},
        {"substitute misses mid-probe", 3, Missed::substitute, true, 6},
        {"audit misses in the lead-in", 1, Missed::audit, false, 5},
        {"audit misses mid-probe", 3, Missed::audit, true, 5},
    };
    const std::vector<float> samples = probe(1'000);
    std::int64_t firstAudible = 0;
    while (std::fabs(samples[static_cast<std::size_t>(firstAudible)]) <= 1e-6f) ++firstAudible;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoomCheckRender render;
        render.hold();
        // One pull before arming, so that the render side is already holding without a slot when
        // the slot arrives; the case missing at pull 0 then misses the pick-up itself.
        pull(render);  // the render thread is holding, without a slot
        render.arm(3, 1'200, samples);
        int pulls = 0;
        // The limit of 10 pulls ends the loop should the receipt never complete.
        while (!render.receipt().complete() && pulls < 10) {
            const Pull p = pullMissing(render, pulls == c.missedPull ? c.missed : Missed::none);
            // The pull whose step could not take the lock must be silent in every case.
            if (pulls == c.missedPull) {
                EXPECT_TRUE(silent(p.block));
            }
            ++pulls;
        }
        const Receipt receipt = render.receipt();
        EXPECT_TRUE(receipt.complete());
        EXPECT_EQ(pulls, c.pullsToComplete);
        EXPECT_EQ(receipt.invalid, c.invalid);
        if (!c.invalid) {
            // A chain without delay: the first audible output frame is the probe's own.
            EXPECT_EQ(receipt.firstTargetFrame, std::optional<std::int64_t>(1'200 + firstAudible));
        }
    }
}

}  // namespace
