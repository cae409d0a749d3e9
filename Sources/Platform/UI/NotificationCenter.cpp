/*
 * Observers are held as weak pointers to shared entries owned by the returned Observation, so
 * dropping or removing it ends delivery. A post gathers the matching live entries under the mutex,
 * then runs handlers outside the lock, at once on the main thread or in a block sent to the main
 * queue. Each handler's active flag is checked again just before it runs.
 */
#include "Platform/UI/NotificationCenter.h"

#include <algorithm>
#include <atomic>

#include "Platform/Dispatch/MainQueue.h"

namespace zevro::platform::ui {

struct NotificationCenter::Observation::Entry {
    std::string name;
    Handler handler;
    // Atomic because remove can run on another thread than the delivery that reads the flag.
    std::atomic<bool> active{true};
};

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

NotificationCenter::Observation& NotificationCenter::Observation::operator=(Observation&& other) noexcept {
    if (this != &other) {
        // This observation's own entry is removed first, so the observer being replaced stops
        // hearing notices.
        remove();
        entry_ = std::move(other.entry_);
    }
    return *this;
}

void NotificationCenter::Observation::remove() {
    if (entry_) entry_->active = false;
    entry_.reset();
}

bool NotificationCenter::Observation::isActive() const { return entry_ && entry_->active; }

NotificationCenter::Observation NotificationCenter::addObserver(std::string name, Handler handler) {
    auto entry = std::make_shared<Observation::Entry>();
    entry->name = std::move(name);
    entry->handler = std::move(handler);
    std::lock_guard lock(mutex_);
    // Prunes entries whose Observation is gone, so the list does not grow with every observer ever
    // added.
    std::erase_if(observers_, [](const auto& weak) { return weak.expired(); });
    observers_.push_back(entry);
    return Observation(std::move(entry));
}

void NotificationCenter::post(std::string name, std::any object, UserInfo userInfo) {
    std::vector<std::shared_ptr<Observation::Entry>> matching;
    {
        std::lock_guard lock(mutex_);
        for (const auto& weak : observers_)
            if (auto entry = weak.lock(); entry && entry->active && entry->name == name) matching.push_back(entry);
    }
    if (matching.empty()) return;
    auto notification = std::make_shared<const Notification>(Notification{std::move(name), std::move(object),
                                                                           std::move(userInfo)});
    // The block owns copies of the matched entries, so they outlive a destroyed Observation; their
    // flag alone decides delivery.
    auto deliver = [notification, matching = std::move(matching)] {
        // An observer removed by an earlier one (or before a queued delivery) hears nothing.
        for (const auto& entry : matching)
            if (entry->active) entry->handler(*notification);
    };
    if (MainQueue::isMainThread())
        deliver();
    else
        MainQueue::shared().async(std::move(deliver));
}

}  // namespace zevro::platform::ui
