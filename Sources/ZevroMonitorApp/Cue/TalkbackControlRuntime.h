#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zevro {

/// Whether talkback is on, who holds it, whether its microphone path is
/// healthy, whether the operator permitted it for this path, and whether it
/// took the main DIM. Makes no engine calls: every operation returns the
/// state the engine's talkback mixing and DIM must take. Plain value: the
/// owner serialises access.
struct TalkbackControlRuntime {
    /// A cue target talkback may reach.
    struct Target {
        std::string id;
        std::string uid;
        std::uint32_t deviceID = 0;
        /// Zero-based channels in the joint output channel space.
        int left = 0;
        int right = 0;

        bool operator==(const Target&) const = default;
    };

    /// One report of the talkback path.
    struct Health {
        std::uint64_t generation = 0;
        bool running = false;
        bool available = false;
        std::uint32_t configuredMicID = 0;
        std::uint32_t expectedMicID = 0;
        std::uint32_t actualMicID = 0;
        std::optional<std::string> configuredMicUID;
        std::optional<std::string> actualMicUID;
        bool micRunning = false;
        bool micAuthorized = false;
        bool captureHealthy = false;
        int inputChannels = 0;
        int selectedChannel = 0;
        int actualChannel = 0;
        double micRate = 0;
        double programmeRate = 0;
        std::optional<double> convertedRate;
        bool conversionHealthy = true;
        bool outputBound = false;
        std::optional<std::string> sinkUID;
        /// Sorted by id.
        std::vector<Target> targets;
        /// Some target is on a physical or unidentifiable output.
        bool physical = true;

        /// The report used when nothing better is known ("engine-stopped").
        static Health stopped(std::uint64_t generation = 0);

        /// The first reason code that applies, "ready" when none does.
        std::string reason() const;

        bool operator==(const Health&) const = default;
    };

    /// The last seen state of the talkback ring's sample counter.
    struct CaptureProgress {
        std::optional<std::uint64_t> generation;
        std::uint32_t id = 0;
        std::optional<std::string> uid;
        std::uint64_t samples = 0;
        /// Uptime in seconds of the last advance.
        std::optional<double> lastAdvance;

        /// Takes in one observation of the bound microphone and its counter
        /// at uptime `now`; returns whether capture advanced within the last
        /// second. A counter that went backwards gives false.
        bool observe(std::uint64_t generation, std::uint32_t id, const std::optional<std::string>& uid,
                     std::uint64_t counter, double now);

        bool operator==(const CaptureProgress&) const = default;
    };

    /// A request.
    struct Event {
        enum class Kind { latched, held, toggle };
        Kind kind = Kind::toggle;
        /// latched: latch on or end talkback; held: take or release the hold.
        bool on = false;
        std::string owner;

        static Event latched(bool on) { return {Kind::latched, on, {}}; }
        static Event held(bool on, std::string owner) { return {Kind::held, on, std::move(owner)}; }
        static Event toggle() { return {Kind::toggle, false, {}}; }

        bool operator==(const Event&) const = default;
    };

    struct Result {
        bool accepted = false;
        bool active = false;
        /// The state the main DIM must have.
        bool dimmed = false;

        bool operator==(const Result&) const = default;
    };

    struct Status {
        bool ready = false;
        bool active = false;
        bool permitted = false;
        std::string reason;

        bool operator==(const Status&) const = default;
    };

    static constexpr std::size_t kMaximumOwnerBytes = 128;
    static constexpr std::size_t kMaximumOwners = 64;

    Health health = Health::stopped();
    std::optional<Health> permission;
    bool latched = false;
    std::set<std::string> held;
    bool ownsDim = false;
    bool dimOverridden = false;

    bool isActive() const { return latched || !held.empty(); }
    Status status() const;

    /// Takes in a fresh report: anything but the same ready report ends
    /// talkback and withdraws the permission.
    Result reconcile(const Health& report, bool dimmed, bool autoDim);
    /// Turns talkback fully off and releases a DIM it owned.
    Result invalidate(bool dimmed);
    /// The result for the present state, taking or releasing DIM.
    Result publish(bool accepted, bool dimmed, bool autoDim);
    /// The operator set DIM by hand: talkback neither releases nor takes it
    /// again until talkback has ended.
    void noteManualDim();
    /// The persisted mode changed: holders and latch stop, nothing re-armed.
    Result changeMode(bool dimmed, bool autoDim);

    bool operator==(const TalkbackControlRuntime&) const = default;

private:
    void takeIn(const Health& report);
    void end();
    friend struct TalkbackRequestCore;
};

}  // namespace zevro
