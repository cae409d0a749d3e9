/*
 * Exercises the talkback runtime and the request core that feeds it. ready() builds a health
 * report whose reason is "ready". request() wraps an event with that report, generation 5 and one
 * programme target, and sets mask entries 2 and 3. perform() sends it through
 * TalkbackRequestCore::apply. The tests cover the precedence of health reasons, how latch and
 * holders end, the native permission that remote origins need, automatic DIM ownership, full
 * resets and the capture counter check. Each test builds its own Runtime, so no state carries from
 * one test to the next.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "ZevroMonitorApp/Cue/TalkbackControlRuntime.h"
#include "ZevroMonitorApp/Cue/TalkbackRequestCore.h"

using namespace zevro;

namespace {

using Runtime = TalkbackControlRuntime;
using Event = Runtime::Event;

// Every field agrees with every other, so reason() gives "ready". Tests change one or two fields
// from here to reach each other reason. The numbers 2 and 3 in the single target match the mask
// entries request() sets, so these defaults pass the target checks.
Runtime::Health ready(std::uint64_t generation = 5) {
    Runtime::Health h;
    h.generation = generation;
    h.running = true;
    h.available = true;
    h.configuredMicID = 3;
    h.expectedMicID = 3;
    h.actualMicID = 3;
    h.configuredMicUID = "mic";
    h.actualMicUID = "mic";
    h.micRunning = true;
    h.micAuthorized = true;
    h.captureHealthy = true;
    h.inputChannels = 2;
    h.selectedChannel = 1;
    h.actualChannel = 1;
    h.micRate = 48000;
    h.programmeRate = 48000;
    h.conversionHealthy = true;
    h.outputBound = true;
    h.sinkUID = "out";
    h.targets = {{"t1", "out", 9, 2, 3}};
    h.physical = false;
    return h;
}

// The request's own generation is fixed at 5 to match ready()'s default, so lowering only
// report.generation is enough to make the report stale.
TalkbackRequest request(Event event, TalkbackRequestOrigin origin = TalkbackRequestOrigin::native,
                        bool dimmed = false, bool autoDim = false) {
    TalkbackRequest r;
    r.event = std::move(event);
    r.report = ready();
    r.origin = origin;
    r.generation = 5;
    r.programmeTargetIDs = {"t1"};
    r.targetMask[2] = true;
    r.targetMask[3] = true;
    r.dimmed = dimmed;
    r.autoDim = autoDim;
    return r;
}

// Uses the request() defaults, so DIM starts off and the auto-DIM preference is off.
Runtime::Result perform(Runtime& runtime, Event event, TalkbackRequestOrigin origin = TalkbackRequestOrigin::native) {
    return TalkbackRequestCore::apply(runtime, request(std::move(event), origin));
}

// Where a case changes two fields, the expected reason is the one that ranks higher. A stopped
// engine with no mic UID gives "engine-stopped", and a stalled capture with an unbound output
// gives "mic-capture-stalled". A 44100 mic rate passes once convertedRate equals the 48000
// programme rate.
TEST(TalkbackHealthTest, ReasonFollowsThePrecedenceTable) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* expected;
        void (*change)(Runtime::Health&);
    } cases[] = {
        {"ready", [](Runtime::Health&) {}},
        {"engine-stopped", [](Runtime::Health& h) { h.running = false; h.configuredMicUID.reset(); }},
        {"no-mic-selected", [](Runtime::Health& h) { h.configuredMicUID = " \n"; h.available = false; }},
        {"no-mic-selected", [](Runtime::Health& h) { h.configuredMicUID = "?"; }},
        {"mic-unavailable", [](Runtime::Health& h) { h.micRunning = false; h.micAuthorized = false; }},
        {"mic-permission-unavailable", [](Runtime::Health& h) { h.micAuthorized = false; }},
        {"mic-binding-changed", [](Runtime::Health& h) { h.configuredMicID = 0; h.expectedMicID = 0; h.actualMicID = 0; }},
        {"mic-binding-changed", [](Runtime::Health& h) { h.actualMicID = 4; }},
        {"mic-binding-changed", [](Runtime::Health& h) { h.actualMicUID = "other"; }},
        {"mic-channel-unavailable", [](Runtime::Health& h) { h.selectedChannel = -1; h.actualChannel = -1; }},
        {"mic-channel-unavailable", [](Runtime::Health& h) { h.selectedChannel = 2; h.actualChannel = 2; }},
        {"mic-channel-unavailable", [](Runtime::Health& h) { h.actualChannel = 0; }},
        {"mic-rate-mismatch", [](Runtime::Health& h) { h.micRate = 44100; }},
        {"mic-rate-mismatch", [](Runtime::Health& h) { h.programmeRate = std::numeric_limits<double>::quiet_NaN(); }},
        {"mic-rate-mismatch", [](Runtime::Health& h) { h.conversionHealthy = false; }},
        {"ready", [](Runtime::Health& h) { h.micRate = 44100; h.convertedRate = 48000; }},
        {"mic-rate-mismatch", [](Runtime::Health& h) { h.convertedRate = 44100; }},
        {"mic-capture-stalled", [](Runtime::Health& h) { h.captureHealthy = false; h.outputBound = false; }},
        {"output-unbound", [](Runtime::Health& h) { h.sinkUID = "?"; }},
        {"no-cue-targets", [](Runtime::Health& h) { h.targets.clear(); }},
        {"cue-target-unbound", [](Runtime::Health& h) { h.targets[0].left = 64; }},
        {"cue-target-unbound", [](Runtime::Health& h) { h.targets[0].right = h.targets[0].left; }},
        {"cue-target-unbound", [](Runtime::Health& h) { h.targets[0].deviceID = 0; }},
    };
    // Each case starts from a fresh ready report, so only its own change decides the reason.
    for (const auto& c : cases) {
        Runtime::Health h = ready();
        c.change(h);
        EXPECT_EQ(h.reason(), c.expected);
    }
    // A NaN rate makes a report unequal even to itself, because equality compares the doubles
    // directly.
    Runtime::Health withNaN = ready();
    withNaN.micRate = nan;
    EXPECT_FALSE(withNaN == withNaN);
    // stopped() reports "engine-stopped" but still marks conversion as healthy and targets as
    // physical.
    EXPECT_EQ(Runtime::Health::stopped().reason(), "engine-stopped");
    EXPECT_TRUE(Runtime::Health::stopped().conversionHealthy);
    EXPECT_TRUE(Runtime::Health::stopped().physical);
}

// A native latch is accepted, becomes active and grants permission. A later report with a
// different generation then removes the latch, every holder and the permission.
TEST(TalkbackRuntimeTest, NativeLatchGrantsPermissionAndGenerationChangeEndsIt) {
    Runtime runtime;
    EXPECT_EQ(perform(runtime, Event::latched(true)), (Runtime::Result{true, true, false}));
    EXPECT_EQ(runtime.status(), (Runtime::Status{true, true, true, "ready"}));
    perform(runtime, Event::held(true, "native-keyboard"));

    // The two flags are the current DIM state and the auto-DIM preference, both off here, so only
    // the generation change (5 to 6) matters.
    runtime.reconcile(ready(6), false, false);
    EXPECT_FALSE(runtime.latched);
    EXPECT_TRUE(runtime.held.empty());
    EXPECT_FALSE(runtime.permission.has_value());
    EXPECT_EQ(runtime.status().permitted, false);
}

TEST(TalkbackRuntimeTest, SameReadyReportKeepsLatchHoldersAndPermission) {
    Runtime runtime;
    perform(runtime, Event::latched(true));
    perform(runtime, Event::held(true, "a"));
    const Runtime before = runtime;
    // Reconciling with the same generation and a still-ready report returns active and leaves
    // latch, holders and permission equal to the snapshot.
    EXPECT_EQ(runtime.reconcile(ready(), false, false), (Runtime::Result{true, true, false}));
    EXPECT_EQ(runtime.latched, before.latched);
    EXPECT_EQ(runtime.held, before.held);
    EXPECT_EQ(runtime.permission, before.permission);
}

TEST(TalkbackRuntimeTest, RequestCoreSubstitutesStaleReportsAndUncheckedTargets) {
    Runtime runtime;
    TalkbackRequest stale = request(Event::latched(true));
    // A report one generation behind the request is refused, and the runtime's health becomes the
    // stopped report stamped with the request's generation, 5.
    stale.report.generation = 4;
    EXPECT_FALSE(TalkbackRequestCore::apply(runtime, stale).accepted);
    EXPECT_EQ(runtime.health, Runtime::Health::stopped(5));

    const struct {
        const char* name;
        void (*change)(TalkbackRequest&);
    } refusals[] = {
        {"no programme targets", [](TalkbackRequest& r) { r.programmeTargetIDs.clear(); }},
        {"target not in programmes", [](TalkbackRequest& r) { r.programmeTargetIDs = {"t2"}; }},
        {"channel not in mask", [](TalkbackRequest& r) { r.targetMask[3] = false; }},
    };
    // Each refusal runs on a fresh runtime, so no earlier acceptance carries over. All three
    // target failures give the same reason, "no-cue-targets".
    for (const auto& c : refusals) {
        Runtime fresh;
        TalkbackRequest r = request(Event::latched(true));
        c.change(r);
        EXPECT_FALSE(TalkbackRequestCore::apply(fresh, r).accepted) << c.name;
        EXPECT_EQ(fresh.status().reason, "no-cue-targets") << c.name;
    }
}

TEST(TalkbackRuntimeTest, OwnerLimits) {
    Runtime runtime;
    // Owner names may be up to 128 bytes, for holding and for releasing alike, and an empty name
    // is refused.
    EXPECT_TRUE(perform(runtime, Event::held(true, std::string(128, 'x'))).accepted);
    EXPECT_FALSE(perform(runtime, Event::held(true, std::string(129, 'x'))).accepted);
    EXPECT_FALSE(perform(runtime, Event::held(false, std::string(129, 'x'))).accepted);
    EXPECT_FALSE(perform(runtime, Event::held(true, "")).accepted);
    // 128 bytes of UTF-8 in 64 two-byte characters.
    std::string wide;
    // The limit counts bytes, not characters: 64 two-byte characters make exactly 128 bytes and
    // pass, and one more byte fails.
    for (int i = 0; i < 64; ++i) wide += "\xC3\xA9";
    EXPECT_TRUE(perform(runtime, Event::held(true, wide)).accepted);
    EXPECT_FALSE(perform(runtime, Event::held(true, wide + "e")).accepted);

    Runtime full;
    // At most 64 distinct holders are allowed. A 65th new owner is refused, while holding again
    // with an existing owner is accepted and leaves the count at 64.
    for (int i = 0; i < 64; ++i) ASSERT_TRUE(perform(full, Event::held(true, "o" + std::to_string(i))).accepted);
    EXPECT_FALSE(perform(full, Event::held(true, "o64")).accepted);
    EXPECT_TRUE(perform(full, Event::held(true, "o10")).accepted);
    EXPECT_EQ(full.held.size(), 64u);
}

// Trace: a and b hold; releasing a leaves b, so it stays active. The latch keeps talkback active
// after b is released. The toggle turns the latch off with nobody holding, so the result is
// inactive. The next toggle turns it back on, and latched(false) ends it.
TEST(TalkbackRuntimeTest, HoldersAndLatchEndIndependently) {
    Runtime runtime;
    perform(runtime, Event::held(true, "a"));
    perform(runtime, Event::held(true, "b"));
    EXPECT_TRUE(perform(runtime, Event::held(false, "a")).active);
    perform(runtime, Event::latched(true));
    EXPECT_TRUE(perform(runtime, Event::held(false, "b")).active);
    EXPECT_EQ(perform(runtime, Event::toggle()), (Runtime::Result{true, false, false}));
    EXPECT_TRUE(perform(runtime, Event::toggle()).active);
    EXPECT_FALSE(perform(runtime, Event::latched(false)).active);
}

TEST(TalkbackRuntimeTest, RemoteRequestsNeedANativePermissionAndLowerOnlyRefusesPhysicalTargets) {
    Runtime runtime;
    // With no earlier native request, a remote full-control hold is refused. One native latch on
    // and off leaves permission behind, after which remote holds of both kinds pass.
    EXPECT_FALSE(perform(runtime, Event::held(true, "osc-udp:1.2.3.4:5"), TalkbackRequestOrigin::remoteFullControl).accepted);
    perform(runtime, Event::latched(true));
    perform(runtime, Event::latched(false));
    EXPECT_TRUE(perform(runtime, Event::held(true, "osc-udp:1.2.3.4:5"), TalkbackRequestOrigin::remoteFullControl).accepted);
    EXPECT_TRUE(perform(runtime, Event::held(true, "osc-udp:1.2.3.4:6"), TalkbackRequestOrigin::remoteLowerOnly).accepted);

    // With physical targets, a lower-only origin is refused even after native permission, while
    // full control still passes.
    Runtime physical;
    TalkbackRequest native = request(Event::latched(true));
    native.report.physical = true;
    TalkbackRequestCore::apply(physical, native);
    TalkbackRequest remote = request(Event::held(true, "osc-udp:x"), TalkbackRequestOrigin::remoteLowerOnly);
    remote.report.physical = true;
    EXPECT_FALSE(TalkbackRequestCore::apply(physical, remote).accepted);
    remote.origin = TalkbackRequestOrigin::remoteFullControl;
    EXPECT_TRUE(TalkbackRequestCore::apply(physical, remote).accepted);
}

// Here request()'s last two arguments are the current DIM state and the auto-DIM preference.
TEST(TalkbackRuntimeTest, AutoDimTakesAndReleasesOnlyWhatItTook) {
    // DIM off before: talkback takes it and gives it back.
    Runtime runtime;
    // With DIM off and auto-DIM on, latching returns dimmed true and records that talkback owns
    // DIM. Releasing while DIM reads on hands it back, so dimmed is false.
    EXPECT_EQ(TalkbackRequestCore::apply(runtime, request(Event::latched(true), TalkbackRequestOrigin::native, false, true)),
              (Runtime::Result{true, true, true}));
    EXPECT_TRUE(runtime.ownsDim);
    EXPECT_EQ(TalkbackRequestCore::apply(runtime, request(Event::latched(false), TalkbackRequestOrigin::native, true, true)),
              (Runtime::Result{true, false, false}));

    // DIM on before: left on.
    Runtime operatorDim;
    // DIM was already on, so talkback takes no ownership and the release leaves dimmed true.
    TalkbackRequestCore::apply(operatorDim, request(Event::latched(true), TalkbackRequestOrigin::native, true, true));
    EXPECT_FALSE(operatorDim.ownsDim);
    EXPECT_TRUE(TalkbackRequestCore::apply(operatorDim, request(Event::latched(false), TalkbackRequestOrigin::native, true, true))
                    .dimmed);

    // Preference turned off while talkback owns DIM: released at the next publish.
    Runtime prefOff;
    TalkbackRequestCore::apply(prefOff, request(Event::latched(true), TalkbackRequestOrigin::native, false, true));
    // reconcile's second and third arguments are the DIM state and the auto-DIM preference. With
    // the preference now false, the owned DIM is dropped while talkback stays active.
    EXPECT_EQ(prefOff.reconcile(ready(), true, false), (Runtime::Result{true, true, false}));
}

TEST(TalkbackRuntimeTest, ManualDimOffDuringTalkbackStaysOffUntilTalkbackEnds) {
    Runtime runtime;
    TalkbackRequestCore::apply(runtime, request(Event::latched(true), TalkbackRequestOrigin::native, false, true));
    // After the manual change, reconcile, a new holder and the first toggle all return dimmed
    // false. The override flag is clear after that toggle, and the next toggle dims again.
    runtime.noteManualDim();  // operator switched DIM off
    EXPECT_FALSE(runtime.reconcile(ready(), false, true).dimmed);
    EXPECT_FALSE(TalkbackRequestCore::apply(runtime, request(Event::held(true, "a"), TalkbackRequestOrigin::native, false, true))
                     .dimmed);
    EXPECT_FALSE(TalkbackRequestCore::apply(runtime, request(Event::toggle(), TalkbackRequestOrigin::native, false, true)).dimmed);
    EXPECT_FALSE(runtime.dimOverridden);
    EXPECT_TRUE(TalkbackRequestCore::apply(runtime, request(Event::toggle(), TalkbackRequestOrigin::native, false, true)).dimmed);
}

TEST(TalkbackRuntimeTest, InvalidateAndModeChangeStopEverything) {
    Runtime runtime;
    TalkbackRequestCore::apply(runtime, request(Event::latched(true), TalkbackRequestOrigin::native, false, true));
    Runtime moded = runtime;
    // invalidate returns inactive and resets the runtime to a default-constructed one, permission
    // included. changeMode on the copy also ends talkback but keeps the permission.
    EXPECT_EQ(runtime.invalidate(true), (Runtime::Result{true, false, false}));
    EXPECT_EQ(runtime, Runtime{});
    EXPECT_EQ(moded.changeMode(true, true), (Runtime::Result{true, false, false}));
    EXPECT_TRUE(moded.permission.has_value());
}

TEST(TalkbackCaptureProgressTest, CounterMustAdvanceWithinASecond) {
    // observe(generation, mic ID, mic UID, counter, seconds) returns true while the counter has
    // advanced within the last second. Trace: 100 at 10.0 is the first advance; 11.0 is exactly
    // one second later and passes; 11.5 fails; 200 at 12.0 advances. 50 at 12.1 steps backwards
    // and clears lastAdvance, so 50 again fails until 60 at 12.3.
    Runtime::CaptureProgress progress;
    EXPECT_TRUE(progress.observe(1, 3, "mic", 100, 10.0));
    EXPECT_TRUE(progress.observe(1, 3, "mic", 100, 11.0));
    EXPECT_FALSE(progress.observe(1, 3, "mic", 100, 11.5));
    EXPECT_TRUE(progress.observe(1, 3, "mic", 200, 12.0));
    EXPECT_FALSE(progress.observe(1, 3, "mic", 50, 12.1));  // ring restarted
    EXPECT_FALSE(progress.lastAdvance.has_value());
    EXPECT_FALSE(progress.observe(1, 3, "mic", 50, 12.2));
    EXPECT_TRUE(progress.observe(1, 3, "mic", 60, 12.3));

    // NaN or negative times, mic ID 0 and the "?" UID are each rejected without changing any
    // state.
    const Runtime::CaptureProgress before = progress;
    EXPECT_FALSE(progress.observe(1, 3, "mic", 70, std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(progress.observe(1, 3, "mic", 70, -1));
    EXPECT_FALSE(progress.observe(1, 0, "mic", 70, 12.4));
    EXPECT_FALSE(progress.observe(1, 3, "?", 70, 12.4));
    EXPECT_EQ(progress, before);

    // A new generation takes the new counter as its start without passing at once; the next
    // advance, 10 at 13.5, passes.
    EXPECT_FALSE(progress.observe(2, 3, "mic", 0, 13.0));  // fresh start at zero
    EXPECT_EQ(progress.generation, std::optional<std::uint64_t>(2));
    EXPECT_TRUE(progress.observe(2, 3, "mic", 10, 13.5));
}

}  // namespace
