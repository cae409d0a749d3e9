/*
 * Runs the shared main queue on the calling thread and moves time only through moveTo_. moveTo_
 * either sets its own scoped manual clock or steps a given virtual clock. Each run drains what is
 * due, jumps time to the next due task and drains again, so tasks see their exact due times. Both
 * constructors and the destructor empty the main queue so no test inherits another's tasks.
 */
#include "Platform/Dispatch/ManualRunLoop.h"

#include <cmath>
#include <limits>

#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/MainQueue.h"

namespace zevro::platform {

ManualRunLoop::ManualRunLoop() : ownClock_(std::make_unique<ScopedManualClock>()) {
    moveTo_ = [clock = ownClock_->shared()](double time) { clock->set(time); };
    MainQueue::shared().removeAll();
}

ManualRunLoop::ManualRunLoop(VirtualClock& clock) {
    // VirtualClock::advance takes a step, so the absolute target is turned into its distance from
    // the current time.
    moveTo_ = [&clock](double time) { clock.advance(time - clock.now()); };
    MainQueue::shared().removeAll();
}

ManualRunLoop::~ManualRunLoop() { MainQueue::shared().removeAll(); }

double ManualRunLoop::now() const { return Clock::now(); }

std::size_t ManualRunLoop::runDue() { return MainQueue::shared().drain(); }

std::size_t ManualRunLoop::advance(double seconds) {
    return runUntilDeadline(Clock::now() + (seconds > 0 ? seconds : 0));
}

std::size_t ManualRunLoop::runUntilDeadline(double deadline) {
    MainQueue& queue = MainQueue::shared();
    std::size_t ran = queue.drain();
    for (;;) {
        const double next = queue.nextDue();
        // Written as a negation so that a NaN from either side ends the loop.
        if (!(next <= deadline)) break;
        // An overdue task runs without moving time, so moveTo_ is never asked to go backwards.
        if (next > Clock::now()) moveTo_(next);
        ran += queue.drain();
    }
    // Time still moves the rest of the way to the deadline, and the last drain runs what appears
    // due there.
    if (deadline > Clock::now()) moveTo_(deadline);
    return ran + queue.drain();
}

std::size_t ManualRunLoop::runUntilIdle(double limit) {
    MainQueue& queue = MainQueue::shared();
    // Caps the time moved. From 1000 with the default limit of 60, a task due at 1070 ends the
    // loop and stays pending.
    const double end = Clock::now() + limit;
    std::size_t ran = queue.drain();
    for (;;) {
        const double next = queue.nextDue();
        // Minus infinity: immediate work is waiting (posted from another thread).
        if (next == std::numeric_limits<double>::infinity() || next > end) break;
        if (next > Clock::now()) moveTo_(next);
        ran += queue.drain();
    }
    return ran;
}

std::size_t ManualRunLoop::pendingCount() const { return MainQueue::shared().pendingCount(); }

}  // namespace zevro::platform
