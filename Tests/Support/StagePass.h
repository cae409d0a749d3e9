#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "Support/RealtimeAssertions.h"

namespace zevro::testing_support {

/// One render pass through a stage: the interleaved buffer afterwards and the
/// channels the stage reported silenced.
struct StagePass {
    std::vector<float> buffer;
    std::uint64_t silenced = 0;
    float at(int channels, int frame, int channel) const {
        return buffer[static_cast<std::size_t>(frame) * channels + channel];
    }
};

/// Runs `stage.processOutcome` on `frames` × `channels` samples holding
/// `value` on every channel at frame 0 (silence for 0), inside a real-time
/// section that must not touch the heap.
template <typename Stage>
StagePass impulsePass(Stage& stage, int channels, int frames, float value = 1.0f) {
    StagePass p;
    p.buffer.assign(static_cast<std::size_t>(frames) * channels, 0.0f);
    for (int c = 0; c < channels; ++c) p.buffer[static_cast<std::size_t>(c)] = value;
    EXPECT_EQ(heapOperationsInRealtime([&] { p.silenced = stage.processOutcome(p.buffer.data(), frames, channels); }),
              0u);
    return p;
}

/// The case of the plan error `work` throws, or none.
template <typename Error>
std::optional<typename Error::Case> planFailureOf(const std::function<void()>& work) {
    try {
        work();
    } catch (const Error& e) {
        return e.which();
    }
    return std::nullopt;
}

}  // namespace zevro::testing_support
