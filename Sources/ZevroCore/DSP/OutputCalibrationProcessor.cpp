/*
 * Applies per-channel output correction in place to interleaved float audio: a chain of
 * double-precision biquad bands, then a delay, then a gain that also carries polarity. On the
 * control thread, configure validates a CalConfig, designs coefficients into the Bank the render
 * thread is not reading, marks the channels whose history must be cleared, and repacks that bank
 * into lane groups with arrangeLanes. On the render thread, process adopts the staged bank only
 * when it gets lock_ without waiting, applies the pending clears, and then runs each lane group
 * chunk by chunk. Each chunk goes through the lane equaliser, a per-lane fallback when state turns
 * non-finite, the delay, and finally gain and silencing. The two banks and the published* arrays
 * are shared under lock_; eqState_, the lane buffers and the delay rings are touched only by the
 * render path.
 */
#include "ZevroCore/DSP/OutputCalibrationProcessor.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <limits>
#include <mutex>

#include "Platform/RealTime/DenormalGuard.h"
#include "ZevroCore/DSP/BiquadFilter.h"
#include "ZevroCore/DSP/StageFormat.h"

namespace zevro {

/// The equaliser of `kChannelLanes` neighbouring channels, laid out for the
/// lanes: coefficients by band, coefficient and lane.
struct OutputCalibrationProcessor::LaneGroup {
    std::array<SectionCoefficientLanes, maxBands> coeffs{};
    /// All ones in the lanes that run the band.
    std::array<std::array<std::int64_t, kChannelLanes>, maxBands> bandOn{};
    // Bands each lane actually runs, 0 for inactive or refused lanes; processGroup checks only
    // these bands' state for finiteness.
    std::array<std::int32_t, kChannelLanes> laneBands{};
    /// The most bands any lane runs; `uniform` when every running lane runs as many.
    std::int32_t bands = 0;
    // Goes false only when two running lanes differ, so a group with one running lane, or none,
    // stays uniform.
    bool uniform = true;
    /// Some lane is active and not refused.
    bool running = false;
    /// For the last steps across the whole group: each lane's gain, and all
    /// ones in the lanes that are active and in those that also play.
    std::array<float, kChannelLanes> gains{};
    std::array<std::int32_t, kChannelLanes> active{};
    // Values are -1 or 0 so FinishLanes can use them as bit masks; a lane in active but not in
    // keep is a refused channel and plays silence.
    std::array<std::int32_t, kChannelLanes> keep{};
    /// All ones in the lanes that play through a delay ring.
    std::array<std::int32_t, kChannelLanes> delayed{};
    // Lets processGroup leave a full group's samples untouched when none of its channels is
    // configured.
    bool anyActive = false;
};

// One complete configuration. Two exist: configure fills the one the render thread is not reading,
// and adoptLocked switches activeBank_ to it.
struct OutputCalibrationProcessor::Bank {
    std::uint8_t enabled = 0;
    std::uint8_t invalidRate = 0;
    std::array<std::uint8_t, maxChannels> active{};
    std::array<float, maxChannels> gain{};
    std::array<std::int32_t, maxChannels> delay{};
    std::array<std::int32_t, maxChannels> bandCount{};
    // [b0, b1, b2, a1, a2] per channel and band; only the first bandCount[c] entries are filled by
    // configure.
    std::array<std::array<std::array<double, 5>, maxBands>, maxChannels> coeffs{};
    // Set by configure and cleared by adoptLocked once the channel's equaliser state and delay
    // history are wiped.
    std::array<std::uint8_t, maxChannels> reset{};
    // A refused channel keeps active set, so the render path writes silence instead of the raw
    // signal.
    std::array<std::uint8_t, maxChannels> rejected{};
    std::array<LaneGroup, laneGroups> groups{};

    Bank() { gain.fill(1.0f); }

    /// Lays the designed bands out for the lanes (control side).
    void arrangeLanes() noexcept {
        // Every group is rebuilt from a fresh LaneGroup, so flags from an earlier configuration
        // never linger; this must run after configure has filled the per-channel arrays.
        for (int g = 0; g < laneGroups; ++g) {
            LaneGroup& group = groups[static_cast<std::size_t>(g)];
            group = LaneGroup{};
            for (int lane = 0; lane < kChannelLanes; ++lane) {
                // Channels map to lanes in order: group g covers channels g × kChannelLanes up to
                // the next group's first channel.
                const int c = g * kChannelLanes + lane;
                const bool runs = active[c] != 0 && rejected[c] == 0;
                const int count = runs ? bandCount[c] : 0;
                group.laneBands[lane] = count;
                group.gains[lane] = gain[c];
                group.active[lane] = active[c] != 0 ? -1 : 0;
                group.keep[lane] = runs ? -1 : 0;
                // A refused channel never gets a ring, because configure leaves its delay at 0.
                group.delayed[lane] = runs && delay[c] > 0 ? -1 : 0;
                group.anyActive = group.anyActive || active[c] != 0;
                for (int b = 0; b < maxBands; ++b) {
                    // Lanes without the band pass through it; their results are never used.
                    const std::array<double, 5> k = b < count ? coeffs[c][b] : std::array<double, 5>{1, 0, 0, 0, 0};
                    for (int i = 0; i < 5; ++i) group.coeffs[b][i][lane] = k[i];
                    group.bandOn[b][lane] = b < count ? -1 : 0;
                }
                if (!runs) continue;
                // Example: running lanes with 3, 3 and 5 bands leave bands = 5 and uniform false;
                // lanes with count 0 are skipped before this comparison.
                if (group.running && count != group.bands) group.uniform = false;
                group.bands = std::max(group.bands, count);
                group.running = true;
            }
        }
    }
};

// Every buffer is sized here so process never allocates. delayLine_'s size reads maxDelaySamples_,
// which is declared earlier and so is already set when this initializer runs.
OutputCalibrationProcessor::OutputCalibrationProcessor()
    : banks_(new Bank[2]),
      eqState_(static_cast<std::size_t>(maxChannels) * maxBands * 2, 0.0),
      chunkStartState_(static_cast<std::size_t>(kChannelLanes) * maxBands * 2, 0.0),
      laneWork_(static_cast<std::size_t>(kChannelLanes) * chunkFrames, 0.0),
      laneOut_(static_cast<std::size_t>(kChannelLanes) * chunkFrames, 0.0f),
      delayLine_(static_cast<std::size_t>(maxChannels) * static_cast<std::size_t>(maxDelaySamples_), 0.0f) {}

OutputCalibrationProcessor::~OutputCalibrationProcessor() = default;

bool OutputCalibrationProcessor::supports(double sampleRate) noexcept {
    return isSupportedStageRate(sampleRate);
}

// Refuses an unsupported rate, a type outside 0..2, non-finite inputs, and coefficients that come
// out non-finite. A finite band at or below 5 Hz, or at or above 0.49 × rate, is not refused but
// becomes pass-through: at 48 kHz a band at 30 kHz exceeds 23520 Hz and yields {1, 0, 0, 0, 0}.
std::optional<std::array<double, 5>> OutputCalibrationProcessor::design(int type, float frequencyHz, float gainDB,
                                                                       float q, double sampleRate) noexcept {
    if (!supports(sampleRate) || type < 0 || type > 2 || !std::isfinite(frequencyHz) || !std::isfinite(gainDB) ||
        !std::isfinite(q)) {
        return std::nullopt;
    }
    if (!(frequencyHz > 5.0f) || !(frequencyHz < 0.49 * sampleRate)) return std::array<double, 5>{1, 0, 0, 0, 0};
    const BiquadCoefficients c = cookbookSection(static_cast<EQBandShape>(type), frequencyHz, gainDB,
                                                              std::max(q, 0.05f), sampleRate);
    const std::array<double, 5> out{c.b0, c.b1, c.b2, c.a1, c.a2};
    for (double v : out) {
        if (!std::isfinite(v)) return std::nullopt;
    }
    return out;
}

std::array<double, 5> OutputCalibrationProcessor::biquad(int type, float frequencyHz, float gainDB, float q,
                                                        double sampleRate) noexcept {
    return design(type, frequencyHz, gainDB, q, sampleRate).value_or(std::array<double, 5>{1, 0, 0, 0, 0});
}

// Checks exactly the bands configure will design, the first maxBands at the same rate, which is
// what lets configure dereference design's result; bands past maxBands are ignored, not refused.
bool OutputCalibrationProcessor::isValid(const CalChannel& channel, double sampleRate) noexcept {
    if (!supports(sampleRate) || !std::isfinite(channel.delayMs) || !std::isfinite(channel.gainDB)) return false;
    const std::size_t used = std::min<std::size_t>(channel.bands.size(), maxBands);
    for (std::size_t i = 0; i < used; ++i) {
        const CalBand& b = channel.bands[i];
        if (!design(b.type, b.frequencyHz, b.gainDB, b.q, sampleRate)) return false;
    }
    return true;
}

void OutputCalibrationProcessor::configure(const CalConfig& config, double sampleRate) {
    // Example: rate 0 designs at 48 kHz and records 48000. An unsupported rate also designs at 48
    // kHz, but it records 0, sets invalidRate and refuses every active channel.
    const bool rateSupported = sampleRate == 0.0 || supports(sampleRate);
    const double designRate = (sampleRate == 0.0 || !rateSupported) ? 48000.0 : sampleRate;
    const double effectiveRate = rateSupported ? designRate : 0.0;

    std::lock_guard guard(lock_);
    // If a bank is already staged, this is that same bank, and it is overwritten.
    const int target = 1 - activeBank_;
    Bank& bank = banks_[target];
    // The published* arrays already reflect the earlier staging, so this configure would not flag
    // those channels again; clearing here would lose their resets.
    if (pendingBank_ < 0) bank.reset.fill(0);  // a staged, unadopted bank keeps its clears
    bank.enabled = config.enabled ? 1 : 0;
    bank.invalidRate = rateSupported ? 0 : 1;
    bank.active.fill(0);
    bank.rejected.fill(0);
    bank.gain.fill(1.0f);
    bank.delay.fill(0);
    bank.bandCount.fill(0);

    std::array<std::optional<std::string>, maxChannels> owners{};
    if (config.enabled) {
        for (const CalChannel& ch : config.channels) {
            // An out-of-range outCh is skipped; a later entry for the same outCh overwrites every
            // field an earlier one set.
            if (ch.outCh < 0 || ch.outCh >= maxChannels) continue;
            const int c = ch.outCh;
            bank.active[c] = 1;
            owners[c] = ch.stateIdentity;
            bank.rejected[c] = 0;
            bank.gain[c] = 1.0f;
            bank.delay[c] = 0;
            bank.bandCount[c] = 0;
            // A refused channel stays active with unit gain, no delay and no bands.
            if (!rateSupported || !isValid(ch, designRate)) {
                bank.rejected[c] = 1;
                continue;
            }
            // Gain is clamped to -60..+24 dB: -80 dB becomes 10^-3 = 0.001, and +30 dB becomes
            // about 15.85. NaN and infinities were already refused by isValid.
            const double g = ch.gainDB < 24.0f ? std::pow(10.0, std::max(ch.gainDB, -60.0f) / 20.0)
                                               : std::pow(10.0, 24.0 / 20.0);
            bank.gain[c] = static_cast<float>(ch.polarityInvert ? -g : g);
            const double ms = std::clamp<double>(ch.delayMs, 0.0, maxDelayMs);
            // Delay is truncated to whole samples: 2.5 ms at 48 kHz is 120. The min keeps the
            // result below maxDelaySamples_, the length of each channel's ring.
            const double samples = std::floor(designRate * ms / 1000.0);
            bank.delay[c] = static_cast<std::int32_t>(std::min<double>(samples, maxDelaySamples_ - 1));
            const int used = static_cast<int>(std::min<std::size_t>(ch.bands.size(), maxBands));
            bank.bandCount[c] = used;
            for (int i = 0; i < used; ++i) {
                const CalBand& b = ch.bands[static_cast<std::size_t>(i)];
                // The dereference relies on isValid having passed for these same bands at
                // designRate.
                bank.coeffs[c][i] = *design(b.type, b.frequencyHz, b.gainDB, b.q, designRate);
            }
        }
    }

    for (int c = 0; c < maxChannels; ++c) {
        const bool active = bank.active[c] != 0;
        const bool rejected = bank.rejected[c] != 0;
        // A rate change schedules clears only for channels that are active now or were published
        // active before.
        const bool rateChanged = effectiveRate != configuredRate_ && (active || publishedActive_[c]);
        // Compared against the previous configure rather than the adopted bank; inactive channels
        // carry an empty owner.
        if (rateChanged || active != publishedActive_[c] || owners[c] != publishedOwners_[c] ||
            rejected != publishedRejected_[c]) {
            bank.reset[c] = 1;
        }
        publishedActive_[c] = active;
        publishedOwners_[c] = std::move(owners[c]);
        publishedRejected_[c] = rejected;
    }
    // The bank is arranged before pendingBank_ names it, all under lock_, so the render thread
    // only ever adopts a finished bank.
    bank.arrangeLanes();
    pendingBank_ = target;
    configuredRate_ = effectiveRate;
}

void OutputCalibrationProcessor::requestSourceHistoryReset(std::uint64_t channels) {
    std::lock_guard guard(lock_);
    // The load and store form two separate steps; holding lock_ keeps them from interleaving with
    // adoptLocked's clear, which also runs under the lock.
    sourceResetMask_.store(sourceResetMask_.load() | channels);
}

// A group's s1/s2 for all bands form one contiguous block of maxBands × 2 × kChannelLanes doubles,
// the block processGroup points state at. which is 0 for s1 and 1 for s2.
double& OutputCalibrationProcessor::stateOf(std::int64_t channel, int band, int which) noexcept {
    const std::int64_t group = channel / kChannelLanes;
    const std::int64_t lane = channel % kChannelLanes;
    return eqState_[static_cast<std::size_t>(((group * maxBands + band) * 2 + which) * kChannelLanes + lane)];
}

// All maxBands bands are zeroed whatever the channel uses, so a later configuration with more
// bands starts from rest.
void OutputCalibrationProcessor::resetHistory(std::int64_t channel) noexcept {
    for (int b = 0; b < maxBands; ++b) {
        stateOf(channel, b, 0) = 0.0;
        stateOf(channel, b, 1) = 0.0;
    }
    delayHistory_[static_cast<std::size_t>(channel)].forget();
}

// Runs on the render thread only while it holds lock_, so bank switches and clears fall between
// blocks and never inside one.
void OutputCalibrationProcessor::adoptLocked() noexcept {
    if (pendingBank_ >= 0) {
        activeBank_ = pendingBank_;
        pendingBank_ = -1;
        ++promotionCount_;
        Bank& bank = banks_[activeBank_];
        for (int c = 0; c < maxChannels; ++c) {
            if (bank.reset[c] != 0) {
                bank.reset[c] = 0;
                resetHistory(c);
            }
        }
    }
    const std::uint64_t requested = sourceResetMask_.load();
    if (requested != 0) {
        for (int c = 0; c < maxChannels; ++c) {
            // Bit c names channel c; bits 0..63 cover all maxChannels.
            if ((requested >> c) & 1u) resetHistory(c);
        }
        sourceResetMask_.store(0);
    }
}

namespace {

/// One chunk of the equaliser on a lane group: `lanes` channels starting at
/// `in` (interleaved with `stride`), every band in every lane, with no
/// finiteness checks — the caller repairs a lane whose state went non-finite.
/// Band by band over the chunk, so coefficients and state stay in registers;
/// `work` carries the 64-bit samples between bands, `out` receives the 32-bit
/// result frame by frame, kChannelLanes per frame.
struct EqualiserLanes {
    template <int RegisterBytes, typename Group>
    ZEVRO_LANE_INLINE static void run(const float* in, std::size_t stride, std::int64_t frames, int lanes,
                                      const Group& group, double* state, double* work, float* out) noexcept {
        for (std::int64_t f = 0; f < frames; ++f) {
            std::array<float, kChannelLanes> raw{};
            const float* from = in + static_cast<std::size_t>(f) * stride;
            // A partial group copies only `lanes` values and leaves the remaining lanes of raw at
            // zero, so those lanes filter silence.
            if (lanes == kChannelLanes) {
                std::memcpy(raw.data(), from, sizeof raw);
            } else {
                for (int lane = 0; lane < lanes; ++lane) raw[static_cast<std::size_t>(lane)] = from[lane];
            }
            widenFiniteLanes<RegisterBytes>(raw.data(), work + f * kChannelLanes);
        }
        // Runs up to the group's largest band count, filtering work in place band after band;
        // bandOn marks which lanes run each band.
        for (int b = 0; b < group.bands; ++b) {
            runSectionLanes<RegisterBytes, false>(group.coeffs[b], group.bandOn[b], group.uniform,
                                                  state + static_cast<std::size_t>(b) * 2 * kChannelLanes, work, work,
                                                  frames);
        }
        // width is doubles per register; the narrowing loop converts each frame's kChannelLanes
        // values in kChannelLanes / width steps.
        constexpr int width = RegisterBytes / static_cast<int>(sizeof(double));
        for (std::int64_t f = 0; f < frames; ++f) {
#pragma GCC unroll 16
            for (int k = 0; k < kChannelLanes / width; ++k) {
                RegisterLanes<double, width> x;
                std::memcpy(&x, work + f * kChannelLanes + k * width, sizeof x);
                const auto v = __builtin_convertvector(x, RegisterLanes<float, width>);
                std::memcpy(out + f * kChannelLanes + k * width, &v, sizeof v);
            }
        }
    }
};

/// Gain and the final check on a whole lane group, frame by frame: lanes in
/// `keep` play gain × value (silence when not finite), other active lanes are
/// silenced, inactive lanes keep the input.
struct FinishLanes {
    template <int RegisterBytes>
    ZEVRO_LANE_INLINE static void run(const float* values, const float* gains, const std::int32_t* active,
                                      const std::int32_t* keep, const std::int32_t* delayed, float* block,
                                      std::size_t stride, std::int64_t frames) noexcept {
        constexpr int width = RegisterBytes / static_cast<int>(sizeof(float));
        constexpr int count = kChannelLanes / width;
        using Floats = RegisterLanes<float, width>;
        using Masks = RegisterLanes<std::int32_t, width>;
        // All float exponent bits set means infinity or NaN, so comparing the masked bits with
        // this value tests finiteness without a branch.
        constexpr std::int32_t exponent = 0x7f800000;
        Floats gain[count];
        Masks activeLanes[count], keptLanes[count], delayedLanes[count];
        // Gains and masks are constant for the call, so they are loaded into registers once rather
        // than per frame.
        loadRegisters(gain, gains);
        loadRegisters(activeLanes, active);
        loadRegisters(keptLanes, keep);
        loadRegisters(delayedLanes, delayed);
        for (std::int64_t f = 0; f < frames; ++f) {
            float* sample = block + static_cast<std::size_t>(f) * stride;
#pragma GCC unroll 16
            for (int k = 0; k < count; ++k) {
                Floats v, input;
                std::memcpy(&v, values + f * kChannelLanes + k * width, sizeof v);
                std::memcpy(&input, sample + k * width, sizeof input);
                // A non-finite sample out of a delay ring is silence before
                // the gain, so the gain's sign stays on it.
                const Masks fromRing = ((Masks)v & exponent) == exponent;
                v = (Floats)((Masks)v & ~(fromRing & delayedLanes[k]));
                const Floats product = gain[k] * v;
                const Masks finite = ((Masks)product & exponent) != exponent;
                // Clearing all bits gives +0.0, so a non-finite product or a lane not in keep
                // plays silence.
                const Masks played = (Masks)product & finite & keptLanes[k];
                // Active lanes take the played value; inactive lanes get their own input written
                // back unchanged.
                const Floats result = ZEVRO_LANE_SELECT(Floats, Masks, activeLanes[k], played, input);
                std::memcpy(sample + k * width, &result, sizeof result);
            }
        }
    }
};

}  // namespace

void OutputCalibrationProcessor::rerunLane(const Bank& bank, int group, int lane, const float* interleaved,
                                           std::int64_t frames, std::size_t stride) noexcept {
    // The plain per-sample form: a section that goes non-finite clears the
    // channel's equaliser and that sample becomes silence.
    const int c = group * kChannelLanes + lane;
    const int bands = bank.bandCount[c];
    const auto& coeffs = bank.coeffs[c];
    std::array<double, maxBands * 2> state{};
    // Restarts from the state saved before the lane kernel ran, so the whole chunk is refiltered.
    // The input is still the original, because FinishLanes has not yet written this chunk.
    for (int i = 0; i < maxBands * 2; ++i) state[i] = chunkStartState_[static_cast<std::size_t>(i) * kChannelLanes + lane];
    for (std::int64_t f = 0; f < frames; ++f) {
        const float s = interleaved[static_cast<std::size_t>(f) * stride + static_cast<std::size_t>(c)];
        // Non-finite input enters the filter as 0.
        double x = std::isfinite(s) ? s : 0.0;
        for (int b = 0; b < bands; ++b) {
            const auto& k = coeffs[b];
            double& s1 = state[b * 2];
            double& s2 = state[b * 2 + 1];
            const double y = biquadStep(k[0], k[1], k[2], k[3], k[4], x, s1, s2);
            if (!std::isfinite(y) || !std::isfinite(s1) || !std::isfinite(s2)) {
                // Every band is cleared, not just the failing one, and the rest of the chunk
                // continues from rest.
                state.fill(0.0);
                x = 0.0;
                break;
            }
            x = y;
        }
        laneOut_[static_cast<std::size_t>(f) * kChannelLanes + lane] = static_cast<float>(x);
    }
    // All maxBands are written back, replacing the kernel's non-finite state in eqState_ with the
    // repaired run's.
    for (int b = 0; b < maxBands; ++b) {
        stateOf(c, b, 0) = state[b * 2];
        stateOf(c, b, 1) = state[b * 2 + 1];
    }
}

void OutputCalibrationProcessor::processGroup(const Bank& bank, int group, float* interleaved, std::int64_t frames,
                                              std::int64_t channels) noexcept {
    const int first = group * kChannelLanes;
    // Channels at or past maxChannels are never touched. When the stream has fewer channels than
    // the group spans, only the channels that exist become lanes.
    const int lanes = static_cast<int>(std::min<std::int64_t>(kChannelLanes, std::min(channels, maxChannels) - first));
    const LaneGroup& lanesOf = bank.groups[static_cast<std::size_t>(group)];
    // The stride is the stream's full channel count, even above maxChannels, so each frame is
    // found at its true offset.
    const std::size_t stride = static_cast<std::size_t>(channels);
    const int D = maxDelaySamples_;
    double* state = eqState_.data() + static_cast<std::size_t>(group) * maxBands * 2 * kChannelLanes;
    // Example: 300 frames run as chunks of 128, 128 and 44.
    for (std::int64_t start = 0; start < frames; start += chunkFrames) {
        const std::int64_t n = std::min(chunkFrames, frames - start);
        float* block = interleaved + static_cast<std::size_t>(start) * stride;
        if (lanesOf.running) {
            // Saved so rerunLane can refilter the chunk from where it began.
            std::copy_n(state, chunkStartState_.size(), chunkStartState_.begin());
            runLaneKernel<EqualiserLanes>(block + first, stride, n, lanes, lanesOf, state, laneWork_.data(),
                                          laneOut_.data());
            for (int lane = 0; lane < lanes; ++lane) {
                bool finite = true;
                // Only state is checked; a lane whose state ends non-finite has its whole chunk of
                // output redone by rerunLane.
                for (int i = 0; i < lanesOf.laneBands[lane] * 2; ++i) {
                    finite = finite && std::isfinite(state[static_cast<std::size_t>(i) * kChannelLanes + lane]);
                }
                if (!finite) rerunLane(bank, group, lane, block, n, stride);
            }
        }
        // A full group takes the lane kernels; a partial group takes the scalar path below, which
        // follows the same rules.
        if (lanes == kChannelLanes) {
            // With no active channel the samples keep their input.
            if (!lanesOf.anyActive) continue;
            for (int lane = 0; lane < lanes; ++lane) {
                const int c = first + lane;
                if (lanesOf.delayed[lane] == 0) continue;
                delayBlock<kChannelLanes>(delayLine_.data() + static_cast<std::size_t>(c) * static_cast<std::size_t>(D),
                                          delayHistory_[static_cast<std::size_t>(c)], D, bank.delay[c],
                                          laneOut_.data() + lane, static_cast<int>(n));
            }
            // Runs after the delays so gain and the final checks see the delayed values; this is
            // the step that overwrites the block.
            runLaneKernel<FinishLanes>(laneOut_.data(), lanesOf.gains.data(), lanesOf.active.data(),
                                       lanesOf.keep.data(), lanesOf.delayed.data(), block + first, stride, n);
            continue;
        }
        for (int lane = 0; lane < lanes; ++lane) {
            const int c = first + lane;
            if (bank.active[c] == 0) continue;
            float* sample = block + c;
            // A refused channel is silenced and skips delay and gain.
            if (bank.rejected[c] != 0) {
                for (std::int64_t f = 0; f < n; ++f) sample[static_cast<std::size_t>(f) * stride] = 0.0f;
                continue;
            }
            float* ring = delayLine_.data() + static_cast<std::size_t>(c) * static_cast<std::size_t>(D);
            DelayHistory& history = delayHistory_[static_cast<std::size_t>(c)];
            const int delay = bank.delay[c];
            const float gain = bank.gain[c];
            std::array<float, chunkFrames> column;
            // The lane's column of laneOut_ is gathered into one array before the delay.
            for (std::int64_t f = 0; f < n; ++f) column[f] = laneOut_[static_cast<std::size_t>(f) * kChannelLanes + lane];
            if (delay > 0) delayBlock(ring, history, D, delay, column.data(), static_cast<int>(n));
            for (std::int64_t f = 0; f < n; ++f) {
                float v = column[f];
                // As in FinishLanes, a non-finite value from the ring is zeroed before the gain,
                // and any non-finite product becomes 0.
                if (delay > 0 && !std::isfinite(v)) v = 0.0f;
                const float out = gain * v;
                sample[static_cast<std::size_t>(f) * stride] = std::isfinite(out) ? out : 0.0f;
            }
        }
    }
}

void OutputCalibrationProcessor::process(float* interleaved, std::int64_t frames, std::int64_t channels) noexcept {
    if (interleaved == nullptr || frames < 1 || channels < 1) return;
    // The block's total sample count, frames × channels, must fit in int64.
    if (frames > std::numeric_limits<std::int64_t>::max() / channels) return;
    platform::DenormalGuard denormals;

    // The render thread never waits: if the control thread holds lock_, the current bank stays and
    // adoption is retried on a later pull.
    if (lock_.tryLock()) {
        adoptLocked();
        lock_.unlock();
    }
    const Bank& bank = banks_[activeBank_];
    // Adoption and any requested clears have already run, even when the bank is disabled; a
    // disabled bank leaves the buffer untouched.
    if (bank.enabled == 0) return;

    const std::int64_t limit = std::min(channels, maxChannels);
    for (int group = 0; group * kChannelLanes < limit; ++group) processGroup(bank, group, interleaved, frames, channels);
}

OutputCalibrationProcessor::Snapshot OutputCalibrationProcessor::snapshot() {
    std::lock_guard guard(lock_);
    const Bank& bank = banks_[activeBank_];
    Snapshot s;
    s.enabled = bank.enabled != 0;
    // Refused channels are still active, so they are counted.
    s.activeChannels = static_cast<std::int64_t>(std::count(bank.active.begin(), bank.active.end(), std::uint8_t{1}));
    s.sampleRate = configuredRate_;
    s.promotions = promotionCount_;
    return s;
}

OutputCalibrationProcessor::ValidationSnapshot OutputCalibrationProcessor::validationSnapshot() {
    std::lock_guard guard(lock_);
    // The staged bank is preferred, so the results of the latest configure are visible before the
    // render thread adopts it.
    const Bank& bank = banks_[pendingBank_ >= 0 ? pendingBank_ : activeBank_];
    ValidationSnapshot v;
    v.invalidSampleRate = bank.invalidRate != 0;
    for (std::int64_t c = 0; c < maxChannels; ++c) {
        if (bank.rejected[c] != 0) v.rejectedChannels.push_back(c);
    }
    return v;
}

double OutputCalibrationProcessor::configuredSampleRate() {
    std::lock_guard guard(lock_);
    return configuredRate_;
}

std::uint64_t OutputCalibrationProcessor::promotions() {
    std::lock_guard guard(lock_);
    return promotionCount_;
}

}  // namespace zevro
