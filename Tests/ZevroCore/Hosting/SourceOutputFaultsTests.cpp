/*
 * Drives SourceOutputFaults through scripted scenarios that mix audio-side calls (fault reports,
 * holds, epoch acknowledgements) with control-side calls (configuration, history-reset requests,
 * clearing, and the begin/finish reset cycle). After every step the test reads the held channels,
 * the physical channels still pending a reset and the render epoch, and compares them with the
 * scenario's expectation. In these scenarios a reset begins only after the render side has
 * acknowledged the current epoch, and at most once per epoch. finishReset answers false when a
 * newer change arrived during the cycle. Audio-side calls and the three reads must make no heap
 * operations.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Support/RealtimeAssertions.h"
#include "ZevroCore/Hosting/SourceOutputFaults.h"

namespace zevro {

// Lets a test hold the gate from one thread while the tap reports from another.
struct SourceOutputFaultsTestAccess {
    // Returns the faults object's gate lock by reference, so a test can take it on one thread
    // while another thread reports.
    static platform::UnfairLock& gate(SourceOutputFaults& faults) { return faults.gate_; }
};

namespace {

using Reset = SourceOutputFaults::Reset;

// Each step names one call; a, b and c carry its channel masks as the comments beside each value
// show.
enum class Op {
    report,           // a = failed, b = healthy, c = newly failed
    contendedReport,  // the same while control code holds the gate
    holdForContention,
    holdForInvalidDimensions,
    configure,            // a = owned
    configurePreserving,  // a = owned, b = failed, c = healthy
    requestHistoryReset,  // a = channels
    clearWhileStopped,
    acknowledge,  // the render side acknowledges the epoch it reads
    beginReset,
    finishReset,  // the last reset begun
};

// State read back after each step: held channels, physical channels still pending a reset, and the
// render epoch.
struct Expect {
    std::uint64_t held;
    std::uint64_t pendingPhysical;
    std::uint64_t epoch;
};

// answer is compared only when set; reset is what beginReset must return, where an empty value
// means no reset may begin.
struct Step {
    Op op;
    std::uint64_t a = 0, b = 0, c = 0;
    std::optional<bool> answer;   // report and finishReset
    std::optional<Reset> reset;   // beginReset
    Expect after;
};

Step report(std::uint64_t failed, std::uint64_t healthy, std::uint64_t newly, bool answer, Expect after) {
    return {Op::report, failed, healthy, newly, answer, std::nullopt, after};
}
// A contended report passes the failed mask as both failed and newly failed, and must answer false
// because it cannot take the gate.
Step contended(std::uint64_t failed, Expect after) {
    return {Op::contendedReport, failed, 0, failed, false, std::nullopt, after};
}
Step op(Op kind, std::uint64_t a, std::uint64_t b, std::uint64_t c, Expect after) {
    return {kind, a, b, c, std::nullopt, std::nullopt, after};
}
Step op(Op kind, Expect after) { return op(kind, 0, 0, 0, after); }
Step begin(std::optional<Reset> reset, Expect after) {
    return {Op::beginReset, 0, 0, 0, std::nullopt, reset, after};
}
Step finish(bool answer, Expect after) { return {Op::finishReset, 0, 0, 0, answer, std::nullopt, after}; }

struct Scenario {
    std::string name;
    std::vector<Step> steps;
};

// Calls made from the audio side, whose heap use must be zero; the contended report joins that
// check separately at the comparison below.
bool isAudioSide(Op kind) {
    return kind == Op::report || kind == Op::holdForContention || kind == Op::holdForInvalidDimensions ||
           kind == Op::acknowledge;
}

TEST(SourceOutputFaults, FaultAndResetCycles) {
    // Bits 2 and 3 set, so channels 2 and 3.
    const std::uint64_t ch23 = 0b1100;
    // In the first scenario a failure fed only by failed sources stays held after finishReset
    // clears its pending bit. In the second, a channel also fed by a healthy source is released,
    // and its recovery report starts another cycle at epoch 2. A contended report holds every
    // owned channel (0xF0) without moving the epoch, and the next report that gets the gate turns
    // that hold into a pending change.
    const std::vector<Scenario> scenarios = {
        {"exclusive failures stay held after their reset cycle",
         {
             report(ch23, 0, ch23, true, {ch23, ch23, 1}),
             report(ch23, 0, 0, true, {ch23, ch23, 1}),  // nothing changed
             begin(std::nullopt, {ch23, ch23, 1}),       // render side has not applied epoch 1
             op(Op::acknowledge, {ch23, ch23, 1}),
             begin(Reset{ch23, 1}, {ch23, ch23, 1}),
             begin(std::nullopt, {ch23, ch23, 1}),  // at most once per generation
             finish(true, {ch23, 0, 1}),            // no longer pending, still exclusive
             report(ch23, 0, ch23, true, {ch23, ch23, 2}),  // newly failed again
         }},
        {"a failure also fed by a healthy source plays again, and recovery runs one more cycle",
         {
             report(0b100, 0b100, 0b100, true, {0b100, 0b100, 1}),
             op(Op::acknowledge, {0b100, 0b100, 1}),
             begin(Reset{0b100, 1}, {0b100, 0b100, 1}),
             finish(true, {0, 0, 1}),
             report(0, 0b100, 0, true, {0b100, 0b100, 2}),  // recovered: changed again
             op(Op::acknowledge, {0b100, 0b100, 2}),
             begin(Reset{0b100, 2}, {0b100, 0b100, 2}),
             finish(true, {0, 0, 2}),
         }},
        {"a reset request inside a cycle makes the cycle start again",
         {
             report(0b1, 0, 0b1, true, {0b1, 0b1, 1}),
             op(Op::acknowledge, {0b1, 0b1, 1}),
             begin(Reset{0b1, 1}, {0b1, 0b1, 1}),
             op(Op::requestHistoryReset, 0b10, 0, 0, {0b11, 0b11, 2}),
             finish(false, {0b11, 0b11, 2}),
             begin(std::nullopt, {0b11, 0b11, 2}),
             op(Op::acknowledge, {0b11, 0b11, 2}),
             begin(Reset{0b11, 2}, {0b11, 0b11, 2}),
             finish(true, {0b1, 0, 2}),
         }},
        {"contention holds every owned channel until a report takes the gate",
         {
             op(Op::configure, 0xF0, 0, 0, {0, 0, 0}),
             contended(0b1, {0xF0, 0xF0, 0}),
             report(0, 0, 0, true, {0xF0, 0xF0, 1}),  // the fallback becomes pending
             op(Op::holdForInvalidDimensions, {0xF0, 0xF0, 1}),
             op(Op::acknowledge, {0xF0, 0xF0, 1}),
             begin(Reset{0xF0, 1}, {0xF0, 0xF0, 1}),
             report(0, 0, 0, true, {0xF0, 0xF0, 2}),  // the second fallback is a change too
             finish(false, {0xF0, 0xF0, 2}),
             op(Op::acknowledge, {0xF0, 0xF0, 2}),
             begin(Reset{0xF0, 2}, {0xF0, 0xF0, 2}),
             finish(true, {0, 0, 2}),
         }},
        {"configurations, empty requests and clearing while stopped",
         {
             op(Op::requestHistoryReset, 0, 0, 0, {0, 0, 0}),  // publishes nothing
             op(Op::configurePreserving, 0xFF, 0b1, 0, {0b1, 0b1, 1}),
             op(Op::configure, 0x0F, 0, 0, {0b1, 0b1, 2}),  // pending channels advance the generation
             op(Op::holdForContention, {0x0F, 0x0F, 2}),
             op(Op::clearWhileStopped, {0, 0, 3}),
             begin(std::nullopt, {0, 0, 3}),
             op(Op::holdForContention, {0, 0, 3}),  // nothing is owned any more
             op(Op::configurePreserving, 0xFF, 0, 0, {0, 0, 3}),
         }},
    };

    for (const auto& scenario : scenarios) {
        SourceOutputFaults faults;
        // Keeps the last Reset that beginReset actually returned across steps, because finishReset
        // must be handed the reset that was begun.
        std::optional<Reset> begun;
        for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
            const Step& step = scenario.steps[i];
            const std::string where = scenario.name + ", step " + std::to_string(i);
            std::optional<bool> answer;
            std::optional<Reset> reset;
            std::uint64_t heap = 0;
            switch (step.op) {
                case Op::report:
                    heap = testing_support::heapOperationsInRealtime(
                        [&] { answer = faults.report(step.a, step.b, step.c); });
                    break;
                case Op::contendedReport: {
                    // The gate stays held until the tap thread is joined, so report must return
                    // without waiting for it; if report blocked, join would never return.
                    std::lock_guard holding(SourceOutputFaultsTestAccess::gate(faults));
                    std::thread tap([&] {
                        heap = testing_support::heapOperationsInRealtime(
                            [&] { answer = faults.report(step.a, step.b, step.c); });
                    });
                    tap.join();
                    break;
                }
                case Op::holdForContention:
                    heap = testing_support::heapOperationsInRealtime([&] { faults.holdForContention(); });
                    break;
                case Op::holdForInvalidDimensions:
                    heap = testing_support::heapOperationsInRealtime([&] { faults.holdForInvalidDimensions(); });
                    break;
                case Op::configure: faults.configure(step.a); break;
                case Op::configurePreserving: faults.configure(step.a, step.b, step.c); break;
                case Op::requestHistoryReset: faults.requestHistoryReset(step.a); break;
                case Op::clearWhileStopped: faults.clearWhileStopped(); break;
                case Op::acknowledge:
                    heap = testing_support::heapOperationsInRealtime(
                        [&] { faults.acknowledgeRenderHold(faults.renderEpoch()); });
                    break;
                case Op::beginReset:
                    reset = faults.beginReset();
                    // An empty result leaves begun as it was, so a refused begin does not lose a
                    // reset that is still running.
                    if (reset) begun = reset;
                    EXPECT_EQ(reset, step.reset) << where;
                    break;
                case Op::finishReset:
                    // A finish step needs an earlier begin in the same scenario that returned a
                    // reset.
                    ASSERT_TRUE(begun.has_value()) << where;
                    answer = faults.finishReset(*begun);
                    break;
            }
            // Control-side calls may allocate; only audio-side calls are held to zero heap
            // operations.
            if (isAudioSide(step.op) || step.op == Op::contendedReport) {
                EXPECT_EQ(heap, 0u) << where;
            }
            if (step.answer) {
                EXPECT_EQ(answer, step.answer) << where;
            }
            std::uint64_t held = 0, pendingPhysical = 0, epoch = 0;
            // The reads the render side makes must also be free of heap operations.
            EXPECT_EQ(testing_support::heapOperationsInRealtime([&] {
                          epoch = faults.renderEpoch();
                          held = faults.heldChannels();
                          pendingPhysical = faults.pendingPhysicalChannels();
                      }),
                      0u);
            EXPECT_EQ(held, step.after.held) << where;
            EXPECT_EQ(pendingPhysical, step.after.pendingPhysical) << where;
            EXPECT_EQ(epoch, step.after.epoch) << where;
        }
    }
}

}  // namespace
}  // namespace zevro
