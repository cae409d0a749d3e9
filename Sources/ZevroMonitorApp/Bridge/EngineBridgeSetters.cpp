/*
 * Setters for per-source and per-output fields, each passing through editSource or editMonitor: a
 * lambda edits the record found by id and returns whether the change should take effect, and only
 * then does finishEdit run the follow-up steps an EditEffects value selects. The defaults schedule
 * a delayed save, rebuild tiles, re-apply routing and tell windows; each setter turns off the
 * steps its field does not need, for example lock and peak flags skip re-applying routing. Levels
 * are limited before the comparison, so an out-of-range request that lands on the stored value
 * causes no save or follow-up.
 */
#include <algorithm>
#include <cmath>

#include "ZevroMonitorApp/Bridge/EngineBridge.h"
#include "ZevroMonitorApp/Model/AppModel.h"
#include "ZevroMonitorApp/Planners/MainBassManagement.h"
#include "ZevroMonitorApp/Planners/RendererProfileStore.h"

namespace zevro {

/// What an edit does after its write, in this order: save (now or 0.3 s
/// later), the extra action, rebuild tiles, re-apply routing, tell windows.
struct EngineBridge::EditEffects {
    // True saves routing at once through saveRoutingConfig; false uses scheduleSave.
    bool saveNow = false;
    bool rebuildTiles = true;
    bool reapply = true;
    bool tellWindows = true;
    // Runs after the save and before the tile rebuild, for engine changes an edit needs.
    std::function<void()> afterSave = nullptr;
};

namespace {

// Color indices run from 0 to 8.
constexpr std::int64_t kLastColorIndex = 8;

// An index is clamped (12 becomes 8) and clears any hex; a hex, when given, wins and resets the
// index to 0. The result is always true, so a call with neither still runs the edit's effects.
template <class Record>
bool applyColor(Record& record, std::optional<std::int64_t> index, const std::optional<std::string>& hex) {
    if (index) {
        record.colorIndex = std::clamp<std::int64_t>(*index, 0, kLastColorIndex);
        record.colorHex.reset();
    }
    if (hex) {
        record.colorHex = Source::normalizedColorHex(hex);
        record.colorIndex = 0;
    }
    return true;
}

}  // namespace

float EngineBridge::limitDB(float db, float low, float high) {
    // NaN maps to the upper bound, so a NaN trim becomes 0 dB; infinities clamp to the nearest
    // bound.
    if (std::isnan(db)) return high;
    return std::max(std::min(db, high), low);
}

float EngineBridge::clampTrimDB(float db) { return limitDB(db, -96.0f, 0.0f); }

void EngineBridge::finishEdit(const EditEffects& effects) {
    if (effects.saveNow) {
        model_.saveRoutingConfig();
    } else {
        scheduleSave();
    }
    if (effects.afterSave) effects.afterSave();
    if (effects.rebuildTiles) model_.rebuildPresentationItems();
    if (effects.reapply) applyRouting(false);
    if (effects.tellWindows) notifyDevicesUpdated();
}

template <class Edit>
void EngineBridge::editSource(const std::string& id, const EditEffects& effects, Edit&& edit) {
    assertMainThread("source edit");
    Source* source = findSource(id);
    if (source && edit(*source)) finishEdit(effects);
}

template <class Edit>
void EngineBridge::editMonitor(const std::string& id, const EditEffects& effects, Edit&& edit) {
    assertMainThread("output edit");
    Rovoruv* monitor = findMonitor(id);
    if (monitor && edit(*monitor)) finishEdit(effects);
}

void EngineBridge::setChannelTrim(std::vector<float>& trims, std::int64_t index, float db, const EditEffects& effects) {
    // Callers count channels from 0; a negative index names no channel.
    if (index < 0) return;
    const auto at = static_cast<std::size_t>(index);
    // Trims grow with 0 dB entries: a vector of 2 and index 5 gives size 6 with entries 2 to 4 at
    // 0 dB. Values are limited to -24 to +12 dB.
    if (trims.size() <= at) trims.resize(at + 1, 0.0f);
    const float value = limitDB(db, -24.0f, 12.0f);
    if (trims[at] == value) return;
    trims[at] = value;
    finishEdit(effects);
}

// Sources.

void EngineBridge::setSourceTrim(const std::string& id, float db) {
    // An unchanged trim returns false, so nothing is saved or re-applied.
    editSource(id, EditEffects{}, [&](Source& s) {
        const float value = clampTrimDB(db);
        if (s.trimDB == value) return false;
        s.trimDB = value;
        return true;
    });
}

void EngineBridge::setSourceMuted(const std::string& id, bool muted) {
    // Mute, lock, loudness and peak edits always return true, so even a repeated value is saved.
    editSource(id, EditEffects{.saveNow = true}, [&](Source& s) {
        s.muted = muted;
        return true;
    });
}

void EngineBridge::setSourceLocked(const std::string& id, bool locked) {
    editSource(id, EditEffects{.saveNow = true, .reapply = false}, [&](Source& s) {
        s.locked = locked;
        return true;
    });
}

void EngineBridge::setSourceLufs(const std::string& id, bool on, const std::string& platform) {
    EditEffects effects = EditEffects{.saveNow = true};
    if (model_.selectedSourceID() == id) {
        // Only when the edited source is selected does the engine change: capture loudness turns
        // on only if both this source's flag and the global meter flag are on, read under
        // stateLock_.
        effects.afterSave = [this, on] {
            std::lock_guard guard(stateLock_);
            engine_->setCaptureLoudnessEnabled(on && isLoudnessEnabled_);
        };
    }
    editSource(id, effects, [&](Source& s) {
        s.lufsOn = on;
        s.lufsPlatform = platform;
        return true;
    });
}

void EngineBridge::setSourcePeaks(const std::string& id, bool on) {
    editSource(id, EditEffects{.saveNow = true, .reapply = false}, [&](Source& s) {
        s.peaksOn = on;
        return true;
    });
}

void EngineBridge::setSourceChannelTrim(const std::string& id, std::int64_t index, float db) {
    assertMainThread("setSourceChannelTrim");
    if (Source* source = findSource(id)) setChannelTrim(source->channelTrimDB, index, db, EditEffects{});
}

void EngineBridge::setSourceColor(const std::string& id, std::optional<std::int64_t> index,
                                  std::optional<std::string> hex) {
    editSource(id, EditEffects{.reapply = false}, [&](Source& s) { return applyColor(s, index, hex); });
}

// Outputs.

void EngineBridge::setMonitorTrim(const std::string& id, float db) {
    editMonitor(id, EditEffects{}, [&](Rovoruv& m) {
        const float value = clampTrimDB(db);
        // Only main-role outputs take a trim or a mute; cue outputs return false and nothing runs.
        if (m.role != MonitorRole::main || m.trimDB == value) return false;
        m.trimDB = value;
        return true;
    });
}

void EngineBridge::setMonitorMuted(const std::string& id, bool muted) {
    editMonitor(id, EditEffects{.saveNow = true}, [&](Rovoruv& m) {
        if (m.role != MonitorRole::main) return false;
        m.muted = muted;
        return true;
    });
}

void EngineBridge::setMonitorLocked(const std::string& id, bool locked) {
    editMonitor(id, EditEffects{.saveNow = true, .reapply = false}, [&](Rovoruv& m) {
        m.locked = locked;
        return true;
    });
}

void EngineBridge::setMonitorLufs(const std::string& id, bool on, const std::string& platform) {
    EditEffects effects = EditEffects{.saveNow = true};
    // For the selected output, output loudness follows the requested flag alone, with no global
    // meter check.
    if (model_.selectedMonitorID() == id) effects.afterSave = [this, on] { engine_->setOutputLoudnessEnabled(on); };
    editMonitor(id, effects, [&](Rovoruv& m) {
        m.lufsOn = on;
        m.lufsPlatform = platform;
        return true;
    });
}

void EngineBridge::setMonitorPeaks(const std::string& id, bool on) {
    editMonitor(id, EditEffects{.saveNow = true, .reapply = false}, [&](Rovoruv& m) {
        m.peaksOn = on;
        return true;
    });
}

void EngineBridge::setMonitorChannelTrim(const std::string& id, std::int64_t index, float db) {
    assertMainThread("setMonitorChannelTrim");
    if (Rovoruv* monitor = findMonitor(id)) setChannelTrim(monitor->channelTrimDB, index, db, EditEffects{});
}

void EngineBridge::setMonitorColor(const std::string& id, std::optional<std::int64_t> index,
                                   std::optional<std::string> hex) {
    editMonitor(id, EditEffects{.reapply = false}, [&](Rovoruv& m) { return applyColor(m, index, hex); });
}

void EngineBridge::setMonitorRole(const std::string& id, MonitorRole role) {
    editMonitor(id, EditEffects{}, [&](Rovoruv& m) {
        if (m.role == role) return false;
        m.role = role;
        RoutingConfig& config = model_.routingConfig();
        if (role != MonitorRole::main && config.selectedMonitorID == id) {
            // A cue output is never the selection: the next main output takes over (no re-bind).
            std::optional<std::string> next;
            for (const Rovoruv& other : config.outputBus.monitors) {
                if (other.role == MonitorRole::main && other.id != id) {
                    next = other.id;
                    break;
                }
            }
            model_.setSelectedMonitorID(next);
        }
        return true;
    });
}

void EngineBridge::setMonitorRenderer(const std::string& id, MonitorRenderer renderer) {
    editMonitor(id, EditEffects{}, [&](Rovoruv& m) {
        if (m.renderer == renderer) return false;
        m.renderer = renderer;
        return true;
    });
}

void EngineBridge::setMonitorDolbyProfile(const std::string& id, const std::string& profile) {
    // The profile is checked against deps_.rendererProfiles when that is provided, otherwise
    // against the shared RendererProfileStore; an unknown profile changes nothing.
    const bool known = deps_.rendererProfiles ? deps_.rendererProfiles().contains(profile)
                                              : RendererProfileStore::shared().profile(profile).has_value();
    if (!known) return;
    editMonitor(id, EditEffects{.rebuildTiles = false}, [&](Rovoruv& m) {
        if (m.dolbyProfile == profile) return false;
        m.dolbyProfile = profile;
        return true;
    });
}

void EngineBridge::setMonitorSpatialGain(const std::string& id, float gainDB) {
    editMonitor(id, EditEffects{.rebuildTiles = false}, [&](Rovoruv& m) {
        // Spatial gain is limited to ±12 dB.
        const float value = limitDB(gainDB, -12.0f, 12.0f);
        if (m.spatial.gainDB == value) return false;
        m.spatial.gainDB = value;
        return true;
    });
}

void EngineBridge::setMonitorCalibration(const std::string& id, const MonitorCalibration& calibration) {
    // Calibration still saves and re-applies routing but neither rebuilds tiles nor tells windows.
    editMonitor(id, EditEffects{.rebuildTiles = false, .tellWindows = false}, [&](Rovoruv& m) {
        if (m.calibration == calibration) return false;
        m.calibration = calibration;
        return true;
    });
}

void EngineBridge::setMonitorBassManagement(const std::string& id, const MonitorBassManagement& settings) {
    editMonitor(id, EditEffects{}, [&](Rovoruv& m) {
        const bool wasEnabled = m.bassManagement.enabled;
        // Only a main-role output switching from off to on goes through preparedForEnable; every
        // other case stores the settings as given.
        m.bassManagement = !wasEnabled && settings.enabled && m.role == MonitorRole::main
                               ? MainBassManagement::preparedForEnable(settings, m)
                               : settings;
        // The notification fires only when the enabled flag flips; the edit always returns true,
        // so effects run even when nothing changed.
        if (m.bassManagement.enabled != wasEnabled) post(bassManagementEnabledDidChange, {{"monitorID", id}});
        return true;
    });
}

}  // namespace zevro
