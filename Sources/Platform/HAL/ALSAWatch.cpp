/*
 * Runs one watch thread that polls an eventfd, an inotify watch on the device folder and whatever
 * descriptors `mixerDescriptors` returns. A card node event starts or pushes back a settle
 * deadline, and only when it passes does `cardsChanged` fire, followed by a fresh mixer list. A
 * readable mixer descriptor calls `mixerChanged`, while a wake through the eventfd makes the
 * thread ask for the mixer list again. The destructor stops the thread through `ending_` and a
 * wake, and closes the descriptors only after the join.
 */
#include "Platform/HAL/ALSAWatch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

namespace zevro::platform::hal {

// `rfind` starting at position 0 can only match at the start, so this is a prefix test: "pcmC0D0p"
// matches, while a name that merely contains "pcmC" further in does not.
bool isCardNodeName(const std::string& name) {
    return name.rfind("controlC", 0) == 0 || name.rfind("pcmC", 0) == 0;
}

// A negative settle time becomes 0, so card changes are reported on the next pass. A failed
// eventfd or inotify call leaves -1, which turns off `wake` or `watchesCards` instead of failing.
ALSAWatch::ALSAWatch(const std::string& folder, double settleSeconds, Events events)
    : events_(std::move(events)), settleSeconds_(std::max(settleSeconds, 0.0)) {
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (!folder.empty()) {
        inotify_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (inotify_ >= 0) {
            watch_ = ::inotify_add_watch(inotify_, folder.c_str(),
                                         IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB);
        }
    }
    // Started last, so `run` sees every descriptor already set.
    thread_ = std::thread([this] { run(); });
}

ALSAWatch::~ALSAWatch() {
    // Set before the wake, so the thread checks it right after `poll` returns and leaves the loop.
    ending_ = true;
    wake();
    // Joined before the closes, so `poll` never waits on a closed descriptor.
    if (thread_.joinable()) thread_.join();
    if (inotify_ >= 0) ::close(inotify_);
    if (wake_ >= 0) ::close(wake_);
}

void ALSAWatch::mixersChanged() { wake(); }

void ALSAWatch::wake() {
    if (wake_ < 0) return;
    const std::uint64_t one = 1;
    // The eventfd adds to its counter, so several wakes before the thread reads collapse into one
    // wakeup.
    [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
}

bool ALSAWatch::readCardEvents() {
    alignas(inotify_event) char buffer[4096];
    bool cards = false;
    for (;;) {
        // The descriptor is non-blocking, so the loop drains the queue until `read` fails with no
        // data left.
        const ssize_t length = ::read(inotify_, buffer, sizeof buffer);
        if (length <= 0) break;
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            // Permission changes count too: udev makes a node usable only
            // after creating it.
            if (event->len > 0 && isCardNodeName(event->name)) cards = true;
            // An overflow means events were lost, so a card change is assumed.
            if (event->mask & IN_Q_OVERFLOW) cards = true;
            // Each record is the fixed header followed by `len` bytes of (padded) name.
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return cards;
}

void ALSAWatch::run() {
    using Clock = std::chrono::steady_clock;
    bool settling = false;
    Clock::time_point settleAt{};
    std::vector<int> mixers = events_.mixerDescriptors ? events_.mixerDescriptors() : std::vector<int>{};
    while (!ending_) {
        std::vector<pollfd> descriptors;
        // The eventfd is always at index 0 and inotify at index 1 only while cards are watched, so
        // mixers start at index 1 or 2.
        descriptors.push_back({wake_, POLLIN, 0});
        if (watchesCards()) descriptors.push_back({inotify_, POLLIN, 0});
        const std::size_t firstMixer = descriptors.size();
        for (const int fd : mixers) descriptors.push_back({fd, POLLIN, 0});

        int timeout = -1;
        if (settling) {
            // Rounded up so the wait does not end just short of the deadline and spin: 249.3 ms
            // left gives a 250 ms timeout.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(settleAt - Clock::now()).count();
            timeout = static_cast<int>(std::clamp<long long>(left, 0, 60'000));
        }
        const int ready = ::poll(descriptors.data(), descriptors.size(), timeout);
        // An interrupted `poll` simply loops, and any other error ends the thread.
        if (ready < 0 && errno != EINTR) break;
        if (ending_) break;

        bool refreshMixers = false;
        if (descriptors[0].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto got = ::read(wake_, &count, sizeof count);
            refreshMixers = true;
        }
        if (watchesCards() && (descriptors[1].revents & POLLIN) && readCardEvents()) {
            settling = true;
            // Every new card event moves the deadline later, so a burst of nodes is reported once,
            // after the folder has been quiet for the settle time.
            settleAt = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(settleSeconds_));
        }
        bool mixerReady = false;
        std::vector<int> broken;
        for (std::size_t i = firstMixer; i < descriptors.size(); ++i) {
            if (descriptors[i].revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) mixerReady = true;
            // A mixer whose card went away stays readable for good: left out
            // until the card list settles, so the watch does not spin.
            if (descriptors[i].revents & (POLLERR | POLLHUP | POLLNVAL)) broken.push_back(descriptors[i].fd);
        }
        if (!broken.empty()) {
            std::erase_if(mixers, [&](int fd) { return std::find(broken.begin(), broken.end(), fd) != broken.end(); });
        }
        if (mixerReady && events_.mixerChanged) events_.mixerChanged();
        if (settling && Clock::now() >= settleAt) {
            settling = false;
            if (events_.cardsChanged) events_.cardsChanged();
            // The card list changed, so the mixer list is fetched again, which also brings back
            // descriptors dropped as broken.
            refreshMixers = true;
        }
        if (refreshMixers && events_.mixerDescriptors) mixers = events_.mixerDescriptors();
    }
}

}  // namespace zevro::platform::hal
