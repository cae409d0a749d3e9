#pragma once

#include <string>

namespace zevro {

/// A named listening level the operator recalls by position.
struct VolumeRef {
    std::string name;  // empty when not named
    float db = 0.0f;

    bool operator==(const VolumeRef&) const = default;
};

}  // namespace zevro
