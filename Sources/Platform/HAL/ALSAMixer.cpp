/*
 * Wraps one card's ALSA simple mixer behind ALSAMixerPort and picks the switch that mutes its
 * output. openALSAMixer opens and loads the card's mixer and hands it to a CardMixer, which owns
 * it and closes it when destroyed. Each switch is looked up again by name and index on every read
 * or write. Its channels are numbered by their position among the channels the element has, so
 * channel 0 is the element's first present channel.
 */
#include "Platform/HAL/ALSAMixer.h"

#include <alsa/asoundlib.h>
#include <poll.h>

#include <algorithm>

#include "Platform/HAL/ALSADiagnostics.h"

namespace zevro::platform::hal {
namespace {

/// The channels a switch has, in ALSA's channel order.
std::vector<snd_mixer_selem_channel_id_t> playbackChannels(snd_mixer_elem_t* element) {
    // Walks every ALSA channel id from the first to SND_MIXER_SCHN_LAST in order and keeps those
    // the element has; a switch with only front left and front right gives those two, so channel 1
    // means front right.
    std::vector<snd_mixer_selem_channel_id_t> channels;
    for (int channel = 0; channel <= SND_MIXER_SCHN_LAST; ++channel) {
        const auto id = static_cast<snd_mixer_selem_channel_id_t>(channel);
        if (snd_mixer_selem_has_playback_channel(element, id)) channels.push_back(id);
    }
    return channels;
}

class CardMixer final : public ALSAMixerPort {
public:
    explicit CardMixer(snd_mixer_t* mixer) : mixer_(mixer) {}
    ~CardMixer() override { snd_mixer_close(mixer_); }

    std::vector<ALSAMixerSwitch> playbackSwitches() override {
        std::vector<ALSAMixerSwitch> switches;
        for (auto* element = snd_mixer_first_elem(mixer_); element; element = snd_mixer_elem_next(element)) {
            // Skips inactive elements and elements without a playback switch, such as capture-only
            // or volume-only ones.
            if (!snd_mixer_selem_is_active(element) || !snd_mixer_selem_has_playback_switch(element)) continue;
            ALSAMixerSwitch control;
            control.name = snd_mixer_selem_get_name(element);
            control.index = snd_mixer_selem_get_index(element);
            control.channels = static_cast<std::uint32_t>(playbackChannels(element).size());
            control.joined = snd_mixer_selem_has_playback_switch_joined(element) != 0;
            switches.push_back(std::move(control));
        }
        return switches;
    }

    std::optional<bool> isOn(const ALSAMixerSwitch& control, std::uint32_t channel) override {
        // Answers nothing when the element is no longer found, the channel is past the element's
        // channels, or ALSA's read fails.
        auto* element = find(control);
        if (!element) return std::nullopt;
        const auto channels = playbackChannels(element);
        if (channel >= channels.size()) return std::nullopt;
        int on = 0;
        if (snd_mixer_selem_get_playback_switch(element, channels[channel], &on) < 0) return std::nullopt;
        return on != 0;
    }

    bool setOn(const ALSAMixerSwitch& control, std::optional<std::uint32_t> channel, bool on) override {
        auto* element = find(control);
        if (!element) return false;
        // With no channel given, every channel of the element is set at once.
        if (!channel) return snd_mixer_selem_set_playback_switch_all(element, on ? 1 : 0) >= 0;
        const auto channels = playbackChannels(element);
        if (*channel >= channels.size()) return false;
        return snd_mixer_selem_set_playback_switch(element, channels[*channel], on ? 1 : 0) >= 0;
    }

    std::vector<int> pollDescriptors() override {
        const int count = snd_mixer_poll_descriptors_count(mixer_);
        if (count <= 0) return {};
        std::vector<pollfd> descriptors(static_cast<std::size_t>(count));
        const int filled = snd_mixer_poll_descriptors(mixer_, descriptors.data(), static_cast<unsigned int>(count));
        std::vector<int> result;
        // A negative count from ALSA is taken as none filled, giving an empty list.
        for (int i = 0; i < std::max(filled, 0); ++i) result.push_back(descriptors[static_cast<std::size_t>(i)].fd);
        return result;
    }

    void handleEvents() override { snd_mixer_handle_events(mixer_); }

private:
    // Builds a simple element id on the stack from the switch's name and index and asks the loaded
    // mixer for it; null when the card no longer has such an element.
    snd_mixer_elem_t* find(const ALSAMixerSwitch& control) {
        snd_mixer_selem_id_t* id = nullptr;
        snd_mixer_selem_id_alloca(&id);
        snd_mixer_selem_id_set_name(id, control.name.c_str());
        snd_mixer_selem_id_set_index(id, control.index);
        return snd_mixer_find_selem(mixer_, id);
    }

    snd_mixer_t* mixer_;
};

}  // namespace

std::unique_ptr<ALSAMixerPort> openALSAMixer(const std::string& cardID) {
    QuietALSADiagnostics quiet;
    snd_mixer_t* mixer = nullptr;
    if (snd_mixer_open(&mixer, 0) < 0) return nullptr;
    // The card is attached by its ALSA card id, so an id X gives the mixer name hw:CARD=X.
    const std::string name = "hw:CARD=" + cardID;
    // Any failing step closes the mixer before answering nothing, so no handle is left open.
    if (snd_mixer_attach(mixer, name.c_str()) < 0 || snd_mixer_selem_register(mixer, nullptr, nullptr) < 0 ||
        snd_mixer_load(mixer) < 0) {
        snd_mixer_close(mixer);
        return nullptr;
    }
    return std::make_unique<CardMixer>(mixer);
}

std::optional<ALSAMixerSwitch> chooseMuteSwitch(const std::vector<ALSAMixerSwitch>& switches) {
    // Master is tried before PCM; a candidate must have index 0 and at least one playback channel,
    // so a Master with no channels falls through to PCM.
    for (const char* wanted : {"Master", "PCM"}) {
        const auto found = std::find_if(switches.begin(), switches.end(), [&](const ALSAMixerSwitch& control) {
            return control.name == wanted && control.index == 0 && control.channels > 0;
        });
        if (found != switches.end()) return *found;
    }
    return std::nullopt;
}

}  // namespace zevro::platform::hal
