#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ZevroMonitorApp/Actions/MidiEvent.h"

namespace zevro {

/// The source and channel the MIDI input accepts, from the preferences
/// "remote.midiSource" and "remote.midiChannel".
struct MidiInputFilter {
    /// The exact source name to accept; none accepts every source.
    std::optional<std::string> source;
    /// Zero-based 0-15; none accepts every channel.
    std::optional<std::uint8_t> channel;

    /// Read from the preferences at every call: a stored channel n of 1 to 16
    /// gives n - 1, anything else none.
    static MidiInputFilter current();

    bool passes(const MidiEvent& event) const;

    bool operator==(const MidiInputFilter&) const = default;
};

}  // namespace zevro
