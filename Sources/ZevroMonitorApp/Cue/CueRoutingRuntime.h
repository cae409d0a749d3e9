#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zevro {

struct RendererProfile;

/// What each cue mix (keyed 1 to 4: A to D) would play, which mixes the
/// operator confirmed and which may sound now. A mix whose identity changes
/// stops; unless only its bus generation changed it needs a new
/// confirmation. Plain value: the owner serialises access.
struct CueRoutingRuntime {
    /// The engine's binding to its capture and render devices.
    struct Transport {
        bool running = false;
        std::optional<std::uint32_t> expectedSourceID;
        std::optional<std::uint32_t> actualSourceID;
        std::optional<std::uint32_t> expectedSinkID;
        std::optional<std::uint32_t> actualSinkID;
        int inputChannels = 0;
        int outputChannels = 0;
        double sampleRate = 0;
        std::optional<std::string> sourceUID;
        std::optional<std::string> sinkUID;

        /// The binding can carry a cue mix: running on the expected devices
        /// with real UIDs, channels both ways and a finite positive rate.
        bool isBound() const;

        bool operator==(const Transport&) const = default;
    };

    /// One output device of the bound output.
    struct Device {
        std::string uid;
        std::uint32_t id = 0;
        int width = 0;
        /// First channel within the bound output; -1 when it has none.
        int offset = -1;

        bool operator==(const Device&) const = default;
    };

    /// One captured source.
    struct Input {
        std::string id;
        std::string uid;
        std::string layout;
        std::vector<int> channels;

        bool operator==(const Input&) const = default;
    };

    /// The comparable form of a renderer profile.
    struct Profile {
        struct Cell {
            std::string input;
            std::string output;
            /// The gain's float bits; all 32 set for a gain that is not finite.
            std::uint32_t bits = 0;

            bool operator==(const Cell&) const = default;
        };

        static constexpr std::uint32_t kNonFiniteBits = 0xFFFF'FFFFu;

        std::string name;
        std::string lfeMode = "direct";
        std::vector<Cell> cells;

        Profile() = default;
        /// Name, "split"/"direct" and the overrides in label order; whether the
        /// profile is a factory one is not kept.
        explicit Profile(const RendererProfile& profile);

        bool operator==(const Profile&) const = default;
    };

    /// One output target of a cue mix.
    struct Target {
        std::string monitorID;
        Device device;
        int left = 0;
        int right = 0;
        std::string layout;
        Profile profile;
        std::vector<int> subChannels;

        bool operator==(const Target&) const = default;
    };

    /// Everything a cue mix would play. Lists are in ascending key order, so
    /// their order is part of the identity.
    struct Identity {
        std::uint64_t generation = 0;
        std::uint64_t busGeneration = 0;
        std::string captureUID;
        Transport transport;
        std::vector<Device> devices;
        std::vector<Input> inputs;
        std::vector<Target> targets;

        /// Equal in every field except the bus generation.
        bool sameApartFromBusGeneration(const Identity& other) const;

        bool operator==(const Identity&) const = default;
    };

    static constexpr int kFirstCue = 1;
    static constexpr int kLastCue = 4;

    std::map<int, Identity> identities;
    std::set<int> armed;
    std::set<int> permitted;

    /// Stores the identities of keys 1 to 4 and returns the cue numbers whose
    /// identity changed; each loses its arming, and its confirmation too
    /// unless only the bus generation changed.
    std::set<int> publish(const std::map<int, Identity>& fresh);
    /// Operator confirmation: permits and arms a mix with a bound identity.
    bool arm(int cue);
    /// Re-arms a permitted mix with a bound identity.
    bool resume(int cue);
    bool isArmed(int cue) const;

    /// None for none, "" and "?"; any other text unchanged (not trimmed).
    static std::optional<std::string> trueUID(const std::optional<std::string>& uid);

    bool operator==(const CueRoutingRuntime&) const = default;

private:
    bool hasBoundIdentity(int cue) const;
};

}  // namespace zevro
