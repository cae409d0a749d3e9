#pragma once

namespace zevro {

/// One parametric equaliser band of the headphone and room equalisers.
struct RoomEQBand {
    bool enabled = true;
    int type = 0;  // 0 peaking, 1 low shelf, 2 high shelf
    float frequencyHz = 1000.0f;
    float gainDB = 0.0f;
    float q = 0.7071f;

    bool operator==(const RoomEQBand&) const = default;
};

}  // namespace zevro
