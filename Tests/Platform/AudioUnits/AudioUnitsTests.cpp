/*
 * Exercises the audio-unit plumbing: binary property lists, component lookup in a registry,
 * asynchronous instantiation under a virtual clock, probe rendering with pulled input, and latency
 * observers. A probe component registers itself with the registry it is given, so find can return
 * it by its codes. Render calls run inside heapOperationsInRealtime, which must count zero heap
 * operations on the realtime path. The probe's shared counters record instantiations and renders,
 * and later assertions read them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Platform/AudioUnits/AudioComponentRegistry.h"
#include "Platform/AudioUnits/ProbeAudioUnit.h"
#include "Platform/AudioUnits/PropertyList.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/Semaphore.h"
#include "Support/RealtimeAssertions.h"

using namespace zevro::platform;

namespace {

TEST(PropertyList, BinaryRoundTripKeepsEveryValueKind) {
    const PropertyListValue value(PropertyDictionary{
        {"flag", true},
        {"count", std::int64_t{-42}},
        {"big", std::int64_t{1} << 40},
        {"gain", 0.125},
        {"name", "Zevro · “room”"},
        {"blob", Bytes{0, 255, 7}},
        {"list", PropertyListValue::Array{1, "two", PropertyDictionary{{"x", 3.5}}}},
    });
    const Bytes bytes = PropertyList::writeBinary(value);
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "bplist00");
    const PropertyListReadResult read = PropertyList::read(bytes);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value(), value);

    // Empty input, a header with too few bytes after it for a trailer, and bytes that are no
    // property list each come back as a failed result in the property list domain.
    for (const Bytes& broken : {Bytes{}, Bytes{'b', 'p', 'l', 'i', 's', 't', '0', '0', 1, 2}, Bytes{0xff, 0x00}}) {
        const PropertyListReadResult failed = PropertyList::read(broken);
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.error().domain, kPropertyListErrorDomain);
    }
}

TEST(AudioComponentRegistry, FindsByCodesAndFlagsUnderTheMask) {
    AudioComponentRegistry registry;
    ProbeUnitSpec spec;
    spec.subtype = fourCC("find");
    spec.componentFlags = kComponentFlagVersion3;
    ProbeComponent component(spec, registry);
    const ComponentDescription wanted{spec.type, spec.subtype, spec.manufacturer, 0, 0};
    // With a zero mask the component's own flags are ignored, so the type, subtype and
    // manufacturer codes alone find it.
    EXPECT_EQ(registry.find(wanted), component.component());
    // Masking in the version-3 bit while asking for it to be clear fails, because the component
    // has that bit set.
    EXPECT_EQ(registry.find({spec.type, spec.subtype, spec.manufacturer, 0, kComponentFlagVersion3}), nullptr);
    EXPECT_EQ(registry.find({spec.type, fourCC("othr"), spec.manufacturer, 0, 0}), nullptr);
    EXPECT_EQ(component.component()->description().componentFlags, kComponentFlagVersion3);

    // Instantiating goes through the probe, which bumps its instantiation counter once.
    const AudioUnitInstantiation made = component.component()->instantiate();
    ASSERT_NE(made.unit, nullptr);
    EXPECT_TRUE(made.unit->isLoadedInProcess());
    EXPECT_EQ(component.counters().instantiations, 1u);
}

TEST(AudioComponent, AsynchronousCompletionFollowsVirtualTimeAndIsolation) {
    ScopedVirtualClock clock;
    struct Case {
        std::optional<double> delay;
        bool staysInProcess;
        bool expectCompletion;
        bool expectInProcess;
    };
    // Three cases: completion after 5 virtual seconds, out of process; completion at once that
    // stays in process; and no delay at all, where the completion never arrives within the wait.
    for (const Case& c : std::vector<Case>{{5.0, false, true, false}, {0.0, true, true, true}, {std::nullopt, false, false, false}}) {
        ProbeUnitSpec spec;
        spec.subtype = fourCC("asyn");
        spec.asyncCompletionDelay = c.delay;
        spec.staysInProcess = c.staysInProcess;
        ProbeComponent component(spec);
        auto done = std::make_shared<Semaphore>();
        auto inProcess = std::make_shared<std::atomic<bool>>(false);
        const double start = Clock::now();
        // The completion captures shared_ptrs, so the semaphore and flag stay alive even if it
        // runs after this iteration ends.
        AudioComponent::instantiateAsync(component.component(), AudioUnitInstantiationOptions{true},
                                         [done, inProcess](std::shared_ptr<AudioUnit> unit, std::optional<PlatformError>) {
                                             inProcess->store(unit && unit->isLoadedInProcess());
                                             done->signal();
                                         });
        // waitFor returns whether the completion signalled within 20 seconds of clock time.
        EXPECT_EQ(done->waitFor(20.0), c.expectCompletion);
        if (c.expectCompletion) {
            EXPECT_EQ(inProcess->load(), c.expectInProcess);
            // The completion must not come before the configured delay; in the 0.0 case this holds
            // trivially.
            EXPECT_GE(Clock::now() - start, *c.delay);
        }
    }
}

AudioUnitStatus serveOnes(void* context, RenderActionFlags*, const RenderTimeStamp&, std::uint32_t frames, int,
                          SampleBufferList& input) {
    auto* plane = static_cast<float*>(context);
    for (std::uint32_t i = 0; i < input.bufferCount; ++i) input.buffers[i] = SampleBuffer{1, frames * 4, plane};
    return 0;
}

// Fails every pull, so render has to hand the callback's status back to its caller.
AudioUnitStatus refuseInput(void*, RenderActionFlags*, const RenderTimeStamp&, std::uint32_t, int,
                            SampleBufferList&) {
    return kAudioUnitStatusFormatNotSupported;
}

TEST(ProbeAudioUnit, RendersPulledInputAndRefusesWhatItMust) {
    ProbeUnitSpec spec;
    spec.output = ProbeOutput::gain;
    auto counters = std::make_shared<AudioUnitCounters>();
    ProbeAudioUnit unit(spec, counters);
    EXPECT_EQ(unit.gain(), 1.0f);
    // 65 input channels are refused, while 2 are accepted.
    EXPECT_TRUE(unit.setInputBusFormat(0, {48000, 65}).has_value());
    ASSERT_FALSE(unit.setInputBusFormat(0, {48000, 2}).has_value());
    ASSERT_FALSE(unit.setOutputBusFormat(0, {48000, 2}).has_value());
    unit.setMaximumFramesToRender(64);

    std::vector<float> ones(64, 1.0f);
    std::vector<float> left(64), right(64);
    SampleBufferList output;
    output.bufferCount = 2;
    output.buffers[0] = SampleBuffer{1, 256, left.data()};
    output.buffers[1] = SampleBuffer{1, 256, right.data()};
    RenderActionFlags flags = 0;
    // Rendering before allocateRenderResources is refused as uninitialized.
    EXPECT_EQ(unit.render(flags, {}, 64, 0, output, PullInput{&serveOnes, ones.data()}),
              kAudioUnitStatusUninitialized);
    ASSERT_FALSE(unit.allocateRenderResources().has_value());
    unit.setGain(0.5f);
    AudioUnitStatus status = -1;
    EXPECT_EQ(zevro::testing_support::heapOperationsInRealtime([&] {
                  // The time stamp carries sample time 128 with its valid flag, which
                  // lastRenderSampleTime reports afterwards.
                  status = unit.render(flags, {128, RenderTimeStamp::kSampleTimeValid}, 64, 0, output,
                                       PullInput{&serveOnes, ones.data()});
              }),
              0u);
    EXPECT_EQ(status, 0);
    // Ones at gain 0.5 give 0.5 on the second output channel as well.
    EXPECT_EQ(right[63], 0.5f);
    EXPECT_EQ(unit.lastRenderSampleTime(), 128.0);
    // 65 frames exceeds the maximum of 64 set above.
    EXPECT_EQ(unit.render(flags, {}, 65, 0, output, PullInput{&serveOnes, ones.data()}),
              kAudioUnitStatusTooManyFramesToProcess);
    EXPECT_EQ(unit.render(flags, {}, 64, 0, output, PullInput{&refuseInput, nullptr}),
              kAudioUnitStatusFormatNotSupported);
    // All four calls count, including the uninitialized, oversized and refused ones, so a render
    // is counted even when it fails.
    EXPECT_EQ(counters->renders, 4u);
    // The full state holds only the gain, stored as a double.
    EXPECT_EQ(unit.fullState(), (PropertyDictionary{{"gain", 0.5}}));
}

TEST(ProbeAudioUnit, LatencyObserversSeePriorAndAfterUntilRemoved) {
    ProbeAudioUnit unit(ProbeUnitSpec{}, nullptr);
    std::vector<int> calls;
    // Records 1 for a notice before the change and 2 for a notice after it.
    auto record = [](void* context, bool prior) { static_cast<std::vector<int>*>(context)->push_back(prior ? 1 : 2); };
    const int id = unit.addLatencyObserver(LatencyObserver{record, &calls});
    ASSERT_GE(id, 0);
    unit.commandLatency(0.01, LatencyNotice::priorAndAfter);
    unit.commandLatency(0.02, LatencyNotice::priorOnly);
    unit.commandLatency(0.03, LatencyNotice::afterOnly);
    // priorAndAfter gives 1 then 2, priorOnly gives 1, and afterOnly gives 2.
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 1, 2}));
    EXPECT_EQ(unit.latency(), 0.03);
    unit.removeLatencyObserver(id);
    unit.commandLatency(0.04, LatencyNotice::priorAndAfter);
    // Once the observer is removed, the fourth change adds no calls.
    EXPECT_EQ(calls.size(), 4u);
}

}  // namespace
