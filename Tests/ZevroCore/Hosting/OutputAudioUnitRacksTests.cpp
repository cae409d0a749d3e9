/*
 * Checks how OutputAudioUnitRacks adopts, refuses and replaces plans of output Audio Unit targets.
 * Each target owns device channels and a chain of inserts. processOutcome renders in place and
 * reports the channels it could not render as a silenced mask. A refused plan publishes no targets
 * yet silences every channel of both the old and the new plan, while an accepted plan with a
 * failing rack is adopted, silenced for that target and reported. Other tests cover gate
 * contention, authority after clear, per-target latency and remembered state, and how a poller's
 * view or a held primary rack keeps a replaced rack alive until control code's next configure
 * frees it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "RackTestSupport.h"
#include "Support/RealtimeAssertions.h"
#include "Support/TargetSetTestAccess.h"
#include "ZevroCore/Hosting/AudioUnitRackError.h"
#include "ZevroCore/Hosting/OutputAudioUnitRacks.h"

namespace zevro {

// Reaches the private set_ member so tests can hold its gate, pick a rack of the current
// publication by entry index, or take the view a reading thread would hold.
struct OutputAudioUnitRacksTestAccess {
    static platform::UnfairLock& gate(OutputAudioUnitRacks& racks) { return TargetSetTestAccess::gate(racks.set_); }
    static AudioUnitRack& rack(OutputAudioUnitRacks& racks, std::size_t index) {
        // No bounds check: index must be below the entry count of the plan published right now,
        // and it follows plan order.
        return *racks.set_.current().entries[index]->rack;
    }
    /// What a poller holds while it reads.
    static auto view(const OutputAudioUnitRacks& racks) { return racks.set_.view(); }
};

}  // namespace zevro

using namespace zevro;
using namespace zevro::testing_support;
using platform::ProbeAudioUnit;
using platform::ProbeComponent;
using Access = OutputAudioUnitRacksTestAccess;

namespace {

// Exact texts a refused plan and an unusable rate or channel width must produce; tests compare
// whole strings.
const std::string kInvalidPlan =
    "Output AU targets require unique owners, nonoverlapping device channels, and supported target capacity.";
const std::string kInvalidFormat = "Output AU preparation requires 1–64 channels and a finite 8–384 kHz clock.";

// Runs configure and returns the message of whichever error type it throws, or an empty string
// when the plan is accepted. One EXPECT_EQ can then cover refusal, a failing rack and success.
std::string planError(OutputAudioUnitRacks& racks, const std::vector<OutputAudioUnitTarget>& targets, double rate,
                      std::int64_t width, const std::optional<std::string>& primary = std::nullopt) {
    try {
        racks.configure(targets, rate, width, primary);
    } catch (const OutputAudioUnitPlanError& error) {
        return error.what();
    } catch (const AudioUnitRackError& error) {
        return error.errorDescription();
    }
    return "";
}

// Every target made by target() carries the same insert "g" from the gain probe, so
// gain.counters() counts instances across all racks of a test.
class OutputRacksTest : public ::testing::Test {
protected:
    ProbeComponent gain{probeSpec("out1", platform::ProbeOutput::gain)};
    AudioUnitInsert insert = insertFor(gain, "g");
    std::shared_ptr<PluginLatencyChanges> changes = std::make_shared<PluginLatencyChanges>();

    // Owner identity is built from the id, so "a" always gets "owner-a"; a second owner for the
    // same id needs a target written by hand.
    OutputAudioUnitTarget target(const std::string& id, std::vector<std::int64_t> channels) const {
        return OutputAudioUnitTarget{id, "owner-" + id, std::move(channels), {insert}};
    }
};

TEST_F(OutputRacksTest, RefusedPlansHoldEveryChannelOfOldAndNewPlan) {
    // Each case is applied on top of an accepted plan whose target x owns channels 0 and 1, so
    // every expected mask includes bits 0 and 1.
    struct Case {
        const char* label;
        std::vector<OutputAudioUnitTarget> targets;
        double rate;
        std::int64_t width;
        std::optional<std::string> primary;
        std::string expected;
        std::uint64_t silenced;  // on a 6-channel buffer
    };
    const auto a = target("a", {3});
    OutputAudioUnitTarget emptyOwner = target("b", {2});
    emptyOwner.ownerIdentity.clear();
    // Masks read from bit 0 as channel 0. For "shared channel 3" the old channels 0 and 1 plus the
    // new 3 and 5 give 0b101011. Channel 6 lies outside the 6-channel buffer and adds nothing.
    // With width 0 or -1 the new channel 3 is not silenced, while width 65 and a NaN rate still
    // silence it.
    const std::vector<Case> cases = {
        {"shared channel 3", {a, target("b", {5, 3})}, 48000, 6, std::nullopt, kInvalidPlan, 0b101011},
        {"rate 0", {a, target("b", {5, 3})}, 0, 6, std::nullopt, kInvalidFormat, 0b101011},
        {"65 channels", {a}, 48000, 65, std::nullopt, kInvalidFormat, 0b001011},
        {"width 0", {a}, 48000, 0, std::nullopt, kInvalidFormat, 0b000011},
        {"width -1", {a}, 48000, -1, std::nullopt, kInvalidFormat, 0b000011},
        {"NaN rate", {a}, std::nan(""), 6, std::nullopt, kInvalidFormat, 0b001011},
        {"unknown primary", {a}, 48000, 6, std::string("zz"), kInvalidPlan, 0b001011},
        {"duplicate id", {a, OutputAudioUnitTarget{"a", "o2", {4}, {}}}, 48000, 6, std::nullopt, kInvalidPlan,
         0b011011},
        {"empty owner", {emptyOwner}, 48000, 6, std::nullopt, kInvalidPlan, 0b000111},
        {"channel outside", {target("b", {6})}, 48000, 6, std::nullopt, kInvalidPlan, 0b000011},
        {"too many targets", {target("b", {4}), target("c", {5}), a}, 48000, 6, std::nullopt, kInvalidPlan, 0b111011},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Capacity 2, so the three-target case exceeds supported target capacity.
        OutputAudioUnitRacks racks(2, changes);
        racks.configure({target("x", {0, 1})}, 48000, 6, std::string("x"));
        EXPECT_EQ(planError(racks, c.targets, c.rate, c.width, c.primary), c.expected);
        // A refusal is reported under the single key "plan".
        EXPECT_EQ(racks.errors(), (std::map<std::string, std::string>{{"plan", c.expected}}));
        EXPECT_TRUE(racks.targets().empty());
        // The refused state still counts as authoritative, and no primary target survives it.
        EXPECT_TRUE(racks.isAuthoritative());
        EXPECT_EQ(racks.primaryTargetID(), std::nullopt);
        // A 32-frame, 6-channel ramp. The copy in input lets channels outside the mask be compared
        // unchanged.
        std::vector<float> buffer = ramp(32, 6);
        const std::vector<float> input = buffer;
        std::uint64_t silenced = 0;
        // The realtime call must make no heap operation even while handling a refused plan.
        EXPECT_EQ(heapOperationsInRealtime([&] { silenced = racks.processOutcome(buffer.data(), 32, 6); }), 0u);
        EXPECT_EQ(silenced, c.silenced);
        // Every channel is checked: set bits must be silent, clear bits must pass through
        // untouched.
        for (int ch = 0; ch < 6; ++ch) {
            if ((c.silenced >> ch) & 1) {
                EXPECT_TRUE(channelIsSilent(buffer, 6, ch)) << ch;
            } else {
                EXPECT_TRUE(channelEquals(buffer, input, 6, ch)) << ch;
            }
        }
    }
}

TEST_F(OutputRacksTest, KeepsHealthyRacksAndRebuildsOnlyWhatChangedOrFailed) {
    OutputAudioUnitRacks racks(64, changes);
    // Target b lists channels 2 then 1; targets() must hand the plan back equal, order included.
    const std::vector<OutputAudioUnitTarget> plan{target("a", {0}), target("b", {2, 1})};
    racks.configure(plan, 48000, 4, std::string("a"));
    // One instance per target, because a and b each hold the single gain insert.
    EXPECT_EQ(gain.counters().instantiations, 2u);
    // Same plan, rate and width again: both racks are kept, so the count stays at 2.
    racks.configure(plan, 48000, 4, std::string("a"));
    EXPECT_EQ(gain.counters().instantiations, 2u);
    EXPECT_EQ(racks.targets(), plan);
    EXPECT_EQ(racks.primaryTargetID(), "a");

    racks.configure(plan, 44100, 4, std::string("a"));
    EXPECT_EQ(gain.counters().instantiations, 4u) << "a new rate rebuilds every rack";

    // A failing insert inside an accepted plan: adopted, silenced, reported, thrown.
    platform::ProbeUnitSpec broken = probeSpec("out2");
    // A nonzero render status makes this probe fail to render; the -4 reappears in the error text.
    broken.renderStatus = -4;
    ProbeComponent faulty(broken);
    std::vector<OutputAudioUnitTarget> withFault = plan;
    withFault.push_back({"c", "owner-c", {3}, {insertFor(faulty, "f")}});
    // The plan is accepted with c owning channel 3 and no primary. Only c's failure is silenced,
    // giving mask 0b1000 on the 4-channel buffer.
    racks.configure(withFault, 44100, 4, std::nullopt);
    std::vector<float> buffer = ramp(8, 4);
    const std::vector<float> input = buffer;
    std::uint64_t silenced = 0;
    EXPECT_EQ(heapOperationsInRealtime([&] { silenced = racks.processOutcome(buffer.data(), 8, 4); }), 0u);
    EXPECT_EQ(silenced, 0b1000u);
    EXPECT_TRUE(channelEquals(buffer, input, 4, 0));
    EXPECT_TRUE(channelIsSilent(buffer, 4, 3));
    EXPECT_EQ(racks.errors(), (std::map<std::string, std::string>{
                                  {"c", "Audio Unit render failed (OSStatus -4); affected output is silenced."}}));
    // The unchanged plan again keeps the healthy a and b racks, rebuilds only c and clears its
    // error.
    racks.configure(withFault, 44100, 4, std::nullopt);
    EXPECT_EQ(gain.counters().instantiations, 4u);
    EXPECT_EQ(faulty.counters().instantiations, 2u) << "only the faulted rack is rebuilt";
    EXPECT_TRUE(racks.errors().empty());

    // d owns channel 5 on a width of 4, so the plan is refused.
    withFault.push_back({"d", "owner-d", {5}, {insert}});
    EXPECT_EQ(planError(racks, withFault, 44100, 4), kInvalidPlan);
    // Counts go from 4 to 6: a and b are instantiated again after the refusal instead of reused.
    racks.configure(plan, 44100, 4, std::nullopt);
    EXPECT_EQ(gain.counters().instantiations, 6u) << "after a refusal every rack is prepared afresh";

    platform::ProbeUnitSpec missingSpec = probeSpec("out3");
    OutputAudioUnitTarget unavailable{"m", "owner-m", {3}, {insertFor(ProbeComponent(missingSpec), "x")}};
    // configure throws for m's unavailable unit, yet the two-target plan is still adopted and the
    // message is filed under m.
    EXPECT_EQ(planError(racks, {target("a", {0}), unavailable}, 44100, 4), "Audio Unit unavailable: Probe out3");
    EXPECT_EQ(racks.targets().size(), 2u);
    EXPECT_EQ(racks.errors().at("m"), "Audio Unit unavailable: Probe out3");
}

TEST_F(OutputRacksTest, ContentionSilencesOwnedChannelsOrOneTarget) {
    OutputAudioUnitRacks racks(64, changes);
    // a owns channels 0 and 5, b owns channel 1.
    racks.configure({target("a", {0, 5}), target("b", {1})}, 48000, 6, std::nullopt);
    {
        // While the set's gate is held, processOutcome silences every owned channel that fits the
        // buffer. On the 4-channel buffer that is 0 and 1, mask 3. Channel 5 is past the width and
        // not reported.
        std::lock_guard held(Access::gate(racks));
        std::vector<float> narrow = ramp(4, 4);
        const std::vector<float> input = narrow;
        std::uint64_t silenced = 0;
        EXPECT_EQ(heapOperationsInRealtime([&] { silenced = racks.processOutcome(narrow.data(), 4, 4); }), 0u);
        EXPECT_EQ(silenced, 3u);
        EXPECT_TRUE(channelIsSilent(narrow, 4, 0));
        EXPECT_TRUE(channelIsSilent(narrow, 4, 1));
        EXPECT_TRUE(channelEquals(narrow, input, 4, 2));
    }
    // Locking only b's rack gate silences b's channel 1 and lets a render, giving mask 0b10.
    AudioUnitRack& rackB = Access::rack(racks, 1);
    ASSERT_TRUE(rackB.tryLockGate());
    std::vector<float> buffer = ramp(4, 6);
    const std::vector<float> input = buffer;
    std::uint64_t silenced = 0;
    EXPECT_EQ(heapOperationsInRealtime([&] { silenced = racks.processOutcome(buffer.data(), 4, 6); }), 0u);
    EXPECT_EQ(silenced, 0b10u);
    EXPECT_TRUE(channelEquals(buffer, input, 6, 0));
    EXPECT_TRUE(channelIsSilent(buffer, 6, 1));
    rackB.unlockGate();
    // Contention is not recorded as an error.
    EXPECT_TRUE(racks.errors().empty()) << "reading errors never waits for the render gate";
}

TEST_F(OutputRacksTest, PublicationStatesAndEmptyPlans) {
    OutputAudioUnitRacks racks(16, changes);
    // Before any configure the racks are not authoritative. An empty plan makes them so without
    // owning channels, and processing then returns 0 and leaves the buffer as it was.
    EXPECT_FALSE(racks.isAuthoritative());
    racks.configure({}, 48000, 2, std::nullopt);
    EXPECT_TRUE(racks.isAuthoritative());
    EXPECT_FALSE(racks.ownsChannels());
    std::vector<float> buffer = ramp(4, 2);
    const std::vector<float> input = buffer;
    EXPECT_EQ(racks.processOutcome(buffer.data(), 4, 2), 0u);
    EXPECT_EQ(buffer, input);

    racks.configure({target("a", {1})}, 48000, 2, std::nullopt);
    EXPECT_TRUE(racks.ownsChannels());
    // clear(true) drops every target but keeps authority; clear(false) drops authority too.
    // Neither leaves an owned channel.
    racks.clear(true);
    EXPECT_TRUE(racks.isAuthoritative());
    EXPECT_FALSE(racks.ownsChannels());
    EXPECT_TRUE(racks.targets().empty());
    racks.configure({target("a", {1})}, 48000, 2, std::nullopt);
    racks.clear(false);
    EXPECT_FALSE(racks.isAuthoritative());
    EXPECT_FALSE(racks.ownsChannels());
    // No gain instance is live after clear(false).
    EXPECT_EQ(gain.counters().live, 0);
}

TEST_F(OutputRacksTest, EditorStateResetAndLatencyFollowTargets) {
    platform::ProbeUnitSpec slow = probeSpec("out4");
    // b's rack must report 0.003 s through latencyByTarget, while a's plain gain reports 0.
    slow.latencySeconds = 0.003;
    ProbeComponent delayed(slow);
    OutputAudioUnitRacks racks(64, changes);
    std::vector<OutputAudioUnitTarget> plan{target("a", {0}), {"b", "owner-b", {1}, {insertFor(delayed, "d")}}};
    racks.configure(plan, 48000, 2, std::nullopt);
    EXPECT_EQ(racks.latencyByTarget(), (std::map<std::string, double>{{"a", 0.0}, {"b", 0.003}}));

    // Bit 1 names b, which is both entry 1 and the owner of channel 1, so only the delayed plug-in
    // is reset.
    racks.resetProcessingHistory(0b10);
    EXPECT_EQ(delayed.counters().resets, 1u);
    EXPECT_EQ(gain.counters().resets, 0u);

    // Lookup by target id and insert id. A mismatched owner identity or an unknown target yields
    // nullptr.
    auto unit = racks.unit("a", "g", std::string("owner-a"), insert);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(racks.unit("a", "g", std::string("owner-x")), nullptr);
    EXPECT_EQ(racks.unit("zz", "g"), nullptr);
    const platform::Bytes saved = gainState(0.5);
    // b has no insert "g", and owner-x is not a's owner, so both calls are refused. The matching
    // call stores the bytes into the published target's insert state.
    EXPECT_FALSE(racks.rememberState("b", "g", unit, saved));
    EXPECT_FALSE(racks.rememberState("a", "g", unit, saved, std::string("owner-x")));
    EXPECT_TRUE(racks.rememberState("a", "g", unit, saved, std::string("owner-a"), insert));
    EXPECT_EQ(racks.targets()[0].inserts[0].state, saved);

    // Putting the remembered state into the plan lets configure keep a's existing unit: the
    // instance count stays 1 and the same pointer comes back.
    plan[0].inserts[0].state = saved;
    racks.configure(plan, 48000, 2, std::nullopt);
    EXPECT_EQ(gain.counters().instantiations, 1u) << "the plan carrying the remembered state keeps the plug-in";
    EXPECT_EQ(racks.unit("a", "g"), unit);
}

TEST_F(OutputRacksTest, ChainFaultedByItsOwnGainRendersAgainWhenConfiguredUnchanged) {
    OutputAudioUnitRacks racks(4, changes);
    const std::vector<OutputAudioUnitTarget> plan{target("a", {0})};
    racks.configure(plan, 48000, 2, std::nullopt);
    // An infinite gain faults a's chain, so processOutcome silences channel 0 (mask 0b01) and
    // records an error.
    std::static_pointer_cast<ProbeAudioUnit>(racks.unit("a", "g"))->setGain(std::numeric_limits<float>::infinity());
    std::vector<float> buffer = ramp(32, 2);
    EXPECT_EQ(racks.processOutcome(buffer.data(), 32, 2), 0b01u);
    ASSERT_FALSE(racks.errors().empty());

    // Reconfiguring the unchanged plan rebuilds the faulted rack. Its fresh unit has gain 1.0 and
    // renders channel 0 unchanged with no error.
    racks.configure(plan, 48000, 2, std::nullopt);
    EXPECT_EQ(std::static_pointer_cast<ProbeAudioUnit>(racks.unit("a", "g"))->gain(), 1.0f);
    buffer = ramp(32, 2);
    const std::vector<float> input = buffer;
    EXPECT_EQ(racks.processOutcome(buffer.data(), 32, 2), 0u);
    EXPECT_TRUE(channelEquals(buffer, input, 2, 0));
    EXPECT_TRUE(racks.errors().empty());
}


// A poller reading while a plan replaces its rack must not free the rack's
// plug-ins when it lets go of its view: the writer frees them.
TEST_F(OutputRacksTest, ReplacedRacksAreFreedByControlCodeNotByAPoller) {
    OutputAudioUnitRacks racks(4, changes);
    // One target holding one gain insert, so one live instance.
    racks.configure({target("a", {0, 1})}, 48000, 2, std::string("a"));
    ASSERT_EQ(gain.counters().live.load(), 1);

    std::promise<void> holding;
    std::promise<void> letGo;
    // The poller takes a view of the current publication, signals holding and keeps the view until
    // letGo. The future is moved into the lambda so the thread owns it.
    std::thread poller([&, letGoSignal = letGo.get_future()]() mutable {
        const auto view = Access::view(racks);
        EXPECT_EQ(view->targets.size(), 1u);
        holding.set_value();
        letGoSignal.wait();
    });
    holding.get_future().wait();
    // Publishing the empty plan while the view is held retires the old rack, which must not be
    // freed yet.
    racks.configure({}, 48000, 2, std::nullopt);
    EXPECT_EQ(gain.counters().live.load(), 1) << "the poller still reads the old rack";
    letGo.set_value();
    poller.join();
    // Dropping the view must not free the plug-in either; it stays live until control code calls
    // configure again.
    EXPECT_EQ(gain.counters().live.load(), 1) << "the poller freed the plug-in";

    racks.configure({}, 48000, 2, std::nullopt);  // control code's next change frees it
    EXPECT_EQ(gain.counters().live.load(), 0);
}

// The primary rack is read from the published plan: the primary id and the
// entry it names come from the same publication.
TEST_F(OutputRacksTest, PrimaryRackIsTheRackOfThePublishedPrimaryTarget) {
    // b's insert is built from a temporary component and is expected to be reported unavailable.
    const OutputAudioUnitTarget unavailable{"b", "owner-b", {1}, {insertFor(ProbeComponent(probeSpec("out5")), "x")}};
    const std::vector<OutputAudioUnitTarget> plan{target("a", {0}), target("b", {1})};
    struct Case {
        const char* label;
        std::function<void(OutputAudioUnitRacks&)> steps;
        std::optional<std::size_t> expected;  // entry index of the primary rack
        std::optional<std::string> error;     // the primary rack's error
    };
    const std::vector<Case> cases = {
        {"nothing configured", [](OutputAudioUnitRacks&) {}, std::nullopt, std::nullopt},
        {"primary a", [&](OutputAudioUnitRacks& r) { r.configure(plan, 48000, 2, std::string("a")); }, 0,
         std::nullopt},
        {"primary b", [&](OutputAudioUnitRacks& r) { r.configure(plan, 48000, 2, std::string("b")); }, 1,
         std::nullopt},
        {"no primary", [&](OutputAudioUnitRacks& r) { r.configure(plan, 48000, 2, std::nullopt); }, std::nullopt,
         std::nullopt},
        {"failed primary rack",
         [&](OutputAudioUnitRacks& r) {
             // b fails but the plan is adopted, so primary b still yields entry 1, carrying b's
             // error.
             EXPECT_EQ(planError(r, {target("a", {0}), unavailable}, 48000, 2, std::string("b")),
                       "Audio Unit unavailable: Probe out5");
         },
         1, "Audio Unit unavailable: Probe out5"},
        {"refused plan",
         [&](OutputAudioUnitRacks& r) {
             r.configure(plan, 48000, 2, std::string("a"));
             // Two targets on channel 0 are refused, and the refusal leaves no primary rack even
             // though a was primary before it.
             EXPECT_EQ(planError(r, {target("a", {0}), target("b", {0})}, 48000, 2, std::string("a")),
                       kInvalidPlan);
         },
         std::nullopt, std::nullopt},
        {"cleared",
         [&](OutputAudioUnitRacks& r) {
             r.configure(plan, 48000, 2, std::string("a"));
             r.clear(true);
         },
         std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        OutputAudioUnitRacks racks(4, changes);
        c.steps(racks);
        // The handle tests false when no primary entry is published. Otherwise it must point to
        // the very rack at the expected entry index of the current plan.
        const OutputAudioUnitRacks::RackHandle rack = racks.primaryRack();
        if (!c.expected) {
            EXPECT_FALSE(rack);
            continue;
        }
        ASSERT_TRUE(rack);
        EXPECT_EQ(rack.get(), &Access::rack(racks, *c.expected));
        EXPECT_EQ(rack->errorMessage(), c.error);
    }
}

// A holder keeps a replaced primary rack readable, the new plan renders
// without it, and the replaced rack's plug-in is freed by control code, not
// by the holder letting go.
TEST_F(OutputRacksTest, AHeldPrimaryRackOutlivesItsReplacementWithoutReachingTheRenderPath) {
    OutputAudioUnitRacks racks(4, changes);
    racks.configure({target("a", {0, 1})}, 48000, 2, std::string("a"));
    ASSERT_EQ(gain.counters().live.load(), 1);

    const AudioUnitRack* held = nullptr;
    std::promise<void> holding;
    std::promise<void> replaced;
    // The holder takes the primary rack handle, sets its unit's gain to 0.5 and signals. After the
    // replacement it checks that the old rack still returns the same unit and no error. ASSERT_NE
    // here returns only from the lambda.
    std::thread holder([&, replacedSignal = replaced.get_future()]() mutable {
        const OutputAudioUnitRacks::RackHandle rack = racks.primaryRack();
        held = rack.get();
        auto unit = rack ? std::static_pointer_cast<ProbeAudioUnit>(rack->unit("g")) : nullptr;
        if (unit) unit->setGain(0.5f);
        holding.set_value();
        replacedSignal.wait();
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(rack->unit("g"), unit) << "the replaced rack still answers its holder";
        EXPECT_FALSE(rack->errorMessage());
    });
    holding.get_future().wait();
    EXPECT_NE(held, nullptr);
    const std::vector<OutputAudioUnitTarget> next{{"a", "owner-a2", {0, 1}, {insert}}};  // a new owner: a new rack
    racks.configure(next, 48000, 2, std::string("a"));
    // The held old unit plus the new rack's unit make two live instances.
    EXPECT_EQ(gain.counters().live.load(), 2);
    EXPECT_NE(racks.primaryRack().get(), held);

    // The new rack renders with its own unit at gain 1, so channel 0 equals the input.
    std::vector<float> buffer = ramp(32, 2);
    const std::vector<float> input = buffer;
    std::uint64_t silenced = 0;
    EXPECT_EQ(heapOperationsInRealtime([&] { silenced = racks.processOutcome(buffer.data(), 32, 2); }), 0u);
    EXPECT_EQ(silenced, 0u);
    EXPECT_TRUE(channelEquals(buffer, input, 2, 0)) << "the held rack's gain of 0.5 must not apply";

    replaced.set_value();
    holder.join();
    EXPECT_EQ(gain.counters().live.load(), 2) << "the holder freed the replaced plug-in";
    racks.configure(next, 48000, 2, std::string("a"));  // control code's next change frees it
    EXPECT_EQ(gain.counters().live.load(), 1);
}

}  // namespace
