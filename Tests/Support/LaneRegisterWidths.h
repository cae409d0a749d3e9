#pragma once

#include <gtest/gtest.h>

#include "ZevroCore/DSP/ChannelLanes.h"

namespace zevro::testing_support {

/// Runs `body` once for every register width the lane kernels are built for,
/// as far as this machine has it, naming the width in failures.
template <typename Body>
void forEachLaneRegisterWidth(Body body) {
    for (const LaneRegisters registers : {LaneRegisters::bytes64, LaneRegisters::bytes32, LaneRegisters::bytes16}) {
        NarrowerLaneRegisters narrower(registers);
        SCOPED_TRACE(testing::Message() << (16 << static_cast<int>(laneRegisters())) << "-byte registers");
        body();
    }
}

}  // namespace zevro::testing_support
