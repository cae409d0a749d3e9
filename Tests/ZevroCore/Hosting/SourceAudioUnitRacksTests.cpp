/*
 * Tests for SourceAudioUnitRacks, which runs capture channels through per-source insert chains and
 * adds the results into an interleaved programme through weighted sends. Plans are validated
 * before anything is built, and the format is checked before the plan. Sources are delay-aligned
 * to the slowest plug-in latency, and a faulty source is latched, silenced and reported once
 * through its output fault holds. The fixture runs every processAdd inside
 * heapOperationsInRealtime and expects no heap operations, so the processing path is checked for
 * allocation in each test. A friend struct reaches the private target set to lock its gate,
 * simulating contention, and to read its publication word.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "RackTestSupport.h"
#include "Support/RealtimeAssertions.h"
#include "Support/TargetSetTestAccess.h"
#include "ZevroCore/Hosting/AudioUnitRackError.h"
#include "ZevroCore/Hosting/SourceAudioUnitRacks.h"

namespace zevro {

struct SourceAudioUnitRacksTestAccess {
    // The lock the set's processing path contends for; holding it from the test makes processing
    // step aside.
    static platform::UnfairLock& gate(SourceAudioUnitRacks& racks) { return TargetSetTestAccess::gate(racks.set_); }
    // Tests see 1 after a refused plan, a successful plan or an empty plan without raw consumers,
    // and 3 for an empty plan that allows them.
    static std::uint64_t publication(SourceAudioUnitRacks& racks) { return racks.set_.publication().load(); }
};

}  // namespace zevro

using namespace zevro;
using namespace zevro::testing_support;
using platform::ProbeComponent;
using Access = SourceAudioUnitRacksTestAccess;

namespace {

// These messages are compared exactly, so any change in wording breaks the tests.
const std::string kInvalidPlan = "Source AU plans require unique logical owners, valid input maps and finite send matrices.";
const std::string kInvalidFormat =
    "Source AU preparation requires 1–64 input/output channels and a finite 8–384 kHz clock.";
const std::string kRejected = "Source input or contribution rejected; reprepare required.";

// Answers the refusal message from either exception type, using what() for plan errors and
// errorDescription() for rack errors, or an empty string when configure succeeded.
std::string planError(SourceAudioUnitRacks& racks, const std::vector<SourceAudioUnitTarget>& targets, double rate,
                      std::int64_t inputs, std::int64_t outputs, bool allowRaw = false, bool preserve = false) {
    try {
        racks.configure(targets, rate, inputs, outputs, allowRaw, preserve);
    } catch (const SourceAudioUnitPlanError& error) {
        return error.what();
    } catch (const AudioUnitRackError& error) {
        return error.errorDescription();
    }
    return "";
}

/// A capture block: `channels` planes of `frames` samples.
struct Capture {
    // One vector per capture channel, each frames samples long.
    std::vector<std::vector<float>> planes;
    std::vector<const float*> pointers;
    Capture(std::int64_t channels, std::int64_t frames, float value = 0.0f)
        : planes(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(frames), value)) {
        // The pointers refer into planes, so they stay valid only while planes is not resized.
        for (const auto& plane : planes) pointers.push_back(plane.data());
    }
};

// The owner is "owner-" plus the id, and an empty failure list defaults to the send channels, so
// sends to 1 and 3 give failure channels {1, 3}.
SourceAudioUnitTarget source(const std::string& id, std::vector<std::int64_t> inputs,
                             std::vector<SourceAudioUnitSend> sends, std::vector<AudioUnitInsert> inserts = {},
                             std::vector<std::int64_t> failure = {}) {
    if (failure.empty()) {
        for (const auto& send : sends) failure.push_back(send.outputChannel);
    }
    return SourceAudioUnitTarget{id, "owner-" + id, std::move(inputs), std::move(inserts), std::move(sends),
                                 std::nullopt, std::move(failure)};
}

SourceAudioUnitSend send(std::int64_t channel, std::vector<float> weights) { return {channel, std::move(weights)}; }

class SourceRacksTest : public ::testing::Test {
protected:
    std::shared_ptr<PluginLatencyChanges> changes = std::make_shared<PluginLatencyChanges>();
    // Built with 8 as its first argument; the validation test's nine-source plan is refused.
    SourceAudioUnitRacks racks{8, changes};

    SourceAudioUnitMixOutcome run(Capture& capture, std::vector<float>& programme, std::int64_t outputs,
                                  bool precise = true, const SourceAudioUnitRendererConsumer* consumer = nullptr) {
        // Frames are taken from the first plane, so a capture needs at least one channel.
        const auto frames = static_cast<std::int64_t>(capture.planes[0].size());
        SourceAudioUnitMixOutcome outcome;
        // Every processAdd through this helper must perform no heap operations; the capacity
        // passed is the programme's whole size.
        EXPECT_EQ(heapOperationsInRealtime([&] {
                      outcome = racks.processAdd(capture.pointers.data(),
                                                 static_cast<std::int64_t>(capture.planes.size()), frames,
                                                 programme.data(), outputs, static_cast<std::int64_t>(programme.size()),
                                                 precise, consumer);
                  }),
                  0u);
        return outcome;
    }
};

// Each broken plan must fail with kInvalidPlan at a valid format and with kInvalidFormat at zero
// outputs, so the format is checked first. After either refusal only the "plan" error remains and
// no targets are installed.
TEST_F(SourceRacksTest, PlanValidationRefusesEachBrokenRule) {
    ProbeComponent pass(probeSpec("src1"));
    const auto stereo = [](const std::string& id, std::int64_t out) {
        return source(id, {0, 1}, {send(out, {1.0f, 1.0f})});
    };
    // Builds a spatial renderer output on the given channels with the given failure list.
    auto rendered = [&](const std::string& id, std::vector<std::int64_t> channels, std::vector<std::int64_t> failure) {
        SourceAudioUnitTarget target = stereo(id, 0);
        target.rendererOutput =
            SourceAudioUnitRendererOutput{SourceAudioUnitRendererOutput::Kind::spatial, std::move(channels), std::move(failure)};
        return target;
    };
    SourceAudioUnitTarget fiveInserts = stereo("a", 0);
    for (int i = 0; i < 5; ++i) fiveInserts.inserts.push_back(insertFor(pass, "i" + std::to_string(i)));
    SourceAudioUnitTarget emptyInsertID = stereo("a", 0);
    emptyInsertID.inserts.push_back(insertFor(pass, ""));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    SourceAudioUnitTarget emptyOwner = stereo("a", 0);
    emptyOwner.ownerIdentity.clear();

    struct Case {
        const char* label;
        std::vector<SourceAudioUnitTarget> targets;
    };
    // The renderer rules: at most one renderer, exactly two channels, no send onto its channels,
    // and failure channels only among its own. Other rules: ids unique, at most four inserts,
    // non-empty insert ids and owner, one finite weight per capture channel, channels in range and
    // no repeated send channel.
    const std::vector<Case> cases = {
        {"two renderers", {rendered("a", {4, 5}, {}), rendered("b", {6, 7}, {})}},
        {"send onto renderer channel", {rendered("a", {4, 5}, {}), stereo("b", 5)}},
        {"renderer with one channel", {rendered("a", {4}, {})}},
        {"renderer with three channels", {rendered("a", {4, 5, 6}, {})}},
        {"renderer channel not held", {rendered("a", {4, 5}, {4, 6})}},
        {"duplicate ids", {stereo("a", 0), stereo("a", 1)}},
        {"five inserts", {fiveInserts}},
        {"empty insert id", {emptyInsertID}},
        {"empty owner", {emptyOwner}},
        {"NaN weight", {source("a", {0, 1}, {send(0, {1.0f, nan})})}},
        {"short weight list", {source("a", {0, 1}, {send(0, {1.0f})})}},
        {"capture channel outside", {source("a", {0, 8}, {send(0, {1.0f, 1.0f})})}},
        {"send outside", {stereo("a", 8)}},
        {"duplicate send channel", {source("a", {0}, {send(1, {1.0f}), send(1, {1.0f})})}},
        {"too many sources", std::vector<SourceAudioUnitTarget>(9, stereo("a", 0))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(planError(racks, c.targets, 48000, 8, 8), kInvalidPlan);
        EXPECT_EQ(planError(racks, c.targets, 48000, 8, 0), kInvalidFormat);
        EXPECT_EQ(racks.errors(), (std::map<std::string, std::string>{{"plan", kInvalidFormat}}));
        EXPECT_TRUE(racks.targets().empty());
        // A refused plan leaves the publication word at 1.
        EXPECT_EQ(Access::publication(racks), 1u);
    }
    const double inf = std::numeric_limits<double>::infinity();
    // Rates just outside 8 to 384 kHz, infinity and NaN are all refused.
    for (double rate : {7999.9, 384000.1, inf, std::nan("")}) {
        EXPECT_EQ(planError(racks, {stereo("a", 0)}, rate, 8, 8), kInvalidFormat) << rate;
    }
    // Both bounds are inclusive.
    for (double rate : {8000.0, 384000.0}) {
        EXPECT_EQ(planError(racks, {stereo("a", 0)}, rate, 8, 8), "") << rate;
    }
    EXPECT_EQ(planError(racks, {rendered("a", {4, 5}, {})}, 48000, 8, 8), "") << "empty failure list means the channels";
}

TEST_F(SourceRacksTest, AlignsSourcesToTheSlowestAndMixesThemInStep) {
    platform::ProbeUnitSpec fast = probeSpec("lt17");
    // 17 and 46 frames at 48 kHz; "dry" has no plug-in and so no latency.
    fast.latencySeconds = 17.0 / 48000;
    platform::ProbeUnitSpec slow = probeSpec("lt46");
    slow.latencySeconds = 46.0 / 48000;
    ProbeComponent fastUnit(fast);
    ProbeComponent slowUnit(slow);
    const std::vector<SourceAudioUnitTarget> plan{
        source("fast", {0}, {send(0, {1.0f})}, {insertFor(fastUnit, "f")}),
        source("slow", {1}, {send(1, {1.0f})}, {insertFor(slowUnit, "s")}),
        source("dry", {2}, {send(2, {1.0f})}),
    };
    // Raw consumers are requested, yet with sources installed rawSourceConsumersAllowed reports
    // false.
    racks.configure(plan, 48000, 3, 3, true, false);
    EXPECT_EQ(racks.compensationLatencyFrames(), 46);
    // Each source is delayed by the slowest latency minus its own: fast 46 - 17 = 29, slow 0, dry
    // 46 - 0 = 46.
    EXPECT_EQ(racks.compensationFramesBySource(),
              (std::map<std::string, std::int64_t>{{"fast", 29}, {"slow", 0}, {"dry", 46}}));
    EXPECT_EQ(Access::publication(racks), 1u);
    EXPECT_FALSE(racks.rawSourceConsumersAllowed());
    EXPECT_EQ(racks.preparedFormat(), std::make_pair(48000.0, std::int64_t{3}));

    Capture capture(3, 64);
    for (auto& plane : capture.planes) plane[0] = 1.0f;  // one impulse per source
    std::vector<float> programme(64 * 3, 0.0f);
    const SourceAudioUnitMixOutcome outcome = run(capture, programme, 3);
    EXPECT_EQ(outcome, (SourceAudioUnitMixOutcome{0, 3, false, false}));
    for (std::int64_t c = 0; c < 3; ++c) {
        for (std::int64_t f = 0; f < 64; ++f) {
            // Every impulse lands on frame 46: fast 17 + 29, slow 46 + 0, dry 0 + 46.
            EXPECT_EQ(programme[static_cast<std::size_t>(f * 3 + c)], f == 46 ? 1.0f : 0.0f) << c << "/" << f;
        }
    }

    racks.configure(plan, 48000, 3, 3, true, false);
    // Configuring the same plan again reuses both units, so there are still two instantiations.
    EXPECT_EQ(fastUnit.counters().instantiations + slowUnit.counters().instantiations, 2u);
    std::vector<SourceAudioUnitTarget> changed = plan;
    // Renaming only the fast insert rebuilds only that source: fast rises to 2 while slow stays at
    // 1.
    changed[0].inserts[0].name = "renamed";
    racks.configure(changed, 48000, 3, 3, true, false);
    EXPECT_EQ(fastUnit.counters().instantiations, 2u);
    EXPECT_EQ(slowUnit.counters().instantiations, 1u) << "only the changed source is prepared again";
    // Latency is reported in seconds, as the spec gives it.
    EXPECT_EQ(racks.latencyBySource().at("slow"), slow.latencySeconds);
}

TEST_F(SourceRacksTest, SendsSumInTheChosenPrecision) {
    // Output 0 gets a's two inputs, b's input at 1.0 and c's input; output 1 gets only b's input
    // at 0.5.
    racks.configure({source("a", {0, 1}, {send(0, {1.0f, 1.0f})}), source("b", {2}, {send(0, {1.0f}), send(1, {0.5f})}),
                     source("c", {2}, {send(0, {1.0f})})},
                    48000, 3, 3, false, false);
    Capture capture(3, 4);
    const float big = 16777216.0f;  // 2^24: adding 1 is lost in 32-bit
    for (std::size_t f = 0; f < 4; ++f) {
        capture.planes[0][f] = big;
        capture.planes[1][f] = 1.0f;
        capture.planes[2][f] = 1.0f;
    }
    for (bool precise : {true, false}) {
        SCOPED_TRACE(precise);
        std::vector<float> programme(12, 0.0f);
        programme[2] = 7.0f;  // a channel no send writes keeps its content
        // All three sources are processed in both precisions.
        EXPECT_EQ(run(capture, programme, 3, precise).processedSources, 3);
        const double exact = ((16777216.0 + 1.0) + 1.0) + 1.0;
        // In float, 2^24 + 1 rounds back to 2^24 at every step, giving 16777216. The exact
        // 16777219 becomes 16777220 once converted, so the two results differ.
        const float single = ((big + 1.0f) + 1.0f) + 1.0f;
        EXPECT_NE(static_cast<float>(exact), single);
        EXPECT_EQ(programme[0], precise ? static_cast<float>(exact) : single);
        // Only b's 0.5 send reaches output 1.
        EXPECT_EQ(programme[1], 0.5f);
        EXPECT_EQ(programme[2], 7.0f);
    }
}

TEST_F(SourceRacksTest, FaultySourcesAreLatchedSilencedAndReportedOnce) {
    struct Case {
        const char* label;
        std::int64_t captureChannels;
        float badSample;
        std::vector<float> weights;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Case> cases = {
        {"capture channel beyond the tap", 2, 0.5f, {1.0f, 1.0f}},
        {"NaN input", 3, nan, {1.0f, 1.0f}},
        {"contribution overflows", 3, 1.0f, {3e38f, 3e38f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SourceAudioUnitRacks racks(8, nullptr);
        // "good" sends capture 0 to output 0; "bad" sends captures 1 and 2 to output 1.
        racks.configure({source("good", {0}, {send(0, {1.0f})}), source("bad", {1, 2}, {send(1, c.weights)})}, 48000,
                        3, 2, false, false);
        std::uint64_t generation = 0;
        for (int block = 0; block < 3; ++block) {
            Capture capture(c.captureChannels, 8, 1.0f);
            // Only the first block carries the bad sample; the later blocks check that the failure
            // stays latched.
            if (block == 0 && c.captureChannels > 2) capture.planes[2][3] = c.badSample;
            std::vector<float> programme(16, 0.0f);
            SourceAudioUnitMixOutcome outcome;
            EXPECT_EQ(heapOperationsInRealtime([&] {
                          outcome = racks.processAdd(capture.pointers.data(), c.captureChannels, 8, programme.data(),
                                                     2, 16, true, nullptr);
                      }),
                      0u);
            // Mask 0b10 marks the second source, "bad", as silenced, while "good" still counts as
            // processed.
            EXPECT_EQ(outcome, (SourceAudioUnitMixOutcome{0b10, 1, false, false}));
            for (std::size_t f = 0; f < 8; ++f) {
                EXPECT_EQ(programme[f * 2], 1.0f);
                // The bad source's output channel gets nothing, not even its healthy input.
                EXPECT_EQ(programme[f * 2 + 1], 0.0f);
            }
            EXPECT_EQ(racks.outputFaults().heldChannels(), 0b10u);
            // The render epoch is taken after the first block and must not advance in later
            // blocks.
            if (block == 0) generation = racks.outputFaults().renderEpoch();
        }
        EXPECT_EQ(racks.outputFaults().renderEpoch(), generation) << "a latched failure counts as new only once";
        // The failure is reported once, under the bad source's id.
        EXPECT_EQ(racks.errors(), (std::map<std::string, std::string>{{"bad", kRejected}}));
    }
}

TEST_F(SourceRacksTest, InputFailuresSurviveOnlyWhenPreserved) {
    ProbeComponent pass(probeSpec("src2"));
    const std::vector<SourceAudioUnitTarget> plan{source("a", {0}, {send(0, {1.0f})}, {insertFor(pass, "p")})};
    racks.configure(plan, 48000, 1, 1, false, false);
    Capture broken(1, 4, std::numeric_limits<float>::infinity());
    std::vector<float> programme(4, 0.0f);
    // An infinite input silences the only source.
    EXPECT_EQ(run(broken, programme, 1).silencedSources, 1u);

    // With input failures preserved, the unit is not instantiated again and both the error and the
    // held channel remain.
    racks.configure(plan, 48000, 1, 1, false, true);
    EXPECT_EQ(pass.counters().instantiations, 1u);
    EXPECT_EQ(racks.errors().at("a"), kRejected);
    EXPECT_EQ(racks.outputFaults().heldChannels(), 1u);

    // Without preserving, the source is prepared again, its error is cleared and healthy input
    // passes.
    racks.configure(plan, 48000, 1, 1, false, false);
    EXPECT_EQ(pass.counters().instantiations, 2u);
    EXPECT_TRUE(racks.errors().empty());
    Capture healthy(1, 4, 0.25f);
    EXPECT_EQ(run(healthy, programme, 1).silencedSources, 0u);
    // The silenced run left the programme at zero, so the healthy run's added 0.25 reads exactly
    // 0.25.
    EXPECT_EQ(programme[3], 0.25f);
}

// A renderer consumer that refuses every block.
bool refuse(void*, const SourceAudioUnitRendererOutput&, const float*, std::int64_t, std::int64_t, float*, std::int64_t) {
    return false;
}

// Counts its calls through context and copies the renderer's first interleaved channel into the
// first renderer output channel.
bool writeLeft(void* context, const SourceAudioUnitRendererOutput& output, const float* interleaved,
               std::int64_t channels, std::int64_t frames, float* destination, std::int64_t outputChannels) {
    ++*static_cast<int*>(context);
    for (std::int64_t f = 0; f < frames; ++f) destination[f * outputChannels + output.channels[0]] = interleaved[f * channels];
    return true;
}

TEST_F(SourceRacksTest, RendererRefusalHoldsOnlyItsChannels) {
    // Send to output 0 with failure channel 0; the room renderer covers outputs 1 and 2, and its
    // empty failure list means those channels.
    SourceAudioUnitTarget target = source("r", {0}, {send(0, {1.0f})}, {}, {0});
    target.rendererOutput = SourceAudioUnitRendererOutput{SourceAudioUnitRendererOutput::Kind::room, {1, 2}, {}};
    racks.configure({target}, 48000, 1, 3, false, false);
    int calls = 0;
    const SourceAudioUnitRendererConsumer refusing{&refuse, nullptr};
    const SourceAudioUnitRendererConsumer accepting{&writeLeft, &calls};
    struct Case {
        const char* label;
        const SourceAudioUnitRendererConsumer* consumer;
        std::uint64_t held;
    };
    for (const Case& c : std::vector<Case>{{"refused", &refusing, 0b110}, {"no consumer", nullptr, 0b110},
                                          {"accepted", &accepting, 0}}) {
        SCOPED_TRACE(c.label);
        Capture capture(1, 4, 0.5f);
        std::vector<float> programme(12, 0.0f);
        const SourceAudioUnitMixOutcome outcome = run(capture, programme, 3, true, c.consumer);
        EXPECT_EQ(outcome.silencedSources, 0u);
        EXPECT_EQ(outcome.processedSources, 1);
        EXPECT_EQ(programme[0], 0.5f) << "sends still play";
        // The renderer's channel gets signal only when a consumer accepts the block.
        EXPECT_EQ(programme[1], c.consumer == &accepting ? 0.5f : 0.0f);
        // Let the render side apply the holds and a reset cycle run: what
        // stays held is what the renderer's failure leaves exclusive.
        SourceOutputFaults& faults = racks.outputFaults();
        // Acknowledges the current epoch, then runs a reset cycle to the end if one is pending.
        faults.acknowledgeRenderHold(faults.renderEpoch());
        if (auto reset = faults.beginReset()) {
            EXPECT_TRUE(faults.finishReset(*reset));
        }
        // A refused or missing consumer leaves channels 1 and 2 held (0b110); an accepted one
        // leaves nothing held.
        EXPECT_EQ(faults.heldChannels(), c.held);
    }
    // Only the accepting consumer increments the count, and it runs once.
    EXPECT_EQ(calls, 1);
}

TEST_F(SourceRacksTest, ProcessingStepsAsideForPendingLatencyContentionAndBadShapes) {
    racks.configure({source("a", {0}, {send(0, {1.0f})}), source("b", {1}, {send(1, {1.0f})})}, 48000, 2, 2, false,
                    false);
    Capture capture(2, 4, 1.0f);
    std::vector<float> programme(8, 0.0f);

    // A pending latency change makes processing silence both sources until it is acknowledged.
    changes->markChanged();
    EXPECT_EQ(run(capture, programme, 2), (SourceAudioUnitMixOutcome{0b11, 0, true, false}));
    EXPECT_TRUE(changes->acknowledge(changes->generation()));

    {
        // Holding the set's gate from the test makes processing meet contention.
        std::lock_guard held(Access::gate(racks));
        EXPECT_EQ(run(capture, programme, 2), (SourceAudioUnitMixOutcome{0b11, 0, true, false}));
        EXPECT_EQ(racks.outputFaults().heldChannels(), 0b11u) << "contention holds every owned channel";
    }
    // Neither the latency case nor the contention case wrote anything into the programme.
    EXPECT_EQ(programme, std::vector<float>(8, 0.0f));

    struct Shape {
        std::int64_t sources, frames, outputs, capacity;
    };
    // In order: no capture channels, 65 capture channels, 4097 frames, 65 outputs, a capacity of 7
    // below 4 frames times 2 outputs, and zero frames. Each is refused before processing, with no
    // source processed or silenced.
    for (const Shape& s : std::vector<Shape>{{0, 4, 2, 8}, {65, 4, 2, 8}, {2, 4097, 2, 8194}, {2, 4, 65, 260},
                                             {2, 4, 2, 7}, {2, 0, 2, 8}}) {
        // 65 pointers to one real plane and one large buffer keep every shape within valid memory.
        std::vector<const float*> planes(65, capture.planes[0].data());
        std::vector<float> big(8194 * 2, 0.0f);
        EXPECT_EQ(racks.processAdd(planes.data(), s.sources, s.frames, big.data(), s.outputs, s.capacity, true, nullptr),
                  (SourceAudioUnitMixOutcome{0, 0, false, true}));
    }
    Capture narrow(2, 4, 1.0f);
    std::vector<float> wider(12, 0.0f);
    // A programme of three channels against a two-output plan silences both sources and writes
    // nothing.
    EXPECT_EQ(run(narrow, wider, 3).silencedSources, 0b11u) << "a programme width other than the plan's";
    EXPECT_EQ(wider, std::vector<float>(12, 0.0f));
}

TEST_F(SourceRacksTest, RejectedPlanHoldsOldChannelsAndEmptyPlanPublishes) {
    // An empty plan that allows raw consumers sets the publication word to 3 and processes
    // nothing.
    racks.configure({}, 48000, 2, 2, true, false);
    EXPECT_EQ(Access::publication(racks), 3u);
    EXPECT_TRUE(racks.rawSourceConsumersAllowed());
    Capture capture(2, 4, 1.0f);
    std::vector<float> programme(8, 0.0f);
    EXPECT_EQ(run(capture, programme, 2), (SourceAudioUnitMixOutcome{}));
    EXPECT_EQ(programme, std::vector<float>(8, 0.0f));
    racks.configure({}, 48000, 2, 2, false, false);
    EXPECT_EQ(Access::publication(racks), 1u);

    // A valid two-source plan is installed first, so the refused plan below has old channels to
    // hold.
    racks.configure({source("a", {0}, {send(0, {1.0f})}), source("b", {1}, {send(1, {1.0f})})}, 48000, 2, 2, true,
                    false);
    // Capture channel 5 does not exist with two inputs, so the plan is refused.
    EXPECT_EQ(planError(racks, {source("a", {5}, {send(0, {1.0f})})}, 48000, 2, 2), kInvalidPlan);
    EXPECT_TRUE(racks.targets().empty());
    EXPECT_EQ(racks.errors().size(), 1u);
    // The refused plan's predecessor owned outputs 0 and 1, and both stay held.
    EXPECT_EQ(racks.outputFaults().heldChannels(), 0b11u);
    EXPECT_EQ(run(capture, programme, 2).silencedSources, 0b11u);
    // With no installed plan, refreshing latency throws.
    EXPECT_THROW(racks.refreshLatency(true), SourceAudioUnitPlanError);

    racks.clear(true);
    // clear(true) leaves the set authoritative and clear(false) does not; after clearing, raw
    // consumers are allowed.
    EXPECT_TRUE(racks.isAuthoritative());
    racks.clear(false);
    EXPECT_FALSE(racks.isAuthoritative());
    EXPECT_TRUE(racks.rawSourceConsumersAllowed());
}

TEST_F(SourceRacksTest, RefreshResetsHealthySourcesAndRestartsDelayLines) {
    platform::ProbeUnitSpec slowSpec = probeSpec("rf01");
    // Two frames of latency at 48 kHz, so "d" is delayed by 2 frames to align with "s".
    slowSpec.latencySeconds = 2.0 / 48000;
    ProbeComponent slow(slowSpec);
    ProbeComponent pass(probeSpec("rf02"));
    racks.configure({source("s", {0}, {send(0, {1.0f})}, {insertFor(slow, "x")}),
                     source("d", {1}, {send(1, {1.0f})}, {insertFor(pass, "y")})},
                    48000, 2, 2, false, false);
    Capture ones(2, 4, 1.0f);
    std::vector<float> programme(8, 0.0f);
    run(ones, programme, 2);
    // Index 7 is frame 3 of channel 1; with a 2-frame delay, the ones reach frames 2 and 3.
    EXPECT_EQ(programme[7], 1.0f) << "the delayed source has been primed";

    // A refresh without reset leaves the units alone but restarts the delay lines.
    racks.refreshLatency(false);
    EXPECT_EQ(slow.counters().resets + pass.counters().resets, 0u);
    std::fill(programme.begin(), programme.end(), 0.0f);
    run(ones, programme, 2);
    // After the restart, channel 1 is silent at frame 0 and carries the ones from frame 2 (index
    // 5).
    EXPECT_EQ(programme[1], 0.0f) << "a restarted delay line begins in silence";
    EXPECT_EQ(programme[5], 1.0f);

    // A refresh with reset resets each unit once and keeps the same alignment.
    racks.refreshLatency(true);
    EXPECT_EQ(slow.counters().resets, 1u);
    EXPECT_EQ(pass.counters().resets, 1u);
    EXPECT_EQ(racks.compensationFramesBySource(), (std::map<std::string, std::int64_t>{{"s", 0}, {"d", 2}}));
}

TEST_F(SourceRacksTest, EditorAccessNeedsTheOwnerAndTheInsert) {
    ProbeComponent gain(probeSpec("src3", platform::ProbeOutput::gain));
    const AudioUnitInsert insert = insertFor(gain, "g");
    std::vector<SourceAudioUnitTarget> plan{source("a", {0}, {send(0, {1.0f})}, {insert})};
    racks.configure(plan, 48000, 1, 1, false, false);
    // The helper gave source "a" the owner "owner-a", and only that owner finds the unit.
    auto unit = racks.unit("a", "g", "owner-a", insert);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(racks.unit("a", "g", "owner-b", insert), nullptr);
    const platform::Bytes saved = gainState(2.0);
    // A remember call under the wrong owner is refused.
    EXPECT_FALSE(racks.rememberState("a", "g", unit, saved, "owner-b", insert));
    EXPECT_TRUE(racks.rememberState("a", "g", unit, saved, "owner-a", insert));
    // A successful remember writes the state into the published target's insert.
    EXPECT_EQ(racks.targets()[0].inserts[0].state, saved);
    plan[0].inserts[0].state = saved;
    // A plan carrying the remembered state matches the live target, so no new instantiation
    // follows.
    racks.configure(plan, 48000, 1, 1, false, false);
    EXPECT_EQ(gain.counters().instantiations, 1u);
}

}  // namespace

namespace {

TEST_F(SourceRacksTest, UnusableLatenciesFailOnlyTheirSources) {
    platform::ProbeUnitSpec broken = probeSpec("ltnn");
    broken.latencySeconds = std::numeric_limits<double>::infinity();
    platform::ProbeUnitSpec eightSeconds = probeSpec("lt8s");
    // Eight seconds is 384,000 frames at 48 kHz.
    eightSeconds.latencySeconds = 8.0;
    ProbeComponent brokenUnit(broken);
    ProbeComponent slowUnit(eightSeconds);
    const std::string invalidLatency =
        "Source plug-in latency must be finite whole samples within the compensation storage budget.";
    // "wide" reads capture channels 0 to 63, all sent at zero weight to output 2.
    std::vector<std::int64_t> wide(64);
    for (std::int64_t c = 0; c < 64; ++c) wide[static_cast<std::size_t>(c)] = c;
    const std::vector<SourceAudioUnitTarget> plan{
        source("broken", {0}, {send(0, {1.0f})}, {insertFor(brokenUnit, "b")}),
        source("slow", {1}, {send(1, {1.0f})}, {insertFor(slowUnit, "s")}),
        // 64 channels delayed by 384,000 frames exceed the delay budget.
        source("wide", wide, {send(2, std::vector<float>(64, 0.0f))}),
        source("dry", {3}, {send(3, {1.0f})}),
    };
    // configure reports the latency failure, but unlike plan refusals the sources stay installed.
    EXPECT_EQ(planError(racks, plan, 48000, 64, 4), invalidLatency);
    // Errors name only "broken" and "wide"; "slow" still aligns, so "dry" is delayed by its full
    // 384,000 frames.
    EXPECT_EQ(racks.errors(), (std::map<std::string, std::string>{{"broken", invalidLatency}, {"wide", invalidLatency}}));
    EXPECT_EQ(racks.compensationLatencyFrames(), 384000);
    EXPECT_EQ(racks.compensationFramesBySource(), (std::map<std::string, std::int64_t>{{"slow", 0}, {"dry", 384000}}));
    EXPECT_EQ(racks.targets().size(), 4u) << "failed sources stay installed";
}

TEST_F(SourceRacksTest, ChangedAlignmentRequestsAHistoryResetOfOwnedChannels) {
    platform::ProbeUnitSpec late = probeSpec("lthr");
    late.latencySeconds = 10.0 / 48000;
    ProbeComponent lateUnit(late);
    SourceOutputFaults& faults = racks.outputFaults();
    // Acknowledges the render hold and finishes any pending reset, leaving no channel pending.
    auto settle = [&] {
        faults.acknowledgeRenderHold(faults.renderEpoch());
        if (auto reset = faults.beginReset()) {
            EXPECT_TRUE(faults.finishReset(*reset));
        }
    };
    const std::vector<SourceAudioUnitTarget> dry{source("a", {0}, {send(0, {1.0f})}), source("b", {1}, {send(1, {1.0f})})};
    racks.configure(dry, 48000, 2, 2, false, false);
    settle();
    EXPECT_EQ(faults.pendingPhysicalChannels(), 0u);

    std::vector<SourceAudioUnitTarget> aligned = dry;
    // Giving source "a" a 10-frame plug-in changes the alignment of both sources.
    aligned[0].inserts = {insertFor(lateUnit, "l")};
    racks.configure(aligned, 48000, 2, 2, false, false);
    EXPECT_EQ(faults.pendingPhysicalChannels(), 0b11u) << "a new alignment resets every owned channel";
    settle();
    racks.configure(aligned, 48000, 2, 2, false, false);
    EXPECT_EQ(faults.pendingPhysicalChannels(), 0u) << "the same plan again changes nothing";
    // Keeping only source "a" leaves output 1 without an owner, so outputs 0 and 1 are both
    // pending.
    racks.configure({aligned[0]}, 48000, 2, 2, false, false);
    EXPECT_EQ(faults.pendingPhysicalChannels(), 0b11u) << "fewer sources at the same alignment: old and new owners";
}

}  // namespace
