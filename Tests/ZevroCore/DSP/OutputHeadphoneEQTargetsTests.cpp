/*
 * Tests for the set of headphone EQ targets, each bound to a left and right output channel within
 * a fixed channel width. The pair helper builds an enabled target with a preamp and no bands.
 * Since run feeds a constant 1.0, a fully applied +6 dB preamp shows as kWet6. Tests configure a
 * plan, process buffers, and check refusals, per-target status and promotions, fades, and the
 * authoritative flag. Refusals are read through failureOf, which returns the thrown plan error
 * case or nothing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Support/RealtimeAssertions.h"
#include "Support/StagePass.h"
#include "ZevroCore/DSP/OutputHeadphoneEQTargets.h"

namespace zevro {
namespace {

using PlanCase = OutputHeadphoneEQPlanError::Case;

OutputHeadphoneEQTarget pair(std::string id, std::int64_t left, std::int64_t right, float preampDB = 6.0f,
                             std::string owner = "out") {
    return OutputHeadphoneEQTarget{id, owner, HeadphoneEQConfig{true, left, right, preampDB, {}, "k"}};
}

// One buffer of constant 1.0; returns the buffer after processing.
std::vector<float> run(OutputHeadphoneEQTargets& t, int channels, int frames) {
    std::vector<float> buffer(static_cast<std::size_t>(frames) * channels, 1.0f);
    EXPECT_EQ(testing_support::heapOperationsInRealtime([&] { t.process(buffer.data(), frames, channels); }), 0u);
    return buffer;
}

// Returns the plan error case raised by work, or nullopt when it completes without one.
std::optional<PlanCase> failureOf(const std::function<void()>& work) {
    return testing_support::planFailureOf<OutputHeadphoneEQPlanError>(work);
}

// 10^(6/20): a constant 1.0 after the default +6 dB preamp, with no fade still in progress.
constexpr float kWet6 = 1.9952623f;

// Each refusal follows a working "main" target on channels 0 and 1. After a refusal the stage
// stays authoritative, holds no targets, reports the error's description and passes audio
// unequalised. Limits shown here: more than 32 targets, duplicate or empty ids, an empty owner, a
// channel at or beyond the width, a shared channel, and left equal to right. Width 0 or 65 and a
// 7,999 Hz rate are format errors, and format is reported first when both are wrong.
TEST(OutputHeadphoneEQTargets, PlanAndFormatRefusals) {
    struct Case {
        const char* name;
        std::vector<OutputHeadphoneEQTarget> plan;
        double rate;
        int width;
        PlanCase expected;
    };
    std::vector<OutputHeadphoneEQTarget> thirtyThree;
    for (int i = 0; i < 33; ++i) thirtyThree.push_back(pair("t" + std::to_string(i), 0, 1));
    const Case cases[] = {
        {"33 targets", thirtyThree, 48000.0, 64, PlanCase::invalidPlan},
        {"duplicate id", {pair("a", 0, 1), pair("a", 2, 3)}, 48000.0, 8, PlanCase::invalidPlan},
        {"empty id", {pair("", 0, 1)}, 48000.0, 8, PlanCase::invalidPlan},
        {"empty owner", {pair("a", 0, 1, 0.0f, "")}, 48000.0, 8, PlanCase::invalidPlan},
        {"pair reaching width", {pair("a", 7, 8)}, 48000.0, 8, PlanCase::invalidPlan},
        {"shared channel", {pair("a", 0, 1), pair("b", 1, 2)}, 48000.0, 8, PlanCase::invalidPlan},
        {"left equals right", {pair("a", 2, 2)}, 48000.0, 8, PlanCase::invalidPlan},
        {"width 0", {pair("a", 0, 1)}, 48000.0, 0, PlanCase::invalidFormat},
        {"width 65", {pair("a", 0, 1)}, 48000.0, 65, PlanCase::invalidFormat},
        {"7,999 Hz", {pair("a", 0, 1)}, 7999.0, 8, PlanCase::invalidFormat},
        {"both wrong: format wins", thirtyThree, 7999.0, 8, PlanCase::invalidFormat},
    };
    for (const Case& c : cases) {
        OutputHeadphoneEQTargets t;
        t.configure({pair("main", 0, 1)}, 48000.0, 8, 0);
        run(t, 8, 300);
        EXPECT_EQ(failureOf([&] { t.configure(c.plan, c.rate, c.width, 0); }), c.expected) << c.name;
        EXPECT_TRUE(t.isAuthoritative());
        EXPECT_TRUE(t.targets().empty());
        EXPECT_EQ(t.error(), std::string(OutputHeadphoneEQPlanError::description(c.expected)));
        EXPECT_EQ(run(t, 8, 4), std::vector<float>(32, 1.0f)) << "unequalised after a refusal";
    }
}

// Promotions are read straight after the second configure. An unchanged list, a preamp change, or
// a forced reset keeps 1 for both targets. A new rate or width rebuilds both processors, which
// then show 0. The forced-reset mask 0b1000 names channel 3, which belongs to b.
TEST(OutputHeadphoneEQTargets, ReuseRulesForProcessors) {
    struct Case {
        const char* name;
        std::vector<OutputHeadphoneEQTarget> second;
        double rate;
        int width;
        std::uint64_t forceReset;
        // Promotions of a and b right after the republication, before any buffer.
        std::uint64_t aPromotions, bPromotions;
    };
    const Case cases[] = {
        {"same list", {pair("a", 0, 1), pair("b", 2, 3)}, 48000.0, 4, 0, 1, 1},
        {"preamp of b changed", {pair("a", 0, 1), pair("b", 2, 3, 3.0f)}, 48000.0, 4, 0, 1, 1},
        {"rate changed", {pair("a", 0, 1), pair("b", 2, 3)}, 44100.0, 4, 0, 0, 0},
        {"width changed", {pair("a", 0, 1), pair("b", 2, 3)}, 48000.0, 5, 0, 0, 0},
        {"forced reset on channel 3", {pair("a", 0, 1), pair("b", 2, 3)}, 48000.0, 4, 0b1000, 1, 1},
    };
    for (const Case& c : cases) {
        OutputHeadphoneEQTargets t;
        t.configure({pair("a", 0, 1), pair("b", 2, 3)}, 48000.0, 4, 0);
        run(t, 4, 300);
        t.configure(c.second, c.rate, c.width, c.forceReset);
        EXPECT_EQ(t.status("a")->promotions, c.aPromotions) << c.name;
        EXPECT_EQ(t.status("b")->promotions, c.bPromotions) << c.name;
        const auto out = run(t, c.width, 1);
        if (c.forceReset != 0) {
            EXPECT_EQ(out[2], kWet6) << "a primed processor is fully wet on the next buffer";
            EXPECT_EQ(out[3], kWet6);
        }
        if (std::string(c.name) == "same list") {
            EXPECT_EQ(out[0], kWet6) << "no fade on an unchanged target";
            EXPECT_EQ(out[2], kWet6);
        }
        if (std::string(c.name) == "preamp of b changed") {
            EXPECT_EQ(out[0], kWet6);
            // A changed curve first fades the old processor to dry; the new one is adopted only
            // after the fade ends.
            EXPECT_LT(out[2], kWet6) << "b fades to dry before its new curve";
            // 300 frames is enough for the fade-out to finish here.
            run(t, 4, 300);  // fade-out completes
            EXPECT_EQ(t.status("b")->promotions, 1u);
            run(t, 4, 1);  // adopted at the next callback
            EXPECT_EQ(t.status("b")->promotions, 2u);
            EXPECT_EQ(t.status("a")->promotions, 1u);
        }
    }
}

// A fresh stage is not authoritative; an empty plan makes it authoritative with no error and no
// effect on audio. clear(true) keeps the flag and clear(false) drops it.
TEST(OutputHeadphoneEQTargets, EmptyPlanClearAndUnknownStatus) {
    OutputHeadphoneEQTargets t;
    EXPECT_FALSE(t.isAuthoritative());
    t.configure({}, 48000.0, 2, 0);
    EXPECT_TRUE(t.isAuthoritative());
    EXPECT_FALSE(t.error().has_value());
    EXPECT_EQ(run(t, 2, 4), std::vector<float>(8, 1.0f));
    EXPECT_FALSE(t.status("nobody").has_value());
    t.clear(true);
    EXPECT_TRUE(t.isAuthoritative());
    t.clear(false);
    EXPECT_FALSE(t.isAuthoritative());
}

// A +40 dB preamp is rejected for b alone. b still appears in targets and status, while its
// channels 2 and 3 pass 1.0 and a's channels are fully wet.
TEST(OutputHeadphoneEQTargets, RejectedCurveGetsAnEntryAndPlaysUnequalised) {
    OutputHeadphoneEQTargets t;
    auto bad = pair("b", 2, 3, 40.0f);
    t.configure({pair("a", 0, 1), bad}, 48000.0, 4, 0);
    EXPECT_EQ(t.status("b")->reject, HeadphoneEQReject::preamp);
    EXPECT_EQ(t.targets(), (std::vector<OutputHeadphoneEQTarget>{pair("a", 0, 1), bad}));
    run(t, 4, 300);
    const auto out = run(t, 4, 1);
    EXPECT_EQ(out, (std::vector<float>{kWet6, kWet6, 1.0f, 1.0f}));
}

// A 2-channel buffer against a configured width of 4 passes unchanged; a 4-channel buffer does get
// equalised.
TEST(OutputHeadphoneEQTargets, BufferOfAnotherWidthPassesUntouched) {
    OutputHeadphoneEQTargets t;
    t.configure({pair("a", 0, 1)}, 48000.0, 4, 0);
    EXPECT_EQ(run(t, 2, 300), std::vector<float>(600, 1.0f));
    EXPECT_NE(run(t, 4, 300)[4 * 299], 1.0f);
}

}  // namespace
}  // namespace zevro
