/*
 * Decibel gain laws that map not-a-number to a fixed result: cue levels clamp to -96...0 dB, and
 * speaker trims clamp to -24...+12 dB before conversion.
 */
#include "ZevroMonitorApp/Planners/TrimGain.h"

#include <algorithm>
#include <cmath>

namespace zevro::TrimGain {

float clampTrimDB(float dB) {
    if (std::isnan(dB)) return 0.0f;
    return std::clamp(dB, -96.0f, 0.0f);
}

float dbToLinear(float dB) {
    if (std::isnan(dB) || dB <= -100.0f) return 0.0f;
    return std::pow(10.0f, dB / 20.0f);
}

float speakerTrimGain(float dB) {
    if (std::isnan(dB)) return 0.0f;
    return std::pow(10.0f, std::clamp(dB, -24.0f, 12.0f) / 20.0f);
}

}  // namespace zevro::TrimGain
