#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zevro::platform::ui {

using UserInfo = std::map<std::string, std::any, std::less<>>;

/// A notice by name: `object` carries what it is about (a sender or a boxed
/// value), `userInfo` any details.
struct Notification {
    std::string name;
    std::any object;
    UserInfo userInfo;
};

/// Named notifications delivered on the main queue: a post on the main
/// thread reaches every observer before it returns; a post on another thread
/// is handed to the main queue. Observers are held by their `Observation`
/// and stop with it.
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();
    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    class Observation {
    public:
        Observation() = default;
        ~Observation() { remove(); }
        Observation(Observation&& other) noexcept = default;
        Observation& operator=(Observation&& other) noexcept;
        Observation(const Observation&) = delete;
        Observation& operator=(const Observation&) = delete;
        /// Stops delivery at once, also of posts already queued for the main queue.
        void remove();
        bool isActive() const;

    private:
        friend class NotificationCenter;
        struct Entry;
        explicit Observation(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
        std::shared_ptr<Entry> entry_;
    };

    [[nodiscard]] Observation addObserver(std::string name, Handler handler);
    void post(std::string name, std::any object = {}, UserInfo userInfo = {});

private:
    std::mutex mutex_;
    std::vector<std::weak_ptr<Observation::Entry>> observers_;
};

}  // namespace zevro::platform::ui
