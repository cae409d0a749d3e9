/*
 * Drives PluginLatencyChanges through scripted step sequences and checks its whole visible state
 * after every step. Each step runs inside heapOperationsInRealtime, so every operation must avoid
 * the heap. The rows encode the rules. begin, finish and markChanged each advance the generation.
 * begin raises the in-flight count and finish lowers it, never below zero. acknowledge succeeds
 * only for the current generation with nothing in flight, and then clears pending. heldChannels
 * reports the physical scope only while pending.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Support/RealtimeAssertions.h"
#include "ZevroCore/Hosting/PluginLatencyChanges.h"

using namespace zevro;

namespace {

// acknowledgePrevious passes generation() - 1; the other acknowledge passes the current
// generation.
enum class Op { setScope, begin, finish, markChanged, acknowledgeCurrent, acknowledgePrevious };

// A step's operation and input, followed by the state expected right after it runs.
struct Step {
    Op op;
    std::uint64_t scope;  // for setScope
    bool acknowledged;    // expected answer of the acknowledge steps
    std::uint64_t generation;
    std::uint64_t inFlight;
    bool pending;
    std::uint64_t held;
};

struct Scenario {
    std::string name;
    std::vector<Step> steps;
};

TEST(PluginLatencyChanges, StepSequences) {
    // Scope covering channels 2 and 3.
    const std::uint64_t s = 0b1100;
    // Worked trace of the first scenario. begin moves the generation from 0 to 1 with 1 in flight,
    // so acknowledging 1 fails. finish moves it to 2 with 0 in flight. Acknowledging 1 is ignored,
    // and only acknowledging 2 clears pending and the held channels.
    const std::vector<Scenario> scenarios = {
        {"one change holds the scope until its generation is acknowledged",
         {
             {Op::setScope, s, false, 0, 0, false, 0},
             {Op::begin, 0, false, 1, 1, true, s},
             {Op::acknowledgeCurrent, 0, false, 1, 1, true, s},  // announcement unanswered
             {Op::finish, 0, false, 2, 0, true, s},
             {Op::acknowledgePrevious, 0, false, 2, 0, true, s},  // older generation changes nothing
             {Op::acknowledgeCurrent, 0, true, 2, 0, false, 0},
             {Op::acknowledgeCurrent, 0, true, 2, 0, false, 0},  // repeating is harmless
         }},
        {"overlapping announcements stay in flight until both finish",
         {
             {Op::setScope, s, false, 0, 0, false, 0},
             {Op::begin, 0, false, 1, 1, true, s},
             {Op::begin, 0, false, 2, 2, true, s},
             {Op::finish, 0, false, 3, 1, true, s},
             {Op::acknowledgeCurrent, 0, false, 3, 1, true, s},
             {Op::finish, 0, false, 4, 0, true, s},
             {Op::acknowledgeCurrent, 0, true, 4, 0, false, 0},
         }},
        {"a change found by the control side, and an empty scope",
         {
             {Op::setScope, s, false, 0, 0, false, 0},
             {Op::markChanged, 0, false, 1, 0, true, s},
             {Op::setScope, 0, false, 1, 0, true, 0},  // pending, yet nothing held
             {Op::setScope, s, false, 1, 0, true, s},
             {Op::acknowledgeCurrent, 0, true, 1, 0, false, 0},
         }},
        {"a completion without announcement never drives the count below zero",
         {
             {Op::setScope, s, false, 0, 0, false, 0},
             {Op::finish, 0, false, 1, 0, true, s},
             {Op::finish, 0, false, 2, 0, true, s},
             {Op::begin, 0, false, 3, 1, true, s},
             {Op::finish, 0, false, 4, 0, true, s},
             {Op::acknowledgeCurrent, 0, true, 4, 0, false, 0},
         }},
    };

    for (const auto& scenario : scenarios) {
        // A fresh instance per scenario, which starts not pending.
        PluginLatencyChanges changes;
        EXPECT_FALSE(changes.isPending()) << scenario.name;
        for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
            const Step& step = scenario.steps[i];
            const std::string where = scenario.name + ", step " + std::to_string(i);
            bool answer = false;
            // Every operation is one an audio or plug-in thread may call.
            const auto heap = testing_support::heapOperationsInRealtime([&] {
                switch (step.op) {
                    case Op::setScope: changes.setPhysicalScope(step.scope); break;
                    case Op::begin: changes.beginAnnouncedChange(); break;
                    case Op::finish: changes.finishAnnouncedChange(); break;
                    case Op::markChanged: changes.markChanged(); break;
                    case Op::acknowledgeCurrent: answer = changes.acknowledge(changes.generation()); break;
                    // Only reached at generation 2 in these scenarios, so the subtraction never
                    // wraps.
                    case Op::acknowledgePrevious: answer = changes.acknowledge(changes.generation() - 1); break;
                }
            });
            EXPECT_EQ(heap, 0u) << where;
            // The answer is checked only for acknowledge steps; other steps leave it false.
            if (step.op == Op::acknowledgeCurrent || step.op == Op::acknowledgePrevious) {
                EXPECT_EQ(answer, step.acknowledged) << where;
            }
            EXPECT_EQ(changes.generation(), step.generation) << where;
            EXPECT_EQ(changes.notificationsInFlight(), step.inFlight) << where;
            EXPECT_EQ(changes.isPending(), step.pending) << where;
            EXPECT_EQ(changes.heldChannels(), step.held) << where;
        }
    }
}

}  // namespace
