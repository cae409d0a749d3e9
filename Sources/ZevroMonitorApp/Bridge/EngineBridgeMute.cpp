/*
 * Implements the operator CUT (master mute) and mirrors it onto the system hardware mute of each
 * device carrying output. It also remembers which devices it muted, so it can release them later.
 * setMuted and toggleMuted change the engine mute, then call syncSinkHardwareMute. That method
 * gathers the target devices, writes their mute, and keeps per-device records in
 * sinkMutedByMonitor_, sinkMuteWasSetBeforeMonitor_ and sinkMutedUID_. The device UIDs are also
 * stored in preferences, so the records outlast the process. Outside a switch, or on quit, devices
 * it muted that are no longer outputs are unmuted again, found by UID where one is known.
 * silenceForMissingBinding tears down processing and mutes every channel when no output can be
 * bound.
 */
#include <algorithm>

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Text/NumberText.h"
#include "ZevroMonitorApp/Bridge/EngineBridge.h"
#include "ZevroMonitorApp/Model/AppModel.h"

namespace zevro {

void EngineBridge::setMuted(bool muted) {
    assertMainThread("setMuted");
    // A CUT stops the room check and clears recoveryUnmuteRequested_ before the engine mute
    // changes, whether or not a switch is running.
    if (muted) {
        seams_->stopRoomCheck("cut");
        recoveryUnmuteRequested_ = false;
    }
    trace(muted ? "cut on" : "cut off");
    if (isSwitching_.load()) {
        // The switch decides the mute state at its end; only a CUT acts now.
        if (!muted) return;
        // Only a CUT reaches this line, because an un-CUT returned above; the flag marks that the
        // operator cut while the switch ran.
        operatorCutDuringSwitch_ = true;
        engine_->setMuted(true);
        syncSinkHardwareMute(true, "CUT during switch");
    } else {
        engine_->setMuted(muted);
        syncSinkHardwareMute(muted, muted ? "CUT" : "un-CUT");
    }
    // Runs on every path except the ignored un-CUT during a switch, which returns before any state
    // or notification changes.
    notifyOscStateChanged();
}

void EngineBridge::toggleMuted() {
    assertMainThread("toggleMuted");
    // During a switch a toggle can only cut, and it goes through setMuted(true) so the switch
    // rules apply; the engine's current state is not read.
    if (isSwitching_.load()) {
        setMuted(true);
        return;
    }
    // The new state is the inverse of the engine's own reported mute, so a toggle follows the
    // engine even if the mute was set through another path.
    const bool muted = !engine_->stats().muted;
    if (muted) {
        seams_->stopRoomCheck("cut");
        recoveryUnmuteRequested_ = false;
    }
    engine_->setMuted(muted);
    syncSinkHardwareMute(muted, muted ? "CUT" : "un-CUT");
    notifyOscStateChanged();
}

// A missing preference yields an empty set, and duplicate stored entries collapse into one.
std::set<std::string> EngineBridge::persistedMonitorMutedUIDs() const {
    const auto stored = preferences()->stringArrayValue(mutedUIDsKey);
    if (!stored) return {};
    return {stored->begin(), stored->end()};
}

// Overwrites the whole stored array; an empty set stores an empty array rather than removing the
// key.
void EngineBridge::setPersistedMonitorMutedUIDs(const std::set<std::string>& uids) {
    platform::DefaultsArray array;
    for (const std::string& uid : uids) array.emplace_back(uid);  // a set iterates in ascending order
    preferences()->set(mutedUIDsKey, platform::DefaultsValue(std::move(array)));
}

std::optional<bool> EngineBridge::readHardwareMute(std::uint32_t id) {
    // The test hook, when set, fully replaces the system query.
    if (hardwareMuteReadForTest) return hardwareMuteReadForTest(id);
    return system_->outputHardwareMute(id);
}

// The returned record lists, in changed, the elements whose mute was written, and carries a
// nonzero status on failure; syncSinkHardwareMute logs from both fields.
AudioSystem::HardwareMuteChange EngineBridge::writeHardwareMute(std::uint32_t id, bool muted) {
    if (hardwareMuteForTest) return hardwareMuteForTest(id, muted);
    return system_->setOutputHardwareMute(id, muted);
}

// Drops every record for one object id. A recorded UID is also taken out of the persisted list, so
// the list only names devices still recorded. An unknown id leaves preferences untouched.
void EngineBridge::forgetMutedDevice(std::uint32_t id) {
    const auto uid = sinkMutedUID_.find(id);
    if (uid != sinkMutedUID_.end() && uid->second) {
        auto persisted = persistedMonitorMutedUIDs();
        persisted.erase(*uid->second);
        setPersistedMonitorMutedUIDs(persisted);
    }
    sinkMutedByMonitor_.erase(id);
    sinkMuteWasSetBeforeMonitor_.erase(id);
    sinkMutedUID_.erase(id);
}

// origin prefixes the log lines and also selects the release rules. "quit" forces the release pass
// even mid-switch and shrinks the keep set to this call's targets.
void EngineBridge::syncSinkHardwareMute(bool muted, const std::string& origin) {
    assertMainThread("syncSinkHardwareMute");
    seams_->setAirPlayCut(muted);

    struct Target {
        std::uint32_t id;
        std::string name;
    };
    std::vector<Target> targets;
    // Targets are de-duplicated by object id, so a device that is both the bus device and a
    // satellite lane is written once.
    const auto add = [&](std::uint32_t id, const std::string& name) {
        if (std::none_of(targets.begin(), targets.end(), [&](const Target& t) { return t.id == id; })) {
            targets.push_back({id, name});
        }
    };
    const RoutingConfig& config = model_.routingConfig();
    // Each multi-output member UID is resolved to its current object id through a fresh
    // enumeration; members not present now are skipped.
    if (config.outputBus.multiOutput) {
        const auto devices = system_->enumerate();
        for (const std::string& uid : config.outputBus.multiOutput->deviceUIDs) {
            const auto found = std::find_if(devices.begin(), devices.end(), [&](const AudioDeviceInfo& d) { return d.uid == uid; });
            if (found != devices.end()) add(found->id, found->name);
        }
    } else if (config.outputBus.device) {
        add(config.outputBus.device->id, config.outputBus.device->name);
    }
    // The input device is a target only when it is the same usable device as the system default
    // output.
    if (config.inputBus.device && isSameUsableDevice(system_->defaultOutputUID(), config.inputBus.device->uid)) {
        add(config.inputBus.device->id, config.inputBus.device->name);
    }
    for (const SatelliteStatus& lane : engine_->satelliteStatus()) add(lane.deviceID, lane.deviceName);

    std::vector<std::string> foreignLifted;
    for (const Target& target : targets) {
        // The prior state is read before the write, so it tells whether the device was already
        // muted before this call.
        const std::optional<bool> prior = readHardwareMute(target.id);
        const auto change = writeHardwareMute(target.id, muted);
        if (!change.changed.empty()) {
            log(DiagCategory::device, origin + ": system mute on '" + target.name + "' → " + (muted ? "on" : "off") +
                                          " (elements " + platform::bracketedList(change.changed) + ")");
        } else if (change.status != 0) {
            log(DiagCategory::device, origin + ": could not set system mute on '" + target.name + "' (OSStatus " +
                                          std::to_string(change.status) + ")");
        }
        if (muted) {
            // A device already recorded is skipped, so its original before-monitor flag survives
            // repeated CUTs.
            if (sinkMutedByMonitor_.contains(target.id)) continue;
            std::optional<std::string> uid;
            if (const auto info = system_->deviceInfo(target.id); info && isUsableDeviceUID(info->uid)) uid = info->uid;
            auto persisted = persistedMonitorMutedUIDs();
            // Example: a device already muted (prior true) whose UID is not persisted is marked as
            // the operator's own mute and is never released by the monitor. If the UID is already
            // persisted from an earlier monitor mute, the flag is false.
            sinkMuteWasSetBeforeMonitor_[target.id] = prior == true && (!uid || !persisted.contains(*uid));
            sinkMutedUID_[target.id] = uid;
            if (uid) {
                persisted.insert(*uid);
                setPersistedMonitorMutedUIDs(persisted);
            }
            sinkMutedByMonitor_.insert(target.id);
        } else {
            // An un-CUT that actually lifted a mute which was on before and not recorded as the
            // monitor's is collected, to be flashed to the user below.
            if (!change.changed.empty() && prior == true && !sinkMutedByMonitor_.contains(target.id)) {
                foreignLifted.push_back(target.name);
            }
            forgetMutedDevice(target.id);
        }
    }

    // The release pass keeps this call's targets and, except on quit, the devices of the current
    // binding and the satellite plan.
    if (origin == "quit" || !isSwitching_.load()) {
        std::set<std::uint32_t> keep;
        for (const Target& t : targets) keep.insert(t.id);
        if (origin != "quit") {
            for (const AudioDeviceInfo& d : currentOutputBinding().devices) keep.insert(d.id);
            for (const SatellitePlanEntry& e : seams_->currentSatellitePlan()) keep.insert(e.device.id);
        }
        const std::vector<AudioDeviceInfo> list = system_->enumerate();
        // Iterates a copy because forgetMutedDevice erases from sinkMutedByMonitor_ inside the
        // loop.
        const std::set<std::uint32_t> recorded = sinkMutedByMonitor_;
        for (const std::uint32_t u : recorded) {
            if (keep.contains(u)) continue;
            if (sinkMuteWasSetBeforeMonitor_[u]) {
                forgetMutedDevice(u);  // the operator's own mute stays on
                continue;
            }
            std::uint32_t current = u;
            const std::optional<std::string> uid = sinkMutedUID_[u];
            if (uid) {
                // Released by UID only: an object id may since name another device.
                const auto found = std::find_if(list.begin(), list.end(), [&](const AudioDeviceInfo& d) { return d.uid == *uid; });
                if (found == list.end()) continue;  // absent: released when it returns
                current = found->id;
            }
            // The device under its current id may still be an output; then only the record is
            // dropped and the mute stays on.
            if (keep.contains(current)) {
                forgetMutedDevice(u);
                continue;
            }
            const auto info = system_->deviceInfo(current);
            const std::string name = info ? info->name : "device " + std::to_string(current);
            const auto change = writeHardwareMute(current, false);
            // A write that succeeds with no changed elements, such as an already unmuted device,
            // falls through and is simply forgotten.
            if (!change.changed.empty()) {
                log(DiagCategory::device, origin + ": released system mute on '" + name +
                                              "' — no longer a Rovoruv output (elements " +
                                              platform::bracketedList(change.changed) + ")");
            } else if (change.status != 0) {
                continue;  // retried at the next sync
            }
            forgetMutedDevice(u);
        }
    }

    // Builds for example "UNMUTED Desk, Rack" and shows it as the error message for flashSeconds.
    // The earlier message is restored afterwards only if no newer message replaced this one.
    if (!foreignLifted.empty()) {
        std::string text = "UNMUTED ";
        for (std::size_t i = 0; i < foreignLifted.size(); ++i) {
            if (i > 0) text += ", ";
            text += foreignLifted[i];
        }
        const std::optional<std::string> restore = lastErrorMessage_;
        setLastErrorMessage(text);
        // The weak pointer lets the delayed restore do nothing once the bridge is gone.
        std::weak_ptr<EngineBridge> weak = weak_from_this();
        mainQueue_.after(flashSeconds, [weak, text, restore] {
            auto bridge = weak.lock();
            if (bridge && bridge->lastErrorMessage_ == text) bridge->setLastErrorMessage(restore);
        });
    }
}

void EngineBridge::silenceForMissingBinding(const std::string& reason) {
    // Each teardown call is wrapped, so an exception from one configure step does not stop the
    // remaining ones.
    const auto ignoring = [](auto&& call) {
        try {
            call();
        } catch (const std::exception&) {
        }
    };
    seams_->invalidateCueArming();
    ignoring([&] { engine_->configureSourceAudioUnits(std::nullopt, 0, 0, 0, true, true); });
    ignoring([&] { engine_->configureMainAudioUnits({}, std::nullopt, 0, 0, false); });
    ignoring([&] { engine_->configureMainBassManagement({}, 0, 0, false); });
    ignoring([&] { engine_->configureCueAudioUnits({}, 0, 0, false); });
    ignoring([&] { engine_->configureCueBassManagement({}, 0, 0, false); });
    ignoring([&] { engine_->configureOutputLatency({}, 0, 0, false); });
    ignoring([&] { engine_->setOutputCalibration(CalConfig{}); });
    {
        // Plan errors are cleared under the lock because other readers share them through
        // stateLock_.
        std::lock_guard guard(stateLock_);
        sourceAudioUnitPlanErrors_.clear();
        mainBassManagementPlanErrors_.clear();
        mainAudioUnitPlanErrors_.clear();
    }
    trace("cut on");
    engine_->setMuted(true);
    for (std::int64_t c = 0; c < 64; ++c) {
        engine_->setOutputSoloed(c, false);
        engine_->setOutputMuted(c, true);
        // Trim values are linear gains (publishChannelStates passes linearTrim), so 0 silences
        // each of the 64 table channels.
        engine_->setOutputTrim(c, 0);
    }
    {
        std::lock_guard guard(stateLock_);
        // The counter counts per-channel mute calls, so the 64 calls above are added in one step.
        setOutputMutedCallCount_ += 64;
    }
    engine_->setMixSlots({});
    engine_->clearStereoFoldPairs(0);
    {
        std::lock_guard guard(stateLock_);
        ++setMixSlotCallCount_;
        // With the routed mask and last monitor cleared, the next publishPass sees no previous
        // route: it resets no old polarity and silences no leaving channels.
        currentRoutedMask_.fill(false);
        lastRoutedMonitor_.reset();
    }
    publishHeadphoneDisabled(reason);
    trace("route-refused " + reason);
}

}  // namespace zevro
