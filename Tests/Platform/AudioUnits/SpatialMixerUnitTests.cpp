/*
 * Tests the spatial mixer unit found in the shared component registry. It covers which bus formats
 * and channel layouts the mixer accepts, its latency for each preset and rate, and how it checks
 * and clamps properties and parameters. It also covers how bed channels are placed between the
 * ears, the silence flag, and deterministic output. readyMixer sets formats, layout, maximum
 * frames, preset and reverb gain, then allocates last, because allocation freezes settings such as
 * the layout. renderThrough feeds planar input through pullPlanes in 512-frame calls, each checked
 * for heap use, and gathers stereo output and one silence flag per call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "Platform/AudioUnits/AudioComponentRegistry.h"
#include "Platform/AudioUnits/SpatialMixerUnit.h"
#include "Support/RealtimeAssertions.h"

using namespace zevro::platform;
using zevro::testing_support::heapOperationsInRealtime;

namespace {

// Frames per render call, and the maximum frames per slice set on every readyMixer unit.
constexpr std::uint32_t kChunk = 512;

// Looks the mixer up by type, subtype and manufacturer with zero flags and mask, and returns null
// if nothing matches.
std::shared_ptr<AudioUnit> makeMixer() {
    const auto component = AudioComponentRegistry::shared().find(
        {kSpatialMixerType, kSpatialMixerSubtype, kSpatialMixerManufacturer, 0, 0});
    return component ? component->instantiate().unit : nullptr;
}

/// A mixer with `channels` inputs laid out by `tag`, initialised at `rate`.
std::shared_ptr<AudioUnit> readyMixer(std::uint32_t tag, double rate, std::int32_t preset = kSpatialMixerPresetMusic,
                                      float reverbGainDB = -40) {
    auto unit = makeMixer();
    EXPECT_NE(unit, nullptr);
    // The input bus takes as many channels as the layout tag names, so format and layout agree
    // when resources are allocated.
    const std::uint32_t channels = channelCountOfLayoutTag(tag);
    EXPECT_FALSE(unit->setInputBusFormat(0, {rate, channels}));
    EXPECT_FALSE(unit->setOutputBusFormat(0, {rate, 2}));
    EXPECT_EQ(setPropertyValue(*unit, kAudioUnitPropertyAudioChannelLayout, AudioUnitScope::input, AudioChannelLayoutHeader{tag, 0, 0}), 0);
    EXPECT_EQ(setPropertyValue(*unit, kAudioUnitPropertyMaximumFramesPerSlice, AudioUnitScope::global, kChunk), 0);
    EXPECT_EQ(setPropertyValue(*unit, kAudioUnitPropertyPresentPreset, AudioUnitScope::global, AudioUnitPreset{preset}), 0);
    // Reverb gain defaults to -40 dB, keeping the room low in most measurements; tests that want
    // it pass 0.
    EXPECT_EQ(unit->setParameter(kSpatialMixerParameterGlobalReverbGain, AudioUnitScope::global, 0, reverbGainDB), 0);
    EXPECT_FALSE(unit->allocateRenderResources());
    return unit;
}

// Left and right output for the whole input, plus one silence flag per render call.
struct Rendered {
    std::vector<float> l, r;
    std::vector<bool> silentChunks;
};

// The input planes and the frame at which the current render call starts reading them.
struct PullContext {
    const std::vector<std::vector<float>>* planes;
    std::size_t offset;
};

// Points each input buffer at its own plane from offset onward without copying; buffers beyond the
// number of planes are left untouched.
AudioUnitStatus pullPlanes(void* context, RenderActionFlags*, const RenderTimeStamp&, std::uint32_t frames, int,
                           SampleBufferList& input) {
    auto* c = static_cast<PullContext*>(context);
    for (std::uint32_t i = 0; i < input.bufferCount && i < c->planes->size(); ++i) {
        input.buffers[i] = SampleBuffer{1, frames * 4, const_cast<float*>((*c->planes)[i].data() + c->offset)};
    }
    return 0;
}

/// Renders planar input in 512-frame calls, each checked for heap use.
Rendered renderThrough(AudioUnit& unit, const std::vector<std::vector<float>>& planes) {
    // All planes share the first plane's length, and callers pass multiples of kChunk, since every
    // call renders a full chunk.
    const std::size_t frames = planes[0].size();
    Rendered out{std::vector<float>(frames), std::vector<float>(frames), {}};
    PullContext context{&planes, 0};
    for (std::size_t start = 0; start < frames; start += kChunk) {
        context.offset = start;
        SampleBufferList list;
        list.bufferCount = 2;
        list.buffers[0] = SampleBuffer{1, kChunk * 4, out.l.data() + start};
        list.buffers[1] = SampleBuffer{1, kChunk * 4, out.r.data() + start};
        RenderActionFlags flags = 0;
        AudioUnitStatus status = -1;
        EXPECT_EQ(heapOperationsInRealtime([&] {
                      // The sample time is the chunk's start frame, marked valid.
                      status = unit.render(flags, {double(start), RenderTimeStamp::kSampleTimeValid}, kChunk, 0, list,
                                           PullInput{&pullPlanes, &context});
                  }),
                  0u);
        EXPECT_EQ(status, 0);
        // The flag is reset to 0 before each call, so this reads only what that call set.
        out.silentChunks.push_back((flags & kRenderActionOutputIsSilence) != 0);
    }
    return out;
}

// Builds all-zero planes with a 1 kHz sine at amplitude 0.5 in the first toneFrames frames of one
// channel; the silence after it leaves room to measure the tail.
std::vector<std::vector<float>> toneOn(std::size_t channels, std::size_t channel, std::size_t toneFrames,
                                       std::size_t totalFrames, double rate) {
    std::vector<std::vector<float>> planes(channels, std::vector<float>(totalFrames, 0.0f));
    for (std::size_t n = 0; n < toneFrames; ++n) {
        planes[channel][n] = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 1000.0 * double(n) / rate));
    }
    return planes;
}

// Mean power over [from, to) in dB; the 1e-30 floor turns an all-zero range into -300 dB instead
// of the log of zero.
double levelDB(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t n = from; n < to; ++n) sum += double(x[n]) * x[n];
    return 10.0 * std::log10(sum / double(to - from) + 1e-30);
}

TEST(SpatialMixerUnit, IsRegisteredAndChecksItsFormats) {
    auto unit = makeMixer();
    ASSERT_NE(unit, nullptr);
    struct Case {
        bool input;
        std::uint32_t channels;
        bool accepted;
    };
    // Inputs accept 1 to 16 channels, and outputs only 2.
    for (const Case& c : {Case{true, 0, false}, Case{true, 17, false}, Case{true, 1, true}, Case{true, 16, true},
                          Case{false, 1, false}, Case{false, 3, false}, Case{false, 2, true}}) {
        const auto error = c.input ? unit->setInputBusFormat(0, {48000, c.channels}) : unit->setOutputBusFormat(0, {48000, c.channels});
        EXPECT_EQ(!error.has_value(), c.accepted) << c.input << " " << c.channels;
    }
    // 16 inputs but the stereo layout: the formats do not fit together.
    EXPECT_TRUE(unit->allocateRenderResources());
    // This tag is refused as a value outright, before any allocation.
    EXPECT_EQ(setPropertyValue(*unit, kAudioUnitPropertyAudioChannelLayout, AudioUnitScope::input, AudioChannelLayoutHeader{0x930010, 0, 0}),
              kAudioUnitStatusInvalidPropertyValue);
    // 9.1.6 has 9+1+6 = 16 channels, matching the input format, so allocation now succeeds.
    ASSERT_EQ(setPropertyValue(*unit, kAudioUnitPropertyAudioChannelLayout, AudioUnitScope::input, AudioChannelLayoutHeader{kLayoutTagAtmos_9_1_6, 0, 0}), 0);
    EXPECT_FALSE(unit->allocateRenderResources());
    // After allocation the layout is frozen.
    EXPECT_EQ(setPropertyValue(*unit, kAudioUnitPropertyAudioChannelLayout, AudioUnitScope::input, AudioChannelLayoutHeader{kLayoutTagStereo, 0, 0}),
              kAudioUnitStatusInitialized);
}

TEST(SpatialMixerUnit, IntrinsicLatencyFollowsPresetAndRate) {
    struct Case {
        std::int32_t preset;
        double rate;
        std::uint32_t frames;
    };
    // Each preset has its own frame count per rate, not always in proportion: preset 2 takes 8
    // frames at 44.1 kHz but 5 at 48 kHz.
    for (const Case& c : {Case{1, 44100, 52}, Case{1, 48000, 53}, Case{1, 96000, 104}, Case{2, 44100, 8},
                          Case{2, 48000, 5}, Case{2, 96000, 8}, Case{1, 88200, 96}, Case{1, 32000, 38},
                          Case{2, 192000, 16}}) {
        EXPECT_EQ(SpatialMixerUnit::latencyFrames(c.preset, c.rate), c.frames) << c.preset << " " << c.rate;
        auto unit = readyMixer(kLayoutTagMPEG_5_1_A, c.rate, c.preset);
        double latency = -1;
        ASSERT_EQ(getPropertyValue(*unit, kAudioUnitPropertyLatency, AudioUnitScope::global, latency), 0);
        // The property is frames over rate: preset 1 at 48 kHz gives 53 / 48000, about 1.104 ms.
        EXPECT_DOUBLE_EQ(latency, c.frames / c.rate);
        // A centre impulse reaches both ears exactly that late.
        std::vector<std::vector<float>> impulse(6, std::vector<float>(1024, 0.0f));
        // Channel 2 is the centre of this 5.1 layout.
        impulse[2][0] = 1.0f;
        const Rendered out = renderThrough(*unit, impulse);
        // Nothing reaches the left ear before the latency, and the first arrival is equal in both
        // ears.
        for (std::size_t n = 0; n < c.frames; ++n) ASSERT_EQ(out.l[n], 0.0f);
        EXPECT_GT(out.l[c.frames], 0.1f);
        EXPECT_EQ(out.l[c.frames], out.r[c.frames]);
    }
    // Changing the preset while rendering changes the latency, with notices.
    auto unit = readyMixer(kLayoutTagStereo, 48000);
    std::vector<int> notices;
    // The observer stores prior as 1 for the notice before the change and 0 for the one after.
    unit->addLatencyObserver({[](void* c, bool prior) { static_cast<std::vector<int>*>(c)->push_back(prior); }, &notices});
    EXPECT_EQ(setPropertyValue(*unit, kAudioUnitPropertyPresentPreset, AudioUnitScope::global, AudioUnitPreset{2}), 0);
    EXPECT_DOUBLE_EQ(unit->latency(), 5 / 48000.0);
    EXPECT_EQ(notices, (std::vector<int>{1, 0}));
}

TEST(SpatialMixerUnit, AnswersItsPropertiesHonestly) {
    auto unit = makeMixer();
    ASSERT_NE(unit, nullptr);
    struct Case {
        AudioUnitPropertyID id;
        AudioUnitScope scope;
        std::uint32_t set;
        AudioUnitStatus setStatus;
        std::uint32_t readBack;
    };
    const auto global = AudioUnitScope::global, input = AudioUnitScope::input;
    // Rows run in order on one unit, so a refused set must leave the last accepted value: a
    // refused source mode of 1 still reads back 3.
    const Case cases[] = {
        {kSpatialMixerPropertySourceMode, input, 3, 0, 3},
        {kSpatialMixerPropertySourceMode, input, 1, kAudioUnitStatusInvalidPropertyValue, 3},
        {kSpatialMixerPropertySourceMode, global, 3, kAudioUnitStatusInvalidScope, 3},
        {kSpatialMixerPropertySpatializationAlgorithm, input, 7, 0, 7},
        {kSpatialMixerPropertySpatializationAlgorithm, input, 2, kAudioUnitStatusInvalidPropertyValue, 7},
        {kSpatialMixerPropertyOutputType, global, 3, 0, 3},
        {kSpatialMixerPropertyOutputType, global, 4, kAudioUnitStatusInvalidPropertyValue, 3},
        {kSpatialMixerPropertyOutputType, global, 1, 0, 1},
        {kAudioUnitPropertyReverbRoomType, global, 8, 0, 8},
        {kAudioUnitPropertyReverbRoomType, global, 13, kAudioUnitStatusInvalidPropertyValue, 8},
        {kSpatialMixerPropertyEnableHeadTracking, global, 1, 0, 0},
        {kSpatialMixerPropertyPersonalizedHRTFMode, global, 2, 0, 0},
        {kSpatialMixerPropertyPersonalizedHRTFMode, global, 3, kAudioUnitStatusInvalidPropertyValue, 0},
        {kSpatialMixerPropertyAnyInputIsUsingPersonalizedHRTF, global, 1, kAudioUnitStatusPropertyNotWritable, 0},
        {kAudioUnitPropertyMaximumFramesPerSlice, global, 4096, 0, 4096},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(setPropertyValue(*unit, c.id, c.scope, c.set), c.setStatus) << c.id << " = " << c.set;
        std::uint32_t read = 99;
        // After a wrong-scope set, the value is read on input scope, where it was last set.
        const AudioUnitScope readScope = c.setStatus == kAudioUnitStatusInvalidScope ? input : c.scope;
        ASSERT_EQ(getPropertyValue(*unit, c.id, readScope, read), 0) << c.id;
        EXPECT_EQ(read, c.readBack) << c.id << " = " << c.set;
    }
    EXPECT_EQ(setPropertyValue(*unit, 4242, AudioUnitScope::global, std::uint32_t{1}), kAudioUnitStatusInvalidProperty);
    EXPECT_EQ(setPropertyValue(*unit, kAudioUnitPropertyLatency, AudioUnitScope::global, 0.5), kAudioUnitStatusPropertyNotWritable);
    // A 16-bit value has the wrong size for this property and is refused.
    EXPECT_EQ(setPropertyValue(*unit, kAudioUnitPropertyReverbRoomType, AudioUnitScope::global, std::uint16_t{1}),
              kAudioUnitStatusInvalidPropertyValue);  // wrong size

    // Preset 3 is refused, and the present preset stays Music.
    AudioUnitPreset preset{0};
    EXPECT_EQ(setPropertyValue(*unit, kAudioUnitPropertyPresentPreset, AudioUnitScope::global, AudioUnitPreset{3}),
              kAudioUnitStatusInvalidPropertyValue);
    ASSERT_EQ(getPropertyValue(*unit, kAudioUnitPropertyPresentPreset, AudioUnitScope::global, preset), 0);
    EXPECT_EQ(preset.presetNumber, kSpatialMixerPresetMusic);

    struct Param {
        AudioUnitParameterID id;
        AudioUnitScope scope;
        float set;
        float readBack;
    };
    // Source gain clamps to 12 dB at the top and reverb gain to 40; values in range read back
    // unchanged.
    for (const Param& p : {Param{kSpatialMixerParameterGain, input, 20, 12}, Param{kSpatialMixerParameterGain, input, -6, -6},
                           Param{kSpatialMixerParameterGlobalReverbGain, global, -40, -40},
                           Param{kSpatialMixerParameterGlobalReverbGain, global, 99, 40}}) {
        EXPECT_EQ(unit->setParameter(p.id, p.scope, 0, p.set), 0);
        float read = 0;
        ASSERT_EQ(unit->getParameter(p.id, p.scope, 0, read), 0);
        EXPECT_EQ(read, p.readBack) << p.id << " = " << p.set;
    }
    // NaN is refused rather than clamped, and so is an unknown parameter id.
    EXPECT_EQ(unit->setParameter(kSpatialMixerParameterGain, input, 0, std::nanf("")), kAudioUnitStatusInvalidParameter);
    EXPECT_EQ(unit->setParameter(77, global, 0, 1), kAudioUnitStatusInvalidParameter);
}

// A left tone is heard in both ears, louder on the left; a centre tone is
// even, the LFE equal in both ears; once the tone stops the output 107 to
// 213 ms later is 40 dB down.
TEST(SpatialMixerUnit, PlacesBedChannelsBetweenTheEars) {
    const double rate = 48000;
    struct Case {
        std::size_t channel;
        float minLeftOverRight;
        float maxLeftOverRight;
    };
    // L, C, R and the LFE of 7.1.4.
    for (const Case& c : {Case{0, 3, 20}, Case{2, -1, 1}, Case{1, -20, -3}, Case{3, -0.01f, 0.01f}}) {
        // Reverb gain of 0 dB keeps the room tail in play while the decay is measured.
        auto unit = readyMixer(kLayoutTagAtmos_7_1_4, rate, kSpatialMixerPresetMusic, 0);  // room reverb on
        const std::size_t tone = 24000;
        // Half a second of tone in 24 * 512 * 3 = 36864 frames, which leaves 12864 silent frames
        // after it.
        const Rendered out = renderThrough(*unit, toneOn(12, c.channel, tone, 24 * kChunk * 3, rate));
        // Levels skip the first 4800 frames (100 ms), so onset and latency stay out of the
        // measurement.
        const double left = levelDB(out.l, 4800, tone), right = levelDB(out.r, 4800, tone);
        EXPECT_GT(right, -40.0) << c.channel;  // both ears hear it
        EXPECT_GT(left, -40.0) << c.channel;
        EXPECT_GE(left - right, c.minLeftOverRight) << c.channel;
        EXPECT_LE(left - right, c.maxLeftOverRight) << c.channel;
        // At 48 kHz the window runs from frame 24000 + 5136 = 29136 to 24000 + 10224 = 34224,
        // inside the rendered length.
        const std::size_t from = tone + static_cast<std::size_t>(0.107 * rate), to = tone + static_cast<std::size_t>(0.213 * rate);
        EXPECT_LE(levelDB(out.l, from, to), std::max(left, right) - 40.0) << c.channel;
        EXPECT_LE(levelDB(out.r, from, to), std::max(left, right) - 40.0) << c.channel;
    }
}

TEST(SpatialMixerUnit, FlagsSilenceAndRendersDeterministically) {
    auto first = readyMixer(kLayoutTagMPEG_5_1_A, 48000, kSpatialMixerPresetMusic, 0);
    auto second = readyMixer(kLayoutTagMPEG_5_1_A, 48000, kSpatialMixerPresetMusic, 0);
    // Noise fills the first 4 of the 8 chunks in each channel; the rest stays silent.
    std::vector<std::vector<float>> noise(6, std::vector<float>(kChunk * 8, 0.0f));
    std::uint32_t seed = 7;
    for (auto& plane : noise) {
        for (std::size_t n = 0; n < kChunk * 4; ++n) {
            // A fixed linear congruential step gives the same input every run; the top 24 bits
            // divided by 2^24 minus 0.5 fall in [-0.5, 0.5).
            seed = seed * 1664525u + 1013904223u;
            plane[n] = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
        }
    }
    const Rendered a = renderThrough(*first, noise);
    const Rendered b = renderThrough(*second, noise);
    // Two units fed the same input must give bit-identical output.
    EXPECT_EQ(std::memcmp(a.l.data(), b.l.data(), a.l.size() * 4), 0);
    EXPECT_EQ(std::memcmp(a.r.data(), b.r.data(), a.r.size() * 4), 0);
    EXPECT_FALSE(a.silentChunks[0]);

    // A fresh unit fed nothing flags every call; after signal the flag comes
    // back once the tail has died away, and flagged output is zero.
    const std::vector<std::vector<float>> quiet(6, std::vector<float>(kChunk * 2, 0.0f));
    auto fresh = readyMixer(kLayoutTagMPEG_5_1_A, 48000);
    EXPECT_EQ(renderThrough(*fresh, quiet).silentChunks, (std::vector<bool>{true, true}));
    // Four seconds with one 512-frame burst of 0.5 at the start, fed to the unit that already
    // rendered noise, so its tail has to die away within that time.
    std::vector<std::vector<float>> tail(6, std::vector<float>(48000 * 4, 0.0f));
    for (std::size_t n = 0; n < kChunk; ++n) tail[0][n] = 0.5f;
    const Rendered decayed = renderThrough(*first, tail);
    EXPECT_FALSE(decayed.silentChunks.front());
    ASSERT_TRUE(decayed.silentChunks.back());
    const std::size_t lastChunk = decayed.l.size() - kChunk;
    // A chunk flagged silent must really hold zeros.
    for (std::size_t n = lastChunk; n < decayed.l.size(); ++n) ASSERT_EQ(decayed.l[n], 0.0f);
}

// A host that passes no output buffers gets the unit's own.
TEST(SpatialMixerUnit, ProvidesItsOwnOutputBuffersWhenAskedTo) {
    auto unit = readyMixer(kLayoutTagStereo, 48000);
    std::vector<std::vector<float>> planes(2, std::vector<float>(kChunk, 0.25f));
    PullContext context{&planes, 0};
    // Only the buffer count is set here, with no data pointers from the host.
    SampleBufferList list;
    list.bufferCount = 2;
    RenderActionFlags flags = 0;
    ASSERT_EQ(unit->render(flags, {}, kChunk, 0, list, PullInput{&pullPlanes, &context}), 0);
    ASSERT_NE(list.buffers[0].data, nullptr);
    ASSERT_NE(list.buffers[1].data, nullptr);
    // Each buffer the unit provides holds 512 floats, which is 2048 bytes.
    EXPECT_EQ(list.buffers[0].byteSize, kChunk * 4);
    // Input of 0.25 on both channels comes out above 0.1 by the last frame.
    EXPECT_GT(static_cast<const float*>(list.buffers[0].data)[kChunk - 1], 0.1f);
}

}  // namespace
