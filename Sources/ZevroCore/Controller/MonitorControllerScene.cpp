/*
 * Converts between the controller's live state and a SceneParams record. sceneSnapshot gathers
 * stats, the per-output flags for 64 channels and the route padded to 64 entries. applyScene
 * writes a scene back; a rejected route is logged and skipped, and the other settings still apply.
 */
#include <mutex>

#include "Platform/Foundation/SystemLog.h"
#include "ZevroCore/Controller/MonitorController.h"

namespace zevro {

namespace {

// Indices past the end read as false, so a shorter flag vector clears the remaining channels.
bool flagAt(const std::vector<bool>& flags, std::size_t i) { return i < flags.size() && flags[i]; }

}  // namespace

SceneParams MonitorController::sceneSnapshot() const {
    const auto s = stats();
    SceneParams scene;
    scene.volumeDB = s.volumeDB;
    scene.muted = s.muted;
    scene.dimmed = s.dimmed;
    scene.monoEnabled = s.monoEnabled;
    scene.talkbackEnabled = s.talkbackEnabled;
    scene.talkbackLevelDB = s.talkbackLevelDB;
    scene.outputMutes = gain_->outputMutedSnapshot(64);
    scene.outputSolos = gain_->outputSoloedSnapshot(64);
    scene.phaseInverts = gain_->phaseInvertedSnapshot(64);
    std::lock_guard guard(lock_);
    scene.route = state_.route;
    // Pads with identity indices and truncates to 64; route [2,0] becomes [2,0,2,3,…,63].
    for (auto i = static_cast<std::int64_t>(scene.route.size()); i < 64; ++i) scene.route.push_back(i);
    scene.route.resize(64);
    return scene;
}

void MonitorController::applyScene(const SceneParams& scene) {
    setVolumeDB(scene.volumeDB);
    setMuted(scene.muted);
    setDimmed(scene.dimmed);
    gain_->setMonoEnabled(scene.monoEnabled);
    // All 64 channels are written, so any flag the scene lacks is cleared rather than kept.
    for (std::size_t i = 0; i < 64; ++i) {
        const auto channel = static_cast<std::int64_t>(i);
        gain_->setOutputMuted(channel, flagAt(scene.outputMutes, i));
        gain_->setOutputSoloed(channel, flagAt(scene.outputSolos, i));
        gain_->setPhaseInverted(channel, flagAt(scene.phaseInverts, i));
    }
    // A refused route does not stop the talkback settings below from being applied.
    try {
        setRoute(scene.route);
    } catch (const MonitorControllerError& error) {
        platform::systemLog(std::string("[MonitorController] applyScene: setRoute rejected: ") + error.what());
    }
    gain_->setTalkbackEnabled(scene.talkbackEnabled);
    gain_->setTalkbackLevelDB(scene.talkbackLevelDB);
}

}  // namespace zevro
