#pragma once

#include <functional>
#include <memory>

#include "Platform/Dispatch/MainQueue.h"

namespace zevro::platform {

/// A one-shot or repeating timer on the main queue, driven by the `Clock`.
class Timer {
public:
    Timer(double interval, bool repeats, std::function<void()> action);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void invalidate();
    bool isValid() const;
    double interval() const { return interval_; }

private:
    void schedule();

    struct State {
        bool valid = true;
    };
    double interval_;
    bool repeats_;
    std::function<void()> action_;
    std::shared_ptr<State> state_;
    Cancellable pending_;
};

}  // namespace zevro::platform
