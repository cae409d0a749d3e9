#pragma once

#include <cstdint>
#include <optional>

namespace zevro {

/// Limits of latency alignment and the one rule that turns seconds into frames.
namespace SourceLatencyCompensation {

/// Longest delay and longest latency, in frames.
inline constexpr std::int64_t maximumFrames = 384000;
/// Delay memory, in 32-bit samples, that one plan of delay lines may use.
inline constexpr std::int64_t storageBudgetFloats = 16777216;

/// Whole frames for a latency, rounded half away from zero; none for a
/// negative or non-finite latency, a rate outside 8–384 kHz, or more than
/// `maximumFrames`.
std::optional<std::int64_t> frames(double seconds, double sampleRate);

}  // namespace SourceLatencyCompensation
}  // namespace zevro
