#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/AudioEngine/AudioNode.h"
#include "Platform/AudioEngine/CompletionQueue.h"
#include "Platform/RealTime/UnfairLock.h"

namespace zevro::platform {

/// Plays scheduled buffers one after another. Every scheduled buffer gets
/// its completion on the engine's completion thread, after it has played or
/// when a stop or reset drops it. Stopping or resetting a playing player
/// fades out over at most 5 ms of what was about to play, so a stop never
/// clicks.
class AudioPlayerNode final : public AudioNode, public std::enable_shared_from_this<AudioPlayerNode> {
public:
    static constexpr std::size_t kQueueCapacity = 64;
    static constexpr double kStopFadeSeconds = 0.005;

    static std::shared_ptr<AudioPlayerNode> create();
    ~AudioPlayerNode() override;

    /// The format of its connection to the mixer; empty when not connected.
    AudioFormat outputFormat(std::uint32_t bus) const override;

    /// Real-time safe. Queues the buffer behind those already queued. A
    /// player that is not attached, or whose queue is full, drops the
    /// buffer: false, and the completion (when attached) comes at once. A
    /// buffer lent by a pool goes back to it after its completion.
    bool scheduleBuffer(std::shared_ptr<PCMBuffer> buffer, BufferCompletion completion) noexcept;

    /// Starts playing at the next render cycle. Raises PlatformException
    /// when the engine is not running (or a fault says so); answers false,
    /// with an error in `error` when one is given and the failure has one,
    /// when it could not start.
    bool play(std::optional<PlatformError>* error = nullptr);
    /// Stops and drops every queued buffer (their completions still come).
    void stop();
    /// As stop: the player returns to its initial state.
    void reset();
    bool isPlaying() const;
    /// True while the fade of a stop or reset has not fully played.
    bool hasPendingFade() const;

    float volume() const noexcept { return volume_.load(); }
    void setVolume(float volume) noexcept { volume_.store(volume); }

    /// The node's last render time: none until the engine has rendered a
    /// cycle while running.
    std::optional<AudioTime> lastRenderTime() const;
    /// A node time on the player's timeline (frames since `play`); none
    /// while the player is not playing.
    std::optional<AudioTime> playerTime(const AudioTime& nodeTime) const;
    std::size_t queuedBuffers() const;

private:
    friend class AudioEngine;
    struct Entry {
        std::shared_ptr<PCMBuffer> buffer;
        BufferCompletion completion;
        std::uint32_t offset = 0;
    };

    AudioPlayerNode();

    // Engine side.
    void attachTo(AudioEngine* engine);
    /// Sizes the stop fade for the connection format (control thread).
    void connect(const AudioFormat& format);
    void disconnect();
    bool isConnected() const;
    /// I/O thread: adds `frames` frames of output to the mixer planes.
    void renderAdd(float* const* planes, std::uint32_t channels, std::uint32_t frames) noexcept;

    void dropQueueLocked() noexcept;
    void captureFadeLocked() noexcept;
    void post(Entry&& entry) noexcept;
    CompletionQueue* completionsLocked() const noexcept;

    mutable UnfairLock lock_;
    AudioEngine* engine_ = nullptr;  // guarded by lock_
    std::optional<AudioFormat> connection_;
    std::array<Entry, kQueueCapacity> queue_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    bool playing_ = false;
    double playStart_ = 0;
    std::atomic<float> volume_{1.0f};
    // The stop fade: planar, `fadeFrames_` frames per channel.
    std::vector<float> fade_;
    std::uint32_t fadeChannels_ = 0;
    std::uint32_t fadeCapacity_ = 0;
    std::uint32_t fadeFrames_ = 0;
    std::uint32_t fadePosition_ = 0;
};

}  // namespace zevro::platform
