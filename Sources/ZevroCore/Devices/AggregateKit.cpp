/*
 * Creates, checks and removes private multi-output aggregate devices through static calls that
 * keep no state. The member list is validated and turned into a JSON description, which is handed
 * to the hardware layer. The layer's channel count is read back, and the device is destroyed again
 * if that count disagrees with the members' sum. On success an immutable AggregateDevice is
 * returned. Leftover devices are found by the name prefix and removed by id.
 */
#include "ZevroCore/Devices/AggregateKit.h"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/SystemLog.h"
#include "Platform/HAL/AudioHardware.h"
#include "ZevroCore/Devices/AudioSystem.h"

namespace zevro {
namespace {

namespace hal = platform::hal;

// Picks the field through a pointer to member and puts the separator only between items. For
// example, UIDs "A" and "B" with "+" give "A+B"; an empty list gives "".
std::string joined(const std::vector<AudioDeviceInfo>& devices, std::string AudioDeviceInfo::*field,
                   std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        if (i > 0) text += separator;
        text += devices[i].*field;
    }
    return text;
}

// substr clamps to the text, so a prefix longer than the text fails the comparison instead of
// throwing.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

// Built once on first call; the initialisation of a function-local static is thread-safe.
const std::vector<std::string>& AggregateKit::safeSinkWhitelist() {
    static const std::vector<std::string> names{"BlackHole 2ch", "BlackHole 16ch", "BlackHole 64ch",
                                                "FENTO 2",       "FENTO 16",       "FENTO 32"};
    return names;
}

bool AggregateKit::isWhitelistedSink(std::string_view name) {
    const auto& names = safeSinkWhitelist();
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Checks run in this order: count first, then duplicate UIDs, then per device the sink test before
// the channel test. Duplicates are reported as tooFewDevices with the distinct count, so [A, A, B]
// throws tooFewDevices(2).
void AggregateKit::validateMultiOutputDevices(const std::vector<AudioDeviceInfo>& devices, bool allowSilentSinks) {
    if (devices.size() < 2) throw AggregateKitError::tooFewDevices(static_cast<int>(devices.size()));
    std::set<std::string> uids;
    for (const auto& device : devices) uids.insert(device.uid);
    if (uids.size() != devices.size()) throw AggregateKitError::tooFewDevices(static_cast<int>(uids.size()));
    for (const auto& device : devices) {
        if (!allowSilentSinks && isWhitelistedSink(device.name)) throw AggregateKitError::sinkNotAllowed(device.name);
        if (device.outputChannels <= 0) throw AggregateKitError::noOutputChannels(device.name);
    }
}

nlohmann::json AggregateKit::outputAggregateDescription(const std::vector<AudioDeviceInfo>& devices,
                                                        const std::string& name) {
    // Members are output-only (channels-in 0). The first member gets drift 0 and every later
    // member gets 1, matching the first member being master and clock below.
    auto members = nlohmann::json::array();
    for (std::size_t i = 0; i < devices.size(); ++i) {
        members.push_back({{"uid", devices[i].uid},
                           {"name", devices[i].name},
                           {"channels-out", devices[i].outputChannels},
                           {"channels-in", 0},
                           {"drift", i == 0 ? 0 : 1},
                           {"drift quality", 64}});
    }
    // Empty only when devices is empty, which createOutputAggregate rules out by validating first.
    const std::string mainUID = devices.empty() ? std::string() : devices.front().uid;
    return nlohmann::json{{"name", name},
                          {"uid", std::string(multiOutputNamePrefix) + "-" + joined(devices, &AudioDeviceInfo::uid, "+")},
                          {"subdevices", members},
                          {"master", mainUID},
                          {"clock", mainUID},
                          {"private", true},
                          {"stacked", false}};
}

// Negative channel counts add 0, so one unreadable member cannot lower the total.
int AggregateKit::multiOutputChannelCount(const std::vector<AudioDeviceInfo>& devices) {
    int total = 0;
    for (const auto& device : devices) total += std::max(0, device.outputChannels);
    return total;
}

std::shared_ptr<const AggregateDevice> AggregateKit::createOutputAggregate(const std::vector<AudioDeviceInfo>& devices,
                                                                           const std::optional<std::string>& name,
                                                                           bool allowSilentSinks) {
    // Validation runs before any hardware call. It also guarantees at least two members, so
    // devices.front() further down is valid.
    validateMultiOutputDevices(devices, allowSilentSinks);
    const std::string requestedName =
        name ? *name : std::string(multiOutputNamePrefix) + " " + joined(devices, &AudioDeviceInfo::name, " + ");
    const auto description = outputAggregateDescription(devices, requestedName);
    // Device names are not guaranteed to be valid UTF-8; printing must not throw.
    platform::systemLog("[aggregate] multi-output desc=" +
                        description.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));

    // Preset to unknown so that a zero status that sets no id is still caught, as createFailed(0).
    hal::ObjectID id = hal::kObjectUnknown;
    const auto status = hal::AudioHardware::createAggregateDevice(description, id);
    if (status != 0) throw AggregateKitError::createFailed(status);
    if (id == hal::kObjectUnknown) throw AggregateKitError::createFailed(0);

    const int expected = multiOutputChannelCount(devices);
    // A channel-count error code (negative) clamps to 0 and so shows up as a mismatch.
    const int got = std::max(0, AudioSystem::channelCount(id, hal::scope::kOutput));
    if (got != expected) {
        // The created device is removed before throwing. If the removal fails, the id is only
        // logged and the mismatch error is still thrown.
        const auto destroyStatus = hal::AudioHardware::destroyAggregateDevice(id);
        if (destroyStatus != 0) {
            platform::systemLog("[aggregate] multi-output readback mismatch AND destroy failed st=" +
                                std::to_string(destroyStatus) + " id=" + std::to_string(id) + " (orphan)");
        }
        throw AggregateKitError::channelCountMismatch(expected, got);
    }

    auto device = std::make_shared<AggregateDevice>();
    device->id = id;
    // The UID falls back to "?" and the name to the requested name. The rate falls back to the
    // first member's nominal rate, then to 48000.
    device->uid = AudioSystem::getString(hal::selector::kDeviceUID, id).value_or("?");
    device->name = AudioSystem::getString(hal::selector::kName, id).value_or(requestedName);
    auto rate = AudioSystem::getFloat64(hal::selector::kNominalSampleRate, hal::scope::kGlobal, id);
    if (!rate) rate = AudioSystem::getFloat64(hal::selector::kNominalSampleRate, hal::scope::kGlobal, devices.front().id);
    device->sampleRate = rate.value_or(48000.0);
    // Unlike the description's "uid", no prefix is added here.
    device->sinkUID = joined(devices, &AudioDeviceInfo::uid, "+");
    return device;
}

// Matches any enumerated device whose name or UID starts with the prefix, whichever process made
// it.
std::vector<std::uint32_t> AggregateKit::findStaleMultiOutputAggregates() {
    std::vector<std::uint32_t> ids;
    for (const auto& device : AudioSystem::enumerate()) {
        if (startsWith(device.name, multiOutputNamePrefix) || startsWith(device.uid, multiOutputNamePrefix)) {
            ids.push_back(device.id);
        }
    }
    return ids;
}

void AggregateKit::destroy(const AggregateDevice& device) { destroy(device.id); }

void AggregateKit::destroy(std::uint32_t id) {
    const auto status = hal::AudioHardware::destroyAggregateDevice(id);
    if (status != 0) throw AggregateKitError::destroyFailed(status);
}

}  // namespace zevro
