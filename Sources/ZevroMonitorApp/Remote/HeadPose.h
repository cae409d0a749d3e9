#pragma once

namespace zevro {

/// One head orientation in degrees.
struct HeadPose {
    float yaw = 0.0f;
    float pitch = 0.0f;
    float roll = 0.0f;

    static constexpr HeadPose zero() { return {}; }
    bool operator==(const HeadPose&) const = default;
};

}  // namespace zevro
