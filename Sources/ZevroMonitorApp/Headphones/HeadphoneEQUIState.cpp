/*
 * Derives the status text and the preview and activity flags from the fields of one
 * HeadphoneEQUIState. label tests its conditions in a fixed priority order, so the first one that
 * matches decides the text.
 */
#include "ZevroMonitorApp/Headphones/HeadphoneEQUIState.h"

#include <algorithm>

namespace zevro {

std::string HeadphoneEQUIState::label() const {
    // An availability reason overrides every other state, including a disabled one.
    if (const std::optional<std::string> reason = availability.reason()) return "Unavailable \u2014 " + *reason;
    if (!settings.enabled) return "Bypassed";
    const bool anyBand = std::any_of(settings.bands.begin(), settings.bands.end(),
                                     [](const RoomEQBand& band) { return band.enabled; });
    // Only enabled bands count, so a curve whose bands are all disabled and whose preamp is 0 dB
    // reads as no curve loaded.
    if (!anyBand && settings.preampDB == 0.0f) return "Bypassed \u2014 no curve loaded";
    if (reject != HeadphoneEQReject::none) return "Unavailable \u2014 curve rejected (" + std::string(toString(reject)) + ")";
    if (!engagement.isEngaged()) return "Enabled \u2014 not applied (" + *engagement.notEngagedReason + ")";
    // Before any live status arrives, an engaged and valid stage is reported as Active.
    if (!liveStatus || liveStatus->active) return "Active";
    return "Unavailable \u2014 stage inactive (" + std::string(toString(liveStatus->reject)) + ")";
}

std::string HeadphoneEQUIState::summaryLine() const { return settings.summaryLine() + "  \u00B7  " + label(); }

bool HeadphoneEQUIState::previewIsFlat() const {
    return !availability.isAvailable() || !settings.enabled || reject != HeadphoneEQReject::none;
}

bool HeadphoneEQUIState::isActive() const {
    if (!engagement.isEngaged() || previewIsFlat()) return false;
    // As in label, a missing live status counts as active.
    return liveStatus ? liveStatus->active : true;
}

}  // namespace zevro
