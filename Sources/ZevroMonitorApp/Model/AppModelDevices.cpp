// Keeping the model in step with the device list.
#include <algorithm>

#include "ZevroMonitorApp/Model/AppModel.h"

namespace zevro {
namespace {

// Returns the first device whose UID equals `uid` exactly, or null when none does; the pointer
// points into `devices` and is only good while that vector is unchanged.
const AudioDeviceInfo* withUID(const std::vector<AudioDeviceInfo>& devices, const std::string& uid) {
    const auto found =
        std::find_if(devices.begin(), devices.end(), [&](const AudioDeviceInfo& device) { return device.uid == uid; });
    return found == devices.end() ? nullptr : &*found;
}

/// The first device with the stored device's UID that has channels in the
/// wanted direction; the stored one is replaced only when something differs.
void refreshed(std::optional<AudioDeviceInfo>& stored, const std::vector<AudioDeviceInfo>& devices, bool input) {
    // Nothing is stored, so there is nothing to refresh. A stored device whose UID is missing from
    // the list, or whose entries all lack channels in the wanted direction, is left as it was.
    if (!stored) return;
    for (const AudioDeviceInfo& device : devices) {
        if (device.uid != stored->uid) continue;
        if ((input ? device.inputChannels : device.outputChannels) < 1) continue;
        if (device != *stored) stored = device;
        return;
    }
}

}  // namespace

const std::vector<AudioDeviceInfo>& AppModel::allDevices() const {
    checkThread();
    return allDevices_;
}

// Adopts the list and layout, then rebuilds the tiles on both output paths. Input side: pinned
// source devices are re-pointed to present input-capable devices by UID, and the bus takes the
// selected source's device. Output side: a stored device matched by UID or name is kept, and its
// monitors are kept unless the list is empty; otherwise the bus falls back to the preferred device
// and its monitors are adapted to that device's width.
void AppModel::reloadDevices(const std::vector<AudioDeviceInfo>& devices, const SpeakerLayout& layout) {
    checkThread();
    allDevices_ = devices;
    setCurrentLayout(layout);

    std::vector<AudioDeviceInfo> inputs;
    std::copy_if(devices.begin(), devices.end(), std::back_inserter(inputs),
                 [](const AudioDeviceInfo& device) { return device.inputChannels >= 1; });

    InputBus& input = routingConfig_.inputBus;
    for (Source& source : input.sources) {
        if (!source.device) continue;
        // A source whose device is no longer present keeps its stored descriptor unchanged.
        if (const AudioDeviceInfo* match = withUID(inputs, source.device->uid)) source.device = *match;
    }
    // The selected source's own device overrides the bus device before the bus device is matched
    // against the list.
    if (const auto selected = selectedSource(); selected && selected->device) input.device = selected->device;
    if (input.device) {
        if (const AudioDeviceInfo* match = withUID(inputs, input.device->uid)) input.device = *match;
    } else if (input.sources.empty()) {
        RoutingConfig fallback = RoutingModel::makeDefaultConfig(devices);
        input = std::move(fallback.inputBus);
        routingConfig_.selectedSourceID = std::move(fallback.selectedSourceID);
    }

    OutputBus& output = routingConfig_.outputBus;
    const auto preferred = RoutingModel::preferredOutputDevice(devices, RoutingModel::systemDefaultOutputID());
    if (output.device) {
        const AudioDeviceInfo& stored = *output.device;
        const auto found = std::find_if(devices.begin(), devices.end(), [&](const AudioDeviceInfo& device) {
            // A name match also counts, so a device whose UID changed but whose name stayed is
            // adopted. It must offer at least two output channels.
            return (device.uid == stored.uid || device.name == stored.name) && device.outputChannels >= 2;
        });
        if (found != devices.end()) {
            output.device = *found;
            // Monitors already present are kept as they are; only an empty list is built from the
            // found device.
            if (output.monitors.empty()) {
                auto adapted = RoutingModel::monitorsAfterDeviceChange({}, routingConfig_.selectedMonitorID, *found,
                                                                       found->outputChannels);
                output.monitors = std::move(adapted.monitors);
                routingConfig_.selectedMonitorID = std::move(adapted.selectedMonitorID);
            }
            rebuildPresentationItems();
            return;
        }
    }
    // Reached when there is no stored output device or no present device matched it; `preferred`
    // may itself be none.
    output.device = preferred;
    auto adapted = RoutingModel::monitorsAfterDeviceChange(output.monitors, routingConfig_.selectedMonitorID, preferred,
                                                           preferred ? preferred->outputChannels : 16);
    output.monitors = std::move(adapted.monitors);
    routingConfig_.selectedMonitorID = std::move(adapted.selectedMonitorID);
    rebuildPresentationItems();
}

// Only the device list and the stored descriptors change. Nothing is saved, tiles are not rebuilt,
// and a device missing from the list keeps its old descriptor.
void AppModel::refreshDescriptors(const std::vector<AudioDeviceInfo>& devices) {
    checkThread();
    allDevices_ = devices;
    refreshed(routingConfig_.outputBus.device, devices, false);
    refreshed(routingConfig_.inputBus.device, devices, true);
    for (Source& source : routingConfig_.inputBus.sources) refreshed(source.device, devices, true);
}

bool AppModel::setSourceDevice(std::string_view id, const AudioDeviceInfo& device, bool respectLock) {
    checkThread();
    // A device with no input channels is refused before any lookup.
    if (device.inputChannels <= 0) return false;
    InputBus& input = routingConfig_.inputBus;
    const auto found =
        std::find_if(input.sources.begin(), input.sources.end(), [&](const Source& source) { return source.id == id; });
    if (found == input.sources.end()) return false;
    if (respectLock && found->locked) return false;
    // Sources still following the bus keep its present device from now on.
    input.pinLegacyDevices();
    found->device = device;
    // The bus device follows only the selected source. Pinning first means the other legacy
    // sources keep the old bus device even though the bus changes here.
    if (found->id == routingConfig_.selectedSourceID) input.device = device;
    saveAndRebuild();
    return true;
}

std::optional<std::int64_t> AppModel::inputChannelCount(const Source& source) const {
    checkThread();
    // A source without its own device uses the bus device. The width comes from the present list
    // by UID, not from the stored descriptor, so an offline device yields none.
    const auto& device = source.device ? source.device : routingConfig_.inputBus.device;
    if (!device) return std::nullopt;
    const AudioDeviceInfo* present = withUID(allDevices_, device->uid);
    if (!present) return std::nullopt;
    return present->inputChannels;
}

std::optional<std::int64_t> AppModel::outputChannelCount(const Rovoruv& monitor) const {
    checkThread();
    const AudioDeviceInfo* present = nullptr;
    // The monitor's own device UID takes precedence over the bus device, even when that UID is
    // absent from the list.
    if (monitor.deviceUID) {
        present = withUID(allDevices_, *monitor.deviceUID);
    } else if (routingConfig_.outputBus.device) {
        present = withUID(allDevices_, routingConfig_.outputBus.device->uid);
    }
    if (!present) return std::nullopt;
    return present->outputChannels;
}

std::vector<AudioDeviceInfo> AppModel::talkbackCandidateDevices() const {
    checkThread();
    std::vector<AudioDeviceInfo> candidates;
    std::copy_if(allDevices_.begin(), allDevices_.end(), std::back_inserter(candidates),
                 [](const AudioDeviceInfo& device) {
                     // Candidates are every device with an input channel whose name
                     // `isVirtualSink` does not flag.
                     return device.inputChannels >= 1 && !RoutingModel::isVirtualSink(device.name);
                 });
    return candidates;
}

}  // namespace zevro
