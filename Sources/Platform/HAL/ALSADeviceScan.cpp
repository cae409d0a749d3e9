/*
 * Builds the list of ALSA PCMs this layer offers: each card's PCM devices first, then the plug-in
 * PCMs named in ALSA's device hints. Each candidate is opened non-blocking in every direction it
 * may have, and its hardware parameter space is read for channel count, accepted standard rates
 * and period-size limits. describe merges the two directions into one ALSADeviceDescription that
 * keeps only the rates and period sizes both accept. If the directions share nothing, describe
 * falls back to output alone. ALSA's diagnostics are silenced for the whole scan.
 */
#include "Platform/HAL/ALSADeviceScan.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

#include "Platform/HAL/ALSADiagnostics.h"

namespace zevro::platform::hal {
namespace {

// Only these rates are ever offered. They must stay ascending because describe intersects two
// lists built in this order with std::set_intersection.
constexpr double kStandardRates[] = {8000,  11025, 16000, 22050,  32000,  44100,  48000,
                                     64000, 88200, 96000, 176400, 192000, 352800, 384000};
// Lower bound for reported period sizes, paired with kALSAMaximumBufferFrames as the upper bound.
constexpr std::uint32_t kMinimumBufferFrames = 16;

/// What one direction of a PCM accepts.
struct DirectionRange {
    std::uint32_t channels = 0;
    std::vector<double> rates;
    std::uint32_t minimumPeriod = 0;
    std::uint32_t maximumPeriod = 0;
};

// Returns nullopt when the PCM does not open, refuses interleaved access, reports no channels,
// accepts none of the standard rates, or reports a minimum period above its maximum.
std::optional<DirectionRange> probe(const std::string& pcm, snd_pcm_stream_t stream, bool isCardDevice) {
    snd_pcm_t* handle = nullptr;
    // Non-blocking, so a PCM held by another program fails at once instead of stalling the scan.
    if (snd_pcm_open(&handle, pcm.c_str(), stream, SND_PCM_NONBLOCK) < 0) return std::nullopt;
    // Closes the handle on every return path below.
    std::unique_ptr<snd_pcm_t, int (*)(snd_pcm_t*)> closer(handle, snd_pcm_close);
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    if (snd_pcm_hw_params_any(handle, hw) < 0) return std::nullopt;
    // Restricting to interleaved read/write access first makes the channel, rate and period limits
    // read below those of the access the I/O uses.
    if (snd_pcm_hw_params_set_access(handle, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0) return std::nullopt;
    unsigned int minimumChannels = 0;
    unsigned int maximumChannels = 0;
    if (snd_pcm_hw_params_get_channels_min(hw, &minimumChannels) < 0 ||
        snd_pcm_hw_params_get_channels_max(hw, &maximumChannels) < 0 || maximumChannels == 0) {
        return std::nullopt;
    }
    DirectionRange range;
    // A card has as many channels as it offers; a plug-in PCM that takes
    // any count is shown as stereo.
    if (isCardDevice || minimumChannels == maximumChannels) {
        range.channels = maximumChannels;
    } else {
        // Examples: a plug-in accepting 1..32 channels is shown with 2; one accepting 4..8 is
        // shown with 4.
        range.channels = std::clamp(2u, minimumChannels, maximumChannels);
    }
    for (const double rate : kStandardRates) {
        if (snd_pcm_hw_params_test_rate(handle, hw, static_cast<unsigned int>(rate), 0) == 0) range.rates.push_back(rate);
    }
    snd_pcm_uframes_t minimumPeriod = 0;
    snd_pcm_uframes_t maximumPeriod = 0;
    // The return codes are not checked; a value left at 0 is lifted to 16 by the clamp below.
    snd_pcm_hw_params_get_period_size_min(hw, &minimumPeriod, nullptr);
    snd_pcm_hw_params_get_period_size_max(hw, &maximumPeriod, nullptr);
    // Both limits are clamped into 16..8192; e.g. a minimum of 4 becomes 16, and a maximum of
    // 1048576 becomes 8192.
    range.minimumPeriod =
        static_cast<std::uint32_t>(std::clamp<snd_pcm_uframes_t>(minimumPeriod, kMinimumBufferFrames, kALSAMaximumBufferFrames));
    range.maximumPeriod =
        static_cast<std::uint32_t>(std::clamp<snd_pcm_uframes_t>(maximumPeriod, kMinimumBufferFrames, kALSAMaximumBufferFrames));
    if (range.rates.empty() || range.minimumPeriod > range.maximumPeriod) return std::nullopt;
    return range;
}

// input and output choose which directions are probed; the result is nullopt when no probed
// direction is usable.
std::optional<ALSADeviceDescription> describe(const std::string& pcm, bool isCardDevice, bool input, bool output) {
    const auto capture = input ? probe(pcm, SND_PCM_STREAM_CAPTURE, isCardDevice) : std::nullopt;
    const auto playback = output ? probe(pcm, SND_PCM_STREAM_PLAYBACK, isCardDevice) : std::nullopt;
    if (!capture && !playback) return std::nullopt;
    ALSADeviceDescription device;
    device.pcm = pcm;
    device.inputChannels = capture ? capture->channels : 0;
    device.outputChannels = playback ? playback->channels : 0;
    // One cycle serves both directions: only what both accept.
    if (capture && playback) {
        // Example: capture rates {44100, 48000} and playback rates {48000, 96000} leave {48000}.
        std::set_intersection(capture->rates.begin(), capture->rates.end(), playback->rates.begin(),
                              playback->rates.end(), std::back_inserter(device.rates));
        // The period range is the overlap; e.g. capture 32..4096 and playback 64..8192 give
        // 64..4096.
        device.bufferFrameSizeRange = {static_cast<double>(std::max(capture->minimumPeriod, playback->minimumPeriod)),
                                       static_cast<double>(std::min(capture->maximumPeriod, playback->maximumPeriod))};
    } else {
        const auto& only = capture ? *capture : *playback;
        device.rates = only.rates;
        device.bufferFrameSizeRange = {static_cast<double>(only.minimumPeriod), static_cast<double>(only.maximumPeriod)};
    }
    if (device.rates.empty() || device.bufferFrameSizeRange.minimum > device.bufferFrameSizeRange.maximum) {
        // The directions share nothing: keep the output alone.
        if (!playback || !capture) return std::nullopt;
        // The recursive call probes playback only, so it cannot recurse again.
        return describe(pcm, isCardDevice, false, true);
    }
    // 48000 Hz is preferred; otherwise the lowest accepted rate is used, since the list is
    // ascending. For example, {44100, 96000} gives 44100.
    const auto preferred = std::find(device.rates.begin(), device.rates.end(), 48000.0);
    device.nominalRate = preferred != device.rates.end() ? *preferred : device.rates.front();
    // Starts at 256 frames clamped into the range; e.g. a range of 512..4096 gives 512, and a
    // range of 16..128 gives 128.
    device.bufferFrameSize = static_cast<std::uint32_t>(std::clamp<double>(
        kALSADefaultBufferFrames, device.bufferFrameSizeRange.minimum, device.bufferFrameSizeRange.maximum));
    return device;
}

// Loopback and Dummy drivers are virtual. Otherwise the bus named by the card's sysfs subsystem
// link decides: usb, pci, any other bus as built-in, and an unreadable link as unknown.
std::uint32_t transportOfCard(int card, const std::string& driver) {
    if (driver == "Loopback" || driver == "Dummy") return transport::kVirtual;
    std::error_code error;
    const auto subsystem = std::filesystem::read_symlink(
        "/sys/class/sound/card" + std::to_string(card) + "/device/subsystem", error);
    if (error) return transport::kUnknown;
    const auto bus = subsystem.filename().string();
    if (bus == "usb") return transport::kUSB;
    if (bus == "pci") return transport::kPCI;
    return transport::kBuiltIn;
}

// snd_card_next walks card numbers from -1 and sets -1 after the last card. A card whose control
// does not open or whose info cannot be read is skipped.
void scanCards(std::vector<ALSADeviceDescription>& devices) {
    snd_ctl_card_info_t* info = nullptr;
    snd_ctl_card_info_alloca(&info);
    snd_pcm_info_t* pcmInfo = nullptr;
    snd_pcm_info_alloca(&pcmInfo);
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0) {
        snd_ctl_t* control = nullptr;
        if (snd_ctl_open(&control, ("hw:" + std::to_string(card)).c_str(), 0) < 0) continue;
        // Closes the control at the end of each card's iteration, including on continue.
        std::unique_ptr<snd_ctl_t, int (*)(snd_ctl_t*)> closer(control, snd_ctl_close);
        if (snd_ctl_card_info(control, info) < 0) continue;
        const std::string cardID = snd_ctl_card_info_get_id(info);
        const std::string cardName = snd_ctl_card_info_get_name(info);
        const std::uint32_t transportType = transportOfCard(card, snd_ctl_card_info_get_driver(info));
        int pcmDevice = -1;
        while (snd_ctl_pcm_next_device(control, &pcmDevice) == 0 && pcmDevice >= 0) {
            std::string pcmName;
            // The name comes from the first direction whose info query succeeds, playback first,
            // so a capture-only device is still named.
            for (const auto stream : {SND_PCM_STREAM_PLAYBACK, SND_PCM_STREAM_CAPTURE}) {
                snd_pcm_info_set_device(pcmInfo, static_cast<unsigned int>(pcmDevice));
                snd_pcm_info_set_subdevice(pcmInfo, 0);
                snd_pcm_info_set_stream(pcmInfo, stream);
                if (pcmName.empty() && snd_ctl_pcm_info(control, pcmInfo) == 0) pcmName = snd_pcm_info_get_name(pcmInfo);
            }
            const std::string device = std::to_string(pcmDevice);
            // The PCM is addressed by card id rather than card number, the same id the uid below
            // is built from.
            auto description = describe("hw:CARD=" + cardID + ",DEV=" + device, true, true, true);
            if (!description) continue;
            description->uid = "alsa:" + cardID + ":" + device;
            description->card = cardID;
            // Example: card "USB Audio" with PCM "USB Audio" is named "USB Audio"; with PCM
            // "Digital" it is named "USB Audio: Digital".
            description->name = pcmName.empty() || pcmName == cardName ? cardName : cardName + ": " + pcmName;
            description->transportType = transportType;
            devices.push_back(std::move(*description));
        }
    }
}

/// The card-bound aliases (hw, plughw, front, surround…) repeat the cards'
/// own devices; "null" discards everything.
bool listsPlugin(const std::string& name) {
    // Examples: "null", "hw:0", "plughw:1,0" and "front:CARD=PCH,DEV=0" are rejected; "default" is
    // kept.
    return name != "null" && name.find("CARD=") == std::string::npos && name.rfind("hw:", 0) != 0 &&
           name.rfind("plughw:", 0) != 0;
}

void scanPlugins(std::vector<ALSADeviceDescription>& devices) {
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) < 0 || !hints) return;
    // Copies the hint field into a std::string and frees ALSA's string; a missing field yields
    // nullopt.
    auto text = [](void* hint, const char* field) {
        char* value = snd_device_name_get_hint(hint, field);
        std::optional<std::string> result;
        if (value) result = std::string(value);
        std::free(value);
        return result;
    };
    for (void** hint = hints; *hint; ++hint) {
        const auto name = text(*hint, "NAME");
        if (!name || !listsPlugin(*name)) continue;
        const auto direction = text(*hint, "IOID");
        // A hint without IOID is probed in both directions; "Input" means capture only and
        // "Output" means playback only.
        auto description = describe(*name, false, !direction || *direction == "Input",
                                    !direction || *direction == "Output");
        if (!description) continue;
        description->uid = "alsa:pcm:" + *name;
        const auto label = text(*hint, "DESC");
        // Only the first line of a multi-line description is shown; without a description, the PCM
        // name is used.
        description->name = label ? label->substr(0, label->find('\n')) : *name;
        description->transportType = transport::kVirtual;
        devices.push_back(std::move(*description));
    }
    snd_device_name_free_hint(hints);
}

}  // namespace

std::vector<ALSADeviceDescription> scanALSADevices() {
    QuietALSADiagnostics quiet;
    std::vector<ALSADeviceDescription> devices;
    // Cards are scanned before plug-ins, which gives the cards-first order of the list.
    scanCards(devices);
    scanPlugins(devices);
    return devices;
}

// Walks the cards as scanCards does but without probing PCMs; a card whose control or info fails
// is left out.
std::vector<std::string> presentALSACardIDs() {
    QuietALSADiagnostics quiet;
    std::vector<std::string> cards;
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0) {
        snd_ctl_t* control = nullptr;
        if (snd_ctl_open(&control, ("hw:" + std::to_string(card)).c_str(), 0) < 0) continue;
        snd_ctl_card_info_t* info = nullptr;
        snd_ctl_card_info_alloca(&info);
        if (snd_ctl_card_info(control, info) == 0) cards.emplace_back(snd_ctl_card_info_get_id(info));
        snd_ctl_close(control);
    }
    return cards;
}

// Only asks whether a first card exists; no control is opened.
bool hasALSACard() {
    int card = -1;
    return snd_card_next(&card) == 0 && card >= 0;
}

}  // namespace zevro::platform::hal
