#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zevro::platform::hal {

/// One playback switch of a card's mixer. ALSA's switch is "on" when sound
/// passes: muted is the switch off.
struct ALSAMixerSwitch {
    /// The simple element's name and index ("Master", 0).
    std::string name;
    std::uint32_t index = 0;
    /// Playback channels the switch has.
    std::uint32_t channels = 0;
    /// One switch for every channel.
    bool joined = false;
    bool operator==(const ALSAMixerSwitch&) const = default;
};

/// What the backend needs of one card's mixer: its playback switches, their
/// state, and the descriptors that become readable when something changes.
/// The real one speaks to ALSA's mixer; tests put their own beneath the
/// backend. Not thread-safe: its owner serialises calls.
class ALSAMixerPort {
public:
    virtual ~ALSAMixerPort() = default;

    virtual std::vector<ALSAMixerSwitch> playbackSwitches() = 0;
    /// The switch of one channel (0-based, in the switch's own order);
    /// nothing when it cannot be read.
    virtual std::optional<bool> isOn(const ALSAMixerSwitch& control, std::uint32_t channel) = 0;
    /// Sets one channel, or every channel when `channel` is absent; false
    /// when the card refused.
    virtual bool setOn(const ALSAMixerSwitch& control, std::optional<std::uint32_t> channel, bool on) = 0;
    /// Readable when the mixer has events to handle.
    virtual std::vector<int> pollDescriptors() = 0;
    /// Takes the pending events in; afterwards `isOn` answers the new state.
    virtual void handleEvents() = 0;
};

/// Opens the mixer of the card with this ALSA card id; nothing when the card
/// has no mixer or is gone.
std::unique_ptr<ALSAMixerPort> openALSAMixer(const std::string& cardID);

/// The switch that mutes a card's output: "Master", else "PCM"; nothing
/// when the card has neither (the device then has no mute control).
std::optional<ALSAMixerSwitch> chooseMuteSwitch(const std::vector<ALSAMixerSwitch>& switches);

}  // namespace zevro::platform::hal
