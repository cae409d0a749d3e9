// Binaural rendering costs at 48 kHz, side by side: our partitioned
// convolver against zita-convolver (a reference only; GPL, linked into this
// benchmark and nowhere else) and against direct-form convolution, then the
// whole virtual room and the spatial mixer unit. budget_fraction is the
// share of one core.
#include <benchmark/benchmark.h>

#include <zita-convolver.h>

#include <cmath>
#include <memory>
#include <sched.h>
#include <vector>

#include "BlockBudget.h"
#include "Platform/AudioUnits/AudioComponentRegistry.h"
#include "Platform/AudioUnits/SpatialMixerUnit.h"
#include "ZevroCore/DSP/PartitionedConvolver.h"
#include "ZevroCore/DSP/RoomRenderer.h"
#include "ZevroCore/DSP/SOFAHRTF.h"

namespace {

using zevro::PartitionedConvolver;
// The frames handled per call in every benchmark here, and the partition length of both
// convolvers. One call's budget is 512 / 48,000 s = 10.67 ms.
constexpr int kPartition = 512;
constexpr double kRate = 48000;

/// Deterministic decaying noise, like an impulse response.
std::vector<float> impulseResponse(int taps, std::uint32_t seed) {
    std::vector<float> ir(static_cast<std::size_t>(taps));
    for (int n = 0; n < taps; ++n) {
        // The same linear congruential step as noiseBlock. The top 24 bits of the seed are scaled
        // into [−0.5, 0.5).
        seed = seed * 1664525u + 1013904223u;
        const float noise = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
        // The envelope falls to e^−4 ≈ 0.018 at the last tap whatever the length, so short and
        // long filters decay alike.
        ir[static_cast<std::size_t>(n)] = noise * std::exp(-4.0f * static_cast<float>(n) / static_cast<float>(taps));
    }
    return ir;
}

// Source s takes the first 512 frames of a one-channel noise block seeded 100 + s. Sources differ
// from each other, but every run repeats them.
std::vector<std::vector<float>> inputBlocks(int sources) {
    std::vector<std::vector<float>> blocks;
    for (int s = 0; s < sources; ++s) {
        const std::vector<float> noise = noiseBlock(1, 100 + static_cast<std::uint32_t>(s));
        blocks.emplace_back(noise.begin(), noise.begin() + kPartition);
    }
    return blocks;
}

// Arguments: sources, taps per filter.
void BM_PartitionedConvolver(benchmark::State& state) {
    const int sources = static_cast<int>(state.range(0));
    const int taps = static_cast<int>(state.range(1));
    // The partition count is taps / 512 rounded up: 64 taps give 1, 4608 give 9, 32,640 give 64.
    auto convolver = PartitionedConvolver::make(sources, kPartition, (taps + kPartition - 1) / kPartition);
    // Every source and ear gets its filter accumulated at gain 1 into one bank, which is then
    // committed once.
    const auto bank = convolver->beginBankWrite();
    for (int s = 0; s < sources; ++s) {
        for (int ear = 0; ear < 2; ++ear) {
            const auto ir = impulseResponse(taps, static_cast<std::uint32_t>(s * 2 + ear));
            convolver->accumulateFilter(*bank, s, ear, ir.data(), taps, 1.0f);
        }
    }
    convolver->commitBankWrite(*bank, std::nullopt);
    const auto blocks = inputBlocks(sources);
    std::vector<const float*> inputs;
    for (const auto& b : blocks) inputs.push_back(b.data());
    std::vector<float> l(kPartition), r(kPartition);
    // This call stays before the loop so the timed blocks measure steady-state processing without
    // the bank change.
    convolver->processBlock(inputs.data(), l.data(), r.data());  // adopts the bank
    for (auto _ : state) {
        convolver->processBlock(inputs.data(), l.data(), r.data());
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
    }
    reportFrameCost(state, kPartition, kRate);
}
// One source of 32,640 taps per ear: a 0.68 s room response at 48 kHz.
BENCHMARK(BM_PartitionedConvolver)->Args({12, 512})->Args({12, 4608})->Args({1, 64})->Args({1, 256})->Args({1, 32640});

// zita-convolver in uniform mode: one level of 512-frame partitions, run in
// the calling thread like ours, with its vectorised multiply-accumulate on
// (OPT_VECTOR_MODE), as ours is vectorised too.
void BM_ZitaConvolverUniform(benchmark::State& state) {
    const int sources = static_cast<int>(state.range(0));
    const int taps = static_cast<int>(state.range(1));
    Convproc zita;
    // Turns on zita-convolver's vector mode for its multiply-accumulate.
    zita.set_options(Convproc::OPT_VECTOR_MODE);
    // minpart and maxpart both set to 512 give one uniform level. A nonzero return is taken as
    // refusal, and the benchmark is skipped.
    if (zita.configure(static_cast<uint32_t>(sources), 2, static_cast<uint32_t>(taps), kPartition, kPartition,
                       kPartition, 1.0f) != 0) {
        state.SkipWithError("zita-convolver refused the configuration");
        return;
    }
    for (int s = 0; s < sources; ++s) {
        for (int ear = 0; ear < 2; ++ear) {
            auto ir = impulseResponse(taps, static_cast<std::uint32_t>(s * 2 + ear));
            // Each source feeds both outputs, output 0 and output 1, with the same filters, seeds
            // included, that the partitioned convolver gets.
            zita.impdata_create(static_cast<uint32_t>(s), static_cast<uint32_t>(ear), 1, ir.data(), 0, taps);
        }
    }
    // Priority 0 under SCHED_OTHER.
    zita.start_process(0, SCHED_OTHER);
    const auto blocks = inputBlocks(sources);
    for (auto _ : state) {
        for (int s = 0; s < sources; ++s) {
            // zita reads from its own input buffers, so each source block is copied in every pass,
            // and that copy is timed.
            std::copy(blocks[static_cast<std::size_t>(s)].begin(), blocks[static_cast<std::size_t>(s)].end(),
                      zita.inpdata(static_cast<uint32_t>(s)));
        }
        zita.process(true);
        benchmark::DoNotOptimize(zita.outdata(0));
        benchmark::DoNotOptimize(zita.outdata(1));
    }
    // Stopping and cleaning up come after the loop, so they stay out of the timing.
    zita.stop_process();
    zita.cleanup();
    reportFrameCost(state, kPartition, kRate);
}
BENCHMARK(BM_ZitaConvolverUniform)->Args({12, 512})->Args({12, 4608})->Args({1, 64})->Args({1, 256})->Args({1, 32640});

// Direct-form convolution of one source into two ears, for short filters.
void BM_DirectFormConvolution(benchmark::State& state) {
    const int taps = static_cast<int>(state.range(0));
    const auto left = impulseResponse(taps, 1);
    const auto right = impulseResponse(taps, 2);
    // taps − 1 samples of past input followed by the current 512-sample block. It starts as
    // silence.
    std::vector<float> history(static_cast<std::size_t>(taps - 1 + kPartition), 0.0f);
    const auto block = inputBlocks(1)[0];
    std::vector<float> l(kPartition), r(kPartition);
    for (auto _ : state) {
        // The newest taps − 1 samples move to the front before the next block is copied in behind
        // them.
        std::copy(history.end() - (taps - 1), history.end(), history.begin());
        std::copy(block.begin(), block.end(), history.begin() + (taps - 1));
        for (int n = 0; n < kPartition; ++n) {
            // x points at the current sample, and x[−k] is k samples back. With 64 taps, n = 0
            // reads history[63] down to history[0]. Each call does taps × 512 multiply-adds per
            // ear.
            const float* x = history.data() + n + taps - 1;
            float sl = 0.0f, sr = 0.0f;
            for (int k = 0; k < taps; ++k) {
                sl += left[static_cast<std::size_t>(k)] * x[-k];
                sr += right[static_cast<std::size_t>(k)] * x[-k];
            }
            l[static_cast<std::size_t>(n)] = sl;
            r[static_cast<std::size_t>(n)] = sr;
        }
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
    }
    reportFrameCost(state, kPartition, kRate);
}
BENCHMARK(BM_DirectFormConvolution)->Arg(64)->Arg(256);

/// The 7.1.4 bed's speakers as the room places them (azimuth positive left).
std::vector<zevro::RoomSpeaker> speakers714() {
    std::vector<zevro::RoomSpeaker> speakers;
    const auto positions = zevro::platform::spatialLayoutPositions(zevro::platform::kLayoutTagAtmos_7_1_4);
    for (std::size_t i = 0; i < positions.size(); ++i) {
        speakers.push_back({-positions[i].azimuthDeg, positions[i].elevationDeg, static_cast<std::int64_t>(i),
                            positions[i].isLFE});
    }
    return speakers;
}

// The whole room: 12 BRIRs with reflections, the late reverb and a
// five-band headphone EQ, 512 frames per call.
void BM_RoomRenderer714(benchmark::State& state) {
    // The default SOFA set loads here. Any exception, including a missing file, skips the
    // benchmark with the exception's message.
    std::shared_ptr<const zevro::SOFAHRTF> hrtf;
    try {
        hrtf = std::make_shared<const zevro::SOFAHRTF>(zevro::SOFAHRTF::defaultSetPath(), kRate);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    zevro::RoomParams params;
    params.headphoneEQEnabled = true;
    for (int b = 0; b < 5; ++b) {
        // Band b has type b % 3 and sits at 60 × (b + 1)² Hz: 60, 240, 540, 960 and 1,500 Hz.
        params.headphoneEQ.push_back({true, b % 3, 60.0f * static_cast<float>((b + 1) * (b + 1)), 2.0f, 1.0f});
    }
    zevro::RoomRenderer room;
    if (!room.configure(kRate, speakers714(), hrtf, params, false)) {
        state.SkipWithError("the room was not configured");
        return;
    }
    const auto blocks = inputBlocks(12);
    std::vector<const float*> planes;
    for (const auto& b : blocks) planes.push_back(b.data());
    std::vector<float> l(kPartition), r(kPartition);
    // One untimed render before the loop, so the timed calls measure the room in its steady state.
    room.render(planes.data(), 12, kPartition, l.data(), r.data());
    for (auto _ : state) {
        room.render(planes.data(), 12, kPartition, l.data(), r.data());
        benchmark::DoNotOptimize(l.data());
    }
    // Reports how many partitions the configured room runs, next to its cost.
    state.counters["partitions"] = static_cast<double>(room.status().partitions);
    reportFrameCost(state, kPartition, kRate);
}
BENCHMARK(BM_RoomRenderer714);

// The input pull points buffer i at block i without copying, sized frames × 4 bytes. bufferCount
// must not exceed the number of blocks, and frames must not exceed 512.
zevro::platform::AudioUnitStatus pullBlocks(void* context, zevro::platform::RenderActionFlags*,
                                             const zevro::platform::RenderTimeStamp&, std::uint32_t frames, int,
                                             zevro::platform::SampleBufferList& input) {
    const auto* blocks = static_cast<const std::vector<std::vector<float>>*>(context);
    for (std::uint32_t i = 0; i < input.bufferCount; ++i) {
        input.buffers[i] = {1, frames * 4, const_cast<float*>((*blocks)[i].data())};
    }
    return 0;
}

// The spatial mixer unit: 12 channels of 7.1.4 to headphones with its room
// reverb, 512 frames per call.
void BM_SpatialMixerUnit714(benchmark::State& state) {
    using namespace zevro::platform;
    // Looks the spatial mixer up in the shared registry by type, subtype and manufacturer.
    auto unit = AudioComponentRegistry::shared()
                    .find({kSpatialMixerType, kSpatialMixerSubtype, kSpatialMixerManufacturer, 0, 0})
                    ->instantiate()
                    .unit;
    unit->setInputBusFormat(0, {kRate, 12});
    unit->setOutputBusFormat(0, {kRate, 2});
    // The 7.1.4 layout tag tells the unit how its 12 input channels are ordered.
    setPropertyValue(*unit, kAudioUnitPropertyAudioChannelLayout, AudioUnitScope::input,
                     AudioChannelLayoutHeader{kLayoutTagAtmos_7_1_4, 0, 0});
    // The slice limit matches the 512 frames rendered per call.
    setPropertyValue(*unit, kAudioUnitPropertyMaximumFramesPerSlice, AudioUnitScope::global, std::uint32_t{kPartition});
    // A nonzero return means the unit did not initialise, and the benchmark is skipped.
    if (unit->allocateRenderResources()) {
        state.SkipWithError("the unit was not initialised");
        return;
    }
    const auto blocks = inputBlocks(12);
    std::vector<float> l(kPartition), r(kPartition);
    for (auto _ : state) {
        // The output list is rebuilt every pass so the unit renders straight into l and r.
        SampleBufferList output;
        output.bufferCount = 2;
        output.buffers[0] = {1, kPartition * 4, l.data()};
        output.buffers[1] = {1, kPartition * 4, r.data()};
        RenderActionFlags flags = 0;
        // The blocks go in as the callback's context. The const_cast is there because the context
        // is a plain void pointer.
        unit->render(flags, {}, kPartition, 0, output, PullInput{&pullBlocks, const_cast<void*>(static_cast<const void*>(&blocks))});
        benchmark::DoNotOptimize(l.data());
    }
    reportFrameCost(state, kPartition, kRate);
}
BENCHMARK(BM_SpatialMixerUnit714);

}  // namespace

BENCHMARK_MAIN();
