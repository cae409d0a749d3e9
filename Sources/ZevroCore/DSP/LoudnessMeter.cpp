#include "ZevroCore/DSP/LoudnessMeter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Platform/RealTime/DenormalGuard.h"
#include "ZevroCore/DSP/LoudnessGating.h"

namespace zevro {
namespace {

using Guard = std::lock_guard<platform::UnfairLock>;

constexpr double kDefaultRate = 48'000.0;
/// Samples a true-peak phase looks back beyond the newest one.
constexpr std::int64_t kHistory = LoudnessFilters::truePeakTaps - 1;
/// Frames measured per pass; the rows hold this many after their history.
constexpr std::int64_t kChunk = 256;
constexpr std::int64_t kRowStride = kHistory + kChunk;
/// Frames of an interleaved chunk taken for every channel before the next.
constexpr std::int64_t kTile = 16;
constexpr std::int64_t kMomentaryBlocks = 4;
constexpr std::int64_t kShortTermBlocks = 30;
constexpr std::int64_t kGatingBlocks = 4;

float loudnessOf(float meanPower) {
    if (!(meanPower > 1e-15f)) return LoudnessSnapshot::none;
    return 10.0f * std::log10(meanPower) - 0.691f;
}

/// Mean of the newest `window` entries before `head` of a ring holding `count`.
float windowLoudness(const float* ring, std::int64_t count, std::int64_t head, std::int64_t window) {
    const std::int64_t n = std::min(count, window);
    if (n == 0) return LoudnessSnapshot::none;
    float sum = 0.0f;
    for (std::int64_t k = 1; k <= n; ++k) {
        sum += ring[(head - k + LoudnessMeter::ringCapacity) % LoudnessMeter::ringCapacity];
    }
    return loudnessOf(sum / static_cast<float>(n));
}

/// Integrated loudness of the stored blocks: the gating blocks are 400 ms
/// long and start every 100 ms, so each is the mean of four consecutive
/// stored blocks; a gap between short bursts thus counts as it sounds.
/// `windows` has room for `count` powers.
float gatedLoudness(const float* ring, std::int64_t count, std::int64_t head, double* windows) {
    const auto chronological = [&](std::int64_t k) {
        return static_cast<double>(ring[(head - count + k + 2 * LoudnessMeter::ringCapacity) % LoudnessMeter::ringCapacity]);
    };
    std::size_t n = 0;
    for (std::int64_t k = kGatingBlocks - 1; k < count; ++k) {
        double sum = 0.0;
        for (std::int64_t b = k - kGatingBlocks + 1; b <= k; ++b) sum += chronological(b);
        windows[n++] = sum / static_cast<double>(kGatingBlocks);
    }
    return static_cast<float>(gatedIntegratedLoudness(std::span<const double>(windows, n)));
}

float decibels(float linear) { return linear > 1e-12f ? 20.0f * std::log10(linear) : LoudnessSnapshot::none; }

constexpr float kLargestFinite = std::numeric_limits<float>::max();

/// `a` when it is larger than `b` and finite: a non-finite sample or
/// interpolated value would hold a peak until the next reset.
float larger(float a, float b) { return a > b && a <= kLargestFinite ? a : b; }

/// N doubles, or N floats, in one machine vector; one lane is a plain number.
template <typename T, int N>
struct MachineLanes {
    using type = RegisterLanes<T, N>;
};
template <typename T>
struct MachineLanes<T, 1> {
    using type = T;
};
template <int N>
using DoubleGroup = typename MachineLanes<double, N>::type;

// Lanes pass by reference: a vector wider than the baseline's registers
// would otherwise change how these small functions are called.
template <int N>
double laneOf(const DoubleGroup<N>& lanes, int j) {
    if constexpr (N == 1) {
        return lanes;
    } else {
        return lanes[j];
    }
}

template <int N>
void gatherLanes(const double* values, const std::int64_t* slots, DoubleGroup<N>& lanes) {
    if constexpr (N == 1) {
        lanes = values[slots[0]];
    } else {
        for (int j = 0; j < N; ++j) lanes[j] = values[slots[j]];
    }
}

template <int N>
void scatterLanes(const DoubleGroup<N>& lanes, double* values, const std::int64_t* slots) {
    for (int j = 0; j < N; ++j) values[slots[j]] = laneOf<N>(lanes, j);
}

/// Sample i of each of the N rows, widened.
template <int N>
void inputLanes(const float* const* rows, std::int64_t i, DoubleGroup<N>& lanes) {
    if constexpr (N == 1) {
        lanes = rows[0][i];
    } else {
        typename MachineLanes<float, N>::type narrow;
        for (int j = 0; j < N; ++j) narrow[j] = rows[j][i];
        lanes = __builtin_convertvector(narrow, DoubleGroup<N>);
    }
}

/// Eight frames of one channel, for the peaks.
using PeakVector = float __attribute__((vector_size(32)));
using PeakMask = std::int32_t __attribute__((vector_size(32)));
constexpr int kPeakWidth = 8;

/// Raises each lane of `held` to |v| where that is larger and finite.
[[gnu::always_inline]] inline void holdLarger(PeakVector& held, const PeakVector& v) {
    PeakMask bits;
    std::memcpy(&bits, &v, sizeof bits);
    bits &= 0x7fffffff;
    PeakVector magnitude;
    std::memcpy(&magnitude, &bits, sizeof magnitude);
    held = (magnitude > held) & (magnitude <= kLargestFinite) ? magnitude : held;
}

[[gnu::always_inline]] inline float largestLane(const PeakVector& lanes, float peak) {
    for (int l = 0; l < kPeakWidth; ++l) peak = larger(lanes[l], peak);
    return peak;
}

/// Whether four doubles fit one register. Where they do not, a group of four
/// would keep its filter state in memory: pairs run instead.
bool fourLanesFit() noexcept { return laneRegisters() >= LaneRegisters::bytes32; }

std::int64_t roundedIndex(double position) { return static_cast<std::int64_t>(std::lround(position)); }

}  // namespace

LoudnessMeter::LoudnessMeter(std::int64_t maxChannels)
    : maxChannels_(std::max<std::int64_t>(maxChannels, 0)),
      blockPowerHistory_(ringCapacity),
      shortTermHistory_(ringCapacity),
      firCoeffs_(LoudnessFilters::truePeakTaps4x()),
      snapshotBlockPower_(ringCapacity),
      snapshotShortTerm_(ringCapacity),
      snapshotLRAWorkspace_(ringCapacity),
      snapshotGatingBlocks_(ringCapacity) {
    const auto n = static_cast<std::size_t>(maxChannels_);
    for (Setup* setup : {&staged_, &live_}) {
        setup->channels.assign(n, 0);
        setup->weights.assign(n, 0.0f);
    }
    for (auto* state : {&s1_1_, &s1_2_, &s2_1_, &s2_2_, &currentBlockSumSq_}) state->assign(n, 0.0);
    sources_.assign(n, Source{});
    inside_.assign(n, 0);
    rows_.assign(n * kRowStride, 0.0f);
    applyRateLocked(kDefaultRate);
    live_.sampleRate = staged_.sampleRate;
    live_.blockLen = staged_.blockLen;
    live_.filters = staged_.filters;
}

bool LoudnessMeter::enabled() {
    Guard guard(lock_);
    return enabled_;
}

void LoudnessMeter::setEnabled(bool enabled) {
    Guard guard(lock_);
    enabled_ = enabled;
}

std::pair<BiquadCoefficients, BiquadCoefficients> LoudnessMeter::kWeightingCoefficients(double sampleRate) {
    const LoudnessFilters::KWeighting k = LoudnessFilters::kWeighting(sampleRate > 0.0 ? sampleRate : kDefaultRate);
    return {k.stage1, k.stage2};
}

BiquadCoefficients LoudnessMeter::stage1Coeffs() {
    Guard guard(lock_);
    return staged_.filters.stage1;
}

BiquadCoefficients LoudnessMeter::stage2Coeffs() {
    Guard guard(lock_);
    return staged_.filters.stage2;
}

void LoudnessMeter::applyRateLocked(double sampleRate) {
    const double rate = sampleRate > 0.0 ? sampleRate : kDefaultRate;
    staged_.sampleRate = rate;
    staged_.blockLen = LoudnessFilters::blockLength(rate);
    staged_.filters = LoudnessFilters::kWeighting(rate);
}

void LoudnessMeter::setChannels(std::span<const ChannelWeight> channels, double sampleRate) {
    // Built outside the lock: which channels were already taken.
    std::vector<bool> taken(static_cast<std::size_t>(maxChannels_), false);
    Guard guard(lock_);
    std::int64_t count = 0;
    for (const ChannelWeight& pair : channels) {
        if (count == maxChannels_) break;
        if (pair.channel < 0 || pair.channel >= maxChannels_ || taken[pair.channel]) continue;
        taken[pair.channel] = true;
        staged_.channels[count] = pair.channel;
        staged_.weights[count] = pair.weight;
        ++count;
    }
    staged_.count = count;
    applyRateLocked(sampleRate);
    resetHistoryLocked();
}

void LoudnessMeter::reset() {
    Guard guard(lock_);
    resetHistoryLocked();
}

void LoudnessMeter::resetHistoryLocked() {
    blockPowerCount_ = 0;
    blockPowerHead_ = 0;
    shortTermCount_ = 0;
    shortTermHead_ = 0;
    totalBlocksAccumulated_ = 0;
    currentSamplePeak_ = 0.0f;
    currentTruePeak_ = 0.0f;
    currentMomentaryMax_ = LoudnessSnapshot::none;
    currentShortTermMax_ = LoudnessSnapshot::none;
    // The feeding thread restarts its filters and its open block at its next call.
    ++generation_;
}

void LoudnessMeter::adoptLocked() {
    const auto n = static_cast<std::size_t>(staged_.count);
    std::copy_n(staged_.channels.begin(), n, live_.channels.begin());
    std::copy_n(staged_.weights.begin(), n, live_.weights.begin());
    live_.count = staged_.count;
    live_.sampleRate = staged_.sampleRate;
    live_.blockLen = staged_.blockLen;
    live_.filters = staged_.filters;
    adoptedGeneration_ = generation_;
}

void LoudnessMeter::process(const float* const* planar, std::int64_t frames, std::int64_t channels) noexcept {
    if (planar == nullptr) return;
    feed(frames, channels, [planar](std::int64_t c) { return Source{planar[c], 1}; });
}

void LoudnessMeter::processInterleaved(const float* interleaved, std::int64_t frames, std::int64_t channels) noexcept {
    if (interleaved == nullptr) return;
    feed(frames, channels, [interleaved, channels](std::int64_t c) { return Source{interleaved + c, channels}; });
}

template <typename SourceOf>
void LoudnessMeter::feed(std::int64_t frames, std::int64_t channels, SourceOf sourceOf) {
    if (frames < 1 || channels < 1) return;
    platform::DenormalGuard denormals;
    std::uint64_t generation = 0;
    bool adopted = false;
    {
        Guard guard(lock_);
        if (!enabled_) return;
        if (generation_ != adoptedGeneration_) {
            adoptLocked();
            adopted = true;
        }
        generation = generation_;
    }
    if (adopted) {
        // A block begun before the change is dropped with the old filter state.
        currentBlockSamples_ = 0;
        for (auto* state : {&s1_1_, &s1_2_, &s2_1_, &s2_2_, &currentBlockSumSq_}) {
            std::fill(state->begin(), state->end(), 0.0);
        }
        std::fill(rows_.begin(), rows_.end(), 0.0f);
    }
    if (live_.count == 0) return;

    insideCount_ = 0;
    for (std::int64_t j = 0; j < live_.count; ++j) {
        const std::int64_t channel = live_.channels[j];
        if (channel >= channels) continue;
        const Source source = sourceOf(channel);
        if (source.samples == nullptr) continue;
        sources_[j] = source;
        inside_[insideCount_++] = j;
    }

    float samplePeak = 0.0f;
    float truePeak = 0.0f;
    for (std::int64_t offset = 0; offset < frames;) {
        const std::int64_t n = std::min(live_.blockLen - currentBlockSamples_, frames - offset);
        measureSegment(offset, n, samplePeak, truePeak);
        currentBlockSamples_ += n;
        offset += n;
        if (currentBlockSamples_ == live_.blockLen) {
            const float power = closeBlock();
            Guard guard(lock_);
            if (generation_ == generation) pushBlockLocked(power);
        }
    }
    Guard guard(lock_);
    if (generation_ != generation) return;
    currentSamplePeak_ = larger(samplePeak, currentSamplePeak_);
    currentTruePeak_ = larger(truePeak, currentTruePeak_);
}

template <int N>
struct LoudnessMeter::GroupPass {
    template <int RegisterBytes>
    ZEVRO_LANE_INLINE static void run(LoudnessMeter& meter, const std::int64_t* slots, std::int64_t frames,
                                      float& samplePeak, float& truePeak) noexcept {
        meter.measureGroup<N>(slots, frames, samplePeak, truePeak);
    }
};

void LoudnessMeter::measureSegment(std::int64_t offset, std::int64_t frames, float& samplePeak, float& truePeak) {
    for (std::int64_t done = 0; done < frames;) {
        const std::int64_t m = std::min(kChunk, frames - done);
        for (std::int64_t idx = 0; idx < insideCount_; ++idx) {
            const std::int64_t j = inside_[idx];
            const Source source = sources_[j];
            if (source.stride != 1) continue;
            std::memcpy(rows_.data() + j * kRowStride + kHistory, source.samples + offset + done,
                        static_cast<std::size_t>(m) * sizeof(float));
        }
        // Interleaved frames are taken a tile at a time for every channel:
        // one pass per channel over the whole chunk would fetch each line of
        // a wide buffer again for every channel.
        for (std::int64_t tile = 0; tile < m; tile += kTile) {
            const std::int64_t t = std::min(kTile, m - tile);
            for (std::int64_t idx = 0; idx < insideCount_; ++idx) {
                const std::int64_t j = inside_[idx];
                const Source source = sources_[j];
                if (source.stride == 1) continue;
                float* to = rows_.data() + j * kRowStride + kHistory + tile;
                const float* from = source.samples + (offset + done + tile) * source.stride;
                for (std::int64_t i = 0; i < t; ++i) to[i] = from[i * source.stride];
            }
        }
        std::int64_t idx = 0;
        if (fourLanesFit()) {
            for (; idx + 4 <= insideCount_; idx += 4) {
                runLaneKernel<GroupPass<4>>(*this, &inside_[idx], m, samplePeak, truePeak);
            }
        }
        for (; idx + 2 <= insideCount_; idx += 2) runLaneKernel<GroupPass<2>>(*this, &inside_[idx], m, samplePeak, truePeak);
        for (; idx < insideCount_; ++idx) runLaneKernel<GroupPass<1>>(*this, &inside_[idx], m, samplePeak, truePeak);
        for (std::int64_t i = 0; i < insideCount_; ++i) {
            float* row = rows_.data() + inside_[i] * kRowStride;
            std::memmove(row, row + m, static_cast<std::size_t>(kHistory) * sizeof(float));
        }
        done += m;
    }
}

template <int N>
inline void LoudnessMeter::measureGroup(const std::int64_t* slots, std::int64_t frames, float& samplePeak,
                                        float& truePeak) {
    // The filters are chains of dependent steps, N channels side by side in
    // the lanes of one machine vector (no wider than a register, so the
    // recursion stays in registers), each lane running exactly the
    // operations of one channel's filter. The peaks and the interpolation
    // are independent work; in the same pass the core overlaps them with
    // the chains.
    using Lanes = DoubleGroup<N>;
    const BiquadCoefficients s1 = live_.filters.stage1;
    const double a21 = live_.filters.stage2.a1;
    const double a22 = live_.filters.stage2.a2;
    const auto& c1 = firCoeffs_[1];
    const auto& c2 = firCoeffs_[2];
    const auto& c3 = firCoeffs_[3];
    const float* x[N];
    for (int j = 0; j < N; ++j) x[j] = rows_.data() + slots[j] * kRowStride + kHistory;
    Lanes z11, z12, z21, z22;
    gatherLanes<N>(s1_1_.data(), slots, z11);
    gatherLanes<N>(s1_2_.data(), slots, z12);
    gatherLanes<N>(s2_1_.data(), slots, z21);
    gatherLanes<N>(s2_2_.data(), slots, z22);
    Lanes acc{};
    PeakVector heldSample{}, held1{}, held2{}, held3{};
    float sampleTail = 0.0f;
    float interpolatedTail = 0.0f;
    const auto kWeightStep = [&](std::int64_t f) __attribute__((always_inline)) {
        Lanes in;
        inputLanes<N>(x, f, in);
        const Lanes y1 = s1.b0 * in + z11;
        z11 = s1.b1 * in - s1.a1 * y1 + z12;
        z12 = s1.b2 * in - s1.a2 * y1;
        const Lanes y2 = y1 + z21;
        z21 = -2.0 * y1 - a21 * y2 + z22;
        z22 = y1 - a22 * y2;
        acc += y2 * y2;
    };
    // Each interpolated output sums its taps in order k = 0…11 (k = 0 the
    // newest sample), in the vector lanes and in the tail alike. The taps of
    // eight outputs per channel are spread between the eight filter steps,
    // so the core always has independent work beside the chains.
    constexpr int kTaps = LoudnessFilters::truePeakTaps;
    std::int64_t i = 0;
    for (; i + kPeakWidth <= frames; i += kPeakWidth) {
        PeakVector y1[N] = {}, y2[N] = {}, y3[N] = {};
#pragma GCC unroll 8
        for (int step = 0; step < kPeakWidth; ++step) {
            kWeightStep(i + step);
#pragma GCC unroll 48
            for (int t = step * kTaps * N / kPeakWidth; t < (step + 1) * kTaps * N / kPeakWidth; ++t) {
                const int j = t / kTaps;
                const int k = t % kTaps;
                PeakVector v;
                std::memcpy(&v, x[j] + i - k, sizeof v);
                if (k == 0) holdLarger(heldSample, v);
                y1[j] += c1[k] * v;
                y2[j] += c2[k] * v;
                y3[j] += c3[k] * v;
                if (k == kTaps - 1) {
                    holdLarger(held1, y1[j]);
                    holdLarger(held2, y2[j]);
                    holdLarger(held3, y3[j]);
                }
            }
        }
    }
    for (; i < frames; ++i) {
        for (int j = 0; j < N; ++j) {
            float y1 = 0.0f, y2 = 0.0f, y3 = 0.0f;
            for (int k = 0; k < kTaps; ++k) {
                y1 += c1[k] * x[j][i - k];
                y2 += c2[k] * x[j][i - k];
                y3 += c3[k] * x[j][i - k];
            }
            sampleTail = larger(std::fabs(x[j][i]), sampleTail);
            interpolatedTail = larger(std::fabs(y1), interpolatedTail);
            interpolatedTail = larger(std::fabs(y2), interpolatedTail);
            interpolatedTail = larger(std::fabs(y3), interpolatedTail);
        }
        kWeightStep(i);
    }
    scatterLanes<N>(z11, s1_1_.data(), slots);
    scatterLanes<N>(z12, s1_2_.data(), slots);
    scatterLanes<N>(z21, s2_1_.data(), slots);
    scatterLanes<N>(z22, s2_2_.data(), slots);
    for (int j = 0; j < N; ++j) currentBlockSumSq_[slots[j]] += laneOf<N>(acc, j);
    samplePeak = larger(largestLane(heldSample, sampleTail), samplePeak);
    float interpolated = largestLane(held1, interpolatedTail);
    interpolated = largestLane(held2, interpolated);
    interpolated = largestLane(held3, interpolated);
    truePeak = larger(interpolated, truePeak);
}

float LoudnessMeter::closeBlock() {
    float power = 0.0f;
    const double length = static_cast<double>(live_.blockLen);
    for (std::int64_t idx = 0; idx < insideCount_; ++idx) {
        const std::int64_t j = inside_[idx];
        power += live_.weights[j] * static_cast<float>(currentBlockSumSq_[j] / length);
    }
    std::fill_n(currentBlockSumSq_.begin(), live_.count, 0.0);
    currentBlockSamples_ = 0;
    if (!std::isfinite(power)) {
        // A non-finite sample would poison the filters for good: drop the
        // block and start the filters again.
        power = std::numeric_limits<float>::quiet_NaN();
        for (auto* state : {&s1_1_, &s1_2_, &s2_1_, &s2_2_}) std::fill(state->begin(), state->end(), 0.0);
        std::fill(rows_.begin(), rows_.end(), 0.0f);
    }
    return power;
}

void LoudnessMeter::pushBlockLocked(float power) {
    if (std::isnan(power)) return;
    blockPowerHistory_[blockPowerHead_] = power;
    blockPowerHead_ = (blockPowerHead_ + 1) % ringCapacity;
    blockPowerCount_ = std::min(blockPowerCount_ + 1, ringCapacity);
    ++totalBlocksAccumulated_;
    const float momentary =
        windowLoudness(blockPowerHistory_.data(), blockPowerCount_, blockPowerHead_, kMomentaryBlocks);
    const float shortTerm =
        windowLoudness(blockPowerHistory_.data(), blockPowerCount_, blockPowerHead_, kShortTermBlocks);
    currentMomentaryMax_ = larger(momentary, currentMomentaryMax_);
    currentShortTermMax_ = larger(shortTerm, currentShortTermMax_);
    if (blockPowerCount_ >= kShortTermBlocks) {
        shortTermHistory_[shortTermHead_] = shortTerm;
        shortTermHead_ = (shortTermHead_ + 1) % ringCapacity;
        shortTermCount_ = std::min(shortTermCount_ + 1, ringCapacity);
    }
}

LoudnessSnapshot LoudnessMeter::snapshot() {
    std::lock_guard work(snapshotMutex_);
    std::int64_t blockCount = 0;
    std::int64_t blockHead = 0;
    std::int64_t shortTermCount = 0;
    float samplePeak = 0.0f;
    float truePeak = 0.0f;
    LoudnessSnapshot result;
    {
        Guard guard(lock_);
        blockCount = blockPowerCount_;
        blockHead = blockPowerHead_;
        shortTermCount = shortTermCount_;
        std::copy_n(blockPowerHistory_.begin(), blockCount, snapshotBlockPower_.begin());
        std::copy_n(shortTermHistory_.begin(), shortTermCount, snapshotShortTerm_.begin());
        samplePeak = currentSamplePeak_;
        truePeak = currentTruePeak_;
        result.momentaryMax = currentMomentaryMax_;
        result.shortTermMax = currentShortTermMax_;
        result.blocks = totalBlocksAccumulated_;
    }
    result.truePeakDBTP = decibels(larger(truePeak, samplePeak));
    result.samplePeakDBFS = decibels(samplePeak);
    if (blockCount == 0) return result;

    const float* blocks = snapshotBlockPower_.data();
    result.momentary = windowLoudness(blocks, blockCount, blockHead, kMomentaryBlocks);
    result.shortTerm = windowLoudness(blocks, blockCount, blockHead, kShortTermBlocks);

    result.measuredBlocks = blockCount;
    result.integrated = gatedLoudness(blocks, blockCount, blockHead, snapshotGatingBlocks_.data());

    if (shortTermCount >= 2) {
        float* kept = snapshotLRAWorkspace_.data();
        std::int64_t n = 0;
        double energy = 0.0;
        for (std::int64_t i = 0; i < shortTermCount; ++i) {
            const float value = snapshotShortTerm_[i];
            if (value > -70.0f) {
                kept[n++] = value;
                energy += std::pow(10.0, (static_cast<double>(value) + 0.691) / 10.0);
            }
        }
        if (n > 0) {
            const auto gate = static_cast<float>(10.0 * std::log10(energy / static_cast<double>(n)) - 0.691 - 20.0);
            float* end = std::remove_if(kept, kept + n, [gate](float value) { return value < gate; });
            n = end - kept;
            if (n > 0) {
                std::sort(kept, end);
                const double last = static_cast<double>(n - 1);
                result.range = kept[roundedIndex(last * 0.95)] - kept[roundedIndex(last * 0.1)];
            }
        }
    }
    return result;
}

}  // namespace zevro
