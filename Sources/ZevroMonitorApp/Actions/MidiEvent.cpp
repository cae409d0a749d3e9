/*
 * Describes control kinds as text and turns Universal MIDI Packet words into MidiEvents. Each
 * 32-bit word is decoded on its own: the top nibble holds the message type, followed by the status
 * nibble, the channel and two seven-bit data bytes.
 */
#include "ZevroMonitorApp/Actions/MidiEvent.h"

namespace zevro {

std::string MidiControlKind::description() const {
    switch (which) {
        case Case::cc: return "CC " + std::to_string(number);
        case Case::note: return "Note " + std::to_string(number);
        case Case::pitchBend: return "Pitch Bend";
    }
    return {};
}

std::vector<MidiEvent> parseMIDIEventList(std::span<const std::uint32_t> words, const std::string& sourceName) {
    std::vector<MidiEvent> events;
    events.reserve(words.size());
    for (const std::uint32_t word : words) {
        // Only message type 2, MIDI 1.0 channel voice, is used.
        if ((word >> 28) != 0x2) continue;
        const unsigned status = (word >> 20) & 0x0F;
        const auto channel = static_cast<std::uint8_t>((word >> 16) & 0x0F);
        const auto data1 = static_cast<std::uint8_t>((word >> 8) & 0x7F);
        const auto data2 = static_cast<std::uint8_t>(word & 0x7F);
        switch (status) {
            // A note off becomes value 0, the same as a note on with velocity 0.
            case 0x8: events.push_back({sourceName, channel, MidiControlKind::note(data1), 0.0f}); break;
            case 0x9: events.push_back({sourceName, channel, MidiControlKind::note(data1), static_cast<float>(data2)}); break;
            case 0xB: events.push_back({sourceName, channel, MidiControlKind::cc(data1), static_cast<float>(data2)}); break;
            case 0xE: {
                // The 14-bit value takes its low bits from data1 and its high bits from data2. 0
                // gives -1, 16383 gives +1, and 8192 gives just above 0.
                const float value = static_cast<float>(data1 + 128 * data2) / 8191.5f - 1.0f;
                events.push_back({sourceName, channel, MidiControlKind::pitchBend(), value});
                break;
            }
            default: break;
        }
    }
    return events;
}

}  // namespace zevro
