#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/HAL/HALTypes.h"

namespace zevro::platform::hal {

/// One ALSA PCM as the hardware layer shows it: the card's PCM devices and
/// the plug-in PCMs named in the ALSA configuration (PipeWire's, JACK's and
/// the user's own).
struct ALSADeviceDescription {
    /// "alsa:<card id>:<device>" for a card's PCM device, "alsa:pcm:<name>"
    /// for a plug-in PCM: unchanged across restarts and re-plugging.
    std::string uid;
    std::string name;
    /// What `snd_pcm_open` is given.
    std::string pcm;
    /// The ALSA card id of a card's PCM device; empty for a plug-in PCM.
    std::string card;
    std::uint32_t transportType = transport::kVirtual;
    std::uint32_t inputChannels = 0;
    std::uint32_t outputChannels = 0;
    /// Standard rates both directions accept, ascending.
    std::vector<double> rates;
    double nominalRate = 0;
    ValueRange bufferFrameSizeRange;
    std::uint32_t bufferFrameSize = 0;
    bool operator==(const ALSADeviceDescription&) const = default;
};

/// The buffer size a device starts with, within its range.
inline constexpr std::uint32_t kALSADefaultBufferFrames = 256;
/// Cycles are never longer than this many frames.
inline constexpr std::uint32_t kALSAMaximumBufferFrames = 8192;

/// Lists the PCMs that can be opened now, cards first. A PCM that is busy
/// or refuses every direction is left out.
std::vector<ALSADeviceDescription> scanALSADevices();

/// The ALSA card ids of the cards present now.
std::vector<std::string> presentALSACardIDs();

/// True when the system has at least one sound card.
bool hasALSACard();

}  // namespace zevro::platform::hal
