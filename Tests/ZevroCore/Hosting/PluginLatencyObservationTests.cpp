/*
 * Checks that PluginLatencyObservation turns an Audio Unit's latency notices into
 * PluginLatencyChanges updates. A prior notice opens a change, an after notice closes it, and each
 * advances the generation. Releasing the observation settles a change left in flight, and later
 * notices from the unit then have no effect. The last test runs the same path through an
 * AudioUnitRack, with the notice raised during render and the release driven by reconfiguring the
 * rack.
 */
#include <gtest/gtest.h>

#include "RackTestSupport.h"
#include "Support/RealtimeAssertions.h"
#include "ZevroCore/Hosting/AudioUnitRack.h"
#include "ZevroCore/Hosting/PluginLatencyObservation.h"

using namespace zevro;
using namespace zevro::testing_support;
using platform::LatencyNotice;
using platform::ProbeAudioUnit;

namespace {

// Members initialize in declaration order, so the observation is built from an already created
// unit and changes. As the last member it is also destroyed first.
struct ObservedUnit {
    std::shared_ptr<PluginLatencyChanges> changes = std::make_shared<PluginLatencyChanges>();
    std::shared_ptr<ProbeAudioUnit> unit = std::make_shared<ProbeAudioUnit>(probeSpec("obs1"), nullptr);
    std::unique_ptr<PluginLatencyObservation> observation =
        std::make_unique<PluginLatencyObservation>(unit, changes);
};

TEST(PluginLatencyObservation, CountsEachNoticeOfAChange) {
    struct Case {
        const char* label;
        LatencyNotice notice;
        std::uint64_t revisionsAhead;
        std::uint64_t inFlight;
    };
    // priorAndAfter advances the generation twice and closes the change. priorOnly advances it
    // once and leaves one notice in flight, so acknowledge fails. afterOnly advances it once with
    // nothing in flight.
    const std::vector<Case> cases = {
        {"prior then completion", LatencyNotice::priorAndAfter, 2, 0},
        {"prior without completion", LatencyNotice::priorOnly, 1, 1},
        {"completion without prior", LatencyNotice::afterOnly, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ObservedUnit observed;
        // Scope 0b1100 must come back as heldChannels while the change is pending.
        observed.changes->setPhysicalScope(0b1100);
        const std::uint64_t before = observed.changes->generation();
        observed.unit->commandLatency(0.01, c.notice);
        EXPECT_EQ(observed.changes->generation() - before, c.revisionsAhead);
        EXPECT_EQ(observed.changes->notificationsInFlight(), c.inFlight);
        EXPECT_TRUE(observed.changes->isPending());
        EXPECT_EQ(observed.changes->heldChannels(), 0b1100u);
        EXPECT_EQ(observed.changes->acknowledge(observed.changes->generation()), c.inFlight == 0);
    }
}

TEST(PluginLatencyObservation, ReleaseSettlesAnOpenChangeAndIgnoresLateNotices) {
    ObservedUnit observed;
    observed.unit->commandLatency(0.01, LatencyNotice::priorOnly);
    const std::uint64_t announced = observed.changes->generation();
    EXPECT_EQ(observed.changes->notificationsInFlight(), 1u);
    // Destroying the observation finishes the open change: in-flight drops to 0 and the generation
    // moves one past the announcement.
    observed.observation.reset();
    EXPECT_EQ(observed.changes->notificationsInFlight(), 0u);
    EXPECT_EQ(observed.changes->generation(), announced + 1);
    // Notices after release leave the generation where it was, so acknowledging it succeeds and
    // clears pending.
    observed.unit->commandLatency(0.02, LatencyNotice::afterOnly);
    observed.unit->commandLatency(0.03, LatencyNotice::priorAndAfter);
    EXPECT_EQ(observed.changes->generation(), announced + 1);
    EXPECT_TRUE(observed.changes->acknowledge(announced + 1));
    EXPECT_FALSE(observed.changes->isPending());
}

TEST(PluginLatencyObservation, RackPluginsReportChangesFromTheRenderThread) {
    auto changes = std::make_shared<PluginLatencyChanges>();
    platform::ProbeComponent component(probeSpec("obs2"));
    AudioUnitRack rack(changes);
    // One mono target "o" on channel 0 with insert "x" at 48 kHz.
    rack.configure({"o", {0}, {insertFor(component, "x")}}, 48000, 1);
    auto unit = std::static_pointer_cast<ProbeAudioUnit>(rack.unit("x"));
    // The notice fires inside the next render, which must stay off the heap. Its two notices take
    // the generation to 2, and the rack reports the new latency.
    unit->commandLatencyOnRender(0.004, LatencyNotice::priorAndAfter);
    std::vector<float> buffer(64, 0.5f);
    EXPECT_EQ(heapOperationsInRealtime([&] { rack.processOutcome(buffer.data(), 64, 1, std::nullopt); }), 0u);
    EXPECT_EQ(changes->generation(), 2u);
    EXPECT_EQ(changes->notificationsInFlight(), 0u);
    EXPECT_DOUBLE_EQ(rack.latency(), 0.004);

    // A plug-in released in the middle of a change never leaves it in flight.
    unit->commandLatency(0.005, LatencyNotice::priorOnly);
    EXPECT_EQ(changes->notificationsInFlight(), 1u);
    // Reconfiguring without inserts releases the plug-in mid-change and settles it; the local unit
    // pointer keeps exactly one instance alive.
    rack.configure({"o", {0}, {}}, 48000, 1);
    EXPECT_EQ(changes->notificationsInFlight(), 0u);
    EXPECT_EQ(component.counters().live, 1) << "only our reference is left";
}

}  // namespace
