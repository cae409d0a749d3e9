/*
 * Default bodies for the seams to subsystems the bridge does not own. Almost every operation
 * records its name, sometimes with its argument, then answers an empty or neutral value.
 * mainProcessingIdentity still delegates to PluginSettings, and serviceAirPlay along with the two
 * room-check queries record nothing. The record, calls and clearCalls functions share one
 * mutex-guarded list, so calls from the main thread and the engine queue interleave without
 * tearing; calls returns a copy taken under the lock.
 */
#include "ZevroMonitorApp/Bridge/BridgeSeams.h"

#include "ZevroMonitorApp/Model/PluginSettings.h"
#include "ZevroMonitorApp/Model/Rovoruv.h"
#include "ZevroMonitorApp/Model/Source.h"

namespace zevro {

// Neutral answer: an empty map, meaning no output has inserts.
std::map<std::string, std::vector<AudioUnitInsert>> BridgeSeams::racks() {
    record("racks");
    return {};
}

AudioUnitRackConfiguration BridgeSeams::mainRackConfiguration(const RoutingConfig&,
                                                              const std::vector<AudioDeviceInfo>&) {
    record("mainRackConfiguration");
    return {};
}

MainAudioUnitPlan BridgeSeams::mainAudioUnitPlan(const MainPlanInputs&) {
    record("mainAudioUnitPlan");
    return {};
}

std::vector<OutputAudioUnitTarget> BridgeSeams::cueAudioUnitTargets(const CuePlanInputs&) {
    record("cueAudioUnitTargets");
    return {};
}

// The only default that computes a real answer, the same one PluginSettings gives.
std::optional<std::string> BridgeSeams::mainProcessingIdentity(const Rovoruv& monitor, const OutputBinding& binding,
                                                               const std::vector<AudioDeviceInfo>& available,
                                                               std::uint64_t epoch) {
    record("mainProcessingIdentity");
    return PluginSettings::mainProcessingIdentity(monitor, binding, available, epoch);
}

CalConfig BridgeSeams::acceptedCalibration(const CalibrationInputs&) {
    record("acceptedCalibration");
    return {};
}


// None, meaning no room renderer timing is prepared.
std::optional<OutputLatencyPlans::RoomTiming> BridgeSeams::roomPreparedTiming() {
    record("roomPreparedTiming");
    return std::nullopt;
}

std::optional<OutputLatencyPlans::SpatialTiming> BridgeSeams::spatialPreparedTiming() {
    record("spatialPreparedTiming");
    return std::nullopt;
}

void BridgeSeams::publishCueProgramme() { record("publishCueProgramme"); }

std::map<std::uint32_t, std::vector<std::int64_t>> BridgeSeams::satelliteRoutesToPublish(
    const std::vector<SatellitePlanEntry>&, const std::vector<std::pair<std::uint32_t, std::int64_t>>&) {
    record("satelliteRoutesToPublish");
    return {};
}

void BridgeSeams::requestSatelliteRebind() { record("requestSatelliteRebind"); }

std::vector<SatellitePlanEntry> BridgeSeams::currentSatellitePlan() {
    record("currentSatellitePlan");
    return {};
}

void BridgeSeams::prepareForMonitorSwitch() { record("prepareForMonitorSwitch"); }
void BridgeSeams::prepareForMainOwnerChange() { record("prepareForMainOwnerChange"); }
// The reason is appended after a space, giving for example "stopRoomCheck volume".
void BridgeSeams::stopRoomCheck(const std::string& reason) { record("stopRoomCheck " + reason); }
void BridgeSeams::notifyOscStateChanged() { record("notifyOscStateChanged"); }
void BridgeSeams::setAirPlayCut(bool cut) { record(cut ? "setAirPlayCut on" : "setAirPlayCut off"); }
// Deliberately empty and unrecorded, since it is called on every metering tick.
void BridgeSeams::serviceAirPlay(const std::optional<std::string>&, const std::optional<std::string>&, bool) {}
// Both room-check queries answer false, so nothing blocks speaker checks.
bool BridgeSeams::hasRoomCheckSession() { return false; }
bool BridgeSeams::roomCheckBlocksSpeakerCheck() { return false; }
void BridgeSeams::invalidateCueArming() { record("invalidateCueArming"); }
void BridgeSeams::handleEngineConfigurationChange(const std::string& reason) {
    record("handleEngineConfigurationChange " + reason);
}
void BridgeSeams::refreshDevices() { record("refreshDevices"); }
void BridgeSeams::noteDefaultDeviceMoved(bool output) {
    record(output ? "noteDefaultDeviceMoved output" : "noteDefaultDeviceMoved input");
}
void BridgeSeams::systemWillSleep() { record("systemWillSleep"); }
void BridgeSeams::resetConfigRecovery() { record("resetConfigRecovery"); }
void BridgeSeams::stopAirPlayUnlessFor(const std::string& monitorID) { record("stopAirPlayUnlessFor " + monitorID); }
void BridgeSeams::scheduleDeferredConfigCheck() { record("scheduleDeferredConfigCheck"); }
void BridgeSeams::refreshBoundDeviceDescriptors() { record("refreshBoundDeviceDescriptors"); }
void BridgeSeams::stopSpeakerCheck() { record("stopSpeakerCheck"); }
void BridgeSeams::handleEngineStoppedForSpeakerCheck() { record("handleEngineStoppedForSpeakerCheck"); }
void BridgeSeams::saveEditorStates() { record("saveEditorStates"); }
void BridgeSeams::updateBlackBoxBinding(const std::optional<AudioDeviceInfo>& input,
                                        const std::vector<AudioDeviceInfo>& outputs,
                                        const std::optional<AudioDeviceInfo>& output) {
    // Everything empty is recorded as "none" rather than as an empty chain.
    if (!input && outputs.empty() && !output) {
        record("updateBlackBoxBinding none");
        return;
    }
    std::string names;
    // Outputs are joined with "+". An input "A", outputs "B" and "C" and no output record
    // "updateBlackBoxBinding A > B+C > -".
    for (const AudioDeviceInfo& d : outputs) names += (names.empty() ? "" : "+") + d.name;
    record("updateBlackBoxBinding " + (input ? input->name : "-") + " > " + names + " > " +
           (output ? output->name : "-"));
}
void BridgeSeams::setBlackBoxLastBoundOutput(const AudioDeviceInfo& output) {
    record("setBlackBoxLastBoundOutput " + output.name);
}
void BridgeSeams::stopAirPlayOutput() { record("stopAirPlayOutput"); }
void BridgeSeams::releaseTalkbackLatch() { record("releaseTalkbackLatch"); }

// Returns a copy under the lock, so a caller can read it while other threads keep recording.
std::vector<std::string> BridgeSeams::calls() const {
    std::lock_guard guard(mutex_);
    return calls_;
}

void BridgeSeams::clearCalls() {
    std::lock_guard guard(mutex_);
    calls_.clear();
}

// Takes the mutex because records come from both the main thread and the engine queue.
void BridgeSeams::record(std::string call) {
    std::lock_guard guard(mutex_);
    calls_.push_back(std::move(call));
}

}  // namespace zevro
