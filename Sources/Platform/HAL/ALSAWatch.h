#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace zevro::platform::hal {

/// Watches what changes outside the program on a thread of its own: the
/// sound cards' device nodes (a card plugged in or out) and the cards'
/// mixers. Cards come and go through inotify on the device folder rather
/// than udev, which needs a running udev daemon (often absent in containers
/// and minimal systems) for no gain here: the nodes appear and vanish with
/// the card either way. A card's nodes arrive in a burst, so a change is
/// reported once the folder has been quiet for the settle time.
class ALSAWatch {
public:
    struct Events {
        /// Cards were added or removed (called on the watch thread).
        std::function<void()> cardsChanged;
        /// The descriptors that become readable when a mixer changed.
        std::function<std::vector<int>()> mixerDescriptors;
        /// One of them became readable (called on the watch thread).
        std::function<void()> mixerChanged;
    };

    /// Watches `folder` ("/dev/snd"); an empty or missing folder leaves
    /// only the mixers watched.
    ALSAWatch(const std::string& folder, double settleSeconds, Events events);
    ~ALSAWatch();
    ALSAWatch(const ALSAWatch&) = delete;
    ALSAWatch& operator=(const ALSAWatch&) = delete;

    /// The set of mixer descriptors changed: the watch asks for it again.
    void mixersChanged();
    /// True while the device folder is watched.
    bool watchesCards() const { return inotify_ >= 0 && watch_ >= 0; }

private:
    void run();
    void wake();
    bool readCardEvents();

    Events events_;
    double settleSeconds_;
    int inotify_ = -1;
    int watch_ = -1;
    int wake_ = -1;
    std::atomic<bool> ending_{false};
    std::thread thread_;
};

/// True for the device node names a card brings ("controlC0", "pcmC0D0p").
bool isCardNodeName(const std::string& name);

}  // namespace zevro::platform::hal
