#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace zevro::platform {

class AudioPlayerNode;
class PCMBuffer;

/// What runs when a scheduled buffer has played (or was dropped by a stop or
/// reset): called on the engine's completion thread, inside a real-time
/// section, only while `owner` is alive. `player` is null when the player is
/// gone.
struct BufferCompletion {
    using Function = void (*)(void* owner, AudioPlayerNode* player, PCMBuffer& buffer, std::uint64_t tag);
    Function function = nullptr;
    std::weak_ptr<void> owner;
    std::uint64_t tag = 0;
};

/// The completion thread of one engine: a bounded queue that audio threads
/// post to without allocating, served in order by one worker thread. After
/// an item's completion has run (or was skipped), a pooled buffer goes back
/// to its pool; the worker drops its references to buffers, owners and
/// players outside the real-time section.
class CompletionQueue {
public:
    struct Item {
        std::shared_ptr<PCMBuffer> buffer;
        BufferCompletion completion;
        std::weak_ptr<AudioPlayerNode> player;
    };
    struct State;

    explicit CompletionQueue(std::size_t capacity);
    ~CompletionQueue();
    CompletionQueue(const CompletionQueue&) = delete;
    CompletionQueue& operator=(const CompletionQueue&) = delete;

    /// Real-time safe; false (the item is dropped and counted) when full.
    bool post(Item&& item) noexcept;
    /// Returns once everything posted before the call has run. Returns at
    /// once on the worker thread itself.
    void waitIdle();
    static void waitIdle(State& state);
    std::uint64_t dropped() const;

    /// Shared with clients that must wait for the worker after the queue may
    /// be gone (a manual clock's settle).
    std::shared_ptr<State> state() const { return state_; }

private:
    static void serve(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
};

}  // namespace zevro::platform
