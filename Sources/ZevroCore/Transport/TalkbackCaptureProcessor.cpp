/*
 * Converts one chosen microphone channel into the talkback ring. The constructor validates rates,
 * block capacity, channel and ring, throwing Failure. It allocates an input buffer of capacity
 * frames and an output buffer sized for a converted block, and only when the rates differ builds a
 * converter and test-runs it on one silent block. On the capture thread, acceptsTap, writePlanar
 * and writeMono check each block, replace non-finite samples, pass the block through repeated
 * convert calls fed by the static feed callback and write each output into the ring. Any failure
 * clears healthy_ for good and counts one failure; snapshot reads the atomics without a lock.
 */
#include "ZevroCore/Transport/TalkbackCaptureProcessor.h"

#include <cmath>

#include "ZevroCore/Transport/TalkbackCaptureConfiguration.h"

namespace zevro {

using platform::AudioConverter;
using platform::AudioFormat;
using platform::PCMBuffer;

namespace {

const char* textOf(TalkbackCaptureProcessor::FailureCase which) {
    switch (which) {
        case TalkbackCaptureProcessor::FailureCase::invalidFormat: return "invalidFormat";
        case TalkbackCaptureProcessor::FailureCase::converterUnavailable: return "converterUnavailable";
        case TalkbackCaptureProcessor::FailureCase::conversionFailed: return "conversionFailed";
    }
    // Reached only for a value outside the enumerators.
    return "invalidFormat";
}

void copyFinite(const float* from, float* to, std::int64_t frames) noexcept {
    // NaN and infinities become 0. The same index is read before it is written, so the call also
    // works in place.
    for (std::int64_t i = 0; i < frames; ++i) to[i] = std::isfinite(from[i]) ? from[i] : 0.0f;
}

}  // namespace

TalkbackCaptureProcessor::Failure::Failure(FailureCase which) : std::runtime_error(textOf(which)), which_(which) {}

TalkbackCaptureProcessor::TalkbackCaptureProcessor(double inputRate, double outputRate,
                                                   std::shared_ptr<RingBridge> ring, std::int64_t capacity,
                                                   std::int64_t channel)
    : inputRate_(inputRate), outputRate_(outputRate), capacity_(capacity), channel_(channel), ring_(std::move(ring)) {
    // The block capacity must lie in 1…4096 and a ring must be given.
    if (!TalkbackCaptureConfiguration::rateIsUsable(inputRate) ||
        !TalkbackCaptureConfiguration::rateIsUsable(outputRate) || capacity < 1 || capacity > maximumCapacity ||
        channel < 0 || channel > 63 || !ring_) {
        throw Failure(FailureCase::invalidFormat);
    }
    const auto inFormat = AudioFormat::standard(inputRate, 1);
    const auto outFormat = AudioFormat::standard(outputRate, 1);
    if (!inFormat || !outFormat) throw Failure(FailureCase::invalidFormat);
    // Output room is the scaled block rounded up plus 64 frames. For 48000 to 44100 with capacity
    // 4096, 3763.2 rounds up to 3764, giving 3828.
    const auto outFrames = static_cast<std::uint32_t>(
        std::ceil(outputRate * static_cast<double>(capacity) / inputRate) + 64);
    input_ = PCMBuffer::create(*inFormat, static_cast<std::uint32_t>(capacity));
    output_ = PCMBuffer::create(*outFormat, outFrames);
    if (!input_ || !output_) throw Failure(FailureCase::invalidFormat);
    // With equal rates there is no converter, and writeMono writes the sanitised input straight
    // into the ring.
    if (inputRate == outputRate) return;

    converter_ = AudioConverter::create(*inFormat, *outFormat);
    if (!converter_) throw Failure(FailureCase::converterUnavailable);
    converter_->setSampleRateConverterQuality(AudioConverter::kQualityMax);
    converter_->setPrimeMethod(AudioConverter::PrimeMethod::none);
    converter_->reset();
    // One silent block proves the conversion works before the first real one.
    std::fill_n(input_->floatChannelData()[0], capacity, 0.0f);
    input_->setFrameLength(static_cast<std::uint32_t>(capacity));
    // Clearing delivered_ lets feed hand the silent block over exactly once.
    delivered_ = false;
    if (converter_->convert(*output_, &feed, this) == AudioConverter::Status::error) {
        throw Failure(FailureCase::conversionFailed);
    }
    // A second reset and zeroed lengths keep the test block out of the first real conversion.
    converter_->reset();
    input_->setFrameLength(0);
    output_->setFrameLength(0);
}

const PCMBuffer* TalkbackCaptureProcessor::feed(void* context, AudioConverter::InputStatus& status) {
    auto* self = static_cast<TalkbackCaptureProcessor*>(context);
    // Each block is handed over once; later calls, and an empty input, report no data now with a
    // null buffer.
    if (!self->delivered_ && self->input_->frameLength() > 0) {
        self->delivered_ = true;
        status = AudioConverter::InputStatus::haveData;
        return self->input_.get();
    }
    status = AudioConverter::InputStatus::noDataNow;
    return nullptr;
}

void TalkbackCaptureProcessor::fail() noexcept {
    // No code sets healthy_ back to true, so every later capture call returns false.
    healthy_.store(false);
    failures_.fetch_add(1);
}

bool TalkbackCaptureProcessor::acceptsTap(std::int64_t channels, double rate, bool isFloat32,
                                          std::int64_t stride) noexcept {
    if (!healthy_.load()) return false;
    // The rate must match exactly, samples must be 32-bit float with stride 1, and the channel
    // must be inside the tap; any mismatch disables the processor.
    if (channel_ < channels && rate == inputRate_ && isFloat32 && stride == 1) return true;
    fail();
    return false;
}

bool TalkbackCaptureProcessor::writePlanar(const float* const* planes, std::int64_t channels,
                                           std::int64_t frames) noexcept {
    if (!healthy_.load()) return false;
    if (planes == nullptr || channel_ >= channels) {
        fail();
        return false;
    }
    return writeMono(planes[channel_], frames);
}

bool TalkbackCaptureProcessor::writeMono(const float* samples, std::int64_t frames) noexcept {
    if (!healthy_.load()) return false;
    // An empty block succeeds without writing, but a negative count, one above capacity or null
    // samples with frames counts as a failure.
    if (frames < 0 || frames > capacity_ || (frames > 0 && samples == nullptr)) {
        fail();
        return false;
    }
    if (frames == 0) return true;
    float* in = input_->floatChannelData()[0];
    // Copying into input_ gives the converter callback an owned buffer and keeps NaNs out of both
    // paths.
    copyFinite(samples, in, frames);
    std::int64_t produced = 0;
    if (!converter_) {
        ring_->write(in, frames);
        produced = frames;
    } else {
        input_->setFrameLength(static_cast<std::uint32_t>(frames));
        delivered_ = false;
        bool drained = false;
        // Each pass empties the output, converts, sanitises and writes what was made. Any status
        // other than haveData or error ends the loop. If output is still pending after 8 passes,
        // the block fails even though its earlier output is already in the ring.
        for (int pass = 0; pass < maximumConversionsPerBlock && !drained; ++pass) {
            output_->setFrameLength(0);
            const auto status = converter_->convert(*output_, &feed, this);
            if (status == AudioConverter::Status::error) {
                fail();
                return false;
            }
            float* out = output_->floatChannelData()[0];
            const std::int64_t made = output_->frameLength();
            copyFinite(out, out, made);
            ring_->write(out, made);
            produced += made;
            drained = status != AudioConverter::Status::haveData;
        }
        if (!drained) {
            fail();
            return false;
        }
    }
    // Counters grow only for blocks that fully succeeded.
    inputFrames_.fetch_add(static_cast<std::uint64_t>(frames));
    outputFrames_.fetch_add(static_cast<std::uint64_t>(produced));
    return true;
}

TalkbackCaptureProcessor::Snapshot TalkbackCaptureProcessor::snapshot() const noexcept {
    return {healthy_.load(), inputFrames_.load(), outputFrames_.load(), failures_.load()};
}

}  // namespace zevro
