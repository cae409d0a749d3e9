#pragma once

namespace zevro {

/// The gain laws of cue sends and per-speaker trims, shared by the planners
/// and the engine bridge.
namespace TrimGain {

/// A level limited to -96...0 dB; not-a-number gives 0 dB.
float clampTrimDB(float dB);
/// 10^(dB/20); 0 at -100 dB or below, for -inf and for not-a-number.
float dbToLinear(float dB);
/// A per-speaker trim limited to -24...+12 dB as a linear gain; not-a-number gives 0.
float speakerTrimGain(float dB);

}  // namespace TrimGain
}  // namespace zevro
