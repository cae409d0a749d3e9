/*
 * Presents ALSA sound devices as objects in a simulated property registry. Each scanned device
 * gets a numeric id, and the registry holds its format, defaults, mute switches and xrun counts.
 * Reads and writes pass through to registry_, with three exceptions: the running flag comes live
 * from io_, mute writes go to the mixer, and rate or buffer writes reopen the device through io_
 * and then publish what it granted. ALSAWatch drives rescans and mixer events, and io_ reports
 * xruns and lost devices back. mutex_ guards devices_ and procs_, and refreshing_ serialises whole
 * rescans.
 */
#include "Platform/HAL/ALSA.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/HAL/ALSADiagnostics.h"

namespace zevro::platform::hal {
namespace {

// Address of a device-wide property: global scope, main element.
PropertyAddress global(std::uint32_t selector) { return {selector, scope::kGlobal, kElementMain}; }

template <typename T>
std::vector<std::uint8_t> bytesOf(const T& value) {
    std::vector<std::uint8_t> bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

// Registry record for a scanned device. Stream, latency and safety-offset fields are filled only
// for a direction that has channels.
SimulatedDevice registryEntry(const ALSADeviceDescription& description, ObjectID id,
                              const ALSAMuteControls::Attached& mute) {
    SimulatedDevice device;
    device.id = id;
    device.uid = description.uid;
    device.name = description.name;
    device.transportType = description.transportType;
    if (description.inputChannels > 0) device.inputStreams = {description.inputChannels};
    if (description.outputChannels > 0) device.outputStreams = {description.outputChannels};
    device.nominalSampleRate = description.nominalRate;
    // Each supported rate becomes a range whose minimum and maximum are equal, so 48000 gives
    // {48000, 48000}.
    for (const double rate : description.rates) device.availableSampleRates.push_back({rate, rate});
    device.bufferFrameSize = description.bufferFrameSize;
    device.bufferFrameSizeRange = description.bufferFrameSizeRange;
    // Until the device is opened: what it will be opened with (an output
    // keeps one period queued ahead of the cycle).
    if (description.inputChannels > 0) {
        device.inputLatency = 0;
        device.inputSafetyOffset = 0;
    }
    if (description.outputChannels > 0) {
        device.outputLatency = description.bufferFrameSize;
        device.outputSafetyOffset = 0;
    }
    device.outputMute = mute.control;
    // The device-wide mute flag follows the first switch; a device with no switches reads as
    // unmuted.
    device.outputMuted = !mute.states.empty() && mute.states.front().muted;
    return device;
}

}  // namespace

ALSA::ALSA() : ALSA(ALSAOptions{}) {}

ALSA::ALSA(ALSAOptions options)
    : options_(std::move(options)),
      mutes_(options_.openMixer),
      io_(ALSAIO::Events{
          [this](ObjectID device, std::uint64_t xruns) {
              // Each xrun report overwrites the overload property with the count narrowed to 32
              // bits.
              registry_.setPropertyValue(device, global(selector::kProcessorOverload),
                                         bytesOf(static_cast<std::uint32_t>(xruns)));
          },
          [this](ObjectID device) { deviceGone(device); }}) {
    routeALSADiagnosticsToSystemLog();
    // The first scan runs before watch_ exists, so its watch_ guard skips mixersChanged.
    refreshDevices();
    watch_ = std::make_unique<ALSAWatch>(
        options_.deviceFolder, options_.settleSeconds,
        ALSAWatch::Events{[this] { refreshDevices(); }, [this] { return mutes_.pollDescriptors(); },
                          [this] { publishMutes(mutes_.handleEvents()); }});
}

ALSA::~ALSA() = default;

void ALSA::list(const ALSADeviceDescription& description, ObjectID id) {
    // A uid that comes back keeps its old id, so io_ is told the id is live again before the
    // registry lists it.
    io_.revived(id);
    const auto mute = mutes_.attach(id, description.card, description.outputChannels);
    registry_.addDevice(registryEntry(description, id, mute));
    // The overload count restarts at zero each time a device is listed.
    registry_.setPropertyValue(id, global(selector::kProcessorOverload), bytesOf(std::uint32_t{0}));
    // Per-channel switches may differ from the first one.
    publishMutes(mute.states);
}

void ALSA::publishMutes(const std::vector<ALSAMuteControls::ElementState>& states) {
    for (const auto& state : states) {
        registry_.setPropertyValue(state.device, {selector::kMute, scope::kOutput, state.element},
                                   bytesOf(static_cast<std::uint32_t>(state.muted ? 1 : 0)));
    }
}

void ALSA::refreshDevices() {
    // Held for the whole rescan, so scans from the constructor and the watcher never overlap;
    // mutex_ covers only the devices_ bookkeeping.
    std::lock_guard serial(refreshing_);
    // Without a scan function the scan is empty, so every listed device that is not running drops
    // out.
    const auto scanned = options_.scan ? options_.scan() : std::vector<ALSADeviceDescription>{};
    const auto cards = options_.cards ? options_.cards() : std::vector<std::string>{};
    std::vector<ObjectID> vanished;
    ObjectID defaultOutput = kObjectUnknown;
    ObjectID defaultInput = kObjectUnknown;
    {
        std::lock_guard guard(mutex_);
        for (auto& [id, listed] : devices_) {
            const auto& uid = listed.description.uid;
            const bool stillThere = std::any_of(scanned.begin(), scanned.end(),
                                                [&uid](const auto& description) { return description.uid == uid; });
            // Devices still in the scan, and ones already gone, are left alone.
            if (stillThere || !listed.present) continue;
            // Our own I/O keeps a running PCM busy, so the scan misses it:
            // only a card that is gone takes a running device away.
            const bool cardGone = !listed.description.card.empty() &&
                                  std::find(cards.begin(), cards.end(), listed.description.card) == cards.end();
            if (io_.isRunning(id) && !cardGone) continue;
            listed.present = false;
            vanished.push_back(id);
        }
        for (const auto& description : scanned) {
            ObjectID id = kObjectUnknown;
            for (auto& [known, listed] : devices_) {
                if (listed.description.uid == description.uid) id = known;
            }
            // A uid not seen before gets the next fresh id.
            if (id == kObjectUnknown) id = nextID_++;
            auto& listed = devices_[id];
            // An entry is listed again only when it was absent, or when operator[] just created it
            // with an empty uid. A device that is still present keeps its registry state.
            if (!listed.present || listed.description.uid.empty()) {
                listed = Listed{description, true};
                list(description, id);
            }
        }
        // The system's default PCM when it is listed, else the first device
        // of each direction.
        for (const auto& [id, listed] : devices_) {
            if (!listed.present) continue;
            // A present device whose PCM is "default" overrides any earlier pick. Otherwise the
            // first present device in devices_ order wins, so with 1 on hw:0 and 2 on default, 2
            // is the default output.
            const bool isDefault = listed.description.pcm == "default";
            if (listed.description.outputChannels > 0 && (defaultOutput == kObjectUnknown || isDefault)) {
                defaultOutput = id;
            }
            if (listed.description.inputChannels > 0 && (defaultInput == kObjectUnknown || isDefault)) {
                defaultInput = id;
            }
        }
    }
    // Removal happens after mutex_ is released, in the same mute-then-registry order as
    // deviceGone.
    for (const ObjectID id : vanished) {
        io_.removed(id);
        mutes_.detach(id);
        registry_.removeDevice(id);
    }
    // A direction with no present device gets kObjectUnknown as its default.
    registry_.setDefaultOutputDevice(defaultOutput);
    registry_.setDefaultInputDevice(defaultInput);
    // Notifies the watcher after mixers were attached or detached above.
    if (watch_) watch_->mixersChanged();
}

// Called through io_ when a device fails. It marks the device absent but keeps its entry, so a
// later scan that finds the uid lists it again under the same id.
void ALSA::deviceGone(ObjectID device) {
    {
        std::lock_guard guard(mutex_);
        const auto found = devices_.find(device);
        if (found == devices_.end() || !found->second.present) return;
        found->second.present = false;
    }
    mutes_.detach(device);
    registry_.removeDevice(device);
    if (watch_) watch_->mixersChanged();
}

// Only present devices match; on a miss, device is kObjectUnknown and the result is kBadObject.
Status ALSA::deviceForUID(std::string_view uid, ObjectID& device) const {
    std::lock_guard guard(mutex_);
    device = kObjectUnknown;
    for (const auto& [id, listed] : devices_) {
        if (listed.present && listed.description.uid == uid) {
            device = id;
            return status::kNoError;
        }
    }
    return status::kBadObject;
}

void ALSA::forceXrun(ObjectID device) { io_.forceXrun(device); }

bool ALSA::hasProperty(ObjectID object, const PropertyAddress& address) {
    return registry_.hasProperty(object, address);
}

Status ALSA::isPropertySettable(ObjectID object, const PropertyAddress& address, bool& settable) {
    return registry_.isPropertySettable(object, address, settable);
}

Status ALSA::getPropertyDataSize(ObjectID object, const PropertyAddress& address, std::uint32_t& size) {
    return registry_.getPropertyDataSize(object, address, size);
}

Status ALSA::getPropertyData(ObjectID object, const PropertyAddress& address, std::uint32_t& ioSize, void* data) {
    const Status result = registry_.getPropertyData(object, address, ioSize, data);
    // After a successful read, the running flag is overwritten from io_, so callers never see the
    // stored value; the size check guards the four-byte copy.
    if (result == status::kNoError && address.selector == selector::kDeviceIsRunning && ioSize >= 4) {
        const std::uint32_t running = io_.isRunning(object) ? 1 : 0;
        std::memcpy(data, &running, sizeof running);
    }
    return result;
}

Status ALSA::getPropertyString(ObjectID object, const PropertyAddress& address,
                               std::optional<std::uint32_t> qualifier, std::optional<std::string>& value) {
    return registry_.getPropertyString(object, address, qualifier, value);
}

// Takes the PCM and channel counts under mutex_, and the rate and buffer size from the registry,
// where publish leaves what was last granted. It returns nullopt when the device is absent or
// either read fails.
std::optional<ALSAIO::DeviceFormat> ALSA::formatOf(ObjectID device) {
    ALSAIO::DeviceFormat format;
    {
        std::lock_guard guard(mutex_);
        const auto found = devices_.find(device);
        if (found == devices_.end() || !found->second.present) return std::nullopt;
        format.pcm = found->second.description.pcm;
        format.inputChannels = found->second.description.inputChannels;
        format.outputChannels = found->second.description.outputChannels;
    }
    std::uint32_t size = sizeof format.rate;
    if (registry_.getPropertyData(device, global(selector::kNominalSampleRate), size, &format.rate) != 0) {
        return std::nullopt;
    }
    size = sizeof format.bufferFrames;
    if (registry_.getPropertyData(device, global(selector::kBufferFrameSize), size, &format.bufferFrames) != 0) {
        return std::nullopt;
    }
    return format;
}

void ALSA::publish(ObjectID device, const ALSAIO::Granted& granted) {
    registry_.setPropertyValue(device, global(selector::kNominalSampleRate), bytesOf(granted.rate));
    registry_.setPropertyValue(device, global(selector::kBufferFrameSize), bytesOf(granted.bufferFrames));
    const PropertyAddress outputLatency{selector::kLatency, scope::kOutput, kElementMain};
    if (registry_.hasProperty(device, outputLatency)) {
        registry_.setPropertyValue(device, outputLatency, bytesOf(granted.outputLatency));
    }
    const PropertyAddress inputLatency{selector::kLatency, scope::kInput, kElementMain};
    if (registry_.hasProperty(device, inputLatency)) {
        registry_.setPropertyValue(device, inputLatency, bytesOf(granted.inputLatency));
    }
}

Status ALSA::writeMute(ObjectID object, const PropertyAddress& address, std::uint32_t size, const void* data) {
    std::uint32_t muted = 0;
    // Only an exact four-byte value is accepted.
    if (size != sizeof muted || !data) return status::kBadPropertySize;
    std::memcpy(&muted, data, sizeof muted);
    if (!mutes_.write(object, address.element, muted != 0)) return status::kHardwareError;
    // The mixer's own event confirms it later; a listener hears of it once.
    publishMutes({{object, address.element, muted != 0}});
    return status::kNoError;
}

Status ALSA::setPropertyData(ObjectID object, const PropertyAddress& address, std::uint32_t size,
                             const void* data) {
    // Only an output-scope mute that the device actually has is routed to the mixer.
    if (address.selector == selector::kMute && address.scope == scope::kOutput &&
        registry_.hasProperty(object, address)) {
        return writeMute(object, address, size, data);
    }
    const bool isRate = address == global(selector::kNominalSampleRate);
    const bool isBuffer = address == global(selector::kBufferFrameSize);
    bool settable = false;
    // Anything other than a settable rate or buffer size falls through to the registry, which
    // decides its own status.
    if ((!isRate && !isBuffer) || registry_.isPropertySettable(object, address, settable) != status::kNoError ||
        !settable) {
        return registry_.setPropertyData(object, address, size, data);
    }
    auto format = formatOf(object);
    if (!format) return status::kBadObject;
    if (isRate) {
        double rate = 0;
        if (size != sizeof rate || !data) return status::kBadPropertySize;
        std::memcpy(&rate, data, sizeof rate);
        // NaN, infinity, zero and negative rates are refused.
        if (!std::isfinite(rate) || rate <= 0) return status::kParameterError;
        format->rate = rate;
    } else {
        std::uint32_t frames = 0;
        if (size != sizeof frames || !data) return status::kBadPropertySize;
        std::memcpy(&frames, data, sizeof frames);
        // Zero frames, or more than kALSAMaximumBufferFrames, are refused.
        if (frames == 0 || frames > kALSAMaximumBufferFrames) return status::kParameterError;
        format->bufferFrames = frames;
    }
    // The device reopens at the new value and keeps what it granted; one
    // that another program holds refuses, and nothing changes.
    ALSAIO::Granted granted;
    // The current format with one value replaced; setting 44100 on a device at 48000 Hz and 512
    // frames applies 44100 Hz and 512 frames.
    const Status result = io_.apply(object, *format, granted);
    if (result != status::kNoError) return result;
    // The granted values, which may differ from the request, become the registry's values.
    publish(object, granted);
    return status::kNoError;
}

Status ALSA::createAggregateDevice(const nlohmann::json&, ObjectID& device) {
    device = kObjectUnknown;
    // Aggregate devices cannot be created on this backend.
    return status::kUnsupportedOperation;
}

// None can exist, so every id is refused.
Status ALSA::destroyAggregateDevice(ObjectID) { return status::kBadObject; }

Status ALSA::addPropertyListener(ObjectID object, const PropertyAddress& address, PropertyListener listener,
                                 ListenerID& id) {
    return registry_.addPropertyListener(object, address, std::move(listener), id);
}

Status ALSA::removePropertyListener(ListenerID id) { return registry_.removePropertyListener(id); }

Status ALSA::createIOProc(ObjectID device, IOClient client, IOProcID& id) {
    // A failed call leaves id at 0.
    id = 0;
    {
        std::lock_guard guard(mutex_);
        const auto found = devices_.find(device);
        if (found == devices_.end() || !found->second.present) return status::kBadObject;
    }
    const Status result = io_.create(device, std::move(client), id);
    if (result == status::kNoError) {
        std::lock_guard guard(mutex_);
        // procs_ maps each proc to its device, so startIOProc can look up the format.
        procs_[id] = device;
    }
    return result;
}

Status ALSA::destroyIOProc(IOProcID id) {
    const Status result = io_.destroy(id);
    std::lock_guard guard(mutex_);
    // The mapping is dropped even when io_ reports a failure.
    procs_.erase(id);
    return result;
}

Status ALSA::startIOProc(IOProcID id) {
    ObjectID device = kObjectUnknown;
    {
        std::lock_guard guard(mutex_);
        const auto found = procs_.find(id);
        if (found == procs_.end()) return status::kBadObject;
        device = found->second;
    }
    const auto format = formatOf(device);
    if (!format) return status::kBadObject;
    const Status result = io_.start(id, *format);
    if (result != status::kNoError) return result;
    // When io_ reports granted values, they replace the registry's rate, buffer size and
    // latencies.
    if (const auto granted = io_.granted(device)) publish(device, *granted);
    return status::kNoError;
}

// Stopping keeps the proc's entry in procs_, so it can be started again.
Status ALSA::stopIOProc(IOProcID id) { return io_.stop(id); }

}  // namespace zevro::platform::hal
