#pragma once

#include <cstdint>

namespace zevro::platform {

/// A MIDI 1.0 channel-voice word of the Universal MIDI Packet format:
/// message type 2, the group's low four bits, the status byte and the two
/// data bytes (seven bits each).
constexpr std::uint32_t midi1Word(std::uint8_t group, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    return (std::uint32_t{2} << 28) | (std::uint32_t{group & 0x0Fu} << 24) | (std::uint32_t{status} << 16) |
           (std::uint32_t{data1 & 0x7Fu} << 8) | std::uint32_t{data2 & 0x7Fu};
}

/// A word that lets go of a control: a note off, a note on with velocity 0,
/// or a control change below 64 (a released switch or a fader going down).
constexpr bool isMidi1Release(std::uint32_t word) {
    if ((word >> 28) != 0x2) return false;
    const std::uint32_t status = (word >> 20) & 0x0Fu;
    const std::uint32_t data2 = word & 0x7Fu;
    return status == 0x8 || (status == 0x9 && data2 == 0) || (status == 0xB && data2 < 64);
}

}  // namespace zevro::platform
