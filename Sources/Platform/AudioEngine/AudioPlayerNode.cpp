/*
 * Plays a ring of up to 64 scheduled buffers into the mixer's planes on the I/O thread, while
 * control threads schedule, play, stop and attach under the same lock. Each buffer that leaves the
 * ring, whether played out, dropped by a stop, or refused because the ring was full, is posted
 * with its completion and a weak reference to the player to the attached engine's completion
 * queue. A stop first copies the next few milliseconds of queued audio into a fade buffer with a
 * falling ramp, which renderAdd then mixes in after playback stops. `connect` must run before a
 * stop can fade, since it sizes that buffer.
 */
#include "Platform/AudioEngine/AudioPlayerNode.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "Platform/AudioEngine/AudioEngine.h"
#include "Platform/AudioEngine/PCMBuffer.h"
#include "Platform/AudioEngine/PCMBufferPool.h"
#include "Platform/Foundation/PlatformException.h"

namespace zevro::platform {

std::shared_ptr<AudioPlayerNode> AudioPlayerNode::create() {
    return std::shared_ptr<AudioPlayerNode>(new AudioPlayerNode());
}

AudioPlayerNode::AudioPlayerNode() : AudioNode("AudioPlayerNode") {}

AudioPlayerNode::~AudioPlayerNode() = default;

AudioFormat AudioPlayerNode::outputFormat(std::uint32_t bus) const {
    std::lock_guard guard(lock_);
    return bus == 0 && connection_ ? *connection_ : AudioFormat{};
}

CompletionQueue* AudioPlayerNode::completionsLocked() const noexcept {
    return engine_ ? &engine_->completions() : nullptr;
}

// Runs with lock_ held, since it reads engine_; with no engine nothing is posted.
void AudioPlayerNode::post(Entry&& entry) noexcept {
    if (CompletionQueue* queue = completionsLocked()) {
        queue->post(CompletionQueue::Item{std::move(entry.buffer), std::move(entry.completion), weak_from_this()});
    }
    // The entry is emptied whether or not it was posted, so a freed ring slot holds no buffer or
    // owner.
    entry.buffer = nullptr;
    entry.completion = BufferCompletion{};
    entry.offset = 0;
}

bool AudioPlayerNode::scheduleBuffer(std::shared_ptr<PCMBuffer> buffer, BufferCompletion completion) noexcept {
    if (!buffer) return false;
    std::lock_guard guard(lock_);
    // A detached player answers false and frees a pooled buffer itself, because no completion will
    // come to release it.
    if (!engine_) {
        PCMBufferPool::release(*buffer);
        return false;
    }
    // Full ring: the buffer is handed straight to the completion queue, so its completion still
    // runs.
    if (count_ == kQueueCapacity) {
        post(Entry{std::move(buffer), std::move(completion), 0});
        return false;
    }
    Entry& slot = queue_[(head_ + count_) % kQueueCapacity];
    slot.buffer = std::move(buffer);
    slot.completion = std::move(completion);
    slot.offset = 0;
    ++count_;
    return true;
}

bool AudioPlayerNode::play(std::optional<PlatformError>* error) {
    if (error) error->reset();
    AudioEngine* engine = nullptr;
    {
        std::lock_guard guard(lock_);
        engine = engine_;
    }
    // Checks run in this order: detached, injected raise, engine not running, injected failure;
    // only then does state change.
    if (!engine) throw PlatformException("AudioEngineException", "player is not attached to an engine");
    const auto faults = engine->faults();
    if (faults.playRaises) throw *faults.playRaises;
    if (!engine->isRunning()) throw PlatformException("AudioEngineException", "player started when engine not running");
    if (faults.playFails) {
        if (error) *error = faults.playFails->error;
        return false;
    }
    std::lock_guard guard(lock_);
    if (!playing_) {
        playing_ = true;
        // playerTime counts from here: with playStart_ 10000, node time 10480 gives player time
        // 480.
        playStart_ = engine->nextOutputSampleTime();
        // Marks any fade left from an earlier stop as finished.
        fadePosition_ = fadeFrames_;
    }
    return true;
}

void AudioPlayerNode::stop() {
    std::lock_guard guard(lock_);
    // The fade is captured before the ring is dropped, since it reads the queued buffers.
    if (playing_) captureFadeLocked();
    dropQueueLocked();
    playing_ = false;
}

void AudioPlayerNode::reset() { stop(); }

bool AudioPlayerNode::hasPendingFade() const {
    std::lock_guard guard(lock_);
    return fadePosition_ < fadeFrames_;
}

bool AudioPlayerNode::isPlaying() const {
    std::lock_guard guard(lock_);
    return playing_;
}

std::optional<AudioTime> AudioPlayerNode::lastRenderTime() const {
    std::lock_guard guard(lock_);
    return engine_ ? engine_->outputRenderTime() : std::nullopt;
}

std::optional<AudioTime> AudioPlayerNode::playerTime(const AudioTime& nodeTime) const {
    std::lock_guard guard(lock_);
    if (!playing_ || !nodeTime.sampleTimeValid) return std::nullopt;
    return AudioTime{nodeTime.sampleTime - playStart_, true, nodeTime.sampleRate};
}

std::size_t AudioPlayerNode::queuedBuffers() const {
    std::lock_guard guard(lock_);
    return count_;
}

void AudioPlayerNode::attachTo(AudioEngine* engine) {
    std::lock_guard guard(lock_);
    // Moving to another engine or detaching drops the ring while engine_ still names the old
    // engine, so those completions go to the old engine's queue.
    if (engine_ && engine != engine_) {
        dropQueueLocked();
        playing_ = false;
    }
    engine_ = engine;
}

void AudioPlayerNode::connect(const AudioFormat& format) {
    // The fade lasts kStopFadeSeconds at the format's rate, or 48000 Hz when it has none: 48000
    // gives 240 frames, 44100 gives floor(220.5) = 220, never fewer than 1.
    const double rate = format.sampleRate() > 0 ? format.sampleRate() : 48000.0;
    const auto frames = static_cast<std::uint32_t>(std::max(1.0, std::floor(rate * kStopFadeSeconds)));
    // Allocated before taking the lock; the old vector, swapped into this local, is freed after
    // the guard releases.
    std::vector<float> fade(static_cast<std::size_t>(format.channelCount()) * frames, 0.0f);
    std::lock_guard guard(lock_);
    connection_ = format;
    fade_.swap(fade);
    fadeChannels_ = format.channelCount();
    fadeCapacity_ = frames;
    fadeFrames_ = fadePosition_ = 0;
}

void AudioPlayerNode::disconnect() {
    std::lock_guard guard(lock_);
    connection_.reset();
}

bool AudioPlayerNode::isConnected() const {
    std::lock_guard guard(lock_);
    return connection_.has_value();
}

void AudioPlayerNode::dropQueueLocked() noexcept {
    while (count_ > 0) {
        post(std::move(queue_[head_]));
        head_ = (head_ + 1) % kQueueCapacity;
        --count_;
    }
    // Once the ring is empty its start is reset to slot 0.
    head_ = 0;
}

void AudioPlayerNode::captureFadeLocked() noexcept {
    fadeFrames_ = fadePosition_ = 0;
    // With nothing queued, or before connect, fadeFrames_ stays 0 and a stop is silent at once.
    if (count_ == 0 || fadeChannels_ == 0 || fadeCapacity_ == 0) return;
    const std::uint32_t ramp = fadeCapacity_;
    std::fill(fade_.begin(), fade_.end(), 0.0f);
    std::size_t entry = 0;
    std::uint32_t offset = queue_[head_].offset;
    // Walks frames from the head entry's current offset across later entries, up to fadeCapacity_
    // frames, stopping early when the ring runs out or a buffer has no float data.
    for (std::uint32_t i = 0; i < ramp && entry < count_; ++i) {
        const PCMBuffer* buffer = queue_[(head_ + entry) % kQueueCapacity].buffer.get();
        while (buffer && offset >= buffer->frameLength()) {
            if (++entry == count_) {
                buffer = nullptr;
                break;
            }
            buffer = queue_[(head_ + entry) % kQueueCapacity].buffer.get();
            offset = 0;
        }
        if (!buffer || buffer->floatChannelData() == nullptr) break;
        // A linear ramp: with ramp 240, frame 0 keeps gain 1, frame 120 gets 0.5, frame 239 gets
        // 1/240.
        const float gain = 1.0f - static_cast<float>(i) / static_cast<float>(ramp);
        const std::uint32_t channels = std::min(fadeChannels_, buffer->format().channelCount());
        for (std::uint32_t c = 0; c < channels; ++c) {
            fade_[static_cast<std::size_t>(c) * fadeCapacity_ + i] = buffer->sample(c, offset) * gain;
        }
        ++offset;
    }
    // The full ramp length is played even when the queue ran out early; those frames stay zero.
    fadeFrames_ = ramp;
}

// Adds into the planes rather than overwriting them, so several players sum into one mix.
void AudioPlayerNode::renderAdd(float* const* planes, std::uint32_t channels, std::uint32_t frames) noexcept {
    std::lock_guard guard(lock_);
    const float volume = volume_.load();
    if (!playing_) {
        if (fadePosition_ >= fadeFrames_) return;
        // Plays the rest of the fade: with 240 fade frames, position 200 and a 512-frame cycle, 40
        // frames are added.
        const std::uint32_t n = std::min(frames, fadeFrames_ - fadePosition_);
        const std::uint32_t shared = std::min(channels, fadeChannels_);
        for (std::uint32_t c = 0; c < shared; ++c) {
            const float* source = fade_.data() + static_cast<std::size_t>(c) * fadeCapacity_ + fadePosition_;
            for (std::uint32_t i = 0; i < n; ++i) planes[c][i] += source[i] * volume;
        }
        fadePosition_ += n;
        return;
    }
    std::uint32_t produced = 0;
    // Frames left after the ring empties are left as they were.
    while (produced < frames && count_ > 0) {
        Entry& entry = queue_[head_];
        PCMBuffer& buffer = *entry.buffer;
        const std::uint32_t available = buffer.frameLength() > entry.offset ? buffer.frameLength() - entry.offset : 0;
        const std::uint32_t n = std::min(available, frames - produced);
        const std::uint32_t shared = std::min(channels, buffer.format().channelCount());
        // Integer buffers add nothing but still advance their offset, so they finish on time.
        if (buffer.floatChannelData() != nullptr) {
            for (std::uint32_t c = 0; c < shared; ++c) {
                float* target = planes[c] + produced;
                if (buffer.format().isInterleaved()) {
                    for (std::uint32_t i = 0; i < n; ++i) target[i] += buffer.sample(c, entry.offset + i) * volume;
                } else {
                    const float* source = buffer.floatChannelData()[c] + entry.offset;
                    for (std::uint32_t i = 0; i < n; ++i) target[i] += source[i] * volume;
                }
            }
        }
        entry.offset += n;
        produced += n;
        // A played-out buffer (a zero-length one at once) goes to the completion queue and the
        // head moves on.
        if (entry.offset >= buffer.frameLength()) {
            post(std::move(entry));
            head_ = (head_ + 1) % kQueueCapacity;
            --count_;
        }
    }
}

}  // namespace zevro::platform
