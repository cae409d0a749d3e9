#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "Platform/MIDI/UniversalMidiPacket.h"

namespace zevro {

/// Which control of a channel a MIDI message moves: a controller or a note
/// by number, or the channel's one pitch bend.
struct MidiControlKind {
    enum class Case { cc, note, pitchBend };
    Case which = Case::cc;
    /// 0-127 for controllers and notes; 0 for pitch bend.
    std::uint8_t number = 0;

    static MidiControlKind cc(std::uint8_t number) { return {Case::cc, number}; }
    static MidiControlKind note(std::uint8_t number) { return {Case::note, number}; }
    static MidiControlKind pitchBend() { return {Case::pitchBend, 0}; }

    /// "CC 7", "Note 36" or "Pitch Bend".
    std::string description() const;

    bool operator==(const MidiControlKind&) const = default;
};

/// One received note, control change or pitch bend.
struct MidiEvent {
    using Kind = MidiControlKind;

    std::string sourceName;
    /// As carried in the message, 0-15.
    std::uint8_t channel = 0;
    Kind kind;
    /// Controller value or velocity 0-127 (0 for a note off); pitch bend -1...+1.
    float value = 0;

    bool operator==(const MidiEvent&) const = default;
};

using platform::midi1Word;

/// The events of MIDI 1.0 channel-voice words (message type 2), each word on
/// its own; other message types and statuses give nothing.
std::vector<MidiEvent> parseMIDIEventList(std::span<const std::uint32_t> words, const std::string& sourceName);

}  // namespace zevro
