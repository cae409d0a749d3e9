#pragma once

#include <optional>
#include <string>

namespace zevro {

/// The placeholder of a missing loudness figure (U+2014).
inline constexpr const char* kLoudnessPlaceholder = "\u2014";

/// Fixed-point with one decimal and a full stop whatever the process locale
/// says, so a German desktop still writes "-23.4".
std::string loudnessOneDecimal(double value);
/// One decimal when present, else the placeholder.
std::string loudnessOneDecimalOrPlaceholder(std::optional<double> value);
/// A whole number truncated toward zero, with its sign ("-16").
std::string loudnessWholeNumber(double value);

}  // namespace zevro
