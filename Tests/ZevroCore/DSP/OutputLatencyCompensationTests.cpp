/*
 * Tests for output latency compensation, which delays each branch of output channels so that all
 * branches line up with the slowest one. branch converts a latency in frames to seconds at 48 kHz
 * and builds a main-domain target with no rack. run places impulses, calls processOutcome with an
 * optional capacity and an upstream cut mask, and records the returned silenced-channel mask. It
 * also asserts that processOutcome makes no heap operations. Tests cover alignment across chunk
 * boundaries, when delay lines are kept or restarted on reconfiguration, and per-branch and
 * whole-plan refusals. They also cover non-finite input, mismatched passes, and how refreshed
 * folds rack and intrinsic latencies into a target.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Support/RealtimeAssertions.h"
#include "Support/StagePass.h"
#include "ZevroCore/DSP/OutputLatencyCompensation.h"

namespace zevro {
namespace {

using PlanCase = OutputLatencyPlanError::Case;
using Domain = OutputLatencyTarget::Domain;
constexpr double kRate = 48000.0;

// Latency is given in frames and stored as latencyFrames / rate seconds, with owner "owner-" + id.
OutputLatencyTarget branch(std::string id, std::vector<std::int64_t> channels, double latencyFrames,
                           double rate = kRate) {
    return OutputLatencyTarget::make(id, "owner-" + id, std::move(channels), latencyFrames / rate, Domain::main,
                                     std::nullopt);
}

using Pass = testing_support::StagePass;

// `impulses[c]` is the frame at which channel c carries a 1 (negative: none).
Pass run(OutputLatencyCompensation& stage, int channels, int frames, const std::vector<int>& impulses = {},
         std::uint64_t upstreamCUT = 0, std::optional<std::int64_t> capacity = std::nullopt) {
    Pass p;
    p.buffer.assign(static_cast<std::size_t>(frames) * channels, 0.0f);
    for (std::size_t c = 0; c < impulses.size(); ++c) {
        if (impulses[c] >= 0 && impulses[c] < frames) p.buffer[static_cast<std::size_t>(impulses[c]) * channels + c] = 1.0f;
    }
    EXPECT_EQ(testing_support::heapOperationsInRealtime([&] {
                  // The returned mask has one bit per channel silenced in this pass.
                  p.silenced = stage.processOutcome(p.buffer.data(), frames, channels, capacity, upstreamCUT);
              }),
              0u);
    return p;
}

// Returns the first frame where the channel is non-zero, or -1 when it stays silent.
int firstNonZero(const Pass& p, int channels, int channel) {
    const int frames = static_cast<int>(p.buffer.size()) / channels;
    for (int f = 0; f < frames; ++f) {
        if (p.at(channels, f, channel) != 0.0f) return f;
    }
    return -1;
}

std::optional<PlanCase> failureOf(const std::function<void()>& work) {
    return testing_support::planFailureOf<OutputLatencyPlanError>(work);
}

TEST(OutputLatencyCompensation, BranchesAlignToTheSlowest) {
    OutputLatencyCompensation stage;
    int calls = 0;
    // The returned mask and the single callback both cover all four channels, whose timing the
    // first plan sets.
    const auto mask = stage.configure({branch("a", {0, 1}, 29), branch("b", {2}, 46), branch("c", {3}, 0)}, kRate, 4,
                                      0, [&](std::uint64_t) { ++calls; });
    EXPECT_EQ(mask, 0b1111u);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(stage.maximumLatencyFrames(), 46);
    // Each branch is delayed by the slowest latency minus its own: a gets 46 - 29 = 17, b gets 0
    // and c gets 46.
    EXPECT_EQ(stage.compensationFramesByTarget(), (std::map<std::string, std::int64_t>{{"a", 17}, {"b", 0}, {"c", 46}}));
    // The same source impulse reaches each branch after its own latency; one
    // pass may span several 4,096-frame chunks and the lines carry across them.
    for (const int offset : {0, 4'070, 8'180}) {
        OutputLatencyCompensation fresh;
        fresh.configure({branch("a", {0, 1}, 29), branch("b", {2}, 46), branch("c", {3}, 0)}, kRate, 4, 0);
        const Pass p = run(fresh, 4, offset + 100, {offset + 29, offset + 29, offset + 46, offset});
        EXPECT_EQ(p.silenced, 0u);
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(firstNonZero(p, 4, c), offset + 46) << "offset " << offset << " channel " << c;
        }
    }
}

// The plan gives a 17 and c 46 frames of compensation, so impulses fed at frame 0 of a 10-frame
// pass reach frames 7 and 36 of the next. An identical plan keeps both lines, reports mask 0 and
// makes no callback. Making b slower changes every branch's compensation, so all three channels
// are reported once and both lines restart. A forced reset of channel 0 clears a's line without
// counting as a timing change.
TEST(OutputLatencyCompensation, RepreparationKeepsOrRestartsDelayLines) {
    struct Case {
        const char* name;
        std::vector<OutputLatencyTarget> second;
        std::uint64_t forceReset;
        std::uint64_t expectedMask;
        int expectedCalls;
        bool aSurvives, cSurvives;
    };
    const Case cases[] = {
        {"same plan", {branch("a", {0}, 29), branch("b", {1}, 46), branch("c", {2}, 0)}, 0, 0, 0, true, true},
        {"b slower", {branch("a", {0}, 29), branch("b", {1}, 50), branch("c", {2}, 0)}, 0, 0b111, 1, false, false},
        {"forced reset of a", {branch("a", {0}, 29), branch("b", {1}, 46), branch("c", {2}, 0)}, 0b1, 0, 0, false, true},
    };
    for (const Case& c : cases) {
        OutputLatencyCompensation stage;
        stage.configure({branch("a", {0}, 29), branch("b", {1}, 46), branch("c", {2}, 0)}, kRate, 3, 0);
        run(stage, 3, 10, {0, -1, 0});  // impulses in flight: a due at 17, c due at 46
        int calls = 0;
        EXPECT_EQ(stage.configure(c.second, kRate, 3, c.forceReset, [&](std::uint64_t m) {
            ++calls;
            EXPECT_EQ(m, 0b111u);
        }),
                  c.expectedMask)
            << c.name;
        EXPECT_EQ(calls, c.expectedCalls) << c.name;
        EXPECT_EQ(stage.timingChangedChannels(), c.expectedMask);
        const Pass p = run(stage, 3, 64);
        EXPECT_EQ(p.at(3, 7, 0) != 0.0f, c.aSurvives) << c.name;
        EXPECT_EQ(p.at(3, 36, 2) != 0.0f, c.cSurvives) << c.name;
    }
}

// Each bad latency refuses only branch x on channel 3. The causes are NaN, a negative value, more
// than 384,000 frames, or an intrinsic latency measured at a rate other than 48 kHz or at no
// stated rate. configure still throws invalidLatency but keeps a and b. The maximum becomes 10, so
// b gets 6, and channel 3 is silenced while the other branches align at frame 10.
TEST(OutputLatencyCompensation, UnconvertibleLatencyRefusesOnlyItsBranch) {
    struct Case {
        const char* name;
        OutputLatencyTarget bad;
    };
    const Case cases[] = {
        {"NaN", branch("x", {3}, std::nan(""))},
        {"negative", branch("x", {3}, -1.0)},
        {"over 384,000 frames", branch("x", {3}, 384001.0)},
        {"intrinsic measured at 44.1 kHz",
         OutputLatencyTarget::make("x", "room", {3}, 0.0, Domain::dry, std::nullopt, 0.002, 44100.0)},
        {"intrinsic without its rate",
         OutputLatencyTarget::make("x", "room", {3}, 0.0, Domain::dry, std::nullopt, 0.002, std::nullopt)},
    };
    for (const Case& c : cases) {
        OutputLatencyCompensation stage;
        EXPECT_EQ(failureOf([&] { stage.configure({branch("a", {0}, 10), c.bad, branch("b", {1}, 4)}, kRate, 4, 0); }),
                  PlanCase::invalidLatency)
            << c.name;
        EXPECT_EQ(stage.errors(), (std::map<std::string, std::string>{
                                      {"x", OutputLatencyPlanError::description(PlanCase::invalidLatency)}}));
        EXPECT_EQ(stage.compensationFramesByTarget(), (std::map<std::string, std::int64_t>{{"a", 0}, {"b", 6}}));
        EXPECT_EQ(stage.targets().size(), 3u);
        const Pass p = run(stage, 4, 40, {10, 4, -1, 0});
        EXPECT_EQ(p.silenced, 0b1000u) << c.name;
        EXPECT_EQ(p.at(4, 0, 3), 0.0f);
        EXPECT_EQ(firstNonZero(p, 4, 0), 10);
        EXPECT_EQ(firstNonZero(p, 4, 1), 10);
        EXPECT_EQ(p.at(4, 0, 2), 0.0f);
    }
    // With its intrinsic latency measured at the running rate the room branch aligns.
    OutputLatencyCompensation stage;
    EXPECT_NO_THROW(stage.configure(
        {OutputLatencyTarget::make("room", "r", {0}, 0.0, Domain::dry, std::nullopt, 0.002, kRate)}, kRate, 1, 0));
    // An intrinsic 0.002 s at the running rate adds 96 frames on top of the zero declared latency.
    EXPECT_EQ(stage.maximumLatencyFrames(), 96);
}

TEST(OutputLatencyCompensation, BranchOverTheStorageBudgetIsRefused) {
    std::vector<std::int64_t> wide;
    for (int c = 1; c < 64; ++c) wide.push_back(c);
    OutputLatencyCompensation stage;
    // 63 channels × 384,000 frames is over the 2^24-float budget.
    EXPECT_EQ(failureOf([&] { stage.configure({branch("slow", {0}, 384000), branch("wide", wide, 0)}, kRate, 64, 0); }),
              PlanCase::invalidLatency);
    EXPECT_EQ(stage.compensationFramesByTarget(), (std::map<std::string, std::int64_t>{{"slow", 0}}));
    EXPECT_EQ(stage.errors().count("wide"), 1u);
}

// A format or plan refusal drops the whole plan and reports the error under the key "plan". It
// silences both the previous branches' channels (0b11) and every channel the refused plan names,
// and the callback is told that same union. Limits shown here: more than 64 targets, a shared
// channel, a duplicate id, an empty owner, and a channel at the width. Width 0 reports a format
// error even with a bad plan too.
TEST(OutputLatencyCompensation, FormatAndPlanRefusalsSilenceOldAndNewChannels) {
    struct Case {
        const char* name;
        std::vector<OutputLatencyTarget> plan;
        double rate;
        int width;
        PlanCase expected;
    };
    std::vector<OutputLatencyTarget> sixtyFive;
    for (int i = 0; i < 65; ++i) sixtyFive.push_back(branch("t" + std::to_string(i), {i % 8}, 0));
    auto noOwner = branch("e", {5}, 0);
    noOwner.ownerIdentity.clear();
    const Case cases[] = {
        {"65 targets", sixtyFive, kRate, 8, PlanCase::invalidPlan},
        {"shared channel 3", {branch("d", {3}, 0), branch("e", {3, 4}, 0)}, kRate, 8, PlanCase::invalidPlan},
        {"duplicate id", {branch("d", {3}, 0), branch("d", {4}, 0)}, kRate, 8, PlanCase::invalidPlan},
        {"empty owner", {noOwner}, kRate, 8, PlanCase::invalidPlan},
        {"channel at width", {branch("d", {8}, 0)}, kRate, 8, PlanCase::invalidPlan},
        {"width 0, plan also bad", {branch("d", {3}, 0), branch("e", {3}, 0)}, kRate, 0, PlanCase::invalidFormat},
        {"rate NaN", {branch("d", {3}, 0)}, std::nan(""), 8, PlanCase::invalidFormat},
    };
    for (const Case& c : cases) {
        OutputLatencyCompensation stage;
        stage.configure({branch("a", {0}, 5), branch("b", {1}, 0)}, kRate, 8, 0);
        std::uint64_t told = 0;
        EXPECT_EQ(failureOf([&] { stage.configure(c.plan, c.rate, c.width, 0, [&](std::uint64_t m) { told = m; }); }),
                  c.expected)
            << c.name;
        std::uint64_t expected = 0b11;
        for (const auto& t : c.plan) {
            // For "channel at width" this sets bit 8, outside the 8-channel buffer, and the stage
            // reports it in its silenced mask as well.
            for (auto ch : t.channels) expected |= std::uint64_t{1} << ch;
        }
        EXPECT_EQ(told, expected) << c.name;
        EXPECT_EQ(stage.maximumLatencyFrames(), 0);
        EXPECT_EQ(stage.errors(), (std::map<std::string, std::string>{
                                      {"plan", OutputLatencyPlanError::description(c.expected)}}));
        std::vector<int> everywhere(8, 0);
        const Pass p = run(stage, 8, 4, everywhere);
        EXPECT_EQ(p.silenced, expected) << c.name;
        for (int ch = 0; ch < 8; ++ch) EXPECT_EQ(p.at(8, 0, ch), ((expected >> ch) & 1u) ? 0.0f : 1.0f) << c.name;
    }
}

TEST(OutputLatencyCompensation, EmptyPlanAndClearLeaveBuffersUntouched) {
    OutputLatencyCompensation stage;
    // An empty plan changes no channel's timing, so 0 is returned, and audio passes through.
    EXPECT_EQ(stage.configure({}, kRate, 2, 0), 0u);
    const Pass p = run(stage, 2, 4, {0, 1});
    EXPECT_EQ(p.silenced, 0u);
    EXPECT_EQ(p.at(2, 0, 0), 1.0f);
    EXPECT_EQ(stage.preparedFormat(), (std::pair<double, std::int64_t>{kRate, 2}));
    stage.configure({branch("a", {0}, 0), branch("b", {1}, 3)}, kRate, 2, 0);
    // clear forgets the prepared format, which then reads {0, 0}, and leaves later buffers
    // untouched.
    stage.clear();
    EXPECT_EQ(run(stage, 2, 4, {0, 0}).at(2, 0, 0), 1.0f);
    EXPECT_EQ(stage.preparedFormat(), (std::pair<double, std::int64_t>{0.0, 0}));
}

TEST(OutputLatencyCompensation, NonFiniteInputRejectsTheBranchUntilReprepared) {
    OutputLatencyCompensation stage;
    // The maximum latency is 2, so branch a (channels 0 and 1) gets 2 frames of compensation and b
    // gets none.
    const std::vector<OutputLatencyTarget> plan = {branch("a", {0, 1}, 0), branch("b", {2}, 2)};
    stage.configure(plan, kRate, 3, 0);
    std::vector<float> buffer(3 * 8, 0.5f);
    buffer[5 * 3 + 1] = std::numeric_limits<float>::quiet_NaN();
    // The NaN at frame 5 of channel 1 rejects all of branch a, so both its channels are zeroed
    // across the whole pass.
    EXPECT_EQ(stage.processOutcome(buffer.data(), 8, 3, std::nullopt, 0), 0b11u);
    for (int f = 0; f < 8; ++f) {
        EXPECT_EQ(buffer[static_cast<std::size_t>(f) * 3], 0.0f) << "the whole branch, earlier frames too";
        EXPECT_EQ(buffer[static_cast<std::size_t>(f) * 3 + 1], 0.0f);
    }
    EXPECT_EQ(stage.errors(), (std::map<std::string, std::string>{{"a", OutputLatencyCompensation::inputRejectedText}}));
    // The rejection persists into later passes until the next configure.
    EXPECT_EQ(run(stage, 3, 4, {0, 0, 0}).silenced, 0b11u) << "sticky";
    stage.configure(plan, kRate, 3, 0);  // a rejected entry is never reused
    EXPECT_TRUE(stage.errors().empty());
    const Pass p = run(stage, 3, 4, {0, 0, 0});
    EXPECT_EQ(p.silenced, 0u);
    // After the new configure, a runs on a new entry and the impulse appears after its 2 frames of
    // compensation.
    EXPECT_EQ(firstNonZero(p, 3, 0), 2) << "a runs again on a fresh line";
    EXPECT_EQ(firstNonZero(p, 3, 2), 0);
}

// a has 0 and b has 4 frames of compensation. An impulse fed at frame 0 of a 2-frame pass is still
// inside b's line when the mismatched pass arrives. A different width silences both branches and
// zeroes the buffer. A capacity of 29 floats, short of the 30 the pass needs, reports both as
// silenced but leaves the buffer as fed. An upstream cut of 0b10 silences only b, so a's impulse
// passes.
TEST(OutputLatencyCompensation, MismatchedPassesSilenceAndRestartHistories) {
    struct Case {
        const char* name;
        int channels;
        std::optional<std::int64_t> capacity;
        std::uint64_t upstreamCUT;
        std::uint64_t expected;
        bool touchesBuffer;
    };
    const Case cases[] = {
        {"other width", 2, std::nullopt, 0, 0b11, true},
        {"short capacity", 3, 3 * 10 - 1, 0, 0b11, false},
        {"branch cut upstream", 3, std::nullopt, 0b10, 0b10, true},
    };
    for (const Case& c : cases) {
        OutputLatencyCompensation stage;
        stage.configure({branch("a", {0}, 4), branch("b", {1}, 0)}, kRate, 3, 0);
        run(stage, 3, 4, {-1, -1, -1});
        run(stage, 3, 2, {0, 0, 0});  // b's impulse in flight, due at frame 4
        const Pass p = run(stage, c.channels, 10, std::vector<int>(static_cast<std::size_t>(c.channels), 0),
                           c.upstreamCUT, c.capacity);
        EXPECT_EQ(p.silenced, c.expected) << c.name;
        EXPECT_EQ(p.at(c.channels, 0, 0) == 0.0f, c.touchesBuffer && (c.expected & 1u)) << c.name;
        // The next matching pass must not replay the interrupted history.
        const Pass after = run(stage, 3, 8, {-1, -1, -1});
        EXPECT_EQ(after.silenced, 0u);
        for (int f = 0; f < 8; ++f) EXPECT_EQ(after.at(3, f, 1), 0.0f) << c.name << " frame " << f;
    }
}

// Dry keeps only its intrinsic 0.01 s. Main with rack "rack" adds the first map's 0.2 to get 0.21.
// An unknown rack leaves just the intrinsic 0.01. Cue takes 0.3 from the second map plus its zero
// intrinsic. A target with no rack keeps its declared 0.5 s.
TEST(OutputLatencyCompensation, RefreshedTakesRackLatencies) {
    const auto dry = OutputLatencyTarget::make("dry", "o", {0}, 0.5, Domain::dry, std::string("rack"), 0.01, kRate);
    const auto main = OutputLatencyTarget::make("m", "o", {1}, 0.5, Domain::main, std::string("rack"), 0.01, kRate);
    const auto missing = OutputLatencyTarget::make("x", "o", {2}, 0.5, Domain::main, std::string("gone"), 0.01, kRate);
    const auto cue = OutputLatencyTarget::make("c", "o", {3}, 0.5, Domain::cue, std::string("rack"), 0.0);
    const auto plain = OutputLatencyTarget::make("p", "o", {4}, 0.5, Domain::main, std::nullopt);
    const auto out = OutputLatencyTarget::refreshed({dry, main, missing, cue, plain}, {{"rack", 0.2}}, {{"rack", 0.3}});
    const std::vector<double> expected = {0.01, 0.21, 0.01, 0.3, 0.5};
    ASSERT_EQ(out.size(), expected.size());
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_DOUBLE_EQ(out[i].latencySeconds, expected[i]) << i;
    EXPECT_EQ(out[1].intrinsicSampleRate, kRate);
    const auto nan = branch("n", {0}, std::nan(""));
    // A NaN latency still compares equal to itself.
    EXPECT_EQ(nan, nan);
    // Equality includes the intrinsic rate, so a target lacking one differs from main.
    EXPECT_FALSE(main == OutputLatencyTarget::make("m", "o", {1}, 0.5, Domain::main, std::string("rack"), 0.01));
}

}  // namespace
}  // namespace zevro
