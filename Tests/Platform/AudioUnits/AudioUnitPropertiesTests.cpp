/*
 * Checks the properties a probe unit answers through the generic property calls. Latency can be
 * read but not written, and a value type too small for it is refused. Maximum frames and the
 * render callback can be set only before allocation. Unknown properties and parameters are
 * refused, and the callback is accepted only on input scope. After allocation, render pulls
 * through the installed callback when it is given an empty PullInput.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Platform/AudioUnits/ProbeAudioUnit.h"

using namespace zevro::platform;

namespace {

// Points every requested input buffer at the float plane passed as context, as one channel of
// frames*4 bytes, so the unit reads the caller's samples without a copy; the plane must hold at
// least frames floats.
AudioUnitStatus serveHalves(void* context, RenderActionFlags*, const RenderTimeStamp&, std::uint32_t frames, int,
                            SampleBufferList& input) {
    auto* plane = static_cast<float*>(context);
    for (std::uint32_t i = 0; i < input.bufferCount; ++i) input.buffers[i] = SampleBuffer{1, frames * 4, plane};
    return 0;
}

// What every unit answers itself: latency (read only), maximum frames and
// the installed render callback, both fixed once resources are allocated.
TEST(AudioUnitProperties, CommonPropertiesAndTheInstalledCallback) {
    ProbeAudioUnit unit(ProbeUnitSpec{}, nullptr);
    unit.commandLatency(0.25, LatencyNotice::priorAndAfter);
    // Formats are set before allocateRenderResources; a false return means no error was reported.
    ASSERT_FALSE(unit.setInputBusFormat(0, {48000, 1}));
    ASSERT_FALSE(unit.setOutputBusFormat(0, {48000, 1}));

    double latency = 0;
    EXPECT_EQ(getPropertyValue(unit, kAudioUnitPropertyLatency, AudioUnitScope::global, latency), 0);
    EXPECT_EQ(latency, 0.25);
    EXPECT_EQ(setPropertyValue(unit, kAudioUnitPropertyLatency, AudioUnitScope::global, 1.0),
              kAudioUnitStatusPropertyNotWritable);
    // A float is narrower than the double latency, so the read fails its size check instead of
    // truncating.
    float tooSmall = 0;
    EXPECT_EQ(getPropertyValue(unit, kAudioUnitPropertyLatency, AudioUnitScope::global, tooSmall),
              kAudioUnitStatusInvalidPropertyValue);
    EXPECT_EQ(setPropertyValue(unit, kAudioUnitPropertyMaximumFramesPerSlice, AudioUnitScope::global, std::uint32_t{64}), 0);
    EXPECT_EQ(unit.maximumFramesToRender(), 64u);
    EXPECT_EQ(setPropertyValue(unit, 999, AudioUnitScope::global, std::uint32_t{1}), kAudioUnitStatusInvalidProperty);
    float value = 0;
    EXPECT_EQ(unit.getParameter(0, AudioUnitScope::global, 0, value), kAudioUnitStatusInvalidParameter);

    std::vector<float> halves(64, 0.5f), out(64, 0.0f);
    // The callback belongs to input scope; on output scope it is refused as an invalid element,
    // not as an invalid scope.
    EXPECT_EQ(setPropertyValue(unit, kAudioUnitPropertySetRenderCallback, AudioUnitScope::output, PullInput{&serveHalves, halves.data()}),
              kAudioUnitStatusInvalidElement);
    ASSERT_EQ(setPropertyValue(unit, kAudioUnitPropertySetRenderCallback, AudioUnitScope::input, PullInput{&serveHalves, halves.data()}), 0);
    ASSERT_FALSE(unit.allocateRenderResources());
    // Once resources are allocated, maximum frames and the callback are both frozen and report
    // kAudioUnitStatusInitialized.
    EXPECT_EQ(setPropertyValue(unit, kAudioUnitPropertyMaximumFramesPerSlice, AudioUnitScope::global, std::uint32_t{128}),
              kAudioUnitStatusInitialized);
    EXPECT_EQ(setPropertyValue(unit, kAudioUnitPropertySetRenderCallback, AudioUnitScope::input, PullInput{}),
              kAudioUnitStatusInitialized);

    SampleBufferList output;
    output.bufferCount = 1;
    // 256 bytes is 64 floats, matching the 64 frames rendered below.
    output.buffers[0] = SampleBuffer{1, 256, out.data()};
    RenderActionFlags flags = 0;
    ASSERT_EQ(unit.render(flags, {}, 64, 0, output, PullInput{}), 0);  // pulls through the installed callback
    // The last of the 64 frames holds the callback's 0.5, so the whole slice came through the
    // installed callback.
    EXPECT_EQ(out[63], 0.5f);
}

}  // namespace
