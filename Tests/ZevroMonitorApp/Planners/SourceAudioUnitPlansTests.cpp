/*
 * Exercises the source insert planner through runPlanningPass on the two-source studio built by
 * studio(). Each test checks the targets it emits, the per-source error messages and the
 * allowRawSourceConsumers flag. Each test starts from the same studio and changes one thing, so a
 * case's expectation follows from that change alone. The helpers find a source or a planned target
 * by id and flatten a target's sends into a map from output channel to per-input weights. Plan
 * identity is tested directly through SourceAudioUnitPlans::identity, against the device and
 * layout conditions it needs.
 */
#include <gtest/gtest.h>

#include <functional>

#include "ZevroMonitorApp/Model/IdentityText.h"
#include "ZevroMonitorApp/Planners/SourceAudioUnitPlans.h"
#include "ZevroMonitorApp/Support/PlanningPass.h"

using namespace zevro;
using namespace zevro::testing_support;

namespace {

using Sends = std::map<std::int64_t, std::vector<float>>;
using Errors = std::map<std::string, std::string>;

/// Two stereo sources with one insert each on capture device "IN" (16
/// inputs), a stereo main output and a cue A target on device "D" (8 outputs).
PlanningStudio studio() {
    PlanningStudio s;
    // The identity string in the first test reads "IN", "3", "16", so device()'s third argument is
    // the input count and its fourth the id that identity compares.
    const AudioDeviceInfo in = device("IN", 0, 16, 3), out = device("D", 8, 0, 4);
    s.available = {in, out};
    s.config.inputBus.device = in;
    s.config.outputBus.device = out;
    Source a = source("a", "2.0", {0, 1});
    a.audioUnitInserts = {insert("i1")};
    Source b = source("b", "2.0", {2, 3});
    b.audioUnitInserts = {insert("j1")};
    // Turning every cue send on is what gives both sources the cue A fold on output channels 4 and
    // 5.
    for (Source* src : {&a, &b}) {
        for (CueSend& send : src->cueSends) send.on = true;
    }
    s.config.inputBus.sources = {a, b};
    // spk is the programme output on channels 0-1 and the cue target sits on 4-5. Only the
    // selected source feeds spk.
    s.config.outputBus.monitors = {output("spk", "2.0", {0, 1}), cueTarget("cue", MonitorRole::cueA, {4, 5})};
    s.config.selectedMonitorID = "spk";
    // The selected source decides which source feeds the programme output and whether raw source
    // consumers are allowed.
    s.config.selectedSourceID = "a";
    return s;
}

Source& sourceNamed(PlanningStudio& s, const std::string& id) {
    for (Source& src : s.config.inputBus.sources) {
        if (src.id == id) return src;
    }
    // Throws so that a mistyped id in a case's setUp fails loudly instead of silently changing
    // nothing.
    throw std::logic_error("no source " + id);
}

// Returns nullptr both when the plan has no targets and when no target has the id, so tests can
// compare against nullptr either way.
const SourceAudioUnitTarget* target(const SourceAudioUnitPlans::Plan& plan, const std::string& id) {
    if (!plan.targets) return nullptr;
    for (const auto& t : *plan.targets) {
        if (t.id == id) return &t;
    }
    return nullptr;
}

Sends sends(const SourceAudioUnitTarget* t) {
    Sends result;
    if (t == nullptr) return result;
    for (const auto& send : t->sends) {
        // Each output channel may appear in only one send; a repeat would be overwritten in the
        // map, so it is flagged here instead.
        EXPECT_FALSE(result.contains(send.outputChannel));
        result[send.outputChannel] = send.weights;
    }
    return result;
}

}  // namespace

TEST(SourceAudioUnitPlans, ProcessedSourcesFeedTheirProgrammeAndCueChannels) {
    const PlanningStudio s = studio();
    const auto plan = runPlanningPass(s).sources;
    ASSERT_TRUE(plan.targets);
    ASSERT_EQ(plan.targets->size(), 2u);
    EXPECT_TRUE(plan.errors.empty());
    EXPECT_FALSE(plan.allowRawSourceConsumers);

    const SourceAudioUnitTarget& a = plan.targets->at(0);
    EXPECT_EQ(a.id, "a");
    // The owner identity packs the source id, the capture device's UID, its id and its input
    // count, then the layout and its channel map, in that order.
    EXPECT_EQ(a.ownerIdentity, IdentityText::encode({"Source", "1", "a", "IN", "3", "16", "2.0", "0", "1"}));
    EXPECT_EQ(a.inputChannels, (std::vector<std::int64_t>{0, 1}));
    EXPECT_EQ(a.inserts, s.config.inputBus.sources[0].audioUnitInserts);
    // Each weights vector has one entry per source input. Output 0 takes the left input (1, 0) and
    // output 1 the right (0, 1), and the cue channels 4 and 5 repeat the same pair.
    EXPECT_EQ(sends(&a), (Sends{{0, {1, 0}}, {1, {0, 1}}, {4, {1, 0}}, {5, {0, 1}}}));
    EXPECT_EQ(a.rendererOutput, std::nullopt);
    EXPECT_TRUE(a.failureOutputChannels.empty());
    // The other source feeds only the cue fold.
    EXPECT_EQ(sends(&plan.targets->at(1)), (Sends{{4, {1, 0}}, {5, {0, 1}}}));
}

TEST(SourceAudioUnitPlans, SourcesWithoutInsertsNeedNoPlan) {
    PlanningStudio s = studio();
    for (Source& src : s.config.inputBus.sources) src.audioUnitInserts.clear();
    const auto plan = runPlanningPass(s).sources;
    // With no inserts anywhere, targets is nullopt, errors is empty and raw consumers are allowed.
    // The brace order is targets, errors, allowRawSourceConsumers.
    EXPECT_EQ(plan, (SourceAudioUnitPlans::Plan{std::nullopt, {}, true}));
}

TEST(SourceAudioUnitPlans, RefusedSources) {
    struct Case {
        const char* name;
        std::function<void(PlanningStudio&)> setUp;
        std::vector<std::string> refused;
        std::size_t targets;
    };
    // The channel map {2, 16} is refused because 16 equals the device's input count, one past the
    // last index. Two sources sharing id "a" are both refused under that one key, which leaves no
    // targets.
    const Case cases[] = {
        {"five inserts",
         [](PlanningStudio& s) {
             sourceNamed(s, "a").audioUnitInserts = {insert("1"), insert("2"), insert("3"), insert("4"), insert("5")};
         },
         {"a"},
         1},
        {"two inserts with one id", [](PlanningStudio& s) { sourceNamed(s, "b").audioUnitInserts = {insert("x"), insert("x")}; },
         {"b"},
         1},
        {"an insert without id", [](PlanningStudio& s) { sourceNamed(s, "a").audioUnitInserts = {insert("")}; }, {"a"}, 1},
        {"two sources with one id", [](PlanningStudio& s) { sourceNamed(s, "b").id = "a"; }, {"a"}, 0},
        {"a channel beyond the device", [](PlanningStudio& s) { sourceNamed(s, "b").channelMap = {2, 16}; }, {"b"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlanningStudio s = studio();
        c.setUp(s);
        const auto plan = runPlanningPass(s).sources;
        Errors expected;
        // Every refused source carries the same unprocessableMessage, keyed by its id.
        for (const auto& id : c.refused) expected[id] = SourceAudioUnitPlans::unprocessableMessage;
        EXPECT_EQ(plan.errors, expected);
        for (const auto& id : c.refused) {
            EXPECT_EQ(target(plan, id), nullptr);
        }
        // targets is dereferenced without a check: even when every source is refused it stays
        // engaged and empty, unlike the no-insert case where it is nullopt.
        EXPECT_EQ(plan.targets->size(), c.targets);
    }
}

TEST(SourceAudioUnitPlans, IdentityNeedsAUniqueSourceOnItsCurrentDevice) {
    struct Case {
        const char* name;
        std::function<void(PlanningStudio&)> setUp;
        bool has;
    };
    // Identity needs a non-empty id and a device with a readable UID and a plausible input count.
    // That device must appear exactly once in the available list with the same id and channel
    // count, and the layout must be known with every speaker mapped inside the device's width. A
    // source may name its own device instead of the bus device.
    const Case cases[] = {
        {"as built", [](PlanningStudio&) {}, true},
        {"its own device", [](PlanningStudio& s) {
             s.config.inputBus.sources[0].device = device("OWN", 0, 4, 11);
             s.available.push_back(device("OWN", 0, 4, 11));
         },
         true},
        {"an empty id", [](PlanningStudio& s) { s.config.inputBus.sources[0].id = ""; }, false},
        {"no device", [](PlanningStudio& s) { s.config.inputBus.device.reset(); }, false},
        {"an unreadable UID", [](PlanningStudio& s) { s.config.inputBus.device->uid = "?"; }, false},
        {"no input channels", [](PlanningStudio& s) { s.config.inputBus.device->inputChannels = 0; }, false},
        {"65 input channels", [](PlanningStudio& s) { s.config.inputBus.device->inputChannels = 65; }, false},
        {"the device absent", [](PlanningStudio& s) { s.available.erase(s.available.begin()); }, false},
        {"the device listed twice", [](PlanningStudio& s) { s.available.push_back(s.available[0]); }, false},
        {"the device under a new id", [](PlanningStudio& s) { s.available[0].id = 30; }, false},
        {"the device with other channels", [](PlanningStudio& s) { s.available[0].inputChannels = 8; }, false},
        {"an unknown layout", [](PlanningStudio& s) { s.config.inputBus.sources[0].layoutName = "odd"; }, false},
        {"a short channel map", [](PlanningStudio& s) { s.config.inputBus.sources[0].channelMap = {0}; }, false},
        {"an unassigned speaker", [](PlanningStudio& s) { s.config.inputBus.sources[0].channelMap = {0, -1}; }, false},
        {"a channel at the device's width", [](PlanningStudio& s) { s.config.inputBus.sources[0].channelMap = {0, 16}; },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlanningStudio s = studio();
        c.setUp(s);
        const auto identity =
            SourceAudioUnitPlans::identity(s.config.inputBus.sources[0], s.config.inputBus, s.available, 9);
        EXPECT_EQ(identity.has_value(), c.has);
    }
    PlanningStudio s = studio();
    // The fourth argument is folded into the identity, so the same source gives different
    // identities for 9 and 10.
    EXPECT_NE(SourceAudioUnitPlans::identity(s.config.inputBus.sources[0], s.config.inputBus, s.available, 9),
              SourceAudioUnitPlans::identity(s.config.inputBus.sources[0], s.config.inputBus, s.available, 10));
}

TEST(SourceAudioUnitPlans, RawConsumersOnlyWithoutAnActiveInsertOnTheSelectedSource) {
    struct Case {
        const char* name;
        std::function<void(PlanningStudio&)> setUp;
        bool allowed;
    };
    // An active insert on the selected source blocks raw consumers; inserts that are all bypassed,
    // or none on it while another source has some, allow them. A selected id that matches no
    // source blocks them too.
    const Case cases[] = {
        {"an active insert", [](PlanningStudio&) {}, false},
        {"only bypassed inserts",
         [](PlanningStudio& s) { sourceNamed(s, "a").audioUnitInserts = {insert("i1", true), insert("i2", true)}; },
         true},
        {"no inserts, another source with some", [](PlanningStudio& s) { sourceNamed(s, "a").audioUnitInserts.clear(); },
         true},
        {"the selected source not captured", [](PlanningStudio& s) { s.config.selectedSourceID = "gone"; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlanningStudio s = studio();
        c.setUp(s);
        EXPECT_EQ(runPlanningPass(s).sources.allowRawSourceConsumers, c.allowed);
    }
}

TEST(SourceAudioUnitPlans, BinauralRendererConsumesTheProcessedSource) {
    // With a binaural renderer on spk, the selected source's rendererOutput takes the room kind
    // and the stereo pair, swapped to 1, 0 when flipLR is set. Its direct sends shrink to the cue
    // fold on 4 and 5.
    for (const bool flip : {false, true}) {
        SCOPED_TRACE(flip);
        PlanningStudio s = studio();
        s.flipLR = flip;
        s.config.outputBus.monitors[0].renderer = MonitorRenderer::fentoRoom;
        const auto plan = runPlanningPass(s).sources;
        const auto* a = target(plan, "a");
        ASSERT_NE(a, nullptr);
        const std::vector<std::int64_t> pair = flip ? std::vector<std::int64_t>{1, 0} : std::vector<std::int64_t>{0, 1};
        EXPECT_EQ(a->rendererOutput,
                  (SourceAudioUnitRendererOutput{SourceAudioUnitRendererOutput::Kind::room, pair, {}}));
        EXPECT_EQ(sends(a), (Sends{{4, {1, 0}}, {5, {0, 1}}}));
        EXPECT_TRUE(plan.errors.empty());
    }
    PlanningStudio spatial = studio();
    spatial.config.outputBus.monitors[0].renderer = MonitorRenderer::appleSpatial;
    EXPECT_EQ(target(runPlanningPass(spatial).sources, "a")->rendererOutput->kind,
              SourceAudioUnitRendererOutput::Kind::spatial);
}

// A four-channel output cannot carry the binaural renderer, so source a gets rendererMessage and
// no rendererOutput but keeps its target.
TEST(SourceAudioUnitPlans, BinauralRendererNeedsAStereoOutput) {
    PlanningStudio s = studio();
    Rovoruv& spk = s.config.outputBus.monitors[0];
    spk.renderer = MonitorRenderer::appleSpatial;
    spk.layoutName = "4.0";
    spk.channelMap = {0, 1, 2, 3};
    const auto plan = runPlanningPass(s).sources;
    EXPECT_EQ(plan.errors, (Errors{{"a", SourceAudioUnitPlans::rendererMessage}}));
    const auto* a = target(plan, "a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->rendererOutput, std::nullopt);
    // The output's own channels are left to the renderer; the cue fold still plays.
    EXPECT_EQ(sends(a), (Sends{{4, {1, 0}}, {5, {0, 1}}}));
}

// An active output on another device is reported as satelliteMessage only while a's insert is
// active. Either way the target is still planned.
TEST(SourceAudioUnitPlans, ActiveOutputOutsideThePlannedOnesIsReported) {
    for (const bool bypassed : {false, true}) {
        SCOPED_TRACE(bypassed);
        PlanningStudio s = studio();
        sourceNamed(s, "a").audioUnitInserts = {insert("i1", bypassed)};
        Rovoruv satellite = output("sat", "2.0", {0, 1}, "SAT");
        satellite.isActive = true;
        s.config.outputBus.monitors.push_back(satellite);
        s.available.push_back(device("SAT", 2, 0, 12));
        const auto plan = runPlanningPass(s).sources;
        EXPECT_EQ(plan.errors, (bypassed ? Errors{} : Errors{{"a", SourceAudioUnitPlans::satelliteMessage}}));
        EXPECT_NE(target(plan, "a"), nullptr);
    }
}

// With the cue programme off, source b, which is not selected, has nothing left to feed and gets
// no target; only a's programme sends on 0 and 1 remain.
TEST(SourceAudioUnitPlans, WithCueProgrammeOffOtherSourcesHaveNothingToFeed) {
    PlanningStudio s = studio();
    s.cueEnabled = false;
    const auto plan = runPlanningPass(s).sources;
    ASSERT_TRUE(plan.targets);
    ASSERT_EQ(plan.targets->size(), 1u);
    EXPECT_EQ(sends(&plan.targets->at(0)), (Sends{{0, {1, 0}}, {1, {0, 1}}}));
    EXPECT_TRUE(plan.errors.empty());
}

// A 5.1 source on capture channels 8-13 with zero trims, feeding a downmix output.
TEST(SourceAudioUnitPlans, DownmixOutputsTakeTheSlotRows) {
    PlanningStudio s = studio();
    Source& a = sourceNamed(s, "a");
    a.layoutName = "5.1";
    a.channelMap = channels(8, 6);
    a.channelTrimDB.assign(6, 0);
    s.config.outputBus.monitors[0].renderer = MonitorRenderer::dolbyDownmix;
    const DolbyDownmixTable::Table table = smallDownmixTable();
    // s.table holds the address of the local table, so the table must stay alive until
    // runPlanningPass returns.
    s.table = &table;
    const auto plan = runPlanningPass(s).sources;
    // Output 0's row takes input 0 at unity, inputs 2 and 4 at c3 (-3 dB through decibels) and
    // input 3 at unity. Output 1 mirrors this on inputs 1 and 5, and cue channels 4 and 5 repeat
    // the same two rows.
    const float c3 = decibels(-3);
    // Direct LFE: the LFE plays at unity on both sides.
    EXPECT_EQ(sends(target(plan, "a")), (Sends{{0, {1, 0, c3, 1, c3, 0}},
                                               {1, {0, 1, c3, 1, 0, c3}},
                                               {4, {1, 0, c3, 1, c3, 0}},
                                               {5, {0, 1, c3, 1, 0, c3}}}));
}
