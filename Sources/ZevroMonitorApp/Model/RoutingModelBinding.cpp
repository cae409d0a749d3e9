/*
 * Works out which audio devices the output bus plays on and lays their output channels end to end
 * in one joint channel space. resolveOutputBinding feeds UIDs through BindingBuilder, which drops
 * repeats, splits present devices from absent ones and gives each present device the running
 * offset where its channels start. absoluteMonitors then shifts each output's device-local channel
 * map by its device's offset. satellitePlan builds separate per-device routes for active outputs
 * other than the selected one. syncDerivedMultiOutput reuses the binding to collapse a derived
 * multi-output into a single bus device; nothing is kept between calls.
 */
#include "ZevroMonitorApp/Model/RoutingModelBinding.h"

#include <algorithm>
#include <string_view>

#include "ZevroCore/Devices/AggregateKit.h"
#include "ZevroMonitorApp/Model/OutputBus.h"
#include "ZevroMonitorApp/Model/RoutingConfig.h"
#include "ZevroMonitorApp/Planners/RoutingEngine.h"
#include "ZevroMonitorApp/Model/Rovoruv.h"
#include "ZevroMonitorApp/Model/SpeakerLayout.h"

namespace zevro {
namespace {

// A bus device whose UID starts with this prefix is never used as the fallback device of a
// single-device binding.
constexpr std::string_view kMultiOutputNamePrefix = AggregateKit::multiOutputNamePrefix;
constexpr int kMaxChannels = RoutingEngine::maxChannels;
// satellitePlan keeps at most this many devices, taking the first ones in the order of the active
// outputs.
constexpr std::size_t kMaxSatelliteDevices = 3;

// First device with this UID, or null; the pointer points into `devices` and is valid only while
// that vector is unchanged.
const AudioDeviceInfo* findDevice(const std::vector<AudioDeviceInfo>& devices, std::string_view uid) {
    const auto it =
        std::find_if(devices.begin(), devices.end(), [&](const AudioDeviceInfo& d) { return d.uid == uid; });
    return it == devices.end() ? nullptr : &*it;
}

// The bus device's UID, used when the selected output has no pin; none when there is no bus device
// or its UID carries the multi-output prefix.
std::optional<std::string> busFallbackUID(const OutputBus& bus) {
    if (!bus.device || bus.device->uid.starts_with(kMultiOutputNamePrefix)) return std::nullopt;
    return bus.device->uid;
}

// Collects device UIDs in first-seen order: present devices go to `devices` and absent ones to
// `missingUIDs`, so only present devices take channel space.
class BindingBuilder {
public:
    explicit BindingBuilder(const std::vector<AudioDeviceInfo>& available) : available_(available) {}

    void add(const std::string& uid) {
        // A UID added twice, for example in the spec and again as an output's pin, counts once, at
        // its first position.
        if (!seen_.insert(uid).second) return;
        if (const AudioDeviceInfo* device = findDevice(available_, uid)) {
            binding_.devices.push_back(*device);
        } else {
            binding_.missingUIDs.push_back(uid);
        }
    }

    // Usable once, on a moved builder. Offsets are running sums of the channel counts in order:
    // devices with 2, 8 and 4 outputs start at 0, 2 and 10. A negative count adds nothing, and
    // missing UIDs get no offset.
    OutputBinding finish() && {
        std::int64_t running = 0;
        for (const AudioDeviceInfo& device : binding_.devices) {
            binding_.offsets.emplace(device.uid, running);
            running += std::max(device.outputChannels, 0);
        }
        return std::move(binding_);
    }

private:
    // Only a reference is held, so the vector passed in must outlive the builder.
    const std::vector<AudioDeviceInfo>& available_;
    std::set<std::string> seen_;
    OutputBinding binding_;
};

/// Whether a cue output can play in the joint space, and the width it gets there.
std::optional<std::int64_t> cueWidth(const Rovoruv& monitor, const OutputBus& bus, const OutputBinding& binding) {
    // The output's pinned device, else the bus device; with neither the UID is empty and the
    // output is refused, as is the UID "?".
    const std::string uid = monitor.deviceUID ? *monitor.deviceUID : (bus.device ? bus.device->uid : std::string());
    if (uid.empty() || uid == "?") return std::nullopt;
    const AudioDeviceInfo* device = findDevice(binding.devices, uid);
    const auto offset = binding.offsets.find(uid);
    if (device == nullptr || offset == binding.offsets.end()) return std::nullopt;
    // The width is the device's channel count capped at what is left below kMaxChannels after its
    // offset, so the output never reaches past the joint space.
    if (offset->second < 0 || offset->second >= kMaxChannels || device->outputChannels < 0) return std::nullopt;
    const std::int64_t width = std::min<std::int64_t>(device->outputChannels, kMaxChannels - offset->second);

    const auto layout = SpeakerLayout::layout(monitor.layoutName);
    if (!layout) return std::nullopt;
    const auto& speakers = layout->speakers;
    const auto position = [&](std::string_view label) -> std::optional<std::size_t> {
        const auto it =
            std::find_if(speakers.begin(), speakers.end(), [&](const Speaker& s) { return s.label == label; });
        if (it == speakers.end()) return std::nullopt;
        return static_cast<std::size_t>(it - speakers.begin());
    };
    // Both channels are device-local: L and R must exist in the layout, be mapped, fit within the
    // width and differ, or the output cannot play.
    const auto left = position("L"), right = position("R");
    if (!left || !right || *left >= monitor.channelMap.size() || *right >= monitor.channelMap.size())
        return std::nullopt;
    const std::int64_t chL = monitor.channelMap[*left], chR = monitor.channelMap[*right];
    if (chL < 0 || chR < 0 || chL >= width || chR >= width || chL == chR) return std::nullopt;

    const MonitorBassManagement& bm = monitor.bassManagement;
    if (bm.enabled) {
        // The record always holds four Sub slots, so only their channels can be out of bounds.
        for (const SubSetting& sub : bm.subs) {
            // -1 marks an unassigned Sub; any other channel must lie below the width.
            if (sub.outCh != -1 && (sub.outCh < 0 || sub.outCh >= width)) return std::nullopt;
        }
    }
    return width;
}

}  // namespace

// Without a user-chosen spec one device is bound: the selected output's pin, then the bus device.
// With a user spec all its devices come first, then every output's pin. A bus with no outputs and
// no usable bus device gives an empty binding.
OutputBinding RoutingModelBinding::resolveOutputBinding(const OutputBus& bus,
                                                        const std::vector<AudioDeviceInfo>& available,
                                                        const std::optional<std::string>& selectedMonitorID) {
    BindingBuilder builder(available);
    if (!bus.multiOutput || bus.multiOutput->isDerived) {
        const auto& monitors = bus.monitors;
        auto selected = std::find_if(monitors.begin(), monitors.end(),
                                     [&](const Rovoruv& m) { return selectedMonitorID && m.id == *selectedMonitorID; });
        if (selected == monitors.end() && !monitors.empty()) selected = monitors.begin();
        std::optional<std::string> uid;
        if (selected != monitors.end() && selected->deviceUID) uid = selected->deviceUID;
        if (!uid) uid = busFallbackUID(bus);
        if (uid) builder.add(*uid);
    } else {
        for (const std::string& uid : bus.multiOutput->deviceUIDs) builder.add(uid);
        for (const Rovoruv& monitor : bus.monitors) {
            if (monitor.deviceUID) builder.add(*monitor.deviceUID);
        }
    }
    return std::move(builder).finish();
}

// Unassigned (negative) entries stay as they are: map [0, 1, -1] with offset 10 becomes [10, 11,
// -1]. An offset of 0 returns an unchanged copy.
Rovoruv RoutingModelBinding::absolute(const Rovoruv& monitor, std::int64_t offset) {
    if (offset == 0) return monitor;
    Rovoruv shifted = monitor;
    for (std::int64_t& channel : shifted.channelMap) {
        if (channel >= 0) channel += offset;
    }
    for (SubSetting& sub : shifted.bassManagement.subs) {
        if (sub.outCh >= 0) sub.outCh += offset;
    }
    return shifted;
}

// Main outputs are kept whenever the binding gives them an offset and are shifted whole; other
// outputs must pass cueWidth, and their channels outside the device width become -1 before the
// shift. Bus order is kept.
std::vector<Rovoruv> RoutingModelBinding::absoluteMonitors(const OutputBus& bus, const OutputBinding& binding) {
    std::vector<Rovoruv> result;
    for (const Rovoruv& monitor : bus.monitors) {
        if (monitor.role == MonitorRole::main) {
            if (const auto offset = binding.offset(monitor)) result.push_back(absolute(monitor, *offset));
            continue;
        }
        const auto width = cueWidth(monitor, bus, binding);
        if (!width) continue;
        Rovoruv clipped = monitor;
        for (std::int64_t& channel : clipped.channelMap) {
            if (channel < 0 || channel >= *width) channel = -1;
        }
        // cueWidth has already found this UID among the offsets, so the bus device exists when
        // there is no pin and `at` finds its key.
        const std::string& uid = monitor.deviceUID ? *monitor.deviceUID : bus.device->uid;
        result.push_back(absolute(clipped, binding.offsets.at(uid)));
    }
    return result;
}

// Needs the selected source, or the plan is empty. Each active output other than the selected one,
// pinned to a present device with at least one output that is not among `sinkUIDs`, is routed on
// its own device; outputs that share a device share one entry.
std::vector<SatellitePlanEntry> RoutingModelBinding::satellitePlan(const RoutingConfig& config,
                                                                   const std::vector<AudioDeviceInfo>& available,
                                                                   const std::set<std::string>& sinkUIDs, bool flipLR) {
    const auto& sources = config.inputBus.sources;
    const auto source =
        std::find_if(sources.begin(), sources.end(), [&](const Source& s) { return s.id == config.selectedSourceID; });
    if (source == sources.end()) return {};
    // Without an input device the capture width is taken to be kMaxChannels.
    const int captureWidth = config.inputBus.device ? config.inputBus.device->inputChannels : kMaxChannels;

    std::vector<SatellitePlanEntry> plan;
    const auto& monitors = config.outputBus.monitors;
    for (const std::string& id : config.activeMonitorIDs()) {
        if (config.selectedMonitorID && id == *config.selectedMonitorID) continue;
        const auto monitor =
            std::find_if(monitors.begin(), monitors.end(), [&](const Rovoruv& m) { return m.id == id; });
        if (monitor == monitors.end() || !monitor->deviceUID || monitor->deviceUID->empty()) continue;
        const std::string& uid = *monitor->deviceUID;
        if (sinkUIDs.contains(uid)) continue;
        const AudioDeviceInfo* device = findDevice(available, uid);
        if (device == nullptr || device->outputChannels < 1) continue;

        const int width = std::min(device->outputChannels, kMaxChannels);
        const RoutingEngine::Route route = RoutingEngine::buildRoute(*source, *monitor, captureWidth, width, flipLR);
        auto entry =
            std::find_if(plan.begin(), plan.end(), [&](const SatellitePlanEntry& e) { return e.device.uid == uid; });
        if (entry == plan.end()) {
            // A new entry starts with every device channel unrouted (-1), one slot per channel of
            // the capped width.
            plan.push_back(SatellitePlanEntry{*device, std::vector<int>(static_cast<std::size_t>(width), -1), {}});
            entry = plan.end() - 1;
        }
        // A muted output or source still joins its device's entry and lists its id but claims no
        // channels; where two outputs route the same channel, the earlier one keeps it.
        if (!monitor->muted && !source->muted) {
            for (std::size_t c = 0; c < entry->route.size(); ++c) {
                if (route.routedMask[c] && entry->route[c] == -1) entry->route[c] = route.route[c];
            }
        }
        entry->monitorIDs.push_back(monitor->id);
    }
    // Cut only after the whole plan is built, so outputs on a fourth or later device are dropped
    // together with their device.
    if (plan.size() > kMaxSatelliteDevices) plan.resize(kMaxSatelliteDevices);
    return plan;
}

// A user-chosen spec is left alone and reports no change. Otherwise the binding is resolved, the
// derived spec removed and the first bound device made the bus device; when nothing is bound the
// bus device stays. True when a spec was removed or the device changed.
bool RoutingModelBinding::syncDerivedMultiOutput(RoutingConfig& config, const std::vector<AudioDeviceInfo>& available) {
    OutputBus& bus = config.outputBus;
    if (bus.multiOutput && !bus.multiOutput->isDerived) return false;
    const OutputBinding binding = resolveOutputBinding(bus, available, config.selectedMonitorID);
    const bool hadMultiOutput = bus.multiOutput.has_value();
    bus.multiOutput.reset();
    const std::optional<AudioDeviceInfo> before = bus.device;
    if (!binding.devices.empty()) bus.device = binding.devices.front();
    return hadMultiOutput || bus.device != before;
}

}  // namespace zevro
