/*
 * Resamples a mono float32 stream with libsoxr, pulling input through a callback. create checks
 * both formats and builds the soxr state. make, also run by reset, rebuilds that state and warms
 * it with silence. convert fills one output buffer per call, keeping a partly consumed input
 * buffer and the end-of-stream flag between calls. Process-wide fault flags set through setFaults
 * change what create and convert report.
 */
#include "Platform/AudioEngine/AudioConverter.h"

#include <atomic>
#include <cmath>
#include <vector>

#include <soxr.h>

namespace zevro::platform {
namespace {

// Read by every converter on each create or convert, so one setFaults call affects all of them at
// once.
std::atomic<bool> failCreation{false};
std::atomic<bool> failConversion{false};
std::atomic<bool> hasDataForever{false};

bool isMonoPlanarFloat(const AudioFormat& format) {
    return format.channelCount() == 1 && format.commonFormat() == AudioFormat::CommonFormat::float32 &&
           format.sampleRate() > 0;
}

// Maps quality to a soxr recipe in four bands: 70 gives SOXR_HQ and 31 gives SOXR_LQ.
unsigned long recipeFor(int quality) {
    if (quality >= 96) return SOXR_VHQ;
    if (quality >= 64) return SOXR_HQ;
    if (quality >= 32) return SOXR_MQ;
    return SOXR_LQ;
}

}  // namespace

void AudioConverter::setFaults(const AudioConverterFaults& faults) {
    failCreation = faults.creationFails;
    failConversion = faults.conversionFails;
    hasDataForever = faults.alwaysHasData;
}

std::unique_ptr<AudioConverter> AudioConverter::create(const AudioFormat& from, const AudioFormat& to) {
    if (failCreation.load() || !isMonoPlanarFloat(from) || !isMonoPlanarFloat(to)) return nullptr;
    std::unique_ptr<AudioConverter> converter(new AudioConverter(from.sampleRate(), to.sampleRate()));
    if (!converter->make()) return nullptr;
    return converter;
}

AudioConverter::AudioConverter(double fromRate, double toRate) : fromRate_(fromRate), toRate_(toRate) {}

AudioConverter::~AudioConverter() { soxr_delete(state_); }

bool AudioConverter::make() {
    // Rebuilding drops the old state with any samples it held. Pending input and the end flag are
    // cleared below, so the next convert starts a new stream; quality_ is read only here.
    soxr_delete(state_);
    state_ = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(recipeFor(quality_), 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    state_ = soxr_create(fromRate_, toRate_, 1, &error, &io, &quality, &runtime);
    pending_ = nullptr;
    pendingOffset_ = 0;
    ended_ = false;
    // On failure state_ stays null and every later convert answers error.
    if (error != nullptr || state_ == nullptr) return false;
    warmUp();
    return true;
}

// The resampler grows its queues during its first blocks; running silence
// through it here lets real-time callers convert without allocating. What
// follows is then a stream that began in silence.
void AudioConverter::warmUp() {
    const std::size_t in = kWarmUpFrames;
    // Output room for one input block plus slack. For 48000 to 44100 Hz: ceil(4096 × 0.91875) =
    // 3764, plus 64 gives 3828 frames.
    const auto out = static_cast<std::size_t>(std::ceil(static_cast<double>(in) * toRate_ / fromRate_)) + 64;
    std::vector<float> zeros(in, 0.0f);
    std::vector<float> discarded(out);
    for (int block = 0; block < 16; ++block) {
        std::size_t offset = 0;
        for (int pass = 0; pass < 64 && offset < in; ++pass) {
            std::size_t used = 0;
            std::size_t made = 0;
            // A call may take only part of the block, so up to 64 passes feed the rest.
            soxr_process(state_, zeros.data() + offset, in - offset, &used, discarded.data(), out, &made);
            offset += used;
        }
        std::size_t made = out;
        for (int pass = 0; pass < 64 && made == out; ++pass) {
            // A non-null input of length 0 drains what is ready without signalling end of input,
            // so the warmed stream stays open. Draining stops once a pass fills less than the
            // whole buffer.
            soxr_process(state_, zeros.data(), 0, nullptr, discarded.data(), out, &made);
        }
    }
}

void AudioConverter::reset() { make(); }

AudioConverter::Status AudioConverter::convert(PCMBuffer& output, InputCallback input, void* context) noexcept {
    // Zeroed first, so an early error leaves an empty buffer.
    output.setFrameLength(0);
    float* out = output.floatChannelData() ? output.floatChannelData()[0] : nullptr;
    if (state_ == nullptr || out == nullptr || failConversion.load()) return Status::error;
    const std::size_t capacity = output.frameCapacity();
    std::size_t produced = 0;
    auto finish = [&](Status status) {
        output.setFrameLength(static_cast<std::uint32_t>(produced));
        return hasDataForever.load() ? Status::haveData : status;
    };
    // Each pass either consumes input, produces output or ends the call.
    while (produced < capacity) {
        if (pending_ != nullptr && pendingOffset_ < pending_->frameLength()) {
            std::size_t used = 0;
            std::size_t made = 0;
            // pending_ points at the callback's buffer across calls, so that buffer must stay
            // valid until all its frames are consumed.
            const float* in = pending_->floatChannelData()[0] + pendingOffset_;
            if (soxr_process(state_, in, pending_->frameLength() - pendingOffset_, &used, out + produced,
                             capacity - produced, &made) != nullptr) {
                return Status::error;
            }
            pendingOffset_ += static_cast<std::uint32_t>(used);
            produced += made;
            // The loop ends here and haveData is reported, even though the output is not full.
            if (used == 0 && made == 0) break;  // the converter holds all it can take
            continue;
        }
        pending_ = nullptr;
        InputStatus status = InputStatus::noDataNow;
        // Once ended_ is set, the callback is never asked again; each later call only flushes what
        // soxr still holds.
        const PCMBuffer* next = ended_ ? nullptr : input(context, status);
        if (ended_ || status == InputStatus::endOfStream) {
            ended_ = true;
            std::size_t made = 0;
            // A null input tells soxr the stream has ended, so its remaining tail is flushed.
            if (soxr_process(state_, nullptr, 0, nullptr, out + produced, capacity - produced, &made) != nullptr) {
                return Status::error;
            }
            produced += made;
            return finish(produced == capacity ? Status::haveData : Status::endOfStream);
        }
        if (status == InputStatus::noDataNow || next == nullptr || next->frameLength() == 0 ||
            next->floatChannelData() == nullptr) {
            // What the filter already holds still comes out.
            std::size_t made = 0;
            // A non-null pointer with length 0 drains output without ending the stream, unlike the
            // null used at end of stream.
            static const float none = 0.0f;
            if (soxr_process(state_, &none, 0, nullptr, out + produced, capacity - produced, &made) != nullptr) {
                return Status::error;
            }
            produced += made;
            return finish(produced == capacity ? Status::haveData : Status::inputRanDry);
        }
        pending_ = next;
        pendingOffset_ = 0;
    }
    return finish(Status::haveData);
}

}  // namespace zevro::platform
