#pragma once

#include <optional>

#include "ZevroMonitorApp/Remote/HeadPose.h"
#include "ZevroMonitorApp/Remote/HeadTrackerFormat.h"
#include "ZevroMonitorApp/Remote/OSC.h"

namespace zevro::HeadPoseMath {

/// The pose one message carries under `format`, or none. Single-axis
/// messages update `split` (owned by the caller) and yield its contents.
/// Non-finite angles, pitch or roll beyond `maxTiltDegrees` and non-finite
/// quaternions are refused and leave `split` as it was.
std::optional<HeadPose> decode(const OSCMessage& message, HeadTrackerFormat format, HeadPose& split);

/// Largest pitch or roll magnitude taken from a tracker, in degrees; yaw
/// may be any finite angle (it is wrapped).
inline constexpr float maxTiltDegrees = 360.0f;

/// Z-Y-X decomposition; the quaternion need not be normalised (it is scaled
/// first, so components near the float limit work), all zeros give zero.
HeadPose yprFromQuaternion(float w, float x, float y, float z);

/// The angle in (-180, 180].
float wrap180(float degrees);

HeadPose fromGenelec(float eulerX, float eulerY, float eulerZ);

/// `pose` relative to `reference`; only yaw is wrapped.
HeadPose zeroed(const HeadPose& pose, const HeadPose& reference);

}  // namespace zevro::HeadPoseMath
