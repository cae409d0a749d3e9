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

}  // namespace zevro::platform
