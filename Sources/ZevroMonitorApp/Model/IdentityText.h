#pragma once

#include <concepts>
#include <string>
#include <vector>

namespace zevro {

/// The texts that state and owner identities are made of. A consumer keeps
/// prepared state only while its identity stays equal, so every number in an
/// identity or key is written by these functions and nowhere else.
namespace IdentityText {

/// Each part as its UTF-8 byte count in decimal, a colon and the part, with
/// nothing between parts: {"7", "Cue"} → "1:73:Cue".
std::string encode(const std::vector<std::string>& parts);

/// Plain decimal.
template <std::integral T>
std::string number(T value) {
    return std::to_string(value);
}
/// The shortest text in fixed notation (never an exponent) that reads back as
/// the same value, with ".0" on an integral value ("-3.5", "0.0", "0.00001",
/// "400000.0", "nan").
std::string number(float value);
std::string number(double value);
/// "true" or "false".
std::string flag(bool value);

}  // namespace IdentityText
}  // namespace zevro
