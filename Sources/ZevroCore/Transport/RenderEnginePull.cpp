/*
 * Renders one pull: ring samples pass through folds, speaker and room check, bass management,
 * calibration, output effects, latency alignment, headphone correction, the gain law, loudness
 * metering and talkback. Channel masks from source faults, plugin latency holds, calibration
 * resets and stage cuts are ORed and reapplied between the stages, so no stage leaves sound on a
 * held channel. Fold, gain and talkback inputs come from the providers_ callbacks, and lastGains_
 * and lastTalkbackGain_ carry ramps from one pull to the next.
 */
#include <algorithm>
#include <cmath>

#include "ZevroCore/DSP/InterleavedChannels.h"
#include "ZevroCore/DSP/LoudnessMeter.h"
#include "ZevroCore/DSP/MixingPrecision.h"
#include "ZevroCore/DSP/NonFiniteSweep.h"
#include "ZevroCore/DSP/OutputCalibrationProcessor.h"
#include "ZevroCore/DSP/SpeakerCheckGenerator.h"
#include "ZevroCore/Hosting/PluginLatencyChanges.h"
#include "ZevroCore/Hosting/SourceOutputFaults.h"
#include "ZevroCore/Transport/RenderEngine.h"

namespace zevro {
namespace {

/// From this many samples on, a short ring read is concealed by repetition.
constexpr std::int64_t kConcealmentMinimum = 256;

/// Zeroes every channel below min(channels, 64) whose bit is set.
void silence(float* buffer, std::int64_t frames, std::int64_t channels, std::uint64_t mask) noexcept {
    // Each pass zeroes the channel of the lowest set bit and then clears that bit.
    mask &= interleaved::lowBits(channels);
    while (mask != 0) {
        const int channel = __builtin_ctzll(mask);
        interleaved::zeroChannel(buffer, frames, channels, channel);
        mask &= mask - 1;
    }
}

}  // namespace

std::int64_t RenderEngine::processPull(float* buffer, std::int64_t frames, std::int64_t channels,
                                       double sampleRate) noexcept {
    pullsStarted_.fetch_add(1);
    const std::int64_t n = frames;
    const std::int64_t c = channels;
    // Five milliseconds of frames, at least 1: 48000 Hz gives 240, a non-finite rate gives 1.
    const std::int64_t ramp =
        std::max<std::int64_t>(std::isfinite(sampleRate) ? static_cast<std::int64_t>(std::floor(sampleRate * 0.005)) : 0, 1);
    SourceOutputFaults* faults = stages_.sourceOutputFaults.get();
    PluginLatencyChanges* latencyHolds = stages_.pluginLatencyChanges.get();
    OutputCalibrationProcessor* calibration = stages_.outputCalibration.get();
    auto pending = [&] { return faults ? faults->pendingPhysicalChannels() : 0; };
    auto held = [&] { return faults ? faults->heldChannels() : 0; };
    auto latencyHeld = [&] { return latencyHolds ? latencyHolds->heldChannels() : 0; };
    auto resetting = [&] { return calibration ? calibration->pendingSourceResetChannels() : 0; };

    // A claim seen at the start keeps its channels silent for the whole pull.
    const std::uint64_t heldAtStart = held();
    const std::uint64_t latencyAtStart = latencyHeld();
    const std::uint64_t pendingAtStart = pending();
    // Pending channels seen at start stay silenced, and ones that turn pending mid-pull are added.
    auto P = [&] { return pendingAtStart | pending(); };

    const std::int64_t total = n * c;
    // Zeroing first leaves any unread tail silent.
    std::fill_n(buffer, total, 0.0f);
    const std::int64_t read = ring_->read(buffer, total);
    if (read == 0) {
        underruns_.fetch_add(1, std::memory_order_relaxed);
    } else if (read >= kConcealmentMinimum) {
        // A read of 256 samples or more is repeated cyclically: reading 300 of 1024 puts sample
        // k%300 at k. Shorter reads leave the zero tail.
        for (std::int64_t k = read; k < total; ++k) buffer[k] = buffer[k % read];
    }
    // Whole frames read are returned.
    const std::int64_t result = c > 0 ? read / c : 0;

    silence(buffer, n, c, P() | latencyHeld());
    if (c >= 2) applyFolds(buffer, n, c);
    if (stages_.speakerCheck) stages_.speakerCheck->process(buffer, n, c);
    roomCheck_.substitute(buffer, n, c);
    silence(buffer, n, c, P() | latencyHeld());

    std::uint64_t upstream = runBassManagement(buffer, n, c);
    silence(buffer, n, c, P() | latencyHeld());

    if (calibration) calibration->process(buffer, static_cast<int>(n), static_cast<int>(c));
    silence(buffer, n, c, P() | latencyHeld() | resetting());

    upstream |= runOutputEffects(buffer, n, c);
    const std::uint64_t aligned = runLatencyAlignment(buffer, n, c, upstream);
    silence(buffer, n, c, P() | latencyHeld() | resetting());

    runHeadphoneCorrection(buffer, n, c);
    // Unlike the other passes, this one also includes holds seen at the start of the pull.
    silence(buffer, n, c, heldAtStart | held() | latencyAtStart | latencyHeld() | upstream | aligned | resetting());

    applyGainLaw(buffer, n, c, ramp);
    outputLoudness_->processInterleaved(buffer, n, c);
    mixTalkback(buffer, n, c, ramp);

    const std::uint64_t epoch = faults ? faults->renderEpoch() : 0;
    silence(buffer, n, c, P() | latencyHeld() | upstream | aligned | resetting());
    // The epoch is read before the last silencing pass and acknowledged after it.
    if (faults) faults->acknowledgeRenderHold(epoch);
    roomCheck_.audit(buffer, n, c);

    // CUT, mutes and the gain law stay absolute: nothing non-finite leaves.
    zeroNonFiniteSamples(buffer, total);
    pullsFinished_.fetch_add(1);
    return result;
}

void RenderEngine::applyFolds(float* buffer, std::int64_t frames, std::int64_t channels) noexcept {
    void* context = providers_.context;
    // Only one fold source runs per pull: the pair list, else the single fold, else mono.
    if (providers_.stereoFoldPairs) {
        // All maxFoldPairs slots are passed on; applyStereoFoldPairs skips invalid and duplicate
        // entries.
        providers_.stereoFoldPairs(context, foldModes_.data(), foldLefts_.data(), foldRights_.data());
        applyStereoFoldPairs(buffer, frames, channels, foldModes_.data(), foldLefts_.data(), foldRights_.data(),
                             maxFoldPairs);
    } else if (providers_.stereoFold) {
        const StereoFold fold = providers_.stereoFold(context);
        // stereoFold repeats this check and also requires mode 1 to 3.
        if (fold.mode != 0 && fold.left != fold.right && fold.left >= 0 && fold.left < channels && fold.right >= 0 &&
            fold.right < channels) {
            stereoFold(buffer, frames, channels, fold.left, fold.right, fold.mode);
        }
    } else if (providers_.monoEnabled && providers_.monoEnabled(context)) {
        monoMix(buffer, frames, channels);
    }
}

void RenderEngine::applyGainLaw(float* buffer, std::int64_t frames, std::int64_t channels,
                                std::int64_t ramp) noexcept {
    // Pulls never carry more than the 64 channels the gain tables hold.
    if (channels < 1 || channels > maxProgrammeChannels || !providers_.gainSnapshot) return;
    // The ramp runs from the previous pull's gains to this snapshot, which is then kept as the
    // next starting point.
    providers_.gainSnapshot(providers_.context, gainsScratch_.data(), channels);
    const bool precise = stages_.mixingPrecision ? stages_.mixingPrecision->enabled() : false;
    MixingPrecision::applyGainRamp(buffer, frames, channels, lastGains_.data(), gainsScratch_.data(), ramp, precise);
    std::copy_n(gainsScratch_.begin(), channels, lastGains_.begin());
}

void RenderEngine::mixTalkback(float* buffer, std::int64_t frames, std::int64_t channels,
                               std::int64_t ramp) noexcept {
    RingBridge* talkback = talkbackRing_.load();
    if (!talkback || !providers_.talkbackMix || frames < 1) return;
    const TalkbackMix mix = providers_.talkbackMix(providers_.context);
    const bool* mask = nullptr;
    if (providers_.talkbackMask) {
        // All 64 entries are filled, the most mixRamp reads.
        providers_.talkbackMask(providers_.context, talkbackMaskScratch_.data(), maxProgrammeChannels);
        mask = talkbackMaskScratch_.data();
    }
    // lastTalkbackGain_ keeps the talkback ramp going across pulls.
    drainTalkback(*talkback, buffer, channels, frames, talkbackScratch_.get(), talkbackScratchCapacity, mix.enabled,
                  mix.gain, ramp, lastTalkbackGain_, mask);
}

}  // namespace zevro
