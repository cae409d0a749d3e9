/*
 * Opens one ALSA PCM in one direction, negotiates an interleaved format, rate and period with it,
 * and moves one period of float samples per read or write. open leaves the stream prepared but not
 * started; start prefills output with silence and starts it by hand. transfer then loops until the
 * period has moved, reporting an xrun or a device that is gone rather than recovering itself.
 * Non-float formats pass through a period-sized raw buffer converted with the sample-format
 * helpers.
 */
#include "Platform/HAL/ALSAStream.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>

namespace zevro::platform::hal {
namespace {

snd_pcm_format_t alsaFormat(ALSASampleFormat format) {
    switch (format) {
        case ALSASampleFormat::float32:
            return SND_PCM_FORMAT_FLOAT_LE;
        case ALSASampleFormat::int32:
            return SND_PCM_FORMAT_S32_LE;
        case ALSASampleFormat::int24in32:
            return SND_PCM_FORMAT_S24_LE;
        case ALSASampleFormat::int24packed:
            return SND_PCM_FORMAT_S24_3LE;
        case ALSASampleFormat::int16:
            break;
    }
    return SND_PCM_FORMAT_S16_LE;
}

/// A device that gives nothing for this long is taken as stalled.
constexpr int kStallMilliseconds = 2000;

}  // namespace

std::string alsaErrorText(int error) { return snd_strerror(error); }

ALSAStream::~ALSAStream() { close(); }

int ALSAStream::open(const Request& request) {
    // Closes any PCM already open, so reopening releases the old one; a failed open leaves the
    // stream closed.
    close();
    direction_ = request.direction;
    const auto stream = request.direction == Direction::input ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
    snd_pcm_t* pcm = nullptr;
    int error = snd_pcm_open(&pcm, request.pcm.c_str(), stream, 0);
    if (error < 0) return error;

    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    Setup setup;
    // Every failure after the PCM opened closes it again and answers a negative error, -EINVAL
    // when the code was not negative.
    auto fail = [&](int code) {
        snd_pcm_close(pcm);
        return code < 0 ? code : -EINVAL;
    };
    if ((error = snd_pcm_hw_params_any(pcm, hw)) < 0) return fail(error);
    if ((error = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0) return fail(error);
    // Formats are tried in the order of kALSASampleFormats and the first the device accepts is
    // set; none accepted leaves -EINVAL.
    error = -EINVAL;
    for (const auto format : kALSASampleFormats) {
        if (snd_pcm_hw_params_test_format(pcm, hw, alsaFormat(format)) == 0) {
            error = snd_pcm_hw_params_set_format(pcm, hw, alsaFormat(format));
            setup.format = format;
            break;
        }
    }
    if (error < 0) return fail(error);
    if ((error = snd_pcm_hw_params_set_channels(pcm, hw, request.channels)) < 0) return fail(error);
    // The device's own rate: no resampling inside ALSA.
    snd_pcm_hw_params_set_rate_resample(pcm, hw, 0);
    // Rate, period size and period count are only requests; ALSA takes the nearest it can, and at
    // least two periods are asked for.
    unsigned int rate = static_cast<unsigned int>(std::lround(request.rate));
    if ((error = snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, nullptr)) < 0) return fail(error);
    snd_pcm_uframes_t period = request.periodFrames;
    if ((error = snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, nullptr)) < 0) return fail(error);
    unsigned int periods = std::max(2u, request.periods);
    if ((error = snd_pcm_hw_params_set_periods_near(pcm, hw, &periods, nullptr)) < 0) return fail(error);
    if ((error = snd_pcm_hw_params(pcm, hw)) < 0) return fail(error);

    snd_pcm_uframes_t buffer = 0;
    // The granted values are read back from the installed parameters, and the stream is refused
    // unless a period fits in the buffer.
    snd_pcm_hw_params_get_period_size(hw, &period, nullptr);
    snd_pcm_hw_params_get_buffer_size(hw, &buffer);
    snd_pcm_hw_params_get_rate(hw, &rate, nullptr);
    if (period == 0 || buffer < period) return fail(-EINVAL);

    // Started by hand, stopped on an xrun.
    if ((error = snd_pcm_sw_params_current(pcm, sw)) < 0) return fail(error);
    // A start threshold near the largest frame count keeps writes from starting the device, a stop
    // threshold of the whole buffer stops it once the buffer runs fully empty or full, and
    // avail_min of one period lets a wait return once a period can move.
    snd_pcm_sw_params_set_start_threshold(pcm, sw, std::numeric_limits<snd_pcm_uframes_t>::max() / 2);
    snd_pcm_sw_params_set_stop_threshold(pcm, sw, buffer);
    snd_pcm_sw_params_set_avail_min(pcm, sw, period);
    if ((error = snd_pcm_sw_params(pcm, sw)) < 0) return fail(error);

    setup.rate = rate;
    setup.periodFrames = static_cast<std::uint32_t>(period);
    setup.bufferFrames = static_cast<std::uint32_t>(buffer);
    setup.channels = request.channels;
    const std::size_t frameBytes = bytesPerSample(setup.format) * setup.channels;
    raw_.assign(frameBytes * setup.periodFrames, 0);
    // The silence covers the buffer less one period, which is also the output latency: buffer 1024
    // with period 256 gives 768 frames.
    silence_.assign(frameBytes * (setup.bufferFrames - setup.periodFrames), 0);
    setup_ = setup;
    pcm_ = pcm;
    forcedXrun_ = false;
    return 0;
}

void ALSAStream::close() noexcept {
    if (!pcm_) return;
    // Pending frames are dropped, not drained, before the PCM closes.
    snd_pcm_drop(pcm_);
    snd_pcm_close(pcm_);
    pcm_ = nullptr;
    setup_ = {};
}

std::uint32_t ALSAStream::latencyFrames() const noexcept {
    if (!pcm_ || direction_ == Direction::input) return 0;
    return setup_.bufferFrames - setup_.periodFrames;
}

ALSAStream::Transfer ALSAStream::start() noexcept {
    if (!pcm_) return Transfer::gone;
    forcedXrun_ = false;
    // Dropping and preparing again resets a stream left stopped by an xrun, so start also serves
    // to restart after one.
    snd_pcm_drop(pcm_);
    if (snd_pcm_prepare(pcm_) < 0) return Transfer::gone;
    if (direction_ == Direction::output && !silence_.empty()) {
        if (transfer(silence_.data(), setup_.bufferFrames - setup_.periodFrames) != Transfer::done) {
            return Transfer::gone;
        }
    }
    return snd_pcm_start(pcm_) < 0 ? Transfer::gone : Transfer::done;
}

ALSAStream::Transfer ALSAStream::transfer(void* raw, std::uint32_t frames) noexcept {
    auto* bytes = static_cast<std::uint8_t*>(raw);
    const std::size_t frameBytes = bytesPerSample(setup_.format) * setup_.channels;
    std::uint32_t done = 0;
    while (done < frames) {
        // A forced xrun is consumed once and stops the device as a real one would.
        if (forcedXrun_.exchange(false)) {
            snd_pcm_drop(pcm_);
            return Transfer::xrun;
        }
        void* at = bytes + static_cast<std::size_t>(done) * frameBytes;
        const snd_pcm_sframes_t moved = direction_ == Direction::input ? snd_pcm_readi(pcm_, at, frames - done)
                                                                       : snd_pcm_writei(pcm_, at, frames - done);
        if (moved > 0) {
            done += static_cast<std::uint32_t>(moved);
            continue;
        }
        // EPIPE is an xrun and ESTRPIPE a suspend; both answer xrun and are left to the caller.
        if (moved == -EPIPE || moved == -ESTRPIPE) return Transfer::xrun;
        if (moved == 0 || moved == -EAGAIN || moved == -EINTR) {
            // Waits for the device's own clock, never longer than a stall.
            if (snd_pcm_wait(pcm_, kStallMilliseconds) == 0) return Transfer::gone;
            continue;
        }
        return Transfer::gone;
    }
    return Transfer::done;
}

ALSAStream::Transfer ALSAStream::read(float* samples) noexcept {
    if (!pcm_) return Transfer::gone;
    // A float32 device reads straight into the caller's buffer, which must hold a period of
    // interleaved samples for every channel.
    if (setup_.format == ALSASampleFormat::float32) return transfer(samples, setup_.periodFrames);
    const Transfer result = transfer(raw_.data(), setup_.periodFrames);
    if (result == Transfer::done) {
        samplesToFloat(setup_.format, raw_.data(), samples,
                       static_cast<std::size_t>(setup_.periodFrames) * setup_.channels);
    }
    return result;
}

ALSAStream::Transfer ALSAStream::write(const float* samples) noexcept {
    if (!pcm_) return Transfer::gone;
    if (setup_.format == ALSASampleFormat::float32) {
        // The cast only fits transfer's parameter; a write only reads from the buffer.
        return transfer(const_cast<float*>(samples), setup_.periodFrames);
    }
    samplesFromFloat(setup_.format, samples, raw_.data(), static_cast<std::size_t>(setup_.periodFrames) * setup_.channels);
    return transfer(raw_.data(), setup_.periodFrames);
}

}  // namespace zevro::platform::hal
