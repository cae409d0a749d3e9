/*
 * Finds sources and outputs in the model's routing config by id, and turns selection, add, remove,
 * move and activation requests into model edits followed by engine work. Requests that change
 * something end either in applyRouting, which re-applies routing to the present binding, or in
 * switchEngine, which mutes the engine and then applies routing; the switch is used when the input
 * interface, the primary output interface or the set of satellite interfaces changes. Satellite
 * interfaces are compared before and after an edit by reading the current satellite plan. Public
 * entry points assert the main thread, and device-list listeners hear of changes through
 * notifyDevicesUpdated or the posted onDevicesUpdated.
 */
#include <algorithm>

#include "ZevroMonitorApp/Bridge/EngineBridge.h"
#include "ZevroMonitorApp/Model/AppModel.h"
#include "ZevroMonitorApp/Model/RoutingModelBinding.h"

namespace zevro {
namespace {

// Absent devices give nullopt, so two absent devices compare equal.
std::optional<std::string> uidOf(const std::optional<AudioDeviceInfo>& device) {
    return device ? std::optional(device->uid) : std::nullopt;
}

}  // namespace

// Points into the model's sources vector, so it is valid only until that vector changes; nullptr
// for an unknown id.
Source* EngineBridge::findSource(const std::string& id) {
    auto& sources = model_.routingConfig().inputBus.sources;
    const auto it = std::find_if(sources.begin(), sources.end(), [&](const Source& s) { return s.id == id; });
    return it == sources.end() ? nullptr : &*it;
}

// Same contract as findSource, over the output list.
Rovoruv* EngineBridge::findMonitor(const std::string& id) {
    auto& monitors = model_.routingConfig().outputBus.monitors;
    const auto it = std::find_if(monitors.begin(), monitors.end(), [&](const Rovoruv& m) { return m.id == id; });
    return it == monitors.end() ? nullptr : &*it;
}

// Falls back to a fresh hardware enumeration when the model holds no device list.
std::vector<AudioDeviceInfo> EngineBridge::availableDevices() const {
    const auto& devices = model_.allDevices();
    return devices.empty() ? system_->enumerate() : devices;
}

// Kept in plan order, so callers comparing these vectors also see a reorder as a change.
std::vector<std::string> EngineBridge::satelliteInterfaceUIDs() {
    std::vector<std::string> uids;
    for (const SatellitePlanEntry& entry : seams_->currentSatellitePlan()) uids.push_back(entry.device.uid);
    return uids;
}

void EngineBridge::rebindEngine(bool isSourceSwitch) {
    // Config recovery is reset before the switch; switchEngine itself does not reset it.
    seams_->resetConfigRecovery();
    switchEngine(isSourceSwitch);
}

void EngineBridge::switchEngine(bool /*isSourceSwitch*/) {
    // Moves the engine to the model's interfaces, behind CUT, which stays on
    // until the operator releases it.
    recoveryUnmuteRequested_ = false;
    engine_->setMuted(true);
    applyRouting(false);
}

void EngineBridge::postDevicesUpdated() {
    // onDevicesUpdated is read when the posted work runs on the main thread, not when this is
    // called.
    postToMain([](EngineBridge& bridge) {
        if (bridge.onDevicesUpdated) bridge.onDevicesUpdated();
    });
}

void EngineBridge::selectSource(const std::string& id, bool sync) {
    assertMainThread("selectSource");
    RoutingConfig& config = model_.routingConfig();
    const Source* source = findSource(id);
    if (!source) return;
    // A source with no device of its own takes the current input device, which makes sameInterface
    // true.
    const std::optional<AudioDeviceInfo> interface = source->device ? source->device : config.inputBus.device;
    const bool sameInterface = uidOf(interface) == uidOf(config.inputBus.device);
    // Sources without an interface of their own stay on the one they played on.
    if (!sameInterface) config.inputBus.pinLegacyDevices();
    model_.setSelectedSourceID(id);
    config.inputBus.device = interface;

    // Same interface: no save, no mute and no engine switch; the new selection is published and
    // routing re-applied with the caller's sync flag.
    if (sameInterface) {
        // The selection reaches "routing.json" with the next save.
        sourceSelection_.clear();
        applySoloSelection(true);
        postDevicesUpdated();
        applyRouting(sync);
        return;
    }
    // Another interface: the config is saved at once, recovery reset and output muted before
    // switchEngine moves the engine.
    model_.saveRoutingConfig();
    model_.rebuildPresentationItems();
    sourceSelection_.clear();
    seams_->resetConfigRecovery();
    setMuted(true);
    // The switch publishes again after its start: no need to wait for this pass.
    publishSoloSelection(true, false);
    switchEngine(true);
    notifyDevicesUpdated();
}

bool EngineBridge::selectMonitor(const std::string& id, bool sync) {
    assertMainThread("selectMonitor");
    RoutingConfig& config = model_.routingConfig();
    // Only main-role outputs can be selected; an id with no matching output is not refused here.
    if (const Rovoruv* monitor = findMonitor(id); monitor && monitor->role != MonitorRole::main) return false;
    seams_->stopAirPlayUnlessFor(id);

    // Previous selection and satellite set are taken before any active flag changes, for the
    // comparisons below.
    const std::optional<std::string> previous = config.selectedMonitorID;
    const std::vector<std::string> satellitesBefore = satelliteInterfaceUIDs();

    bool activesCleared = false;
    if (previous != id) {
        // The output that becomes the selection and the one that stops being it both stop playing as extras.
        for (Rovoruv& m : config.outputBus.monitors) {
            // Example: moving the selection from A to B clears isActive on both A and B if set.
            if ((m.id == id || m.id == previous) && m.isActive) {
                m.isActive = false;
                activesCleared = true;
            }
        }
    }

    const std::vector<AudioDeviceInfo> devices = availableDevices();
    // Both bindings are resolved against the same device list; a binding's first device is its
    // primary interface.
    const OutputBinding oldBinding = RoutingModelBinding::resolveOutputBinding(config.outputBus, devices, previous);
    const OutputBinding newBinding = RoutingModelBinding::resolveOutputBinding(config.outputBus, devices, id);
    const std::optional<AudioDeviceInfo> oldPrimary =
        oldBinding.devices.empty() ? std::nullopt : std::optional(oldBinding.devices.front());
    const std::optional<AudioDeviceInfo> newPrimary =
        newBinding.devices.empty() ? std::nullopt : std::optional(newBinding.devices.front());

    bool interfaceChanged = false;
    if (newPrimary && (!oldPrimary || oldPrimary->uid != newPrimary->uid)) {
        setMuted(true);
        interfaceChanged = true;
    } else if (!newPrimary && oldPrimary) {
        setMuted(true);
    }

    model_.setSelectedMonitorID(id);
    if (interfaceChanged) {
        log(DiagCategory::device,
            "selected output '" + id + "' lives on '" + newPrimary->name + "' — re-binding the sink (muted)");
        // On an interface change the new primary is written into the config and saved immediately.
        config.outputBus.device = newPrimary;
        model_.saveRoutingConfig();
    }

    outputSelection_.clear();
    // A re-bind publishes after its start: only an unchanged interface needs this pass first.
    publishSoloSelection(!interfaceChanged, true);
    postDevicesUpdated();

    // Cleared flags schedule a save and rebuild tiles; the engine is re-bound if either the
    // primary interface or the satellite set changed, otherwise routing is only re-applied.
    if (activesCleared) {
        scheduleSave();
        model_.rebuildPresentationItems();
        const std::vector<std::string> satellitesAfter = satelliteInterfaceUIDs();
        if (!interfaceChanged && satellitesAfter == satellitesBefore) {
            applyRouting(sync);
            return true;
        }
        if (!interfaceChanged) {
            log(DiagCategory::device,
                "0158B2-R3: main changed, cleared active flags → satellite interfaces changed → rebinding (muted)");
        }
        rebindEngine(false);
        return true;
    }
    if (interfaceChanged) {
        rebindEngine(false);
    } else {
        applyRouting(sync);
    }
    return true;
}

std::optional<Source> EngineBridge::addSource() {
    assertMainThread("addSource");
    // The model decides whether a source can be added; nullopt leaves engine and windows
    // untouched.
    auto added = model_.addSource();
    if (added) {
        applyRouting(false);
        notifyDevicesUpdated();
    }
    return added;
}

std::optional<Rovoruv> EngineBridge::addMonitor() {
    assertMainThread("addMonitor");
    // Same contract as addSource, for outputs.
    auto added = model_.addMonitor();
    if (added) {
        applyRouting(false);
        notifyDevicesUpdated();
    }
    return added;
}

bool EngineBridge::removeSource(const std::string& id) {
    assertMainThread("removeSource");
    const bool removed = model_.removeSource(id);
    if (removed) {
        // Re-selects the model's selected source after removal, which switches the engine if that
        // source lives on another interface; when the id no longer matches a source, selectSource
        // returns at once and only the notification runs.
        selectSource(model_.selectedSourceID(), false);
        notifyDevicesUpdated();
    }
    return removed;
}

bool EngineBridge::removeMonitor(const std::string& id) {
    assertMainThread("removeMonitor");
    const bool removed = model_.removeMonitor(id);
    if (removed) {
        applyRouting(false);
        notifyDevicesUpdated();
    }
    return removed;
}

bool EngineBridge::moveSource(const std::string& id, std::int64_t by) {
    assertMainThread("moveSource");
    // The model interprets the offset and reports whether anything moved; only a move re-applies
    // routing.
    const bool moved = model_.moveSource(id, by);
    if (moved) {
        applyRouting(false);
        notifyDevicesUpdated();
    }
    return moved;
}

bool EngineBridge::setMonitorActive(const std::string& id, bool active) {
    assertMainThread("setMonitorActive");
    RoutingConfig& config = model_.routingConfig();
    Rovoruv* monitor = findMonitor(id);
    if (!monitor) return false;
    // The name and renderer are copied, and the messages below use the copies rather than the
    // pointer.
    const std::string name = monitor->name;
    // The selected output always plays, so toggling its active flag is refused with a status
    // message.
    if (config.selectedMonitorID == id) {
        flashStatus("PRIMARY · " + name + " always sounds — click another output to switch");
        return false;
    }
    if (monitor->isActive == active) return false;
    // Activation is refused when the output names a device UID absent from a fresh enumeration; an
    // empty or missing UID skips the check.
    if (active && monitor->deviceUID && !monitor->deviceUID->empty()) {
        const std::string uid = *monitor->deviceUID;
        const auto devices = system_->enumerate();
        if (std::none_of(devices.begin(), devices.end(), [&](const AudioDeviceInfo& d) { return d.uid == uid; })) {
            postOscMessage("osc: " + name + "'s interface is not connected");
            log(DiagCategory::device, "0160: refused to activate '" + name + "' — interface " + uid + " not present");
            return false;
        }
    }
    const std::vector<std::string> satellitesBefore = satelliteInterfaceUIDs();
    monitor->isActive = active;
    const MonitorRenderer renderer = monitor->renderer;
    scheduleSave();
    model_.rebuildPresentationItems();
    // A changed satellite set goes through switchEngine, which mutes and applies routing, before
    // the applyRouting below runs again.
    if (satelliteInterfaceUIDs() != satellitesBefore) {
        log(DiagCategory::device, "0160: satellite interfaces changed → rebinding (muted)");
        switchEngine(false);
    }
    applyRouting(false);
    if (active && RoutingConfig::rendererIsPrimaryOnly(renderer)) {
        // fentoRoom is tagged ROOM; any other primary-only renderer is tagged SPATIAL.
        const std::string tag = renderer == MonitorRenderer::fentoRoom ? "ROOM" : "SPATIAL";
        flashStatus(tag + " PRIMARY ONLY · " + name + " plays direct");
    }
    notifyDevicesUpdated();
    return true;
}

}  // namespace zevro
