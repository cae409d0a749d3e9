/*
 * Tests OutputBassManagementTargets, which takes a plan of targets, each owning some output
 * channels, together with a sample rate, a buffer width and a force-reset mask, and runs the plan
 * over interleaved passes. A refused plan fails with an OutputBassManagementPlanError case, as
 * failureOf reports it. After a refusal the object is left with no targets and an error under
 * "plan", and it silences the channels of both the previous plan and the refused one until a valid
 * plan arrives. A target that fails on its own is silenced while the others play. A republication
 * keeps a processor only when its target, the rate and the width are unchanged and the target is
 * not force-reset. The tests see this as a delayed impulse that survives.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Support/StagePass.h"
#include "ZevroCore/DSP/OutputBassManagementTargets.h"

namespace zevro {
namespace {

using PlanCase = OutputBassManagementPlanError::Case;

// A target whose channels are delayed by `delayMs` (so an impulse in flight
// proves the processor and its history survived a republication).
OutputBassManagementTarget target(std::string id, std::vector<int> speakers, std::vector<int> subs = {},
                                  float delayMs = 1.0f, int lfeChannel = -1) {
    // stateIdentity is derived from the id, every speaker channel gets the same delay, and only
    // the channel equal to lfeChannel is flagged as LFE, so the default -1 flags none. Subs set
    // only their output channel.
    OutputBassManagementTarget t;
    t.id = id;
    t.configuration.stateIdentity = id + "#1";
    t.configuration.enabled = true;
    for (int c : speakers) {
        BMChannelConfig cfg;
        cfg.delayMs = delayMs;
        cfg.isLFE = c == lfeChannel;
        t.configuration.channels.push_back({c, cfg});
    }
    for (int s : subs) {
        BMSubConfig sub;
        sub.outCh = s;
        t.configuration.subs.push_back(sub);
    }
    return t;
}

using Pass = testing_support::StagePass;

Pass run(OutputBassManagementTargets& t, int channels, int frames, float impulse = 1.0f) {
    return testing_support::impulsePass(t, channels, frames, impulse);
}

std::optional<PlanCase> failureOf(const std::function<void()>& work) {
    return testing_support::planFailureOf<OutputBassManagementPlanError>(work);
}

TEST(OutputBassManagementTargets, FormatAndPlanRefusalsSilenceOldAndNewChannels) {
    struct Case {
        const char* name;
        std::vector<OutputBassManagementTarget> plan;
        double rate;
        int width;
        PlanCase expected;
    };
    auto disabled = target("b", {4});
    disabled.configuration.enabled = false;
    auto noIdentity = target("b", {4});
    noIdentity.configuration.stateIdentity.clear();
    // Sixty-five entries on the same channel, which is over the 64-entry limit.
    std::vector<int> sixtyFive(65, 5);
    const Case cases[] = {
        {"width 0", {target("b", {4})}, 48000.0, 0, PlanCase::invalidFormat},
        {"width 65", {target("b", {4})}, 48000.0, 65, PlanCase::invalidFormat},
        {"rate 0", {target("b", {4})}, 0.0, 8, PlanCase::invalidFormat},
        {"rate NaN", {target("b", {4})}, std::nan(""), 8, PlanCase::invalidFormat},
        {"rate 400 kHz", {target("b", {4})}, 400000.0, 8, PlanCase::invalidFormat},
        {"same id", {target("b", {4}), target("b", {5})}, 48000.0, 8, PlanCase::invalidPlan},
        {"empty id", {target("", {4})}, 48000.0, 8, PlanCase::invalidPlan},
        {"empty identity", {noIdentity}, 48000.0, 8, PlanCase::invalidPlan},
        {"disabled", {disabled}, 48000.0, 8, PlanCase::invalidPlan},
        {"65 entries", {target("b", sixtyFive)}, 48000.0, 8, PlanCase::invalidPlan},
        {"five Subs", {target("b", {4}, {-1, -1, -1, -1, -1})}, 48000.0, 8, PlanCase::invalidPlan},
        {"Sub at width", {target("b", {4}, {8})}, 48000.0, 8, PlanCase::invalidPlan},
        {"two Subs on one channel", {target("b", {4}, {5, 5})}, 48000.0, 8, PlanCase::invalidPlan},
        {"shared channel", {target("b", {4}), target("c", {4})}, 48000.0, 8, PlanCase::invalidPlan},
        {"Sub on a speaker", {target("b", {4, 5}, {5}, 1.0f, 4)}, 48000.0, 8, PlanCase::invalidPlan},
    };
    for (const Case& c : cases) {
        // Every case starts from a valid plan that owns channels 0 and 1 plus a Sub on 2, so the
        // test can check that a refusal also silences the previous plan's channels.
        OutputBassManagementTargets t(64);
        t.configure({target("a", {0, 1}, {2})}, 48000.0, 8, 0);
        EXPECT_EQ(failureOf([&] { t.configure(c.plan, c.rate, c.width, 0); }), c.expected) << c.name;
        EXPECT_TRUE(t.isAuthoritative());
        EXPECT_TRUE(t.targets().empty());
        EXPECT_EQ(t.errors(), (std::map<std::string, std::string>{
                                  {"plan", OutputBassManagementPlanError::description(c.expected)}}));
        const Pass p = run(t, 8, 4);
        std::uint64_t expectedSilent = 0b111;  // the previous plan
        // channels() lists a target's speakers and Subs. Out-of-range values such as the -1 Subs
        // are skipped. For example, "shared channel" adds bit 4, which gives 0b10111.
        for (const auto& target : c.plan) {
            for (std::int64_t ch : target.channels()) {
                if (ch >= 0 && ch < 64) expectedSilent |= std::uint64_t{1} << ch;
            }
        }
        EXPECT_EQ(p.silenced, expectedSilent) << c.name;
        for (int ch = 0; ch < 8; ++ch) {
            // Frame 0 holds the impulse. A silenced channel must read 0, and an unowned one passes
            // the 1 through.
            EXPECT_EQ(p.at(8, 0, ch), ((expectedSilent >> ch) & 1u) ? 0.0f : 1.0f) << c.name << " ch " << ch;
        }
    }
}

TEST(OutputBassManagementTargets, SubOnItsOwnLFEChannelCountsOnce) {
    // The Sub sits on channel 3, which is also the LFE speaker. channels() lists 3 once and the
    // owned mask is 0b1011. Because the delay is zero, the impulse appears on 3 at frame 0.
    const auto t = target("a", {0, 1, 3}, {3}, 0.0f, 3);
    EXPECT_EQ(t.channels(), (std::vector<std::int64_t>{0, 1, 3}));
    OutputBassManagementTargets targets(64);
    EXPECT_NO_THROW(targets.configure({t}, 48000.0, 4, 0));
    EXPECT_EQ(targets.ownedChannels(), 0b1011u);
    const Pass p = run(targets, 4, 2);
    EXPECT_EQ(p.silenced, 0u);
    EXPECT_EQ(p.at(4, 0, 3), 1.0f) << "the Sub carries the LFE";
    EXPECT_EQ(p.at(4, 0, 2), 1.0f) << "unowned";
}

TEST(OutputBassManagementTargets, EmptyPlanOwnsNothingButStaysAuthoritative) {
    // A new instance is not authoritative until its first configure, even with an empty plan.
    // clear(true) keeps authority and clear(false) drops it.
    OutputBassManagementTargets t(16);
    EXPECT_FALSE(t.isAuthoritative());
    t.configure({}, 48000.0, 2, 0);
    EXPECT_TRUE(t.isAuthoritative());
    EXPECT_EQ(t.ownedChannels(), 0u);
    EXPECT_TRUE(t.errors().empty());
    const Pass p = run(t, 2, 2);
    // Two channels by two frames with nothing owned, so the impulse in frame 0 comes back
    // unchanged.
    EXPECT_EQ(p.buffer, (std::vector<float>{1, 1, 0, 0}));
    t.clear(true);
    EXPECT_TRUE(t.isAuthoritative());
    t.clear(false);
    EXPECT_FALSE(t.isAuthoritative());
}

TEST(OutputBassManagementTargets, RepublishingKeepsUnchangedProcessorsAndRebuildsTheRest) {
    struct Case {
        const char* name;
        std::vector<OutputBassManagementTarget> second;
        double rate;
        int width;
        std::uint64_t forceReset;
        bool aSurvives, bSurvives;
    };
    auto changedB = target("b", {2}, {}, 1.0f);
    // Differs from the first plan's b only in the high-pass slope of its channel, so only b's
    // processor has to be rebuilt.
    changedB.configuration.channels[0].cfg.hpSlope = 12;
    const Case cases[] = {
        {"same plan", {target("a", {0}), target("b", {2})}, 48000.0, 4, 0, true, true},
        {"one target changed", {target("a", {0}), changedB}, 48000.0, 4, 0, true, false},
        {"rate changed", {target("a", {0}), target("b", {2})}, 44100.0, 4, 0, false, false},
        {"width changed", {target("a", {0}), target("b", {2})}, 48000.0, 3, 0, false, false},
        {"forced reset of b", {target("a", {0}), target("b", {2})}, 48000.0, 4, 0b100, true, false},
    };
    for (const Case& c : cases) {
        OutputBassManagementTargets t(64);
        t.configure({target("a", {0}), target("b", {2})}, 48000.0, 4, 0);
        // A 1 ms delay at 48 kHz is 48 frames. This first pass uses 10 of them, so the impulses
        // fall due at frame 38 of the next pass.
        run(t, 4, 10);  // impulses in flight, due at frame 48
        t.configure(c.second, c.rate, c.width, c.forceReset);
        // The second pass feeds zeros, so a nonzero sample at frame 38 can only come from delay
        // history kept across the republication. The mask 0b100 is bit 2, which is b's channel.
        const Pass p = run(t, c.width, 64, 0.0f);
        const int due = 38;
        EXPECT_EQ(p.at(c.width, due, 0) != 0.0f, c.aSurvives) << c.name;
        EXPECT_EQ(p.at(c.width, due, 2) != 0.0f, c.bSurvives) << c.name;
        EXPECT_EQ(p.silenced, 0u);
    }
}

TEST(OutputBassManagementTargets, FailedTargetIsSilencedWhileOthersPlay) {
    auto broken = target("b", {2});
    // The NaN delay makes target b fail on its own. Target c arrives already refused and carries
    // its rejection text, so configure itself succeeds.
    broken.configuration.channels[0].cfg.delayMs = std::numeric_limits<float>::quiet_NaN();
    auto refusedByPlanner = target("c", {3});
    refusedByPlanner.rejection = "No Sub channel";
    OutputBassManagementTargets t(64);
    EXPECT_NO_THROW(t.configure({target("a", {0}, {}, 0.0f), broken, refusedByPlanner}, 48000.0, 4, 0));
    EXPECT_EQ(t.errors(), (std::map<std::string, std::string>{{"b", OutputBassManagementTargets::targetErrorText},
                                                              {"c", "No Sub channel"}}));
    const Pass p = run(t, 4, 2);
    // Channels 2 and 3 are silenced. Channel 0 (a, zero delay) and the unowned channel 1 pass the
    // impulse in frame 0, and frame 1 is all zeros.
    EXPECT_EQ(p.silenced, 0b1100u);
    EXPECT_EQ(p.buffer, (std::vector<float>{1, 1, 0, 0, 0, 0, 0, 0}));
    // A later valid plan clears the refusal and its silence.
    t.configure({target("a", {0}, {}, 0.0f)}, 48000.0, 4, 0);
    EXPECT_TRUE(t.errors().empty());
    EXPECT_EQ(run(t, 4, 1).buffer, (std::vector<float>{1, 1, 1, 1}));
}

TEST(OutputBassManagementTargets, RefusalsAccumulateSilenceUntilAValidPlan) {
    // A capacity of two targets, so the three-target plan is refused. The later width 0 is refused
    // as a format error.
    OutputBassManagementTargets t(2);
    t.configure({target("a", {0})}, 48000.0, 8, 0);
    EXPECT_EQ(failureOf([&] { t.configure({target("b", {1}), target("c", {2}), target("d", {3})}, 48000.0, 8, 0); }),
              PlanCase::invalidPlan) << "over the target capacity";
    EXPECT_EQ(failureOf([&] { t.configure({target("e", {5})}, 48000.0, 0, 0); }), PlanCase::invalidFormat);
    // The silence adds up across refusals: channel 0 from a, channels 1–3 from b, c and d, and
    // channel 5 from e, which gives 0b101111.
    EXPECT_EQ(run(t, 8, 1).silenced, 0b101111u);
    t.configure({target("f", {7}, {}, 0.0f)}, 48000.0, 8, 0);
    const Pass p = run(t, 8, 1);
    EXPECT_EQ(p.silenced, 0u);
    EXPECT_EQ(p.buffer, std::vector<float>(8, 1.0f));
}

}  // namespace
}  // namespace zevro
