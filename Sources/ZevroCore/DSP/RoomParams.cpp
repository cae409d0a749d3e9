/*
 * Implements the two RoomParams checks. `sanitized` copies the record and pulls each numeric field
 * back into a usable range. `needsRebuild` compares only the fields that shape the impulse
 * responses. A caller sanitises first and then compares against the previous sanitised record.
 */
#include "ZevroCore/DSP/RoomParams.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace zevro {
namespace {

float finiteOr(float value, float fallback) { return std::isfinite(value) ? value : fallback; }

// NaN or infinity takes the fallback first, then the result is clamped; e.g. held(NaN, 6, 2, 100)
// gives 6 and held(150, 6, 2, 100) gives 100.
float held(float value, float fallback, float low, float high) {
    return std::clamp(finiteOr(value, fallback), low, high);
}

// A tuple of references, so comparing two tuples compares these twelve fields in order; reverb
// time, liveliness, ambience, master level, preamp and EQ are left out and never force a rebuild.
auto rebuildFields(const RoomParams& p) {
    return std::tie(p.roomWidthM, p.roomDepthM, p.roomHeightM, p.listeningDistanceM, p.dampingLow, p.dampingHigh,
                    p.earlyReflectionsDB, p.earlyReflectionsEnabled, p.headYawDeg, p.headPitchDeg, p.headRollDeg,
                    p.lfeGainDB);
}

}  // namespace

bool RoomParams::needsRebuild(const RoomParams& previous) const {
    return rebuildFields(*this) != rebuildFields(previous);
}

RoomParams RoomParams::sanitized() const {
    const RoomParams d;
    RoomParams p = *this;
    // The geometry uses at least 2 m per side and 0.5 m of distance; the
    // room volume that sizes the reverb must agree with it.
    p.roomWidthM = held(roomWidthM, d.roomWidthM, 2.0f, 100.0f);
    p.roomDepthM = held(roomDepthM, d.roomDepthM, 2.0f, 100.0f);
    p.roomHeightM = held(roomHeightM, d.roomHeightM, 2.0f, 100.0f);
    p.listeningDistanceM = held(listeningDistanceM, d.listeningDistanceM, 0.5f, 50.0f);
    // Beyond 0…1 a wall would amplify what it reflects.
    p.dampingLow = held(dampingLow, d.dampingLow, 0.0f, 1.0f);
    p.dampingHigh = held(dampingHigh, d.dampingHigh, 0.0f, 1.0f);
    p.earlyReflectionsDB = held(earlyReflectionsDB, d.earlyReflectionsDB, -100.0f, 12.0f);
    p.reverbTimeSec = held(reverbTimeSec, d.reverbTimeSec, 0.05f, 6.0f);
    p.livelinessLow = held(livelinessLow, d.livelinessLow, 0.0f, 1.0f);
    p.livelinessHigh = held(livelinessHigh, d.livelinessHigh, 0.0f, 1.0f);
    p.ambienceDB = held(ambienceDB, d.ambienceDB, -100.0f, 12.0f);
    p.masterLevelDB = held(masterLevelDB, d.masterLevelDB, -100.0f, 12.0f);
    p.lfeGainDB = held(lfeGainDB, d.lfeGainDB, -100.0f, 12.0f);
    p.headphonePreampDB = held(headphonePreampDB, d.headphonePreampDB, -24.0f, 12.0f);
    // std::remainder wraps the angle to −180…180: 270 becomes −90 and 540 becomes −180.
    p.headYawDeg = std::remainder(finiteOr(headYawDeg, 0.0f), 360.0f);
    p.headPitchDeg = std::remainder(finiteOr(headPitchDeg, 0.0f), 360.0f);
    p.headRollDeg = std::remainder(finiteOr(headRollDeg, 0.0f), 360.0f);
    for (RoomEQBand& band : p.headphoneEQ) {
        if (!std::isfinite(band.frequencyHz) || !std::isfinite(band.gainDB) || !std::isfinite(band.q)) {
            band.enabled = false;
        }
        // Frequency and q are kept as they are, and the renderer turns a disabled band into the
        // identity; a NaN gain becomes 0 dB.
        band.gainDB = std::clamp(finiteOr(band.gainDB, 0.0f), -24.0f, 24.0f);
    }
    return p;
}

}  // namespace zevro
