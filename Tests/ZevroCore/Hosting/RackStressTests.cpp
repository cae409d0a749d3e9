/*
 * Stress tests for the output and source rack sets, each with an audio thread running against a
 * stream of configure calls on the test thread. Plans alternate the gain state between 2.0 and
 * 0.5, so each accepted plan differs from the last, and every seventh plan is refused. The audio
 * thread checks that owned channels come out either fully processed by one of the two gains or
 * silent, and that other channels are untouched. The last test has an editor thread remember
 * states into the live targets while the control side reconfigures and refreshes latency, then
 * checks that clearing leaves no probe unit alive.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "RackTestSupport.h"
#include "ZevroCore/Hosting/OutputAudioUnitRacks.h"
#include "ZevroCore/Hosting/SourceAudioUnitRacks.h"

using namespace zevro;
using namespace zevro::testing_support;

namespace {

// Reconfigurations per test; with every seventh refused, 34 of the 240 plans throw.
constexpr int kPlans = 240;

/// Gain states the plans alternate between; each change rebuilds the rack.
AudioUnitInsert gainInsert(const platform::ProbeComponent& component, int plan) {
    AudioUnitInsert insert = insertFor(component, "g");
    // Even plan numbers give gain 2.0 and odd ones 0.5, so plan 3 yields 0.5 and plan 4 yields
    // 2.0.
    insert.state = gainState(plan % 2 == 0 ? 2.0 : 0.5);
    return insert;
}

// For input 1.0 the accepted values are 2.0, 0.5 or 0.0; zero covers a channel silenced while a
// plan is rebuilt or refused.
bool processedOrSilent(float value, float input) {
    return value == input * 2.0f || value == input * 0.5f || value == 0.0f;
}

TEST(RackStress, OutputChannelsAreProcessedOrSilentWhileConfigureRuns) {
    platform::ProbeComponent gain(probeSpec("str1", platform::ProbeOutput::gain));
    // Four output channels; target "a" with owner "o" takes channels 0 and 1, leaving 2 and 3
    // outside any plan.
    OutputAudioUnitRacks racks(4, std::make_shared<PluginLatencyChanges>());
    racks.configure({{"a", "o", {0, 1}, {gainInsert(gain, 0)}}}, 48000, 4, std::nullopt);

    std::atomic<bool> done{false};
    std::atomic<int> violations{0};
    std::atomic<int> buffers{0};
    std::thread render([&] {
        std::vector<float> buffer(4 * 256);
        // Keeps rendering after the control loop ends until at least 100 buffers ran, so the
        // buffer count check below cannot fail merely because configuring finished first.
        while (!done.load() || buffers.load() < 100) {
            // processOutcome works in place on the interleaved buffer, so it is refilled with 1.0
            // before every pass.
            std::fill(buffer.begin(), buffer.end(), 1.0f);
            racks.processOutcome(buffer.data(), 256, 4);
            for (std::size_t i = 0; i < buffer.size(); ++i) {
                // With four interleaved channels, i % 4 is the channel; channels 0 and 1 may be
                // scaled or zeroed, while 2 and 3 must still read 1.0.
                const bool owned = i % 4 < 2;
                if (owned ? !processedOrSilent(buffer[i], 1.0f) : buffer[i] != 1.0f) violations.fetch_add(1);
                // A channel is processed or silent for the whole buffer.
                if (i >= 4 && buffer[i] != buffer[i % 4]) violations.fetch_add(1);
            }
            // Counted only after the whole buffer was checked.
            buffers.fetch_add(1);
        }
    });
    for (int plan = 1; plan <= kPlans; ++plan) {
        try {
            if (plan % 7 == 0) {
                // Target "b" claims channel 1, which "a" also holds; configure throws
                // OutputAudioUnitPlanError and the loop carries on.
                racks.configure({{"a", "o", {0, 1}, {}}, {"b", "p", {1}, {}}}, 48000, 4, std::nullopt);  // refused
            } else {
                racks.configure({{"a", "o", {0, 1}, {gainInsert(gain, plan)}}}, 48000, 4, std::nullopt);
            }
        } catch (const OutputAudioUnitPlanError&) {
        }
        (void)racks.errors();
        (void)racks.latencyByTarget();
    }
    // The render thread may keep going after this until it has reached 100 buffers.
    done.store(true);
    render.join();
    EXPECT_EQ(violations.load(), 0);
    EXPECT_GE(buffers.load(), 100);
}

TEST(RackStress, SourceContributionsAreProcessedOrAbsentWhileConfigureRuns) {
    platform::ProbeComponent gain(probeSpec("str2", platform::ProbeOutput::gain));
    SourceAudioUnitRacks racks(4, std::make_shared<PluginLatencyChanges>());
    // Each plan sends capture channel 0 to output 0 and capture channel 1 to output 1 at unit
    // weight, with failure channels 0 and 1.
    auto plan = [&](int index) {
        return std::vector<SourceAudioUnitTarget>{
            {"s", "o", {0, 1}, {gainInsert(gain, index)}, {{0, {1.0f, 0.0f}}, {1, {0.0f, 1.0f}}}, std::nullopt, {0, 1}}};
    };
    // Arguments after the rate are capture channels 2, output channels 3, raw consumers not
    // allowed and input failures not preserved.
    racks.configure(plan(0), 48000, 2, 3, false, false);

    std::atomic<bool> done{false};
    std::atomic<int> violations{0};
    std::atomic<int> blocks{0};
    std::thread capture([&] {
        std::vector<float> left(256, 0.25f);
        std::vector<float> right(256, 0.25f);
        const float* planes[2] = {left.data(), right.data()};
        // Three interleaved output channels; no send writes channel 2, so it must stay at zero.
        std::vector<float> programme(3 * 256);
        while (!done.load() || blocks.load() < 100) {
            std::fill(programme.begin(), programme.end(), 0.0f);
            // processAdd adds into the programme, which is why it is zeroed before each block.
            racks.processAdd(planes, 2, 256, programme.data(), 3, static_cast<std::int64_t>(programme.size()), true,
                             nullptr);
            for (std::size_t i = 0; i < programme.size(); ++i) {
                // Channels 0 and 1 receive the sends; channel 2 must stay at zero.
                const bool fed = i % 3 < 2;
                if (fed ? !processedOrSilent(programme[i], 0.25f) : programme[i] != 0.0f) violations.fetch_add(1);
            }
            blocks.fetch_add(1);
        }
    });
    for (int index = 1; index <= kPlans; ++index) {
        try {
            if (index % 7 == 0) {
                // Sample rate 0 is outside the accepted clock range, so this throws
                // SourceAudioUnitPlanError.
                racks.configure(plan(index), 0, 2, 3, false, false);  // refused format
            } else {
                racks.configure(plan(index), 48000, 2, 3, false, false);
            }
        } catch (const SourceAudioUnitPlanError&) {
        }
        (void)racks.errors();
        (void)racks.compensationFramesBySource();
    }
    done.store(true);
    capture.join();
    EXPECT_EQ(violations.load(), 0);
}

TEST(RackStress, EditorsRememberStatesWhileControlCodeComparesPlans) {
    platform::ProbeComponent gain(probeSpec("str3", platform::ProbeOutput::gain));
    const AudioUnitInsert insert = insertFor(gain, "g");
    auto changes = std::make_shared<PluginLatencyChanges>();
    OutputAudioUnitRacks outputs(4, changes);
    // Both sets share one latency change record.
    SourceAudioUnitRacks sources(4, changes);
    const std::vector<OutputAudioUnitTarget> outputPlan{{"a", "o", {0}, {insert}}};
    const std::vector<SourceAudioUnitTarget> sourcePlan{{"s", "o", {0}, {insert}, {{0, {1.0f}}}, std::nullopt, {0}}};
    outputs.configure(outputPlan, 48000, 2, std::nullopt);
    sources.configure(sourcePlan, 48000, 1, 1, false, false);

    // The editor remembers states into the targets the control side is
    // comparing with its plans at the same time.
    std::atomic<bool> done{false};
    std::atomic<int> remembered{0};
    std::thread editor([&] {
        // Runs until the control loop ends and at least 20 remember calls succeeded.
        for (int i = 0; !done.load() || remembered.load() < 20; ++i) {
            const platform::Bytes state = gainState(i % 2 == 0 ? 2.0 : 0.5);
            // The lookup may give no unit while the rack is rebuilt, so a state is remembered only
            // through a unit that was found.
            if (auto unit = outputs.unit("a", "g")) {
                if (outputs.rememberState("a", "g", unit, state)) remembered.fetch_add(1);
            }
            // Works on a copy of the published targets; a pass with none published is skipped.
            const std::vector<SourceAudioUnitTarget> live = sources.targets();
            if (live.empty()) continue;
            // Source lookups need the insert as currently held, including any state remembered
            // earlier, so it is read back from the live targets.
            const AudioUnitInsert current = live[0].inserts[0];
            if (auto unit = sources.unit("s", "g", "o", current)) {
                if (sources.rememberState("s", "g", unit, state, "o", current)) remembered.fetch_add(1);
            }
        }
    });
    int failures = 0;
    for (int plan = 0; plan < kPlans; ++plan) {
        try {
            // The plans never change, yet remembered states change the targets they are compared
            // with; any exception counts as a failure.
            outputs.configure(outputPlan, 48000, 2, std::nullopt);
            sources.configure(sourcePlan, 48000, 1, 1, false, false);
            // Alternates a refresh that resets units with one that does not.
            sources.refreshLatency(plan % 2 == 0);
        } catch (const std::exception&) {
            ++failures;
        }
    }
    done.store(true);
    editor.join();
    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(outputs.errors().empty());
    EXPECT_TRUE(sources.errors().empty());
    // After clearing both sets the probe's live count must be zero, so no unit outlives the racks
    // despite the concurrent remembers.
    outputs.clear(false);
    sources.clear(false);
    EXPECT_EQ(gain.counters().live, 0);
}

}  // namespace
