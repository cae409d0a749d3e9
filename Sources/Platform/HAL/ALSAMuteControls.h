#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/HAL/ALSAMixer.h"
#include "Platform/HAL/HALTypes.h"
#include "Platform/HAL/SimulatedDevice.h"

namespace zevro::platform::hal {

/// The output mutes of the listed card devices, kept on the cards' mixers.
/// Each card's mute switch (`chooseMuteSwitch`) serves every device of the
/// card: per channel when it has one switch per output channel of the
/// device, else as one main mute that sets every channel and reads muted
/// only while every channel is. Thread-safe.
class ALSAMuteControls {
public:
    using MixerOpener = std::function<std::unique_ptr<ALSAMixerPort>(const std::string& cardID)>;

    /// A mute element's state after a change on the card.
    struct ElementState {
        ObjectID device = kObjectUnknown;
        std::uint32_t element = kElementMain;
        bool muted = false;
        bool operator==(const ElementState&) const = default;
    };
    /// How a device's mute shows, and its state now.
    struct Attached {
        MuteControl control = MuteControl::none;
        std::vector<ElementState> states;
    };

    explicit ALSAMuteControls(MixerOpener open);

    /// Binds a listed device to its card's mute switch; `none` when the card
    /// has none (or no mixer), or the device has no outputs.
    Attached attach(ObjectID device, const std::string& cardID, std::uint32_t outputChannels);
    /// The device left the list; the card's mixer closes with its last device.
    void detach(ObjectID device);
    /// Writes one element; false when the device has no such element or the
    /// card refused.
    bool write(ObjectID device, std::uint32_t element, bool muted);

    /// Readable when a card's mixer changed.
    std::vector<int> pollDescriptors();
    /// Takes in the events of every card and answers the state of each
    /// element of its devices (unchanged ones too).
    std::vector<ElementState> handleEvents();

private:
    struct Card {
        std::unique_ptr<ALSAMixerPort> port;
        ALSAMixerSwitch control;
    };
    struct Binding {
        std::string card;
        MuteControl control = MuteControl::none;
        std::uint32_t elements = 0;  // per channel: one per output channel
    };

    std::vector<ElementState> readLocked(ObjectID device, const Binding& binding);

    MixerOpener open_;
    std::mutex mutex_;
    std::map<std::string, Card> cards_;
    std::map<ObjectID, Binding> bindings_;
};

}  // namespace zevro::platform::hal
