/*
 * Runs tasks on the main thread through a custom GLib source attached to the default context.
 * `prepare` and `check` compare `nextDue()` with `Clock::now()`, and `dispatch` runs what is due.
 * `async` and `after` queue under `mutex_` and then wake the context. Immediate tasks sit in a
 * FIFO deque and delayed ones in a heap ordered by (due, sequence); `popDue` always serves
 * immediate tasks first. Cancellation is a shared atomic flag checked just before a task would
 * run.
 */
#include "Platform/Dispatch/MainQueue.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "Platform/Dispatch/Clock.h"

namespace zevro::platform {
namespace {
// Static initialisation runs on the process's main thread.
const std::thread::id mainThreadId = std::this_thread::get_id();
}  // namespace

struct MainQueueSourceAccess {
    static gboolean prepare(GSource*, gint* timeout);
    static gboolean check(GSource*);
    static gboolean dispatch(GSource*, GSourceFunc, gpointer);
};

namespace {
GSourceFuncs sourceFuncs = {MainQueueSourceAccess::prepare, MainQueueSourceAccess::check,
                            MainQueueSourceAccess::dispatch, nullptr, nullptr, nullptr};
}  // namespace

gboolean MainQueueSourceAccess::prepare(GSource*, gint* timeout) {
    const double wait = MainQueue::shared().nextDue() - Clock::now();
    if (wait <= 0) {
        *timeout = 0;
        return TRUE;
    }
    // Virtual time may jump while we sleep; look again at least every 50 ms.
    const double ms = std::min(wait * 1000.0, 50.0);
    *timeout = static_cast<gint>(std::ceil(ms));
    return FALSE;
}

gboolean MainQueueSourceAccess::check(GSource*) { return MainQueue::shared().nextDue() <= Clock::now(); }

gboolean MainQueueSourceAccess::dispatch(GSource*, GSourceFunc, gpointer) {
    // Only what waits now: tasks that keep posting tasks must not keep the
    // loop from its other sources (input, redraws).
    auto& queue = MainQueue::shared();
    // The count also includes delayed tasks that are not due; `runDue` stops earlier once nothing
    // due is left.
    queue.runDue(queue.pendingCount());
    return G_SOURCE_CONTINUE;
}

MainQueue::MainQueue() {
    GSource* source = g_source_new(&sourceFuncs, sizeof(GSource));
    // Attached to the default context (nullptr), the same one `wake()` and `run()` use.
    g_source_attach(source, nullptr);
    source_ = source;
}

MainQueue& MainQueue::shared() {
    static MainQueue queue;
    return queue;
}

bool MainQueue::isMainThread() { return std::this_thread::get_id() == mainThreadId; }

void MainQueue::async(std::function<void()> task) {
    {
        std::lock_guard guard(mutex_);
        // Due at minus infinity with no cancel flag; the sequence is used up, but the deque's
        // order decides.
        immediate_.push_back({-std::numeric_limits<double>::infinity(), sequence_++, std::move(task), nullptr});
    }
    wake();
}

Cancellable MainQueue::after(double seconds, std::function<void()> task) {
    auto flag = std::make_shared<std::atomic<bool>>(false);
    // Negative and NaN delays count as zero.
    const double due = Clock::now() + (seconds > 0 ? seconds : 0);
    {
        std::lock_guard guard(mutex_);
        delayed_.push_back({due, sequence_++, std::move(task), flag});
        // `Later` is a greater-than, so the heap's front is the earliest; tasks due at the same
        // time run in posting order by sequence.
        std::push_heap(delayed_.begin(), delayed_.end(), Later{});
    }
    wake();
    return Cancellable(flag);
}

bool MainQueue::popDue(Task& task) {
    const double now = Clock::now();
    std::lock_guard guard(mutex_);
    if (!immediate_.empty()) {
        task = std::move(immediate_.front());
        immediate_.pop_front();
        return true;
    }
    // The time is read before locking; immediate tasks are taken whatever the time.
    if (delayed_.empty() || delayed_.front().due > now) return false;
    std::pop_heap(delayed_.begin(), delayed_.end(), Later{});
    task = std::move(delayed_.back());
    delayed_.pop_back();
    return true;
}

double MainQueue::nextDue() {
    std::lock_guard guard(mutex_);
    if (!immediate_.empty()) return -std::numeric_limits<double>::infinity();
    return delayed_.empty() ? std::numeric_limits<double>::infinity() : delayed_.front().due;
}

std::size_t MainQueue::drain() { return runDue(std::numeric_limits<std::size_t>::max()); }

std::size_t MainQueue::runDue(std::size_t limit) {
    std::size_t ran = 0;
    Task task;
    for (std::size_t taken = 0; taken < limit && popDue(task); ++taken) {
        // Cancelled tasks are popped and count toward `limit`, but not toward the returned count.
        if (task.cancelled && task.cancelled->load()) continue;
        // Runs without `mutex_`, so the task may post further tasks.
        task.work();
        ++ran;
    }
    return ran;
}

std::size_t MainQueue::pendingCount() {
    std::lock_guard guard(mutex_);
    return immediate_.size() + delayed_.size();
}

void MainQueue::removeAll() {
    std::deque<Task> immediate;
    std::vector<Task> delayed;
    {
        std::lock_guard guard(mutex_);
        immediate.swap(immediate_);
        delayed.swap(delayed_);
    }
    // The tasks' captures are destroyed outside the lock: one may post again.
}

void MainQueue::wake() { g_main_context_wakeup(nullptr); }

void MainQueue::run() {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    // `loop_` is stored so the task posted by `quit()` can find the running loop.
    loop_ = loop;
    g_main_loop_run(loop);
    loop_ = nullptr;
    g_main_loop_unref(loop);
}

void MainQueue::quit() {
    // Posted as a task, so tasks queued before it still run first; if no loop is running, it does
    // nothing.
    async([this] {
        if (loop_ != nullptr) g_main_loop_quit(static_cast<GMainLoop*>(loop_));
    });
}

}  // namespace zevro::platform
