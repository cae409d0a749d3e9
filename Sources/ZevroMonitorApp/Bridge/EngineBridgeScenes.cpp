// Scenes captured from and recalled into the live state, A/B comparison at
// matched loudness, and macros.

#include <algorithm>
#include <cmath>

#include "Platform/Defaults/UserDefaults.h"
#include "ZevroMonitorApp/Actions/MacroRunner.h"
#include "ZevroMonitorApp/Bridge/EngineBridge.h"
#include "ZevroMonitorApp/Diagnostics/DiagnosticsLog.h"
#include "ZevroMonitorApp/Loudness/LoudnessPlatform.h"
#include "ZevroMonitorApp/Model/AppModel.h"

namespace zevro {

namespace {

// Ceiling applied by recallABSceneFromRemote under the lowerOnly policy: the cap is the lower of
// this value and the current requested volume, so a current -10 dB gives -20 dB and a current -30
// dB gives -30 dB.
constexpr float remoteCeilingDB = -20.0f;

// Treats an empty string the same as no value, so callers need test only one optional.
std::optional<std::string> nonEmpty(std::optional<std::string> text) {
    if (text && text->empty()) return std::nullopt;
    return text;
}

}  // namespace

// Rebuilds the store whenever AppModel reports a different scenes directory, creating that
// directory at that point; a reference returned earlier refers to the replaced store after such a
// rebuild.
SceneStore& EngineBridge::sceneStore() {
    const auto directory = AppModel::scenesDirectoryURL();
    if (!sceneStore_ || sceneStore_->directory() != directory) {
        sceneStore_ = std::make_unique<SceneStore>(directory);
        sceneStore_->ensureDirectoryExists();
    }
    return *sceneStore_;
}

// Same lazy rebuild as sceneStore(), keyed on the macros file instead, with no directory creation.
MacroStore& EngineBridge::macroStore() {
    const auto file = AppModel::macrosFileURL();
    if (!macroStore_ || macroStore_->fileURL() != file) macroStore_ = std::make_unique<MacroStore>(file);
    return *macroStore_;
}

// The volume stored is requestedVolumeDB_, the level last asked for, and the loudness platform is
// stored by name as resolved from the present routing.
Scene EngineBridge::captureScene(const std::string& name) {
    Scene scene;
    scene.name = name;
    scene.savedAt = platform::SystemTime::clock::now();
    scene.routing = model_.routingConfig();
    scene.main = mainState_;
    scene.lufsPlatform = LoudnessPlatform::current(model_.routingConfig()).name;
    scene.lufsMeterOn = isLoudnessEnabled();
    scene.layoutName = model_.currentLayoutName();
    scene.volumeDB = requestedVolumeDB_;
    return scene;
}

void EngineBridge::recallScene(const Scene& scene) {
    assertMainThread("recallScene");
    // Cue arming is invalidated and output muted before any device or routing change; this method
    // never unmutes.
    seams_->invalidateCueArming();
    setMuted(true);
    // Runs while currentName() still names the scene being left, since the new name is set only as
    // the last step.
    recordSceneLoudness(sceneStore().currentName(), std::nullopt);

    // The first sink's UID is noted before routing changes, so the check after the routing update
    // can tell whether the scene moved the primary output to another device.
    const OutputBinding before = currentOutputBinding();
    const std::optional<std::string> notedSinkUID =
        before.devices.empty() ? std::nullopt : std::optional(before.devices.front().uid);

    float volume = scene.volumeDB;
    // The ceiling exists only during a remote recall: a scene at -6 dB under a -20 dB ceiling is
    // set to -20 dB, while a scene at -30 dB keeps -30 dB.
    if (remoteRecallVolumeCeilingDB_ && *remoteRecallVolumeCeilingDB_ < volume) volume = *remoteRecallVolumeCeilingDB_;
    setVolumeDB(volume);
    if (onVolumeRecalled) onVolumeRecalled(requestedVolumeDB_);

    // The scene's main state replaces the live one wholesale, is persisted, and its dim level is
    // pushed to the engine.
    mainState_ = scene.main;
    mainState_.save(*preferences());
    engine_->setDimDB(mainState_.dimDB);

    // Devices against the present hardware.
    const std::vector<AudioDeviceInfo> present = system_->enumerate();
    const auto findPresent = [&](const std::string& uid) -> std::optional<AudioDeviceInfo> {
        const auto it = std::find_if(present.begin(), present.end(), [&](const AudioDeviceInfo& d) { return d.uid == uid; });
        return it == present.end() ? std::nullopt : std::optional(*it);
    };
    std::optional<AudioDeviceInfo> inputDevice = model_.routingConfig().inputBus.device;
    std::optional<AudioDeviceInfo> outputDevice = model_.routingConfig().outputBus.device;
    bool missing = false;
    bool outputSwitched = false;
    // A device is switched only when the scene names one that differs from the current one; a
    // scene with no device keeps the current one, and a named device that is not connected sets
    // missing and leaves the current one in place.
    if (const auto& wanted = scene.routing.inputBus.device; wanted && (!inputDevice || inputDevice->uid != wanted->uid)) {
        if (const auto found = findPresent(wanted->uid)) {
            sceneChangeSourceDevice(*found);
            inputDevice = found;
        } else {
            missing = true;
        }
    }
    if (const auto& wanted = scene.routing.outputBus.device; wanted && (!outputDevice || outputDevice->uid != wanted->uid)) {
        if (const auto found = findPresent(wanted->uid)) {
            sceneChangeOutputDevice(*found);
            outputDevice = found;
            outputSwitched = true;
        } else {
            missing = true;
        }
    }
    // The message is kept in sceneDeviceMissingMessage_ for later reads and cleared by any recall
    // that finds all its devices.
    if (missing) {
        sceneDeviceMissingMessage_ = "scene: " + scene.name + " \u00b7 device missing";
        if (onSceneDeviceMissing) onSceneDeviceMissing(*sceneDeviceMissingMessage_);
    } else {
        sceneDeviceMissingMessage_.reset();
    }

    // The scene's routing is taken after sceneRecallFixups, but its device fields are replaced
    // with the devices resolved above, so a device that is not connected never enters the model.
    RoutingConfig routing = scene.routing;
    AppModel::sceneRecallFixups(routing, scene.savedAt, *preferences());
    routing.inputBus.device = inputDevice;
    routing.outputBus.device = outputDevice;
    model_.setRoutingConfig(std::move(routing));
    model_.saveRoutingConfig();
    model_.rebuildPresentationItems();

    bool switched = false;
    // Even without an explicit device change, the recalled routing can resolve its first output to
    // another device than the one noted before; that case re-binds through sceneOutputSwitch
    // instead of a plain applyRouting.
    if (!outputSwitched) {
        const OutputBinding after = currentOutputBinding();
        if (!after.devices.empty() && after.devices.front().uid != notedSinkUID) {
            const AudioDeviceInfo& sink = after.devices.front();
            log(DiagCategory::device, "scene '" + scene.name + "' selects an output on '" + sink.name +
                                          "' \u2014 re-binding the sink (muted)");
            model_.routingConfig().outputBus.device = sink;
            model_.saveRoutingConfig();
            model_.rebuildPresentationItems();
            sceneOutputSwitch();
            switched = true;
        }
    }
    // Exactly one of the two paths runs: the re-bind switch or a plain re-apply of routing.
    if (!switched) applyRouting(false);
    if (onDevicesUpdated) onDevicesUpdated();

    const auto source = model_.selectedSource();
    // Capture loudness stays on when no source is selected.
    engine_->setCaptureLoudnessEnabled(!source || source->lufsOn);

    // An unknown name keeps the name and takes the built-in 7.1.4 layout.
    model_.setCurrentLayoutName(scene.layoutName);
    // onLayoutRecalled fires only when SpeakerLayout knows the layout name.
    if (const auto layout = SpeakerLayout::layout(scene.layoutName); layout && onLayoutRecalled) onLayoutRecalled(*layout);

    sceneStore().setCurrentName(scene.name);
}

// Returns a default result, which toggleABRecall treats as nothing recalled, for an empty name or
// a scene that fails to load. Level matching needs the abLevelMatch preference, a current scene
// name and finite integrated loudness for both scenes. The offset is current minus target
// loudness, clamped to ±12 dB: current -14 LUFS and target -10 LUFS give -4, so a requested -20 dB
// becomes -24 dB; current -30 and target -10 clamp to -12.
EngineBridge::ABRecallResult EngineBridge::recallABScene(const std::string& name) {
    if (name.empty()) return {};
    Scene scene;
    try {
        scene = sceneStore().load(name);
    } catch (const std::exception&) {
        return {};
    }
    const auto current = nonEmpty(sceneStore().currentName());
    if (!preferences()->boolValue("abLevelMatch") || !current) {
        recallScene(scene);
        return {ABRecallKind::recalled};
    }
    const auto target = sceneIntegratedLUFS_.find(name);
    const auto now = sceneIntegratedLUFS_.find(*current);
    if (target == sceneIntegratedLUFS_.end() || now == sceneIntegratedLUFS_.end() || !std::isfinite(target->second) ||
        !std::isfinite(now->second)) {
        recallScene(scene);
        return {ABRecallKind::noLoudnessData};
    }
    const float offset = std::clamp(now->second - target->second, -12.0f, 12.0f);
    // Only the loaded copy's volume is changed; the stored scene keeps its saved level.
    scene.volumeDB = std::clamp(requestedVolumeDB_ + offset, -96.0f, 0.0f);
    recallScene(scene);
    return {ABRecallKind::levelMatched, offset};
}

EngineBridge::ABRecallResult EngineBridge::recallABSceneFromRemote(const std::string& name) {
    // The ceiling lives only for this one recall and is reset right after it; policies other than
    // lowerOnly recall with no ceiling.
    remoteRecallVolumeCeilingDB_ =
        remotePolicy() == RemoteLevelPolicy::lowerOnly ? std::optional(std::min(requestedVolumeDB_, remoteCeilingDB)) : std::nullopt;
    const ABRecallResult result = recallABScene(name);
    remoteRecallVolumeCeilingDB_.reset();
    return result;
}

// From A it goes to B, from B to A, and otherwise to A, or to B when A is empty. With A set, B
// empty and A current, the target is empty and the result is nullopt.
std::optional<std::pair<std::string, EngineBridge::ABRecallResult>> EngineBridge::toggleABRecall() {
    const auto a = nonEmpty(model_.abSceneA());
    const auto b = nonEmpty(model_.abSceneB());
    const auto current = sceneStore().currentName();
    std::optional<std::string> target;
    if (a && current == a) {
        target = b;
    } else if (b && current == b) {
        target = a;
    } else {
        target = a ? a : b;
    }
    if (!target) return std::nullopt;
    const ABRecallResult result = recallABScene(*target);
    if (result.kind == ABRecallKind::notRecalled) return std::nullopt;
    return std::pair{*target, result};
}

// A is tested first, so when both sides name the same scene the result is "A".
std::optional<std::string> EngineBridge::currentABSide() {
    const auto current = sceneStore().currentName();
    if (!current) return std::nullopt;
    if (current == model_.abSceneA()) return "A";
    if (current == model_.abSceneB()) return "B";
    return std::nullopt;
}

std::vector<std::string> EngineBridge::runMacro(std::int64_t index) {
    // The count and index are recorded before validation, so out-of-range calls are counted too.
    ++runMacroCallCount_;
    lastRunMacroIndex_ = index;
    const auto& macros = macroStore().macros();
    if (index < 0 || index >= static_cast<std::int64_t>(macros.size())) return {};
    // A copy, so it stays valid even if the run leads macroStore() to replace the store and its
    // vector.
    const Macro macro = macros[static_cast<std::size_t>(index)];
    if (macro.isEmpty()) return {};
    return MacroRunner::run(macro, *this);
}

void EngineBridge::setMacroMessage(const std::string& message) {
    macroMessage_ = message;
    if (onMacroMessage) onMacroMessage(message);
}

void EngineBridge::sceneChangeSourceDevice(const AudioDeviceInfo& device) {
    model_.setSourceDevice(model_.selectedSourceID(), device, false);
}

void EngineBridge::sceneChangeOutputDevice(const AudioDeviceInfo& device) {
    // Writes only the model's output device; the actual re-binding happens later in recallScene.
    model_.routingConfig().outputBus.device = device;
}

void EngineBridge::sceneOutputSwitch() { performSwitch(false, false); }

}  // namespace zevro
