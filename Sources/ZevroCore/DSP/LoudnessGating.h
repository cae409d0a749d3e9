#pragma once

#include <span>

namespace zevro {

/// Integrated loudness in LUFS of the powers of 400 ms gating blocks: the
/// blocks above the absolute gate (−70 LUFS), then of those the ones above
/// the relative gate, 10 LU under their own loudness. −∞ when no block
/// passes. Allocates nothing.
double gatedIntegratedLoudness(std::span<const double> blockPowers) noexcept;

/// The mean-square power of a loudness reading in LUFS.
double loudnessPower(double lufs) noexcept;

}  // namespace zevro
