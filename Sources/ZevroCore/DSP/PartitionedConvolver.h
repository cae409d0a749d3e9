#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "Platform/DSP/FFTBuffer.h"
#include "Platform/DSP/RealFFT.h"
#include "Platform/RealTime/UnfairLock.h"

namespace zevro {

/// Convolves `sources` mono inputs with one left and one right filter each
/// and sums all into one pair, block by block (uniformly partitioned
/// overlap-save with a frequency-domain delay line). Filters are replaced
/// while audio runs: control code writes a whole set into a spare bank and
/// commits it; the audio thread adopts it at its next block and cross-fades
/// from the old bank's output to the new one's over that block.
///
/// Threads: one control thread writes banks; one audio thread calls
/// `processBlock`, which only tries the lock and never allocates.
class PartitionedConvolver final {
public:
    static constexpr int maxSources = 64;
    static constexpr int maxPartitions = 64;
    static constexpr int minBlockSize = 64;
    static constexpr int bankCount = 3;

    /// Null for sources or partitions outside 1…64, a block size below 64 or
    /// not a power of two, or one the FFT cannot take (above 2,048).
    static std::unique_ptr<PartitionedConvolver> make(int sources, int blockSize, int partitions);
    PartitionedConvolver(const PartitionedConvolver&) = delete;
    PartitionedConvolver& operator=(const PartitionedConvolver&) = delete;

    /// A bank to write, or none while another write is in progress. A bank
    /// committed but not yet adopted is handed out again, so only the newest
    /// filters are ever heard.
    std::optional<int> beginBankWrite();
    void clearFilter(int bank, int source, int ear);
    /// Adds `gain` × `taps` to one filter of `bank` (filters written into the
    /// same slot sum); taps beyond `partitions() × blockSize()` are ignored.
    void accumulateFilter(int bank, int source, int ear, const float* taps, std::int64_t count, float gain);
    /// Publishes the bank being written; a count, when given, is clamped to
    /// 0…partitions and replaces the bank's used-partition count.
    void commitBankWrite(int bank, std::optional<std::int64_t> usedPartitions);
    void resetBankPartitions(int bank);
    /// Clears the delay line and input windows (before the audio thread
    /// first runs the convolver).
    void resetState();

    /// Audio thread: `inputs` holds `sources()` pointers to `blockSize()`
    /// samples each (null: silence); writes `blockSize()` samples to each ear.
    void processBlock(const float* const* inputs, float* outL, float* outR) noexcept;

    int sources() const noexcept { return sources_; }
    int blockSize() const noexcept { return blockSize_; }
    int partitions() const noexcept { return partitions_; }
    int fftSize() const noexcept { return 2 * blockSize_; }
    float normalization() const noexcept { return normalization_; }

private:
    PartitionedConvolver(int sources, int blockSize, int partitions, std::unique_ptr<platform::RealFFT> fft);
    void calibrate();
    std::size_t filterRow(int source, int ear, int partition) const noexcept;
    void renderBank(int bank, int pass) noexcept;

    const int sources_;
    const int blockSize_;
    const int partitions_;
    const std::size_t bins_;    // B + 1 complex bins
    const std::size_t stride_;  // bins rounded up to keep every row aligned
    std::unique_ptr<platform::RealFFT> fft_;

    platform::FFTBuffer fdlRe_, fdlIm_;
    int fdlHead_ = 0;
    platform::FFTBuffer inTD_;
    std::array<platform::FFTBuffer, bankCount> bankRe_, bankIm_;
    std::array<std::atomic<std::int64_t>, bankCount> bankUsedPartitions_{};

    platform::UnfairLock lock_;
    int activeBank_ = 0;                 // audio thread; changed under the lock
    std::atomic<int> previousBank_{-1};  // cleared by the audio thread after its fade
    int pendingBank_ = -1;               // under the lock
    int writingBank_ = -1;               // under the lock

    platform::FFTBuffer accRe_, accIm_;  // 2 passes × 2 ears
    platform::FFTBuffer tdScratch_;      // input window, then 4 results
    platform::FFTBuffer writeWindow_, writeRe_, writeIm_, writeScratch_;  // control side
    platform::FFTBuffer audioScratch_;
    platform::FFTBuffer fadeUp_, fadeDown_;
    float normalization_ = 1.0f;
};

}  // namespace zevro
