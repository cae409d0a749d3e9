/*
 * Builds the virtual room's convolution state and its binaural filters. `make` sizes the
 * convolver, buffers and late reverb once from the rate, speaker count and HRTF length.
 * `buildBank` places each speaker in a shoebox room and sums its direct path and low-order wall
 * images into one left and one right impulse response. It commits these as one bank and records
 * direct and total energy. `adoptFirstBank` makes the first committed bank current before audio
 * starts.
 */
#include "ZevroCore/DSP/RoomContext.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "Platform/DSP/VectorOps.h"

namespace zevro {
namespace {

constexpr float kSpeedOfSound = 343.0f;
constexpr float kDegrees = 180.0f / std::numbers::pi_v<float>;

/// Position along one axis of the image with index `n` of a source at `s`
/// in a room of length `r`: odd images are mirrored.
float imageCoordinate(int n, float r, float s) {
    // n = 0 is the source itself; n = 1 gives 2r − s, the mirror in the far wall; n = −1 gives −s,
    // the mirror in the wall at 0.
    return static_cast<float>(n) * r + (n % 2 == 0 ? s : r - s);
}

/// One pass through a wall: a one-pole split at the wall crossover, low
/// frequencies kept by `low`, high ones by `high`.
void bounce(float* taps, std::size_t count, float alpha, float high, float low) {
    // At DC the output gain is high + low; well above the crossover it tends toward high.
    float lp = 0.0f;
    for (std::size_t n = 0; n < count; ++n) {
        const float x = taps[n];
        lp = alpha * lp + (1.0f - alpha) * x;
        taps[n] = high * x + low * lp;
    }
}

}  // namespace

std::shared_ptr<RoomContext> RoomContext::make(double sampleRate, std::vector<RoomSpeaker> speakers,
                                               std::shared_ptr<const SOFAHRTF> hrtf, float roomVolumeM3) {
    // At 48 kHz: floor(3,840) + 1 = 3,841 samples of early reflections.
    const std::int64_t erSamples =
        static_cast<std::int64_t>(std::floor(static_cast<float>(sampleRate) * static_cast<float>(erWindowSec))) + 1;
    const std::int64_t taps = hrtf->filterLength();
    // Partitions cover the window plus one HRIR: with 3,841 samples and a 256-tap HRIR, (4,097 +
    // 511) / 512 = 9, which gives 4,608 taps of capacity.
    const std::int64_t partitions = (erSamples + taps + blockSize - 1) / blockSize;
    // Too many partitions, from a high rate or a long HRIR, yield null; the convolver also refuses
    // a speaker count outside 1…64.
    if (partitions > PartitionedConvolver::maxPartitions) return nullptr;
    auto conv = PartitionedConvolver::make(static_cast<int>(speakers.size()), blockSize, static_cast<int>(partitions));
    if (!conv) return nullptr;

    auto ctx = std::make_shared<RoomContext>();
    const std::size_t count = speakers.size();
    ctx->sampleRate = sampleRate;
    ctx->speakers = std::move(speakers);
    ctx->hrtf = std::move(hrtf);
    ctx->conv = std::move(conv);
    ctx->erSamples = erSamples;
    ctx->brirCapacity = partitions * blockSize;
    ctx->inBlocks.assign(count * blockSize, 0.0f);
    // These pointers point into `inBlocks`, so `inBlocks` must never be resized afterwards.
    for (std::size_t i = 0; i < count; ++i) ctx->inPtrs.push_back(ctx->inBlocks.data() + i * blockSize);
    // Two rings of two blocks each, left then right.
    ctx->outFifo.assign(4 * blockSize, 0.0f);
    for (auto* block : {&ctx->blockL, &ctx->blockR, &ctx->monoBlock, &ctx->lateL, &ctx->lateR}) {
        block->assign(blockSize, 0.0f);
    }
    // The late reverb starts where the early-reflection window ends.
    ctx->fdn = std::make_unique<FDNReverb>(sampleRate, roomVolumeM3, erSamples);
    ctx->synthL.assign(static_cast<std::size_t>(ctx->brirCapacity), 0.0f);
    ctx->synthR.assign(static_cast<std::size_t>(ctx->brirCapacity), 0.0f);
    for (auto* buffer : {&ctx->hrirL, &ctx->hrirR, &ctx->bounceScratch}) buffer->assign(static_cast<std::size_t>(taps), 0.0f);
    return ctx;
}

bool RoomContext::buildBank(const RoomParams& p) {
    const auto bank = conv->beginBankWrite();
    if (!bank) return false;
    conv->resetBankPartitions(*bank);

    // The 2 m floor on height always leaves the ear at 1.2 m, since H − 0.3 is at least 1.7.
    const float H = std::max(p.roomHeightM, 2.0f);
    const float earHeight = std::min(H - 0.3f, 1.2f);
    const float W = std::max(p.roomWidthM, 2.0f);
    const float D = std::max(p.roomDepthM, 2.0f);
    const float L = std::max(p.listeningDistanceM, 0.5f);
    // Zero when reflections are off, which the image loop uses to skip every image but the direct
    // one.
    const float reflectionGain = p.earlyReflectionsEnabled ? std::pow(10.0f, p.earlyReflectionsDB / 20.0f) : 0.0f;
    const float lfeGain = std::pow(10.0f, p.lfeGainDB / 20.0f);
    // One-pole coefficient for a 1,500 Hz crossover: at 48 kHz, e^(−2π·1500/48000) ≈ 0.82.
    const float alpha = static_cast<float>(std::exp(-2.0 * std::numbers::pi * 1500.0 / sampleRate));
    const float keepHigh = std::max(1.0f - p.dampingHigh, 0.0f);
    // With dampingHigh 0.4 and dampingLow 0.1, keepHigh is 0.6 and keepLow 0.3. One bounce then
    // passes 0.9 at DC and tends toward 0.6 far above 1.5 kHz.
    const float keepLow = std::max(1.0f - p.dampingLow, 0.0f) - keepHigh;
    const std::size_t taps = hrirL.size();
    // No image may start later than this, so that its whole HRIR still fits the synthesis buffers.
    const std::int64_t longestDelay = brirCapacity - static_cast<std::int64_t>(taps);
    // Turning the head by ψ turns the room by −ψ.
    const float yaw = -p.headYawDeg / kDegrees, pitch = -p.headPitchDeg / kDegrees, roll = -p.headRollDeg / kDegrees;

    double direct = 0.0, total = 0.0;
    std::int64_t longest = 0;
    for (std::size_t t = 0; t < speakers.size(); ++t) {
        const RoomSpeaker& speaker = speakers[t];
        // `accumulateFilter` adds to what a slot holds, so both ears are cleared before this
        // speaker's response is written.
        conv->clearFilter(*bank, static_cast<int>(t), 0);
        conv->clearFilter(*bank, static_cast<int>(t), 1);
        std::fill(synthL.begin(), synthL.end(), 0.0f);
        std::fill(synthR.begin(), synthR.end(), 0.0f);
        std::int64_t used = 0;
        const float speakerGain = speaker.isLFE ? lfeGain : 1.0f;
        const float az = speaker.isLFE ? 0.0f : speaker.azimuthDeg / kDegrees;
        const float el = speaker.isLFE ? 0.0f : speaker.elevationDeg / kDegrees;
        // The listener sits at the room's centre at ear height. At 30° azimuth, level, 2 m and no
        // head turn, the direct image has r = −1 and f ≈ 1.73, and atan2(1, 1.73) gives back 30°.
        const float sx = W / 2 - L * std::sin(az) * std::cos(el);
        const float sy = D / 2 + L * std::cos(az) * std::cos(el);
        const float sz = earHeight + L * std::sin(el);

        for (int nx = -2; nx <= 2; ++nx) {
            for (int ny = -2; ny <= 2; ++ny) {
                for (int nz = -2; nz <= 2; ++nz) {
                    // Up to two reflections: 1 direct, 6 first-order and 18 second-order images,
                    // 25 in all.
                    const int order = std::abs(nx) + std::abs(ny) + std::abs(nz);
                    if (order > 2 || (order > 0 && reflectionGain == 0.0f)) continue;
                    const float r = imageCoordinate(nx, W, sx) - W / 2;
                    const float f = imageCoordinate(ny, D, sy) - D / 2;
                    const float u = imageCoordinate(nz, H, sz) - earHeight;
                    // Rotate by yaw, then pitch, then roll; l points left (l = −r with no turn).
                    const float f1 = f * std::cos(yaw) + r * std::sin(yaw);
                    const float l1 = f * std::sin(yaw) - r * std::cos(yaw);
                    const float f2 = u * std::sin(pitch) + f1 * std::cos(pitch);
                    const float u2 = u * std::cos(pitch) - f1 * std::sin(pitch);
                    const float l3 = l1 * std::cos(roll) - u2 * std::sin(roll);
                    const float u3 = l1 * std::sin(roll) + u2 * std::cos(roll);
                    const float d = std::max(std::sqrt(f2 * f2 + l3 * l3 + u3 * u3), 1e-6f);
                    const float azimuth = std::atan2(l3, f2);
                    const float elevation = std::asin(std::clamp(u3 / d, -1.0f, 1.0f));

                    // Rotation keeps distances, so the direct image is at L and each reflection is
                    // delayed by its extra path: 3.43 m more is 10 ms, or 480 samples at 48 kHz.
                    const float delaySec = order == 0 ? 0.0f : (d - L) / kSpeedOfSound;
                    if (delaySec < 0.0f) continue;
                    const auto k = static_cast<std::int64_t>(delaySec * static_cast<float>(sampleRate));
                    // Reflections that would overrun the buffer are dropped whole, not truncated.
                    if (k >= longestDelay) continue;

                    hrtf->filter(azimuth * kDegrees, elevation * kDegrees, std::nullopt, hrirL.data(), hrirR.data());
                    // 2/d is 1 at 2 m; inside 0.3 m the gain holds at 2/0.3.
                    const float gamma =
                        (order == 0 ? 1.0f : reflectionGain) * speakerGain * (d < 0.3f ? 6.6666665f : 2.0f / d);
                    for (int ear = 0; ear < 2; ++ear) {
                        const std::vector<float>& hrir = ear == 0 ? hrirL : hrirR;
                        std::vector<float>& synth = ear == 0 ? synthL : synthR;
                        std::copy(hrir.begin(), hrir.end(), bounceScratch.begin());
                        // One wall filter per reflection the image has undergone.
                        for (int wall = 0; wall < order; ++wall) bounce(bounceScratch.data(), taps, alpha, keepHigh, keepLow);
                        float* target = synth.data() + k;
                        for (std::size_t n = 0; n < taps; ++n) target[n] += gamma * bounceScratch[n];
                        // Only the direct image adds gamma² times the HRIR's energy, per ear.
                        if (order == 0) direct += double(gamma) * gamma * platform::vec::sumOfSquares(hrir.data(), taps);
                    }
                    used = std::max(used, k + static_cast<std::int64_t>(taps));
                }
            }
        }
        const auto usedCount = static_cast<std::size_t>(used);
        total += platform::vec::sumOfSquares(synthL.data(), usedCount) + platform::vec::sumOfSquares(synthR.data(), usedCount);
        conv->accumulateFilter(*bank, static_cast<int>(t), 0, synthL.data(), used, 1.0f);
        conv->accumulateFilter(*bank, static_cast<int>(t), 1, synthR.data(), used, 1.0f);
        longest = std::max(longest, used);
    }
    // Floored so that neither energy is zero.
    directEnergy = static_cast<float>(std::max(direct, 1e-12));
    totalEnergy = static_cast<float>(std::max(total, 1e-12));
    // The longest response is rounded up to whole partitions: 3,000 samples give 6, and with
    // reflections off a 256-tap HRIR needs 1.
    conv->commitBankWrite(*bank, (longest + blockSize - 1) / blockSize);
    return true;
}

void RoomContext::adoptFirstBank() {
    // Null inputs are silence, so the block that adopts the committed bank spends its one-block
    // cross-fade on silence. `resetState` then clears the delay line and input windows that block
    // passed through.
    std::vector<const float*> silence(speakers.size(), nullptr);
    conv->processBlock(silence.data(), blockL.data(), blockR.data());
    conv->resetState();
}

}  // namespace zevro
