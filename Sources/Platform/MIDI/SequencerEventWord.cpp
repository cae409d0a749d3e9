#include "Platform/MIDI/SequencerEventWord.h"

#include <alsa/asoundlib.h>

#include "Platform/MIDI/UniversalMidiPacket.h"

namespace zevro::platform {
namespace {

std::uint8_t status(unsigned kind, unsigned channel) { return static_cast<std::uint8_t>((kind << 4) | (channel & 0x0Fu)); }

}  // namespace

std::optional<std::uint32_t> midi1WordForSequencerEvent(const snd_seq_event& event) {
    switch (event.type) {
        case SND_SEQ_EVENT_NOTEON:
        case SND_SEQ_EVENT_NOTEOFF: {
            const snd_seq_ev_note_t& note = event.data.note;
            const unsigned kind = event.type == SND_SEQ_EVENT_NOTEON ? 0x9 : 0x8;
            return midi1Word(0, status(kind, note.channel), note.note, note.velocity);
        }
        case SND_SEQ_EVENT_CONTROLLER: {
            const snd_seq_ev_ctrl_t& control = event.data.control;
            return midi1Word(0, status(0xB, control.channel), static_cast<std::uint8_t>(control.param & 0x7Fu),
                             static_cast<std::uint8_t>(control.value & 0x7F));
        }
        case SND_SEQ_EVENT_PITCHBEND: {
            const snd_seq_ev_ctrl_t& control = event.data.control;
            int value = control.value + 8192;
            value = value < 0 ? 0 : (value > 16383 ? 16383 : value);
            return midi1Word(0, status(0xE, control.channel), static_cast<std::uint8_t>(value & 0x7F),
                             static_cast<std::uint8_t>(value >> 7));
        }
        default: return std::nullopt;
    }
}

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
