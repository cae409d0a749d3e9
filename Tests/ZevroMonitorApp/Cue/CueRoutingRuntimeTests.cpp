/*
 * Tests CueRoutingRuntime, which keeps for each cue mix key from 1 to 4 a published Identity, an
 * armed set and a permitted set. publish compares new identities with stored ones, returns the
 * keys that changed and disarms them. It keeps permission only when busGeneration alone differs,
 * so resume can re-arm without a fresh arm. arm needs a stored identity whose transport is bound.
 * The remaining tests cover Transport::isBound, trueUID and the comparable Profile built from a
 * RendererProfile.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "ZevroMonitorApp/Cue/CueRoutingRuntime.h"
#include "ZevroMonitorApp/Model/RendererProfile.h"

using namespace zevro;

namespace {

using Runtime = CueRoutingRuntime;

// This transport meets every isBound condition: running, expected source and sink IDs that are
// nonzero and match the actual ones, real UIDs, nonzero channel counts and a finite positive rate.
// The isBound test breaks one condition at a time.
Runtime::Transport boundTransport() {
    Runtime::Transport transport;
    transport.running = true;
    transport.expectedSourceID = 10;
    transport.actualSourceID = 10;
    transport.expectedSinkID = 20;
    transport.actualSinkID = 20;
    transport.inputChannels = 2;
    transport.outputChannels = 8;
    transport.sampleRate = 48000;
    transport.sourceUID = "in-uid";
    transport.sinkUID = "out-uid";
    return transport;
}

// A stereo target on the "out-uid" device, using channels left and left+1.
Runtime::Target target(const std::string& id, int left) {
    Runtime::Target t;
    t.monitorID = id;
    t.device = {"out-uid", 20, 8, 0};
    t.left = left;
    t.right = left + 1;
    t.layout = "2.0";
    return t;
}

// Only busGeneration is parameterised because a change in it alone is handled more softly than any
// other difference.
Runtime::Identity identity(std::uint64_t busGeneration = 0) {
    Runtime::Identity id;
    id.generation = 3;
    id.busGeneration = busGeneration;
    id.captureUID = "in-uid";
    id.transport = boundTransport();
    id.devices = {{"out-uid", 20, 8, 0}};
    id.inputs = {{"src", "in-uid", "2.0", {0, 1}}};
    id.targets = {target("a", 0), target("b", 2)};
    return id;
}

// Both mixes are published with equal identities and then armed, so every test starting here has
// armed and permitted both equal to {1, 2}.
Runtime armedRuntime() {
    Runtime runtime;
    runtime.publish({{1, identity()}, {2, identity()}});
    EXPECT_TRUE(runtime.arm(1));
    EXPECT_TRUE(runtime.arm(2));
    return runtime;
}

TEST(CueRoutingRuntimeTest, EqualPublicationReportsNothingAndKeepsBothSets) {
    Runtime runtime = armedRuntime();
    // Republishing equal identities reports no key and leaves both sets untouched.
    EXPECT_EQ(runtime.publish({{1, identity()}, {2, identity()}}), std::set<int>{});
    EXPECT_EQ(runtime.armed, (std::set<int>{1, 2}));
    EXPECT_EQ(runtime.permitted, (std::set<int>{1, 2}));
    EXPECT_TRUE(runtime.isArmed(1));
}

TEST(CueRoutingRuntimeTest, BusGenerationOnlyChangeSilencesButKeepsConfirmation) {
    Runtime runtime = armedRuntime();
    // busGeneration 1 against 0 reports key 1 and disarms it, but permission stays, so resume(1)
    // re-arms it.
    EXPECT_EQ(runtime.publish({{1, identity(1)}, {2, identity()}}), std::set<int>{1});
    EXPECT_EQ(runtime.armed, std::set<int>{2});
    EXPECT_EQ(runtime.permitted, (std::set<int>{1, 2}));
    EXPECT_FALSE(runtime.isArmed(1));
    EXPECT_TRUE(runtime.resume(1));
    EXPECT_TRUE(runtime.isArmed(1));
}

TEST(CueRoutingRuntimeTest, OtherChangesDropArmingAndConfirmation) {
    Runtime::Identity reordered = identity();
    // Swapping the two targets counts as a change, so target order is part of identity equality.
    std::swap(reordered.targets[0], reordered.targets[1]);
    Runtime::Identity newGeneration = identity();
    newGeneration.generation = 4;
    Runtime::Identity otherRate = identity();
    otherRate.transport.sampleRate = 44100;
    const struct {
        const char* name;
        std::map<int, Runtime::Identity> fresh;
    } cases[] = {
        {"reordered targets", {{1, reordered}, {2, identity()}}},
        {"new generation", {{1, newGeneration}, {2, identity()}}},
        {"other rate", {{1, otherRate}, {2, identity()}}},
        {"entry gone", {{2, identity()}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Runtime runtime = armedRuntime();
        // Every non-bus change, including removal of the entry, drops key 1 from both sets, and
        // resume then refuses.
        EXPECT_EQ(runtime.publish(c.fresh), std::set<int>{1});
        EXPECT_EQ(runtime.armed, std::set<int>{2});
        EXPECT_EQ(runtime.permitted, std::set<int>{2});
        EXPECT_FALSE(runtime.resume(1));
    }
}

TEST(CueRoutingRuntimeTest, NewIdentityForAMixThatHadNoneIsAChange) {
    Runtime runtime = armedRuntime();
    // A key with no earlier identity is reported even though it was never armed, and its identity
    // is stored.
    EXPECT_EQ(runtime.publish({{1, identity()}, {2, identity()}, {3, identity()}}), std::set<int>{3});
    EXPECT_EQ(runtime.identities.size(), 3u);
}

TEST(CueRoutingRuntimeTest, KeysOutsideOneToFourAreNeitherStoredNorReported) {
    Runtime runtime;
    // Keys 0 and 5 are dropped without being reported, so only key 4 is stored and returned, and
    // arm refuses keys outside 1 to 4.
    EXPECT_EQ(runtime.publish({{0, identity()}, {5, identity()}, {4, identity()}}), std::set<int>{4});
    EXPECT_EQ(runtime.identities.size(), 1u);
    EXPECT_EQ(runtime.identities.count(4), 1u);
    EXPECT_FALSE(runtime.arm(0));
    EXPECT_FALSE(runtime.arm(5));
}

TEST(CueRoutingRuntimeTest, ArmAndResumeRefuseWithoutABoundIdentityOrPermission) {
    Runtime runtime;
    Runtime::Identity unbound = identity();
    unbound.transport.running = false;
    runtime.publish({{1, unbound}, {2, identity()}});
    // The copy taken before the calls shows that each refusal leaves the runtime unchanged. The
    // three calls cover an unbound transport, a key with no identity and a key that was never
    // permitted.
    const Runtime before = runtime;
    EXPECT_FALSE(runtime.arm(1));
    EXPECT_FALSE(runtime.arm(3));  // no identity
    EXPECT_FALSE(runtime.resume(2));  // never confirmed
    EXPECT_EQ(runtime, before);
}

TEST(CueRoutingRuntimeTest, IsArmedNeedsAnIdentity) {
    Runtime runtime;
    // Putting a key into armed directly is not enough, because isArmed also needs a stored
    // identity for it.
    runtime.armed.insert(2);
    EXPECT_FALSE(runtime.isArmed(2));
}

TEST(CueRoutingRuntimeTest, TransportIsBoundOnlyWhenEveryConditionHolds) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        void (*change)(Runtime::Transport&);
    } cases[] = {
        {"not running", [](Runtime::Transport& t) { t.running = false; }},
        {"expected source 0", [](Runtime::Transport& t) { t.expectedSourceID = 0; t.actualSourceID = 0; }},
        {"expected sink missing", [](Runtime::Transport& t) { t.expectedSinkID.reset(); t.actualSinkID.reset(); }},
        {"actual source differs", [](Runtime::Transport& t) { t.actualSourceID = 11; }},
        {"actual sink differs", [](Runtime::Transport& t) { t.actualSinkID = 21; }},
        {"source uid ?", [](Runtime::Transport& t) { t.sourceUID = "?"; }},
        {"source uid empty", [](Runtime::Transport& t) { t.sourceUID = ""; }},
        {"sink uid ?", [](Runtime::Transport& t) { t.sinkUID = "?"; }},
        {"sink uid empty", [](Runtime::Transport& t) { t.sinkUID = ""; }},
        {"sink uid missing", [](Runtime::Transport& t) { t.sinkUID.reset(); }},
        {"no input channels", [](Runtime::Transport& t) { t.inputChannels = 0; }},
        {"no output channels", [](Runtime::Transport& t) { t.outputChannels = 0; }},
        {"rate 0", [](Runtime::Transport& t) { t.sampleRate = 0; }},
        {"rate negative", [](Runtime::Transport& t) { t.sampleRate = -48000; }},
    };
    EXPECT_TRUE(boundTransport().isBound());
    for (const auto& c : cases) {
        Runtime::Transport transport = boundTransport();
        c.change(transport);
        EXPECT_FALSE(transport.isBound()) << c.name;
    }
    // NaN and infinite rates both fail, so the rate must be finite as well as positive.
    for (double rate : {nan, inf}) {
        Runtime::Transport transport = boundTransport();
        transport.sampleRate = rate;
        EXPECT_FALSE(transport.isBound()) << rate;
    }
}

TEST(CueRoutingRuntimeTest, NaNRateMakesAnIdentityUnequalToItself) {
    Runtime::Identity id = identity();
    id.transport.sampleRate = std::numeric_limits<double>::quiet_NaN();
    const Runtime::Identity copy = id;
    // NaN never compares equal, so an Identity holding a NaN rate is unequal even to its own copy.
    // Republishing it therefore reports the key each time.
    EXPECT_FALSE(copy == id);
    Runtime runtime;
    runtime.publish({{1, id}});
    EXPECT_EQ(runtime.publish({{1, copy}}), std::set<int>{1});
}

TEST(CueRoutingRuntimeTest, TrueUIDRefusesOnlyNoneEmptyAndQuestionMark) {
    EXPECT_EQ(Runtime::trueUID(std::nullopt), std::nullopt);
    EXPECT_EQ(Runtime::trueUID(""), std::nullopt);
    EXPECT_EQ(Runtime::trueUID("?"), std::nullopt);
    EXPECT_EQ(Runtime::trueUID(" "), std::optional<std::string>(" "));
    EXPECT_EQ(Runtime::trueUID("??"), std::optional<std::string>("??"));
}

// Cells are ordered by row label and then column label (L/C, L/R, R/L), whatever the order of
// insertion. Each gain is held as its float bits, and NaN and -inf both become 0xFFFFFFFFu.
// lfeMode becomes text.
TEST(CueRoutingRuntimeTest, ProfileCellsFollowLabelOrderAndMarkNonFiniteGains) {
    RendererProfile profile;
    profile.name = "Custom";
    profile.isFactory = true;
    profile.lfeMode = LFEMode::split;
    profile.overrides["R"]["L"] = -3.0f;
    profile.overrides["L"]["R"] = std::numeric_limits<float>::quiet_NaN();
    profile.overrides["L"]["C"] = -std::numeric_limits<float>::infinity();
    const Runtime::Profile comparable(profile);
    EXPECT_EQ(comparable.name, "Custom");
    EXPECT_EQ(comparable.lfeMode, "split");
    ASSERT_EQ(comparable.cells.size(), 3u);
    EXPECT_EQ(comparable.cells[0], (Runtime::Profile::Cell{"L", "C", 0xFFFFFFFFu}));
    EXPECT_EQ(comparable.cells[1], (Runtime::Profile::Cell{"L", "R", 0xFFFFFFFFu}));
    EXPECT_EQ(comparable.cells[2].bits, 0xC0400000u);  // -3.0f

    RendererProfile user = profile;
    user.isFactory = false;
    // isFactory takes no part in the comparison, so the user copy equals the factory one, while
    // lfeMode does.
    EXPECT_EQ(Runtime::Profile(user), comparable);
    user.lfeMode = LFEMode::direct;
    EXPECT_EQ(Runtime::Profile(user).lfeMode, "direct");
}

}  // namespace
