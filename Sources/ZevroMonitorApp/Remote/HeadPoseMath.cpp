/*
 * Turns head-tracker OSC messages into yaw, pitch and roll in degrees. decode picks a branch by
 * address and gates it on the chosen format family. It reads the leading numeric arguments and
 * converts them by a sign flip, a yaw wrap, a quaternion decomposition or the Genelec Euler remap.
 * It refuses poses whose yaw is not finite or whose pitch or roll exceed maxTiltDegrees. Families
 * that send one axis per message write into a caller-owned split record, so successive messages
 * build up a full pose, and a refused message leaves that record untouched.
 */
#include "ZevroMonitorApp/Remote/HeadPoseMath.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace zevro::HeadPoseMath {

namespace {

// Single-precision pi cut toward zero, so converted angles match the trackers' own apps.
constexpr float pi = 3.1415925f;

float degrees(float radians) { return radians * 180.0f / pi; }

// Reads the first N arguments as floats, converting 32-bit ints; any other argument type among
// them gives none, and arguments past N are ignored.
template <std::size_t N>
std::optional<std::array<float, N>> leadingNumbers(const OSCMessage& message) {
    if (message.args.size() < N) return std::nullopt;
    std::array<float, N> values{};
    for (std::size_t i = 0; i < N; ++i) {
        const auto& arg = message.args[i];
        if (const auto* v = arg.asInt32()) {
            values[i] = static_cast<float>(*v);
        } else if (const auto* f = arg.asFloat32()) {
            values[i] = *f;
        } else {
            return std::nullopt;
        }
    }
    return values;
}

bool isTilt(float degrees) { return std::isfinite(degrees) && std::fabs(degrees) <= maxTiltDegrees; }

std::optional<HeadPose> checked(const HeadPose& pose) {
    if (!std::isfinite(pose.yaw) || !isTilt(pose.pitch) || !isTilt(pose.roll)) return std::nullopt;
    return pose;
}

// automatic passes every family; any other format passes only its own.
bool accepts(HeadTrackerFormat format, HeadTrackerFormat family) {
    return format == HeadTrackerFormat::automatic || format == family;
}

std::optional<HeadPose> fromQuaternionMessage(const OSCMessage& message) {
    const auto q = leadingNumbers<4>(message);
    // A non-finite component refuses the message here instead of reaching the decomposition.
    if (!q || !std::all_of(q->begin(), q->end(), [](float v) { return std::isfinite(v); })) return std::nullopt;
    return checked(yprFromQuaternion((*q)[0], (*q)[1], (*q)[2], (*q)[3]));
}

// One axis into the split record; `apply` stores it and gives the pose.
template <typename Apply>
std::optional<HeadPose> singleAxis(const OSCMessage& message, bool yawAxis, Apply&& apply) {
    const auto value = leadingNumbers<1>(message);
    if (!value) return std::nullopt;
    const float v = (*value)[0];
    // Yaw only needs to be finite because it is wrapped later; pitch and roll must also stay
    // within maxTiltDegrees. On refusal `apply` is not called, so the split record keeps its
    // values.
    if (yawAxis ? !std::isfinite(v) : !isTilt(v)) return std::nullopt;
    return apply(v);
}

}  // namespace

float wrap180(float angle) {
    // std::fmod keeps the sign of its argument, so r lies in (-360, 360) and one shift lands it in
    // (-180, 180]: 190 gives -170, -180 gives 180 and 540 gives 180.
    const float r = std::fmod(angle, 360.0f);
    if (r > 180.0f) return r - 360.0f;
    if (r <= -180.0f) return r + 360.0f;
    return r;
}

HeadPose yprFromQuaternion(float w, float x, float y, float z) {
    // Scaled by the largest component first: the squares of components near
    // the float limit would overflow.
    const float largest = std::max({std::fabs(w), std::fabs(x), std::fabs(y), std::fabs(z)});
    // Also catches an all-zero quaternion, which gives the zero pose.
    if (!(largest > 0.0f) || !std::isfinite(largest)) return {};
    w /= largest;
    x /= largest;
    y /= largest;
    z /= largest;
    // After scaling, the largest component is ±1, so the norm is at least 1.
    const float n = std::max(std::sqrt(w * w + x * x + y * y + z * z), 1e-9f);
    w /= n;
    x /= n;
    y /= n;
    z /= n;
    const float roll = std::atan2(2.0f * (w * x + y * z), 1.0f - 2.0f * (x * x + y * y));
    // The clamp stops rounding from pushing the sine just past ±1, where asin would give
    // not-a-number. Example: w = z = 0.7071 and x = y = 0 give yaw atan2(1, 0) = 90, pitch 0 and
    // roll 0.
    const float pitch = std::asin(std::clamp(2.0f * (w * y - z * x), -1.0f, 1.0f));
    const float yaw = std::atan2(2.0f * (w * z + x * y), 1.0f - 2.0f * (y * y + z * z));
    return {degrees(yaw), degrees(pitch), degrees(roll)};
}

HeadPose fromGenelec(float eulerX, float eulerY, float eulerZ) {
    // Pitch is measured from ±180 on the side of eulerX's sign: eulerX 170 gives pitch 10 and -170
    // gives -10. Roll is mirrored, and yaw comes from eulerY.
    const float s = eulerX >= 0.0f ? 180.0f : -180.0f;
    return {wrap180(eulerY), std::clamp(s - eulerX, -90.0f, 90.0f), -eulerZ};
}

HeadPose zeroed(const HeadPose& pose, const HeadPose& reference) {
    // Pitch and roll are plain differences and can fall outside (-180, 180].
    return {wrap180(pose.yaw - reference.yaw), pose.pitch - reference.pitch, pose.roll - reference.roll};
}

std::optional<HeadPose> decode(const OSCMessage& message, HeadTrackerFormat format, HeadPose& split) {
    using F = HeadTrackerFormat;
    const std::string_view address = message.address;
    // Yaw from these addresses is negated before wrapping; the SceneRotator branch below keeps its
    // sign.
    if (address == "/ypr" || address == "/nxosc/xyz" || address == "/orientation") {
        if (!accepts(format, F::ypr)) return std::nullopt;
        const auto a = leadingNumbers<3>(message);
        if (!a) return std::nullopt;
        return checked({wrap180(-(*a)[0]), (*a)[1], (*a)[2]});
    }
    if (address == "/SceneRotator/ypr") {
        if (!accepts(format, F::sceneRotator)) return std::nullopt;
        const auto a = leadingNumbers<3>(message);
        if (!a) return std::nullopt;
        return checked({wrap180((*a)[0]), (*a)[1], (*a)[2]});
    }
    if (address == "/quaternion" || address == "/nxosc/quaternion") {
        if (!accepts(format, F::quaternion)) return std::nullopt;
        return fromQuaternionMessage(message);
    }
    if (address == "/SceneRotator/quaternions") {
        // SceneRotator's quaternion address is taken under automatic, quaternion or sceneRotator.
        if (!accepts(format, F::quaternion) && format != F::sceneRotator) return std::nullopt;
        return fromQuaternionMessage(message);
    }
    const bool supperware = address == "/yaw" || address == "/pitch" || address == "/roll";
    if (supperware) {
        if (!accepts(format, F::supperwareSplit)) return std::nullopt;
        // The yaw axis is stored negated and wrapped, as in the YPR branch. The whole split record
        // is returned, so axes not yet received keep the record's earlier values.
        return singleAxis(message, address == "/yaw", [&](float v) {
            if (address == "/yaw") split.yaw = wrap180(-v);
            if (address == "/pitch") split.pitch = v;
            if (address == "/roll") split.roll = v;
            return split;
        });
    }
    const bool genelec = address == "/euler_x" || address == "/euler_y" || address == "/euler_z";
    if (genelec) {
        if (!accepts(format, F::genelec)) return std::nullopt;
        // The split record keeps the raw angles; only the result is converted.
        return singleAxis(message, address == "/euler_y", [&](float v) {
            // The split slots hold the raw Euler axes by position (euler_x in pitch, euler_y in
            // yaw, euler_z in roll), and fromGenelec rebuilds the pose from all three on every
            // message.
            if (address == "/euler_x") split.pitch = v;
            if (address == "/euler_y") split.yaw = v;
            if (address == "/euler_z") split.roll = v;
            return fromGenelec(split.pitch, split.yaw, split.roll);
        });
    }
    // Unknown addresses give none without touching the split record.
    return std::nullopt;
}

}  // namespace zevro::HeadPoseMath
