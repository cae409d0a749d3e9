#include "Platform/Defaults/DefaultsAutosave.h"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "Platform/Defaults/PersistentDomain.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/SerialQueue.h"
#include "Platform/Dispatch/TerminationSignals.h"

namespace zevro::platform {
namespace {

using Domains = std::vector<std::shared_ptr<PersistentDomain>>;

bool writeAll(const Domains& domains) {
    bool ok = true;
    for (const auto& domain : domains) ok = domain->synchronize() && ok;
    return ok;
}

struct Writer {
    const pid_t process = ::getpid();
    SerialQueue queue{"zevro.defaults"};
    std::mutex mutex;
    std::condition_variable taken;
    Domains waiting;
    bool armed = false;

    void round() {
        Domains due;
        {
            std::unique_lock lock(mutex);
            // A flush that took everything ends the wait early.
            Clock::waitUntil(lock, taken, Clock::now() + DefaultsAutosave::kDelay, [&] { return waiting.empty(); });
            armed = false;
            due.swap(waiting);
        }
        writeAll(due);
    }
};

std::mutex writerMutex;

// Never destroyed, so the exit flush and the signal watcher can still reach
// it while the process ends. A forked child gets its own: the parent's
// worker thread did not come along.
Writer& writer() {
    static Writer* current = nullptr;
    // The parent's writer cannot be destroyed here (its thread is gone); it
    // stays reachable so leak checks do not count it.
    static std::vector<Writer*> inherited;
    std::lock_guard guard(writerMutex);
    if (current != nullptr && current->process != ::getpid()) inherited.push_back(std::exchange(current, nullptr));
    if (current == nullptr) current = new Writer;
    return *current;
}

void registerLastWrites() {
    static std::once_flag once;
    std::call_once(once, [] {
        // What the writer uses is built before the exit flush is registered,
        // so exit destroys it only after that flush (statics die in reverse).
        Clock::now();
        std::atexit([] { DefaultsAutosave::flush(); });
        TerminationSignals::onTermination([] { DefaultsAutosave::flush(); });
    });
    TerminationSignals::install();
}

}  // namespace

void DefaultsAutosave::schedule(std::shared_ptr<PersistentDomain> domain) {
    registerLastWrites();
    Writer& w = writer();
    std::lock_guard guard(w.mutex);
    if (std::find(w.waiting.begin(), w.waiting.end(), domain) == w.waiting.end()) w.waiting.push_back(std::move(domain));
    if (w.armed) return;
    w.armed = true;
    w.queue.async([&w] { w.round(); });
}

bool DefaultsAutosave::flush() {
    Writer& w = writer();
    Domains due;
    {
        std::lock_guard guard(w.mutex);
        due.swap(w.waiting);
    }
    w.taken.notify_all();
    const bool ok = writeAll(due);
    // A round that took its domains before us may still be writing them.
    if (!w.queue.isCurrent()) w.queue.sync([] {});
    return ok;
}

}  // namespace zevro::platform
