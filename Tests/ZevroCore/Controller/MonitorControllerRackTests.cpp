/*
 * Checks which rack the controller's audioUnitRack() returns. It returns the rack of the published
 * primary main target when one is published and prepared, and the single whole-output rack
 * otherwise. A fixture registers one probe component and builds two main targets, each with a
 * single insert. A table of cases runs each sequence of calls on a fresh rig, comparing the
 * returned rack with the whole-output rack captured first. A second test configures and empties
 * the whole-output rack directly through the returned handle.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ControllerTestSupport.h"
#include "Platform/AudioUnits/ProbeAudioUnit.h"
#include "../Hosting/RackTestSupport.h"
#include "ZevroCore/Hosting/AudioUnitRack.h"
#include "ZevroCore/Hosting/OutputAudioUnitRacks.h"

using namespace zevro;
using namespace zevro::testing_support;

namespace {

// Holds the probe component that the inserts load, and two main targets on channels {0, 1} and {2,
// 3} whose inserts have the ids "m" and "s".
class MonitorControllerRack : public ::testing::Test {
protected:
    platform::ProbeComponent probe{probeSpec("mcr1")};
    std::vector<OutputAudioUnitTarget> mains{{"main", "owner-main", {0, 1}, {insertFor(probe, "m")}},
                                             {"side", "owner-side", {2, 3}, {insertFor(probe, "s")}}};
};

// The rack that serves the primary main output, on a stopped, started and
// stopped-again controller: the published primary entry's rack, else the
// single whole-output rack.
TEST_F(MonitorControllerRack, ServesThePublishedPrimaryMainElseTheWholeOutputRack) {
    // One scenario: a label for the trace, the calls to make on a fresh controller, and the main
    // target expected to serve.
    struct Case {
        const char* label;
        std::function<void(MonitorController&)> steps;
        std::optional<std::string> primary;  // main target expected to serve, none for the whole-output rack
    };
    const std::vector<Case> cases = {
        {"nothing staged", [](MonitorController&) {}, std::nullopt},
        {"primary prepared while stopped",
         [&](MonitorController& c) { c.configureMainAudioUnits(mains, std::string("main"), 48000, 4, true); },
         "main"},
        {"second target primary",
         [&](MonitorController& c) { c.configureMainAudioUnits(mains, std::string("side"), 48000, 4, true); },
         "side"},
        {"primary names no target",
         [&](MonitorController& c) { c.configureMainAudioUnits(mains, std::string("gone"), 48000, 4, true); },
         std::nullopt},
        {"staged, not prepared",
         [&](MonitorController& c) {
             // The second call with the final flag false replaces the prepared state with a
             // staged-only plan, so the whole-output rack serves.
             c.configureMainAudioUnits(mains, std::string("main"), 48000, 4, true);
             c.configureMainAudioUnits(mains, std::string("main"), 48000, 4, false);
         },
         std::nullopt},
        {"staged, then started",
         [&](MonitorController& c) {
             // A zero rate and buffer size only stage the plan; the later start prepares it, and
             // then "side" serves.
             c.configureMainAudioUnits(mains, std::string("side"), 0, 0, false);
             c.start(ControllerRig::speakers());
         },
         "side"},
        {"started, then stopped",
         [&](MonitorController& c) {
             c.configureMainAudioUnits(mains, std::string("main"), 0, 0, false);
             c.start(ControllerRig::speakers());
             // Stopping keeps the published primary, so "main" still serves after the engine
             // stops.
             c.stop();
         },
         "main"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        ControllerRig rig;
        auto& c = *rig.controller;
        // Captured before the steps, so later handles can be compared with the rack that served
        // originally.
        const AudioUnitRack* wholeOutput = c.audioUnitRack().get();
        ASSERT_NE(wholeOutput, nullptr);
        testCase.steps(c);
        const OutputAudioUnitRacks::RackHandle rack = c.audioUnitRack();
        ASSERT_TRUE(rack);
        if (!testCase.primary) {
            EXPECT_EQ(rack.get(), wholeOutput);
            continue;
        }
        EXPECT_NE(rack.get(), wholeOutput);
        // Maps the expected target to its insert id, following the fixture: "main" holds "m" and
        // "side" holds "s".
        const std::string insertID = *testCase.primary == "main" ? "m" : "s";
        const auto unit = rack->unit(insertID);
        ASSERT_NE(unit, nullptr);
        // The handle reaches the same unit instance that the main racks hold for that target, not
        // a separate copy.
        EXPECT_EQ(unit, c.mainAudioUnitRacks().unit(*testCase.primary, insertID));
    }
}

// Without a primary main the accessor is the whole-output rack the
// controller's own hand-over configures; a caller may also configure it
// directly, without a running engine.
TEST_F(MonitorControllerRack, WithoutAPrimaryMainItIsTheWholeOutputRack) {
    ControllerRig rig;
    auto& c = *rig.controller;
    const OutputAudioUnitRacks::RackHandle rack = c.audioUnitRack();
    ASSERT_TRUE(rack);
    // A direct configure with a single insert "w" needs no running engine and reports no error.
    rack->configure({"owner", {0, 1}, {insertFor(probe, "w")}}, 48000, 6);
    EXPECT_FALSE(rack->errorMessage());
    ASSERT_NE(c.audioUnitRack()->unit("w"), nullptr);

    // An empty configuration removes the insert, and the probe's live count dropping to zero shows
    // the unit instance was released.
    c.configureOutputAudioUnits(AudioUnitRackConfiguration{}, true);  // empties the whole-output rack
    EXPECT_EQ(rack->unit("w"), nullptr);
    EXPECT_EQ(probe.counters().live.load(), 0);
}

}  // namespace
