/*
 * Schedules action_ on the main queue interval_ seconds ahead, and again after each firing when it
 * repeats. The queued closure holds only a weak_ptr to state_, so a destroyed timer's run is
 * skipped. invalidate clears the flag and cancels the pending run.
 */
#include "Platform/Dispatch/Timer.h"

namespace zevro::platform {

Timer::Timer(double interval, bool repeats, std::function<void()> action)
    : interval_(interval), repeats_(repeats), action_(std::move(action)), state_(std::make_shared<State>()) {
    schedule();
}

Timer::~Timer() { invalidate(); }

void Timer::invalidate() {
    state_->valid = false;
    pending_.cancel();
}

bool Timer::isValid() const { return state_->valid; }

void Timer::schedule() {
    std::weak_ptr<State> weak = state_;
    pending_ = MainQueue::shared().after(interval_, [this, weak] {
        auto state = weak.lock();
        if (!state || !state->valid) return;
        // A one-shot timer turns invalid before its action runs.
        if (!repeats_) state->valid = false;
        action_();
        // The action may have invalidated or destroyed the timer.
        auto again = weak.lock();
        if (again && again->valid && repeats_) schedule();
    });
}

}  // namespace zevro::platform
