/*
 * Keeps one open mixer per card, shared by every bound device of that card, and a binding per
 * device saying whether its mute is one main element or one element per output channel. attach
 * opens the card on first use and reads the state back, write sets the switch through the card's
 * port, and handleEvents lets every card take its events before reading every binding again. Every
 * public method takes the one mutex; readLocked expects it held.
 */
#include "Platform/HAL/ALSAMuteControls.h"

#include <algorithm>

namespace zevro::platform::hal {

ALSAMuteControls::ALSAMuteControls(MixerOpener open) : open_(std::move(open)) {}

ALSAMuteControls::Attached ALSAMuteControls::attach(ObjectID device, const std::string& cardID,
                                                    std::uint32_t outputChannels) {
    std::lock_guard guard(mutex_);
    // Any earlier binding of the device is dropped first, so a failed attach leaves the device
    // unbound.
    bindings_.erase(device);
    if (cardID.empty() || outputChannels == 0 || !open_) return {};
    auto found = cards_.find(cardID);
    if (found == cards_.end()) {
        auto port = open_(cardID);
        if (!port) return {};
        const auto control = chooseMuteSwitch(port->playbackSwitches());
        if (!control) return {};
        found = cards_.emplace(cardID, Card{std::move(port), *control}).first;
    }
    const auto& control = found->second.control;
    Binding binding;
    binding.card = cardID;
    // Per channel only when the element has a separate switch per channel and as many channels as
    // the device has outputs: a two-channel switch serves a stereo device per channel, while a
    // six-output device on it gets the main mute.
    if (!control.joined && control.channels > 1 && control.channels == outputChannels) {
        binding.control = MuteControl::perChannel;
        binding.elements = outputChannels;
    } else {
        binding.control = MuteControl::main;
    }
    bindings_[device] = binding;
    return {binding.control, readLocked(device, binding)};
}

void ALSAMuteControls::detach(ObjectID device) {
    std::lock_guard guard(mutex_);
    const auto found = bindings_.find(device);
    if (found == bindings_.end()) return;
    // The card's name is copied because erasing the binding destroys the string it was read from.
    const std::string card = found->second.card;
    bindings_.erase(found);
    const bool used = std::any_of(bindings_.begin(), bindings_.end(),
                                  [&](const auto& entry) { return entry.second.card == card; });
    if (!used) cards_.erase(card);
}

bool ALSAMuteControls::write(ObjectID device, std::uint32_t element, bool muted) {
    std::lock_guard guard(mutex_);
    const auto found = bindings_.find(device);
    if (found == bindings_.end()) return false;
    const auto& binding = found->second;
    auto& card = cards_.at(binding.card);
    if (binding.control == MuteControl::main) {
        if (element != kElementMain) return false;
        // The switch is on when sound passes, so muting sets it off.
        return card.port->setOn(card.control, std::nullopt, !muted);
    }
    // Per-channel elements are numbered from 1: element 2 writes switch channel 1.
    if (element == kElementMain || element > binding.elements) return false;
    return card.port->setOn(card.control, element - 1, !muted);
}

std::vector<int> ALSAMuteControls::pollDescriptors() {
    std::lock_guard guard(mutex_);
    std::vector<int> descriptors;
    for (auto& [id, card] : cards_) {
        for (const int fd : card.port->pollDescriptors()) descriptors.push_back(fd);
    }
    return descriptors;
}

std::vector<ALSAMuteControls::ElementState> ALSAMuteControls::handleEvents() {
    std::lock_guard guard(mutex_);
    // Every card takes its events before any state is read, so the answers show the new switch
    // positions.
    for (auto& [id, card] : cards_) card.port->handleEvents();
    std::vector<ElementState> states;
    for (const auto& [device, binding] : bindings_) {
        for (const auto& state : readLocked(device, binding)) states.push_back(state);
    }
    return states;
}

std::vector<ALSAMuteControls::ElementState> ALSAMuteControls::readLocked(ObjectID device, const Binding& binding) {
    auto& card = cards_.at(binding.card);
    std::vector<ElementState> states;
    if (binding.control == MuteControl::main) {
        // Muted only while no channel passes sound; an unreadable channel
        // counts as passing, so a mute is never reported that may not hold.
        bool muted = true;
        for (std::uint32_t channel = 0; channel < card.control.channels; ++channel) {
            if (card.port->isOn(card.control, channel).value_or(true)) muted = false;
        }
        states.push_back({device, kElementMain, muted});
        return states;
    }
    for (std::uint32_t element = 1; element <= binding.elements; ++element) {
        states.push_back({device, element, !card.port->isOn(card.control, element - 1).value_or(true)});
    }
    return states;
}

}  // namespace zevro::platform::hal
