#pragma once

#include <cstdint>
#include <optional>

struct snd_seq_event;

namespace zevro::platform {

/// The MIDI 1.0 word of a sequencer event: note on/off, control change and
/// pitch bend (value + 8192 split into two seven-bit bytes), on group 0.
/// None for every other event type.
std::optional<std::uint32_t> midi1WordForSequencerEvent(const snd_seq_event& event);

/// The event announces a client or port that came, went or changed.
bool isSourceListAnnouncement(const snd_seq_event& event);

}  // namespace zevro::platform
