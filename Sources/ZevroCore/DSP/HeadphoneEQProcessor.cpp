/*
 * Applies a headphone correction curve to one channel pair of an interleaved buffer. `configure`
 * validates the curve, turns it into biquad coefficients and a preamp, and writes them under the
 * lock into a bank that is not playing, which it marks pending. `process` tries the lock without
 * waiting and promotes a pending bank only once the current mix has faded to zero, clearing the
 * filter history at that point. It then runs `PairFrames`, chosen by band count, which ramps the
 * mix toward its target while it filters both channels. `statusSnapshot` reports the last
 * configuration and the promotion counters.
 */
#include "ZevroCore/DSP/HeadphoneEQProcessor.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

#include "Platform/RealTime/DenormalGuard.h"
#include "ZevroCore/DSP/BiquadFilter.h"
#include "ZevroCore/DSP/ChannelLanes.h"
#include "ZevroCore/DSP/StageFormat.h"

namespace zevro {

namespace {

// Type 1 is a low shelf, type 2 a high shelf, and anything else a peaking band; Q is floored at
// 0.1.
BiquadCoefficients bandCoefficients(const RoomEQBand& band, double sampleRate) noexcept {
    const EQBandShape shape = band.type == 1 ? EQBandShape::lowShelf
                              : band.type == 2 ? EQBandShape::highShelf
                                               : EQBandShape::peaking;
    return cookbookSection(shape, band.frequencyHz, band.gainDB, std::max<double>(band.q, 0.1),
                                        sampleRate);
}

/// What one pull hands the pair kernel.
struct PairRun {
    // Five per band in the order b0, b1, b2, a1, a2.
    const double* coeffs;
    double preamp;
    // Left band b uses [2b] and [2b+1]; the right channel starts maxBands × 2 further on.
    double* state;  // side by side: left bands, then right bands, s1 and s2 each
    float* interleaved;
    std::int64_t frames;
    std::size_t stride;
    std::array<std::int32_t, 2> pair;
    // target is 1 or 0, the level the mix ramps toward; step is the change in mix per frame.
    float target;
    float step;
};

/// The pair side by side in the two lanes of a register (left, right), each
/// lane through exactly the steps of the one-channel loop, with the filter
/// state in registers for the whole pull. Returns the cross-fade's mix.
template <int Bands>
struct PairFrames {
    template <int RegisterBytes>
    ZEVRO_LANE_INLINE static float run(const PairRun& r, float mix) noexcept {
        using Pair = RegisterLanes<double, 2>;
        // With zero bands the state arrays would have length 0, so at least one slot is declared.
        constexpr int kept = Bands > 0 ? Bands : 1;
        constexpr std::size_t side = HeadphoneEQProcessor::maxBands * 2;
        Pair s1[kept] = {}, s2[kept] = {};
#pragma GCC unroll 10
        for (int b = 0; b < Bands; ++b) {
            s1[b] = Pair{r.state[b * 2], r.state[side + b * 2]};
            s2[b] = Pair{r.state[b * 2 + 1], r.state[side + b * 2 + 1]};
        }
        const Pair preamp = {r.preamp, r.preamp};
        for (std::int64_t f = 0; f < r.frames; ++f) {
            if (mix != r.target) {
                // With step 1/240, a ramp from 0 reaches 1 after 240 frames. The snap below
                // removes the rounding that would otherwise leave it just short or past the
                // target.
                float next = r.target > mix ? mix + r.step : mix - r.step;
                // Snap the rounding residue of the float steps so a ramp lasts
                // exactly its length in frames.
                if (std::fabs(r.target - next) < r.step * 0.01f || (r.target > mix ? next > r.target : next < r.target)) {
                    next = r.target;
                }
                mix = next;
            }
            // Once a fade-out is complete, the remaining frames are left dry and the filter state
            // is kept as is.
            if (r.target == 0.0f && mix == 0.0f) break;
            float* frame = r.interleaved + static_cast<std::size_t>(f) * r.stride;
            float& left = frame[r.pair[0]];
            float& right = frame[r.pair[1]];
            const Pair x = {left, right};
            Pair y = preamp * x;
#pragma GCC unroll 10
            for (int b = 0; b < Bands; ++b) {
                const double* k = r.coeffs + static_cast<std::size_t>(b) * 5;
                y = biquadStep(Pair{k[0], k[0]}, Pair{k[1], k[1]}, Pair{k[2], k[2]}, Pair{k[3], k[3]},
                               Pair{k[4], k[4]}, y, s1[b], s2[b]);
            }
            // This is x + mix·(y − x). At a mix of 1 the filtered value is used directly, so the
            // fully-on output is exactly the filter's output.
            const Pair wet = mix == 1.0f ? y : (y - x) * static_cast<double>(mix) + x;
            const float outLeft = static_cast<float>(wet[0]);
            const float outRight = static_cast<float>(wet[1]);
            if (std::isfinite(outLeft) && std::isfinite(outRight)) {
                left = outLeft;
                right = outRight;
                continue;
            }
            // A side that went non-finite starts again from silence and
            // passes its input this once.
            for (int lane = 0; lane < 2; ++lane) {
                const float out = lane == 0 ? outLeft : outRight;
                float& sample = lane == 0 ? left : right;
                if (std::isfinite(out)) {
                    sample = out;
                    continue;
                }
                // Only the failing lane's history is cleared; the other channel keeps filtering
                // normally.
                for (int b = 0; b < Bands; ++b) {
                    s1[b][lane] = 0.0;
                    s2[b][lane] = 0.0;
                }
                sample = static_cast<float>(x[lane]);
            }
        }
#pragma GCC unroll 10
        // State is written back, so the next pull continues the same filters without a break.
        for (int b = 0; b < Bands; ++b) {
            r.state[b * 2] = s1[b][0];
            r.state[side + b * 2] = s1[b][1];
            r.state[b * 2 + 1] = s2[b][0];
            r.state[side + b * 2 + 1] = s2[b][1];
        }
        return mix;
    }
};

}  // namespace

HeadphoneEQProcessor::HeadphoneEQProcessor() = default;

// The checks run in a fixed order and the first failure is the reason reported: rate, pair,
// preamp, band count, then for each band its type, frequency, gain and Q. Disabled bands are not
// checked, but they do count toward the band limit.
HeadphoneEQReject HeadphoneEQProcessor::validate(const HeadphoneEQConfig& config, double sampleRate) noexcept {
    if (!isSupportedStageRate(sampleRate)) {
        return HeadphoneEQReject::sampleRate;
    }
    if (config.leftChannel < 0 || config.leftChannel >= maxChannels || config.rightChannel < 0 ||
        config.rightChannel >= maxChannels || config.leftChannel == config.rightChannel) {
        return HeadphoneEQReject::channelPair;
    }
    if (!std::isfinite(config.preampDB) || config.preampDB < minPreampDB || config.preampDB > maxPreampDB) {
        return HeadphoneEQReject::preamp;
    }
    if (config.bands.size() > static_cast<std::size_t>(maxBands)) return HeadphoneEQReject::bandCount;
    for (const RoomEQBand& band : config.bands) {
        if (!band.enabled) continue;
        if (band.type < 0 || band.type > 2) return HeadphoneEQReject::bandType;
        if (!std::isfinite(band.frequencyHz) || band.frequencyHz < minFrequencyHz ||
            band.frequencyHz > maxFrequencyHz || !(band.frequencyHz < sampleRate / 2.0)) {
            return HeadphoneEQReject::frequency;
        }
        if (!std::isfinite(band.gainDB) || std::fabs(band.gainDB) > maxBandGainDB) return HeadphoneEQReject::gain;
        if (!std::isfinite(band.q) || band.q < minQ || band.q > maxQ) return HeadphoneEQReject::q;
    }
    return HeadphoneEQReject::none;
}

std::vector<double> HeadphoneEQProcessor::magnitudeResponseDB(const HeadphoneEQConfig& config, double sampleRate,
                                                              const std::vector<double>& frequenciesHz) {
    std::vector<double> out(frequenciesHz.size(), 0.0);
    // A curve that is invalid or disabled draws as a flat 0 dB line.
    if (validate(config, sampleRate) != HeadphoneEQReject::none || !config.enabled) return out;
    std::fill(out.begin(), out.end(), static_cast<double>(config.preampDB));
    int used = 0;
    for (const RoomEQBand& band : config.bands) {
        if (!band.enabled) continue;
        // At most maxBands enabled bands are drawn, the same ones configure uses.
        if (used++ == maxBands) break;
        const BiquadCoefficients c = bandCoefficients(band, sampleRate);
        for (std::size_t i = 0; i < frequenciesHz.size(); ++i) {
            const double w = 2.0 * std::numbers::pi * frequenciesHz[i] / sampleRate;
            const double h2 = biquadMagnitudeSquared(c, w);
            // The result is 10·log10 of |H|². Zero or non-finite magnitudes add nothing rather
            // than producing −inf.
            if (h2 > 0.0 && std::isfinite(h2)) out[i] += 10.0 * std::log10(h2);
        }
    }
    return out;
}

HeadphoneEQReject HeadphoneEQProcessor::configure(const HeadphoneEQConfig& config, double sampleRate) {
    HeadphoneEQReject reject = validate(config, sampleRate);
    bool accepted = reject == HeadphoneEQReject::none;
    bool enabled = accepted && config.enabled;
    // Slots for unused bands stay zero.
    std::array<double, maxBands * 5> coeffs{};
    int bands = 0;
    double preamp = 1.0;
    if (enabled) {
        for (const RoomEQBand& band : config.bands) {
            if (!band.enabled || bands == maxBands) continue;
            const BiquadCoefficients c = bandCoefficients(band, sampleRate);
            const std::size_t at = static_cast<std::size_t>(bands) * 5;
            coeffs[at] = c.b0;
            coeffs[at + 1] = c.b1;
            coeffs[at + 2] = c.b2;
            coeffs[at + 3] = c.a1;
            coeffs[at + 4] = c.a2;
            ++bands;
        }
        // The whole array is checked, including the unused zero slots, which always pass.
        if (!std::all_of(coeffs.begin(), coeffs.end(), [](double v) { return std::isfinite(v); })) {
            reject = HeadphoneEQReject::coefficients;
            accepted = false;
            enabled = false;
        } else {
            preamp = std::pow(10.0, config.preampDB / 20.0);
        }
    }
    // An accepted curve fades over round(rate × rampSeconds) frames, at least 1; a refused one
    // uses 240 frames.
    const std::int32_t ramp =
        accepted ? std::max<std::int32_t>(1, static_cast<std::int32_t>(std::round(sampleRate * rampSeconds))) : 240;

    std::lock_guard guard(lock_);
    // A bank still waiting for promotion is reused; otherwise the bank opposite the last published
    // one is used. Repeated calls before the audio thread promotes therefore overwrite a single
    // pending bank.
    const int target = pendingBank_ >= 0 ? pendingBank_ : 1 - lastPublishedBank_;
    Bank& bank = banks_[static_cast<std::size_t>(target)];
    bank.enabled = enabled ? 1 : 0;
    bank.left = enabled ? static_cast<std::int32_t>(config.leftChannel) : -1;
    bank.right = enabled ? static_cast<std::int32_t>(config.rightChannel) : -1;
    bank.preamp = enabled ? preamp : 1.0;
    bank.bands = enabled ? bands : 0;
    bank.ramp = ramp;
    bank.coeffs = coeffs;
    pendingBank_ = target;
    lastPublishedBank_ = target;

    status_.active = enabled;
    status_.accepted = accepted;
    status_.reject = reject;
    status_.leftChannel = enabled ? config.leftChannel : -1;
    status_.rightChannel = enabled ? config.rightChannel : -1;
    status_.preampDB = enabled ? config.preampDB : 0.0f;
    status_.bandCount = enabled ? bands : 0;
    // A refused curve clears the profile key and rate, so the status does not describe a curve
    // that never played.
    status_.profileKey = accepted ? config.profileKey : std::string();
    status_.sampleRate = accepted ? sampleRate : 0.0;
    status_.promotions = promotions_;
    status_.historyResets = historyResets_;
    return reject;
}

// Uses configure, so switching off takes the same fade-out and status path as any other change.
void HeadphoneEQProcessor::disable() {
    HeadphoneEQConfig off;
    off.enabled = false;
    off.leftChannel = 0;
    off.rightChannel = 1;
    off.preampDB = 0.0f;
    configure(off, 48000.0);
}

HeadphoneEQStatus HeadphoneEQProcessor::statusSnapshot() {
    std::lock_guard guard(lock_);
    HeadphoneEQStatus s = status_;
    // The counters are read live, because status_ holds them only as of the last configure.
    s.promotions = promotions_;
    s.historyResets = historyResets_;
    return s;
}

void HeadphoneEQProcessor::process(float* interleaved, std::int64_t frames, std::int64_t channels) noexcept {
    if (interleaved == nullptr || frames < 1 || channels < 1) return;
    platform::DenormalGuard denormals;

    // If a control thread holds the lock, this pull skips promotion and keeps the previous
    // swapPending_.
    if (lock_.tryLock()) {
        // The new bank is swapped in only at zero mix, and its filters start from silence.
        if (pendingBank_ >= 0 && mix_ == 0.0f) {
            activeBank_ = pendingBank_;
            pendingBank_ = -1;
            swapPending_ = false;
            eqState_.fill(0.0);
            ++promotions_;
            ++historyResets_;
        } else {
            // A waiting bank sets the target to 0, so the current curve fades out first and a
            // later pull promotes the new one.
            swapPending_ = pendingBank_ >= 0;
        }
        lock_.unlock();
    }

    const Bank& bank = banks_[static_cast<std::size_t>(activeBank_)];
    const bool pairValid = bank.left >= 0 && bank.left < channels && bank.right >= 0 && bank.right < channels &&
                           bank.left != bank.right;
    const float target = (!swapPending_ && bank.enabled != 0 && pairValid) ? 1.0f : 0.0f;
    // Fully off and staying off, so the buffer is left untouched.
    if (target == 0.0f && mix_ == 0.0f) return;
    // If the pair does not fit this buffer's channel count, the EQ is dropped at once with no ramp
    // and its history is cleared.
    if (!pairValid) {
        mix_ = 0.0f;
        eqState_.fill(0.0);
        return;
    }

    // For example, a ramp of 480 gives a step of about 0.00208 per frame.
    const float step = 1.0f / static_cast<float>(std::max(bank.ramp, 1));
    const PairRun run{bank.coeffs.data(), bank.preamp, eqState_.data(), interleaved, frames,
                      static_cast<std::size_t>(channels), {bank.left, bank.right}, target, step};
    // The band count is made a compile-time value so the band loops unroll; it is clamped to 0
    // through maxBands.
    switch (std::clamp<int>(bank.bands, 0, maxBands)) {
    case 0: mix_ = runLaneKernel<PairFrames<0>>(run, mix_); break;
    case 1: mix_ = runLaneKernel<PairFrames<1>>(run, mix_); break;
    case 2: mix_ = runLaneKernel<PairFrames<2>>(run, mix_); break;
    case 3: mix_ = runLaneKernel<PairFrames<3>>(run, mix_); break;
    case 4: mix_ = runLaneKernel<PairFrames<4>>(run, mix_); break;
    case 5: mix_ = runLaneKernel<PairFrames<5>>(run, mix_); break;
    case 6: mix_ = runLaneKernel<PairFrames<6>>(run, mix_); break;
    case 7: mix_ = runLaneKernel<PairFrames<7>>(run, mix_); break;
    case 8: mix_ = runLaneKernel<PairFrames<8>>(run, mix_); break;
    case 9: mix_ = runLaneKernel<PairFrames<9>>(run, mix_); break;
    default: mix_ = runLaneKernel<PairFrames<10>>(run, mix_); break;
    }
}

}  // namespace zevro
