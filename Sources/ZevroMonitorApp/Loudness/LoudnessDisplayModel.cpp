/*
 * Turns one loudness snapshot and one platform into the texts and flags of the loudness displays.
 * Target, platform and export fields are filled on every call. Fields read from the snapshot are
 * filled only once at least one block exists, and each one only when its reading is finite;
 * otherwise it keeps its placeholder default.
 */
#include "ZevroMonitorApp/Loudness/LoudnessDisplayModel.h"

#include <cmath>

#include "ZevroMonitorApp/Loudness/LoudnessNumberText.h"

namespace zevro {

namespace {

std::string textOf(float value) {
    // Non-finite readings, such as minus infinity for silence, show the placeholder instead of a
    // number.
    return std::isfinite(value) ? loudnessOneDecimal(value) : std::string(kLoudnessPlaceholder);
}

}  // namespace

LoudnessDisplayModel::BadgeState LoudnessDisplayModel::badgeStateFor(double integrated, double target, bool hasData) {
    if (!hasData) return BadgeState::none;
    // With a target of -16, readings of -17 and -15 are OK because the bounds are included. A
    // reading of -14.9 is WARN and -17.1 is LOW.
    if (integrated >= target - 1.0 && integrated <= target + 1.0) return BadgeState::ok;
    return integrated > target + 1.0 ? BadgeState::warn : BadgeState::low;
}

LoudnessDisplayModel LoudnessDisplayModel::make(const LoudnessSnapshot& snapshot, MeteringTarget target,
                                                const LoudnessPlatform& platform, bool isLufsOn) {
    LoudnessDisplayModel model;
    model.target = target;
    model.targetTitle = target == MeteringTarget::monitor ? "MONITOR" : "SOURCE";
    model.isLufsOn = isLufsOn;
    model.blocks = snapshot.blocks;
    model.targetLUFS = platform.targetLUFS;
    model.maxTruePeakDBTP = platform.maxTruePeakDBTP;
    model.tpMaxText = "TP max " + loudnessWholeNumber(platform.maxTruePeakDBTP);
    model.platformTitle = platform.popupTitle();
    // Export is offered as soon as one block exists, even while the integrated reading is still
    // not finite.
    model.canExportReport = snapshot.blocks > 0;
    // Before the first block every other field keeps its empty default.
    if (snapshot.blocks < 1) return model;

    // `hasData` and the badge come only from a finite integrated reading. A snapshot with blocks
    // but an integrated reading of minus infinity keeps the badge at none.
    if (std::isfinite(snapshot.integrated)) {
        model.integratedText = loudnessOneDecimal(snapshot.integrated);
        model.integratedValue = snapshot.integrated;
        model.hasData = true;
        model.badgeState = badgeStateFor(snapshot.integrated, platform.targetLUFS, true);
    }
    model.rangeText = textOf(snapshot.range);
    model.shortTermText = textOf(snapshot.shortTerm);
    if (std::isfinite(snapshot.truePeakDBTP)) {
        model.truePeakText = loudnessOneDecimal(snapshot.truePeakDBTP);
        model.hasTruePeak = true;
        // Compared as the meter reports it, in single precision.
        model.isTruePeakOver = snapshot.truePeakDBTP > static_cast<float>(platform.maxTruePeakDBTP);
    }
    // Otherwise `momentaryLUFS` keeps its minus-infinity default.
    if (std::isfinite(snapshot.momentary)) model.momentaryLUFS = snapshot.momentary;
    model.shortTermMaxText = textOf(snapshot.shortTermMax);
    model.momentaryMaxText = textOf(snapshot.momentaryMax);
    return model;
}

}  // namespace zevro
