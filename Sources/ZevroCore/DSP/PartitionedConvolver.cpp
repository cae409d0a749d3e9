/*
 * Convolves several mono sources with per-source left and right filters, using a uniformly
 * partitioned overlap-save scheme with FFTs of twice the block size. The control thread writes
 * filters into a spare bank in four steps: beginBankWrite, clearFilter, accumulateFilter and
 * commitBankWrite. At the start of a block, processBlock adopts the pending bank only if it gets
 * the lock without waiting, then cross-fades from the old bank to the new one over that block.
 * Each source has one delay line of input spectra, read by both ears.
 */
#include "ZevroCore/DSP/PartitionedConvolver.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "Platform/DSP/VectorOps.h"
#include "ZevroCore/DSP/StereoSpectrumAccumulate.h"

namespace zevro {

using platform::FFTBuffer;

std::unique_ptr<PartitionedConvolver> PartitionedConvolver::make(int sources, int blockSize, int partitions) {
    if (sources < 1 || sources > maxSources || partitions < 1 || partitions > maxPartitions) return nullptr;
    // The block size must be a power of two, at least the minimum, and small enough that an FFT of
    // twice its size is supported.
    if (blockSize < minBlockSize || (blockSize & (blockSize - 1)) != 0 || blockSize > platform::RealFFT::maxSize / 2) {
        return nullptr;
    }
    auto fft = platform::RealFFT::make(2 * blockSize);
    if (!fft) return nullptr;
    std::unique_ptr<PartitionedConvolver> convolver(
        new PartitionedConvolver(sources, blockSize, partitions, std::move(fft)));
    convolver->calibrate();
    return convolver;
}

PartitionedConvolver::PartitionedConvolver(int sources, int blockSize, int partitions,
                                           std::unique_ptr<platform::RealFFT> fft)
    : sources_(sources),
      blockSize_(blockSize),
      partitions_(partitions),
      bins_(static_cast<std::size_t>(blockSize) + 1),
      stride_(FFTBuffer::alignedStride(static_cast<std::size_t>(blockSize) + 1)),
      fft_(std::move(fft)) {
    // A real FFT of 2·blockSize samples gives blockSize+1 bins, with each row padded to stride_. A
    // bank holds two ears of partition rows per source. The four accumulator rows are left and
    // right for the new bank and for the fading bank.
    const auto s = static_cast<std::size_t>(sources);
    const auto p = static_cast<std::size_t>(partitions);
    const auto n = static_cast<std::size_t>(2 * blockSize);
    fdlRe_ = FFTBuffer(s * p * stride_);
    fdlIm_ = FFTBuffer(s * p * stride_);
    inTD_ = FFTBuffer(s * n);
    for (int b = 0; b < bankCount; ++b) {
        bankRe_[static_cast<std::size_t>(b)] = FFTBuffer(s * 2 * p * stride_);
        bankIm_[static_cast<std::size_t>(b)] = FFTBuffer(s * 2 * p * stride_);
    }
    accRe_ = FFTBuffer(4 * stride_);
    accIm_ = FFTBuffer(4 * stride_);
    tdScratch_ = FFTBuffer(5 * n);
    writeWindow_ = FFTBuffer(n);
    writeScratch_ = fft_->makeScratch();
    audioScratch_ = fft_->makeScratch();
    writeRe_ = FFTBuffer(stride_);
    writeIm_ = FFTBuffer(stride_);
    fadeUp_ = FFTBuffer(static_cast<std::size_t>(blockSize));
    fadeDown_ = FFTBuffer(static_cast<std::size_t>(blockSize));
    for (int k = 0; k < blockSize; ++k) {
        // The ramps are k/blockSize and its complement; a block of 4 fades the new bank in as 0,
        // 0.25, 0.5 and 0.75.
        const float up = static_cast<float>(k) / static_cast<float>(blockSize);
        fadeUp_[static_cast<std::size_t>(k)] = up;
        fadeDown_[static_cast<std::size_t>(k)] = 1.0f - up;
    }
}

// Rows are ordered by source, then ear, then partition. With 8 partitions, source 1, ear 0,
// partition 3 starts at (2·8+3)·stride_, which is 19 strides.
std::size_t PartitionedConvolver::filterRow(int source, int ear, int partition) const noexcept {
    return (static_cast<std::size_t>(source * 2 + ear) * static_cast<std::size_t>(partitions_) +
            static_cast<std::size_t>(partition)) *
           stride_;
}

// The unit filter goes through the normal write path. The first block adopts the bank and fades
// into it; the second block is steady, so its first left sample is the chain's gain.
void PartitionedConvolver::calibrate() {
    // The gain of the transform chain is measured rather than assumed: a
    // one-tap filter of 1 must come out as 1.
    const int bank = beginBankWrite().value_or(0);
    clearFilter(bank, 0, 0);
    clearFilter(bank, 0, 1);
    const float one = 1.0f;
    accumulateFilter(bank, 0, 0, &one, 1, 1.0f);
    accumulateFilter(bank, 0, 1, &one, 1, 1.0f);
    commitBankWrite(bank, 1);
    FFTBuffer impulse(static_cast<std::size_t>(blockSize_)), left(impulse.size()), right(impulse.size());
    impulse[0] = 1.0f;
    std::vector<const float*> inputs(static_cast<std::size_t>(sources_), nullptr);
    inputs[0] = impulse.data();
    processBlock(inputs.data(), left.data(), right.data());  // adopts and fades
    processBlock(inputs.data(), left.data(), right.data());  // steady
    if (left[0] != 0.0f) normalization_ = 1.0f / left[0];

    // Afterwards the history and the active bank's filters are cleared, so the convolver starts
    // silent but keeps the measured normalization.
    resetState();
    for (int s = 0; s < sources_; ++s) {
        clearFilter(activeBank_, s, 0);
        clearFilter(activeBank_, s, 1);
    }
    bankUsedPartitions_[static_cast<std::size_t>(activeBank_)].store(0);
}

// Only one write may be open at a time. A bank committed but not yet adopted is taken back and
// rewritten; otherwise the first bank that is neither active nor fading is chosen. With none free
// the result is -1, which the filter methods ignore.
std::optional<int> PartitionedConvolver::beginBankWrite() {
    std::lock_guard guard(lock_);
    if (writingBank_ >= 0) return std::nullopt;
    int bank = -1;
    if (pendingBank_ >= 0) {
        bank = std::exchange(pendingBank_, -1);
    } else {
        const int fading = previousBank_.load(std::memory_order_acquire);
        for (int b = 0; b < bankCount && bank < 0; ++b) {
            if (b != activeBank_ && b != fading) bank = b;
        }
    }
    writingBank_ = bank;
    return bank;
}

void PartitionedConvolver::clearFilter(int bank, int source, int ear) {
    if (bank < 0 || bank >= bankCount || source < 0 || source >= sources_ || ear < 0 || ear > 1) return;
    const std::size_t row = filterRow(source, ear, 0);
    const std::size_t count = static_cast<std::size_t>(partitions_) * stride_;
    std::memset(bankRe_[static_cast<std::size_t>(bank)].data() + row, 0, count * sizeof(float));
    std::memset(bankIm_[static_cast<std::size_t>(bank)].data() + row, 0, count * sizeof(float));
}

// Taps are cut into blockSize pieces, each zero-padded to the FFT size and transformed, then added
// to the existing spectrum, so several calls sum into one filter. 300 taps with a block of 128
// fill three partitions, the last holding 44 taps; taps beyond the last partition are dropped. The
// used-partition count only grows here.
void PartitionedConvolver::accumulateFilter(int bank, int source, int ear, const float* taps, std::int64_t count,
                                            float gain) {
    if (count <= 0 || taps == nullptr) return;
    if (bank < 0 || bank >= bankCount || source < 0 || source >= sources_ || ear < 0 || ear > 1) return;
    const std::int64_t block = blockSize_;
    const std::int64_t used = std::min<std::int64_t>((count + block - 1) / block, partitions_);
    float* re = bankRe_[static_cast<std::size_t>(bank)].data();
    float* im = bankIm_[static_cast<std::size_t>(bank)].data();
    for (std::int64_t p = 0; p < used; ++p) {
        writeWindow_.zero();
        const std::int64_t length = std::min(count - p * block, block);
        for (std::int64_t k = 0; k < length; ++k) {
            writeWindow_[static_cast<std::size_t>(k)] = gain * taps[p * block + k];
        }
        fft_->forward(writeWindow_.data(), writeRe_.data(), writeIm_.data(), writeScratch_);
        const std::size_t row = filterRow(source, ear, static_cast<int>(p));
        platform::vec::add(writeRe_.data(), re + row, bins_);
        platform::vec::add(writeIm_.data(), im + row, bins_);
    }
    auto& partitionsUsed = bankUsedPartitions_[static_cast<std::size_t>(bank)];
    partitionsUsed.store(std::max(partitionsUsed.load(), used));
}

// An explicit count replaces the accumulated one, clamped to the partition range. Only the bank
// that was begun becomes pending; for any other bank only the count changes.
void PartitionedConvolver::commitBankWrite(int bank, std::optional<std::int64_t> usedPartitions) {
    if (bank < 0 || bank >= bankCount) return;
    std::lock_guard guard(lock_);
    if (usedPartitions) {
        bankUsedPartitions_[static_cast<std::size_t>(bank)].store(std::clamp<std::int64_t>(*usedPartitions, 0, partitions_));
    }
    if (bank == writingBank_) {
        pendingBank_ = bank;
        writingBank_ = -1;
    }
}

void PartitionedConvolver::resetBankPartitions(int bank) {
    if (bank >= 0 && bank < bankCount) bankUsedPartitions_[static_cast<std::size_t>(bank)].store(0);
}

// The filter banks are kept; only the input history and its spectra are zeroed.
void PartitionedConvolver::resetState() {
    fdlRe_.zero();
    fdlIm_.zero();
    inTD_.zero();
    fdlHead_ = 0;
}

// Pass 0 writes its time-domain results into scratch slots 1 and 2, and pass 1 into slots 3 and 4.
// A bank with no used partitions gives silence without any FFTs.
void PartitionedConvolver::renderBank(int bank, int pass) noexcept {
    const std::int64_t used = bankUsedPartitions_[static_cast<std::size_t>(bank)].load(std::memory_order_relaxed);
    const std::size_t n = static_cast<std::size_t>(2 * blockSize_);
    const float* filterRe = bankRe_[static_cast<std::size_t>(bank)].data();
    const float* filterIm = bankIm_[static_cast<std::size_t>(bank)].data();
    const std::size_t leftSlot = static_cast<std::size_t>(pass * 2);
    const std::size_t rightSlot = leftSlot + 1;
    float* leftResult = tdScratch_.data() + (leftSlot + 1) * n;
    float* rightResult = tdScratch_.data() + (rightSlot + 1) * n;
    if (used == 0) {
        std::memset(leftResult, 0, n * sizeof(float));
        std::memset(rightResult, 0, n * sizeof(float));
        return;
    }
    float* leftRe = accRe_.data() + leftSlot * stride_;
    float* leftIm = accIm_.data() + leftSlot * stride_;
    float* rightRe = accRe_.data() + rightSlot * stride_;
    float* rightIm = accIm_.data() + rightSlot * stride_;
    std::memset(leftRe, 0, bins_ * sizeof(float));
    std::memset(leftIm, 0, bins_ * sizeof(float));
    std::memset(rightRe, 0, bins_ * sizeof(float));
    std::memset(rightIm, 0, bins_ * sizeof(float));
    // Each partition of the delay line is read once for both ears.
    for (int s = 0; s < sources_; ++s) {
        for (std::int64_t i = 0; i < used; ++i) {
            // Filter partition i meets the input spectrum from i blocks ago; with the head at 1
            // and 4 partitions, i = 2 reads slot 3.
            const int k = static_cast<int>((fdlHead_ - i + partitions_) % partitions_);
            const std::size_t line = (static_cast<std::size_t>(s) * static_cast<std::size_t>(partitions_) +
                                      static_cast<std::size_t>(k)) *
                                     stride_;
            const std::size_t leftRow = filterRow(s, 0, static_cast<int>(i));
            const std::size_t rightRow = filterRow(s, 1, static_cast<int>(i));
            accumulateStereoSpectra({fdlRe_.data() + line, fdlIm_.data() + line},
                                    {filterRe + leftRow, filterIm + leftRow}, {filterRe + rightRow, filterIm + rightRow},
                                    leftRe, leftIm, rightRe, rightIm, bins_);
        }
    }
    fft_->inverse(leftRe, leftIm, leftResult, audioScratch_);
    fft_->inverse(rightRe, rightIm, rightResult, audioScratch_);
}

void PartitionedConvolver::processBlock(const float* const* inputs, float* outL, float* outR) noexcept {
    // The render thread never waits here; while a writer holds the lock, the swap waits for a
    // later block. Storing the old active bank as previous starts a one-block fade.
    if (lock_.tryLock()) {
        if (pendingBank_ >= 0) {
            previousBank_.store(activeBank_, std::memory_order_relaxed);
            activeBank_ = std::exchange(pendingBank_, -1);
        }
        lock_.unlock();
    }
    const std::size_t b = static_cast<std::size_t>(blockSize_);
    const std::size_t n = 2 * b;
    // The head moves before the newest spectrum is written, so slot fdlHead_ always holds the
    // current block.
    fdlHead_ = (fdlHead_ + 1) % partitions_;
    for (int s = 0; s < sources_; ++s) {
        float* window = inTD_.data() + static_cast<std::size_t>(s) * n;
        // The window keeps the previous block in its first half and the new block in its second; a
        // null input counts as silence.
        std::memcpy(window, window + b, b * sizeof(float));
        const float* input = inputs != nullptr ? inputs[s] : nullptr;
        if (input != nullptr) {
            std::memcpy(window + b, input, b * sizeof(float));
        } else {
            std::memset(window + b, 0, b * sizeof(float));
        }
        const std::size_t line = (static_cast<std::size_t>(s) * static_cast<std::size_t>(partitions_) +
                                  static_cast<std::size_t>(fdlHead_)) *
                                 stride_;
        fft_->forward(window, fdlRe_.data() + line, fdlIm_.data() + line, audioScratch_);
    }

    const int fading = previousBank_.load(std::memory_order_relaxed);
    renderBank(activeBank_, 0);
    // Only the second half of each inverse transform is valid overlap-save output.
    const float* newL = tdScratch_.data() + 1 * n + b;
    const float* newR = tdScratch_.data() + 2 * n + b;
    // With no fade running, the new bank's output is simply scaled by the calibrated gain.
    if (fading < 0) {
        platform::vec::scale(newL, normalization_, outL, b);
        platform::vec::scale(newR, normalization_, outR, b);
        return;
    }
    renderBank(fading, 1);
    const float* oldL = tdScratch_.data() + 3 * n + b;
    const float* oldR = tdScratch_.data() + 4 * n + b;
    for (std::size_t k = 0; k < b; ++k) {
        outL[k] = (newL[k] * fadeUp_[k] + oldL[k] * fadeDown_[k]) * normalization_;
        outR[k] = (newR[k] * fadeUp_[k] + oldR[k] * fadeDown_[k]) * normalization_;
    }
    // Released so that a writer that sees -1 also sees this block's reads done.
    previousBank_.store(-1, std::memory_order_release);
}

}  // namespace zevro
