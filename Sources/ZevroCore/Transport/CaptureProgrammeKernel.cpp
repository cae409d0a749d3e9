#include "ZevroCore/Transport/CaptureProgrammeKernel.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>

#include "ZevroCore/DSP/ChannelLanes.h"

namespace zevro {
namespace {

/// Frames per chunk (single precision; half as many in double): a chunk's
/// source samples, sums and output fit the first-level cache together.
constexpr std::int64_t kChunk = 64;
constexpr std::int64_t kMaxSlots = 32;
constexpr std::int64_t kMaxSummed = 64;
alignas(64) constexpr float kSilence[kChunk] = {};

template <typename T, int Bytes>
using Vector = RegisterLanes<T, Bytes / static_cast<int>(sizeof(T))>;
using Quad = Vector<float, 16>;

/// What the mix tiles read, already in the precision of the sums: one row
/// of samples per source channel (frame 0 of the chunk at `offset`) and one
/// row of weights per listed slot.
template <typename Sum>
struct MixInput {
    const Sum* const* samples;
    std::int64_t offset;
    const Sum* const* weights;
    std::int64_t channels;
    std::int64_t slotCount;
};

/// Writes `Slots` sums of `Tiles` vectors of frames starting at chunk frame
/// `at`: every sum lives in a register while all source channels go past
/// once. Each lane adds weight × sample in channel order from +0, exactly as
/// the per-frame loop does, and converts to float once at the end.
template <typename Sum, int Bytes, int Slots, int Tiles>
[[gnu::always_inline]] inline void mixTile(const MixInput<Sum>& in, std::int64_t first, std::int64_t at,
                                           float (*sums)[kChunk]) {
    using Lanes = Vector<Sum, Bytes>;
    constexpr int kLanes = Bytes / int(sizeof(Sum));
    using Floats = Vector<float, kLanes * int(sizeof(float))>;
    const Sum* const* weights = in.weights + first;
    Lanes acc[Slots][Tiles] = {};
    for (std::int64_t c = 0; c < in.channels; ++c) {
        const Sum* x = in.samples[c] + in.offset + at;
        Lanes samples[Tiles];
        for (int t = 0; t < Tiles; ++t) std::memcpy(&samples[t], x + t * kLanes, sizeof samples[t]);
        for (int s = 0; s < Slots; ++s) {
            const Sum weight = weights[s][c];
            for (int t = 0; t < Tiles; ++t) acc[s][t] += weight * samples[t];
        }
    }
    for (int s = 0; s < Slots; ++s) {
        for (int t = 0; t < Tiles; ++t) {
            const Floats out = __builtin_convertvector(acc[s][t], Floats);
            std::memcpy(&sums[first + s][at + t * kLanes], &out, sizeof out);
        }
    }
}

template <typename Sum, int Bytes, int Slots, int Tiles>
[[gnu::always_inline]] inline void mixAcrossSlots(const MixInput<Sum>& in, std::int64_t at, float (*sums)[kChunk]) {
    std::int64_t a = 0;
    for (; a + Slots <= in.slotCount; a += Slots) mixTile<Sum, Bytes, Slots, Tiles>(in, a, at, sums);
    for (; a < in.slotCount; ++a) mixTile<Sum, Bytes, 1, Tiles>(in, a, at, sums);
}

/// The mix sums of the chunk's first `n` frames into `sums`, one row per slot.
template <typename Sum, int Bytes>
[[gnu::always_inline]] inline void mixChunk(const MixInput<Sum>& in, std::int64_t n, float (*sums)[kChunk]) {
    constexpr int kLanes = Bytes / int(sizeof(Sum));
    // Four slots by four vectors fill 32 registers; four by two fill 16.
    constexpr int kSlots = 4;
    constexpr int kTiles = Bytes == 64 ? 4 : 2;
    std::int64_t i = 0;
    for (; i + kTiles * kLanes <= n; i += kTiles * kLanes) mixAcrossSlots<Sum, Bytes, kSlots, kTiles>(in, i, sums);
    for (; i + kLanes <= n; i += kLanes) mixAcrossSlots<Sum, Bytes, kSlots, 1>(in, i, sums);
    for (; i < n; ++i) {
        for (std::int64_t a = 0; a < in.slotCount; ++a) {
            Sum sum = 0;
            for (std::int64_t c = 0; c < in.channels; ++c) sum += in.weights[a][c] * in.samples[c][in.offset + i];
            sums[a][i] = static_cast<float>(sum);
        }
    }
}

/// Hands out the plane each render channel of a chunk reads, channels in
/// ascending order: its slot's sums, its routed source channel or silence.
class ChunkPlanes {
public:
    ChunkPlanes(const CaptureProgramme& p, std::int64_t start, const float (*sums)[kChunk])
        : p_(p), start_(start), sums_(sums) {}

    const float* next(std::int64_t channel) {
        if (slot_ < p_.slotCount && p_.slotOut[p_.slots[slot_]] == channel) return sums_[slot_++];
        const std::int64_t source = p_.route[channel];
        return source >= 0 && source < p_.sourceChannels ? p_.planar[source] + start_ : kSilence;
    }

private:
    const CaptureProgramme& p_;
    std::int64_t start_;
    const float (*sums_)[kChunk];
    std::int64_t slot_ = 0;
};

/// Writes frames 0…n−1 of four planes as four channels of `out` (frame-major,
/// `width` samples per frame), four frames at a time through registers.
[[gnu::always_inline]] inline void transposeFour(const float* const (&planes)[4], std::int64_t n, float* out,
                                                 std::int64_t width) {
    std::int64_t i = 0;
    for (; i + 4 <= n; i += 4) {
        Quad r[4];
        for (int q = 0; q < 4; ++q) std::memcpy(&r[q], planes[q] + i, sizeof r[q]);
        const Quad low01 = __builtin_shufflevector(r[0], r[1], 0, 4, 1, 5);
        const Quad high01 = __builtin_shufflevector(r[0], r[1], 2, 6, 3, 7);
        const Quad low23 = __builtin_shufflevector(r[2], r[3], 0, 4, 1, 5);
        const Quad high23 = __builtin_shufflevector(r[2], r[3], 2, 6, 3, 7);
        const Quad frames[4] = {
            __builtin_shufflevector(low01, low23, 0, 1, 4, 5),
            __builtin_shufflevector(low01, low23, 2, 3, 6, 7),
            __builtin_shufflevector(high01, high23, 0, 1, 4, 5),
            __builtin_shufflevector(high01, high23, 2, 3, 6, 7),
        };
        for (int f = 0; f < 4; ++f) std::memcpy(out + (i + f) * width, &frames[f], sizeof frames[f]);
    }
    for (; i < n; ++i) {
        for (int q = 0; q < 4; ++q) out[i * width + q] = planes[q][i];
    }
}

/// Interleaves the chunk's first `n` frames: slot sums, routed channels or
/// silence, four channels at a time.
[[gnu::always_inline]] inline void interleaveChunk(const CaptureProgramme& p, std::int64_t start, std::int64_t n,
                            const float (*sums)[kChunk]) {
    const std::int64_t width = p.renderChannels;
    ChunkPlanes planes(p, start, sums);
    float* out = p.dst + start * width;
    std::int64_t j = 0;
    for (; j + 4 <= width; j += 4) {
        const float* const four[4] = {planes.next(j), planes.next(j + 1), planes.next(j + 2), planes.next(j + 3)};
        transposeFour(four, n, out + j, width);
    }
    for (; j < width; ++j) {
        const float* plane = planes.next(j);
        for (std::int64_t i = 0; i < n; ++i) out[i * width + j] = plane[i];
    }
}

/// Single precision reads the source planes and coefficients as they are.
template <int Bytes>
[[gnu::always_inline]] inline void runSingle(const CaptureProgramme& p, float (*sums)[kChunk]) {
    const float* weights[kMaxSlots];
    for (std::int64_t a = 0; a < p.slotCount; ++a) weights[a] = p.coefficients + p.slots[a] * p.coefficientStride;
    MixInput<float> in{p.planar, 0, weights, p.summedChannels, p.slotCount};
    for (std::int64_t start = 0; start < p.frames; start += kChunk) {
        const std::int64_t n = std::min(kChunk, p.frames - start);
        in.offset = start;
        mixChunk<float, Bytes>(in, n, sums);
        interleaveChunk(p, start, n, sums);
    }
}

/// Double precision converts the weights once and each chunk's samples once,
/// so the tiles only multiply and add.
template <int Bytes>
[[gnu::always_inline]] inline void runDouble(const CaptureProgramme& p, float (*sums)[kChunk]) {
    constexpr std::int64_t kFrames = kChunk / 2;
    constexpr int kLanes = Bytes / int(sizeof(double));
    using Lanes = Vector<double, Bytes>;
    using Floats = Vector<float, kLanes * int(sizeof(float))>;
    alignas(64) double weightTable[kMaxSlots][kMaxSummed];
    alignas(64) double converted[kMaxSummed][kFrames];
    const double* weights[kMaxSlots];
    const double* samples[kMaxSummed];
    for (std::int64_t a = 0; a < p.slotCount; ++a) {
        const float* row = p.coefficients + p.slots[a] * p.coefficientStride;
        for (std::int64_t c = 0; c < p.summedChannels; ++c) weightTable[a][c] = static_cast<double>(row[c]);
        weights[a] = weightTable[a];
    }
    for (std::int64_t c = 0; c < p.summedChannels; ++c) samples[c] = converted[c];
    const MixInput<double> in{samples, 0, weights, p.summedChannels, p.slotCount};
    for (std::int64_t start = 0; start < p.frames; start += kFrames) {
        const std::int64_t n = std::min(kFrames, p.frames - start);
        if (p.slotCount > 0) {
            for (std::int64_t c = 0; c < p.summedChannels; ++c) {
                const float* x = p.planar[c] + start;
                std::int64_t i = 0;
                for (; i + kLanes <= n; i += kLanes) {
                    Floats narrow;
                    std::memcpy(&narrow, x + i, sizeof narrow);
                    const Lanes wide = __builtin_convertvector(narrow, Lanes);
                    std::memcpy(&converted[c][i], &wide, sizeof wide);
                }
                for (; i < n; ++i) converted[c][i] = static_cast<double>(x[i]);
            }
            mixChunk<double, Bytes>(in, n, sums);
        }
        interleaveChunk(p, start, n, sums);
    }
}

template <int Bytes>
[[gnu::always_inline]] inline void runProgramme(const CaptureProgramme& p) noexcept {
    alignas(64) float sums[kMaxSlots][kChunk];
    if (p.precise) {
        runDouble<Bytes>(p, sums);
    } else {
        runSingle<Bytes>(p, sums);
    }
}

struct ProgrammeRun {
    template <int Bytes>
    ZEVRO_LANE_INLINE static void run(const CaptureProgramme& p) noexcept {
        runProgramme<Bytes>(p);
    }
};

}  // namespace

void CaptureProgrammeKernel::run(const CaptureProgramme& programme) noexcept {
    runLaneKernel<ProgrammeRun>(programme);
}

}  // namespace zevro
