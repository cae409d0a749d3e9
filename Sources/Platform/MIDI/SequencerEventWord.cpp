/*
 * Turns ALSA sequencer events into MIDI 1.0 words of the Universal MIDI Packet format and picks
 * out the system's announcements about clients and ports. Note on/off, control change and pitch
 * bend are the only events converted. A channel above 15 or a note or controller number above 127
 * refuses the event instead of being masked. Data values are clamped into their seven-bit or
 * fourteen-bit range before midi1Word packs them.
 */
#include "Platform/MIDI/SequencerEventWord.h"

#include <alsa/asoundlib.h>

#include <algorithm>

#include "Platform/MIDI/UniversalMidiPacket.h"

namespace zevro::platform {
namespace {

// The kind goes in the high nibble and the channel in the low one, so kind 0x9 on channel 3 gives
// 0x93; callers pass only channels below 16, so the channel never spills into the kind.
std::uint8_t status(unsigned kind, unsigned channel) { return static_cast<std::uint8_t>((kind << 4) | channel); }

// Data bytes are seven bits: larger values are limited, never wrapped (a
// velocity of 128 must not become a release, a value of 128 not a 0).
std::uint8_t dataByte(long long value) { return static_cast<std::uint8_t>(std::clamp<long long>(value, 0, 127)); }

constexpr unsigned kChannels = 16;
constexpr unsigned kNumbers = 128;

}  // namespace

std::optional<std::uint32_t> midi1WordForSequencerEvent(const snd_seq_event& event) {
    switch (event.type) {
        case SND_SEQ_EVENT_NOTEON:
        case SND_SEQ_EVENT_NOTEOFF: {
            const snd_seq_ev_note_t& note = event.data.note;
            // A channel or note number out of range names no control: refused.
            if (note.channel >= kChannels || note.note >= kNumbers) return std::nullopt;
            // A note on with velocity 0 keeps kind 0x9; isMidi1Release still counts it as a
            // release.
            const unsigned kind = event.type == SND_SEQ_EVENT_NOTEON ? 0x9 : 0x8;
            return midi1Word(0, status(kind, note.channel), note.note, dataByte(note.velocity));
        }
        case SND_SEQ_EVENT_CONTROLLER: {
            const snd_seq_ev_ctrl_t& control = event.data.control;
            if (control.channel >= kChannels || control.param >= kNumbers) return std::nullopt;
            // The controller number was checked against 128 above, so this cast keeps its value.
            return midi1Word(0, status(0xB, control.channel), static_cast<std::uint8_t>(control.param),
                             dataByte(control.value));
        }
        case SND_SEQ_EVENT_PITCHBEND: {
            const snd_seq_ev_ctrl_t& control = event.data.control;
            if (control.channel >= kChannels) return std::nullopt;
            // Adding 8192 moves the signed bend value into 0..16383, and the result is split into
            // a low and a high seven-bit byte: 0 becomes 8192 (low 0, high 64), -8192 becomes 0,
            // and anything past 8191 is clamped to 16383.
            const long long value = std::clamp<long long>(static_cast<long long>(control.value) + 8192, 0, 16383);
            return midi1Word(0, status(0xE, control.channel), static_cast<std::uint8_t>(value & 0x7F),
                             static_cast<std::uint8_t>(value >> 7));
        }
        default: return std::nullopt;
    }
}

// Only events whose source is the system client count; the same event types sent by any other
// client are not announcements.
bool isSourceListAnnouncement(const snd_seq_event& event) {
    if (event.source.client != SND_SEQ_CLIENT_SYSTEM) return false;
    switch (event.type) {
        case SND_SEQ_EVENT_CLIENT_START:
        case SND_SEQ_EVENT_CLIENT_EXIT:
        case SND_SEQ_EVENT_CLIENT_CHANGE:
        case SND_SEQ_EVENT_PORT_START:
        case SND_SEQ_EVENT_PORT_EXIT:
        case SND_SEQ_EVENT_PORT_CHANGE: return true;
        default: return false;
    }
}

}  // namespace zevro::platform
