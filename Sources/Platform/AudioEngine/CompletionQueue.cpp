/*
 * Runs buffer completions off the audio threads: post copies an item into a fixed ring under a
 * mutex and wakes one worker thread, which takes items in order, runs each completion while its
 * owner lives, then returns the buffer to its pool. The worker shares State through a shared_ptr,
 * so it outlives the queue object if the destructor detaches it. `busy` and the idle condition let
 * waitIdle tell when the ring is empty and no item is being handled.
 */
#include "Platform/AudioEngine/CompletionQueue.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/AudioEngine/PCMBuffer.h"
#include "Platform/AudioEngine/PCMBufferPool.h"
#include "Platform/RealTime/AllocationGuard.h"
#include "Platform/RealTime/DenormalGuard.h"

namespace zevro::platform {

struct CompletionQueue::State {
    std::mutex mutex;
    std::condition_variable work;
    std::condition_variable idle;
    std::vector<Item> ring;
    std::size_t head = 0;
    std::size_t count = 0;
    bool busy = false;
    bool stopping = false;
    std::uint64_t dropped = 0;
    std::thread worker;
};

CompletionQueue::CompletionQueue(std::size_t capacity) : state_(std::make_shared<State>()) {
    // A capacity of 0 is raised to 1.
    state_->ring.resize(capacity > 0 ? capacity : 1);
    // The worker holds its own reference to State, so it stays valid after the queue is destroyed.
    state_->worker = std::thread([state = state_] { serve(state); });
}

CompletionQueue::~CompletionQueue() {
    {
        std::lock_guard guard(state_->mutex);
        state_->stopping = true;
    }
    state_->work.notify_all();
    state_->idle.notify_all();
    // The last owner of an engine can be a completion on the worker itself.
    if (state_->worker.get_id() == std::this_thread::get_id()) {
        state_->worker.detach();
    } else if (state_->worker.joinable()) {
        state_->worker.join();
    }
}

bool CompletionQueue::post(Item&& item) noexcept {
    State& s = *state_;
    {
        std::lock_guard guard(s.mutex);
        if (s.stopping || s.count == s.ring.size()) {
            ++s.dropped;
            return false;
        }
        s.ring[(s.head + s.count) % s.ring.size()] = std::move(item);
        ++s.count;
    }
    s.work.notify_one();
    return true;
}

void CompletionQueue::waitIdle() { waitIdle(*state_); }

void CompletionQueue::waitIdle(State& s) {
    std::unique_lock lock(s.mutex);
    // Waiting on the worker thread itself would deadlock, since only it clears busy.
    if (s.worker.get_id() == std::this_thread::get_id()) return;
    s.idle.wait(lock, [&] { return s.stopping || (s.count == 0 && !s.busy); });
}

std::uint64_t CompletionQueue::dropped() const {
    std::lock_guard guard(state_->mutex);
    return state_->dropped;
}

void CompletionQueue::serve(const std::shared_ptr<State>& state) {
    State& s = *state;
    for (;;) {
        Item item;
        {
            std::unique_lock lock(s.mutex);
            s.work.wait(lock, [&] { return s.stopping || s.count > 0; });
            // Stopping ends the loop even with items still queued; they are cleared below without
            // running.
            if (s.stopping) break;
            item = std::move(s.ring[s.head]);
            s.head = (s.head + 1) % s.ring.size();
            --s.count;
            s.busy = true;
        }
        {
            const std::shared_ptr<void> owner = item.completion.owner.lock();
            const std::shared_ptr<AudioPlayerNode> player = item.player.lock();
            // The completion runs only with a live owner, a function and a buffer; a gone player
            // arrives as null.
            if (owner && item.completion.function && item.buffer) {
                RealtimeScope realtime;
                DenormalGuard denormals;
                item.completion.function(owner.get(), player.get(), *item.buffer, item.completion.tag);
            }
        }
        // The player is done with it: a pooled buffer can be lent again.
        if (item.buffer) PCMBufferPool::release(*item.buffer);
        // Buffer, owner and player references are dropped here, outside the real-time scope.
        item = Item{};
        {
            std::lock_guard guard(s.mutex);
            s.busy = false;
        }
        s.idle.notify_all();
    }
    std::lock_guard guard(s.mutex);
    for (auto& slot : s.ring) slot = Item{};
    s.count = 0;
}

}  // namespace zevro::platform
