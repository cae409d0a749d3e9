/*
 * Validates an operator's draft of a stereo cue target and builds the resulting output record, or
 * returns a Failure whose text is shown to the user. apply checks, in order: the cue, the name,
 * the existing target or the limits for a new one, the device, the channel pair, and conflicts
 * with other outputs on the same interface. freeChannels applies the same device and conflict
 * rules to list the channels a draft could still take. usedChannels computes the conflicts,
 * counting a main output's subs when bass management is on.
 */
#include "ZevroMonitorApp/Cue/CueTargetRouting.h"

#include <algorithm>
#include <set>

#include "Platform/Crypto/UUID.h"
#include "Platform/Text/UnicodeText.h"
#include "ZevroMonitorApp/Model/MonitorRole.h"
#include "ZevroMonitorApp/Model/RoutingModel.h"
#include "ZevroMonitorApp/Model/SpeakerLayout.h"

namespace zevro::CueTargetRouting {
namespace {

constexpr const char* kTargetLayout = "2.0";

// Index 0 to 3 maps to A to D; the caller must range-check first, as apply does before calling.
MonitorRole roleOf(int cue) {
    constexpr MonitorRole roles[] = {MonitorRole::cueA, MonitorRole::cueB, MonitorRole::cueC, MonitorRole::cueD};
    return roles[cue];
}

/// The one device with this UID, or none when absent or listed twice.
const AudioDeviceInfo* uniqueDevice(std::string_view uid, const std::vector<AudioDeviceInfo>& devices) {
    // A UID listed twice is treated as unavailable, not as its first match.
    const AudioDeviceInfo* found = nullptr;
    for (const AudioDeviceInfo& device : devices) {
        if (device.uid != uid) continue;
        if (found) return nullptr;
        found = &device;
    }
    return found;
}

/// Channels of the interface used by outputs other than `ignoringID`.
std::set<std::int64_t> usedChannels(std::string_view deviceUID, const OutputBus& bus,
                                    const std::optional<std::string>& ignoringID) {
    std::set<std::int64_t> used;
    for (const Rovoruv& monitor : bus.monitors) {
        if (ignoringID && monitor.id == *ignoringID) continue;
        // An output without its own device UID sits on the bus's device.
        std::optional<std::string> interface = monitor.deviceUID;
        if (!interface && bus.device) interface = bus.device->uid;
        if (!interface || *interface != deviceUID) continue;
        for (std::int64_t channel : monitor.channelMap) {
            // Negative entries are unassigned and block nothing.
            if (channel >= 0) used.insert(channel);
        }
        // Sub outputs count only for the main output with bass management on.
        if (monitor.role == MonitorRole::main && monitor.bassManagement.enabled) {
            for (const SubSetting& sub : monitor.bassManagement.subs) {
                if (sub.outCh >= 0) used.insert(sub.outCh);
            }
        }
    }
    return used;
}

// Whitespace-only text counts as blank.
bool isBlankOrUnknownUID(std::string_view uid) {
    return uid == "?" || platform::trimmingWhitespaceAndNewlines(uid).empty();
}

}  // namespace

std::string_view description(Failure failure) {
    switch (failure) {
        case Failure::invalidCue: return "Choose Cue A, B, C or D.";
        case Failure::invalidName: return "Enter a target name.";
        case Failure::targetMissing: return "This target no longer belongs to this mix.";
        case Failure::locked: return "Unlock this output in Target settings before changing its routing.";
        case Failure::deviceUnavailable: return "Choose an available output interface with a unique device UID.";
        case Failure::invalidChannels: return "Choose two different channels within this interface's output width.";
        case Failure::channelInUse: return "These channels are already assigned to another output or Sub.";
        case Failure::targetLimit:
            return "Output target limit reached (17 total, 16 in one mix). Remove a target before adding another.";
    }
    // Reached only for a value outside the listed cases; it yields empty text.
    return {};
}

std::variant<Rovoruv, Failure> apply(const Draft& draft, const OutputBus& bus, const std::vector<AudioDeviceInfo>& devices) {
    if (draft.cue < 0 || draft.cue > 3) return Failure::invalidCue;
    const std::string name = platform::trimmingWhitespaceAndNewlines(draft.name);
    if (name.empty()) return Failure::invalidName;
    const MonitorRole role = roleOf(draft.cue);

    std::optional<Rovoruv> existing;
    // Editing needs the id to appear exactly once and in the same mix; the short circuit means
    // `found` is dereferenced only when the count is 1.
    if (draft.targetID) {
        const auto count = std::count_if(bus.monitors.begin(), bus.monitors.end(),
                                         [&](const Rovoruv& monitor) { return monitor.id == *draft.targetID; });
        const auto found = std::find_if(bus.monitors.begin(), bus.monitors.end(),
                                        [&](const Rovoruv& monitor) { return monitor.id == *draft.targetID; });
        if (count != 1 || found->role != role) return Failure::targetMissing;
        if (found->locked) return Failure::locked;
        existing = *found;
    } else {
        // A new target needs room both on the bus and within its mix.
        if (bus.monitors.size() >= kMaximumOutputs) return Failure::targetLimit;
        const auto inMix = std::count_if(bus.monitors.begin(), bus.monitors.end(),
                                         [&](const Rovoruv& monitor) { return monitor.role == role; });
        if (static_cast<std::size_t>(inMix) >= kMaximumTargetsPerMix) return Failure::targetLimit;
    }

    if (isBlankOrUnknownUID(draft.deviceUID)) return Failure::deviceUnavailable;
    const AudioDeviceInfo* device = uniqueDevice(draft.deviceUID, devices);
    // A device with id 0 or fewer than two outputs cannot carry a stereo pair.
    if (!device || device->id == 0 || device->outputChannels < 2) return Failure::deviceUnavailable;
    const int width = std::min(device->outputChannels, kChannelLimit);
    const auto fits = [&](int channel) { return channel >= 0 && channel < width; };
    // Example: width 8 accepts 0 to 7 and rejects left 3 with right 3.
    if (!fits(draft.left) || !fits(draft.right) || draft.left == draft.right) return Failure::invalidChannels;

    // When editing, the target's own current channels are ignored, so re-saving the same pair is
    // no conflict.
    const std::set<std::int64_t> used =
        usedChannels(draft.deviceUID, bus, existing ? std::optional<std::string>(existing->id) : std::nullopt);
    if (used.count(draft.left) || used.count(draft.right)) return Failure::channelInUse;

    Rovoruv result;
    if (existing) {
        result = *existing;
        // An existing target on another layout is relaid as 2.0; if that cannot be done, the
        // result is reported as locked.
        if (result.layoutName != kTargetLayout) {
            const std::optional<Rovoruv> relaid =
                RoutingModel::changingLayout(result, SpeakerLayout::layout2_0(), device->outputChannels);
            if (!relaid) return Failure::locked;
            result = *relaid;
        }
    } else {
        result = Rovoruv("cue_target_" + platform::randomUUIDString(), name, kTargetLayout, {draft.left, draft.right});
        result.role = role;
    }
    // Name, channels and device are set last, so they also overwrite a relaid record.
    result.name = name;
    result.channelMap = {draft.left, draft.right};
    result.deviceUID = device->uid;
    return result;
}

std::vector<int> freeChannels(std::string_view deviceUID, const OutputBus& bus,
                              const std::vector<AudioDeviceInfo>& devices,
                              const std::optional<std::string>& ignoringID) {
    const AudioDeviceInfo* device = uniqueDevice(deviceUID, devices);
    // A missing, duplicated or too-narrow device offers no channels.
    if (!device || device->outputChannels < 2) return {};
    const std::set<std::int64_t> used = usedChannels(deviceUID, bus, ignoringID);
    std::vector<int> free;
    // This uses the same width cap as apply, so each listed channel also passes its fits check.
    for (int channel = 0; channel < std::min(device->outputChannels, kChannelLimit); ++channel) {
        if (!used.count(channel)) free.push_back(channel);
    }
    return free;
}

}  // namespace zevro::CueTargetRouting
