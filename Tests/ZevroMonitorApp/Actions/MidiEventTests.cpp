/*
 * Checks that parseMIDIEventList turns 32-bit packet words into MidiEvent values. Only note on,
 * note off, control change and pitch bend on MIDI 1.0 words become events, and each word is judged
 * alone. Also checks the text and equality of control kinds.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ZevroMonitorApp/Actions/MidiEvent.h"

using namespace zevro;

namespace {

// Every parse call below passes the source "Desk", so only channel, kind and value vary between
// expected events.
MidiEvent event(std::uint8_t channel, MidiControlKind kind, float value) { return {"Desk", channel, kind, value}; }

// A note on with velocity 0 and any note off both give value 0, whatever velocity the note off
// carries. Other channel messages, system words and MIDI 2.0 words give no event, and the group
// field has no effect.
TEST(MidiEventParsingTest, ChannelVoiceWordsBecomeEvents) {
    const struct {
        const char* name;
        std::uint32_t word;
        std::vector<MidiEvent> events;
    } cases[] = {
        {"note on", midi1Word(0, 0x90, 36, 100), {event(0, MidiControlKind::note(36), 100)}},
        {"note on velocity 0", midi1Word(0, 0x95, 36, 0), {event(5, MidiControlKind::note(36), 0)}},
        {"note off keeps value 0", midi1Word(0, 0x8F, 60, 64), {event(15, MidiControlKind::note(60), 0)}},
        {"control change", midi1Word(0, 0xB0, 7, 127), {event(0, MidiControlKind::cc(7), 127)}},
        {"group ignored", midi1Word(9, 0xB1, 1, 2), {event(1, MidiControlKind::cc(1), 2)}},
        {"bend 0", midi1Word(0, 0xE0, 0, 0), {event(0, MidiControlKind::pitchBend(), -1.0f)}},
        {"bend 16383", midi1Word(0, 0xE0, 127, 127), {event(0, MidiControlKind::pitchBend(), 1.0f)}},
        {"poly pressure", midi1Word(0, 0xA0, 1, 2), {}},
        {"program change", midi1Word(0, 0xC0, 1, 0), {}},
        {"channel pressure", midi1Word(0, 0xD0, 1, 0), {}},
        {"system word (type 1)", 0x10F80000u, {}},
        {"MIDI 2.0 word (type 4)", 0x40903C00u, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseMIDIEventList(std::vector<std::uint32_t>{c.word}, "Desk"), c.events) << c.name;
    }
}

// With raw 0 mapping to -1 and 16383 to 1 linearly, the raw centre 8192 (MSB 64, LSB 0) sits half
// a step above the midpoint 8191.5. That gives 0.5 / 8191.5 ≈ 0.000061 rather than 0.
TEST(MidiEventParsingTest, BendCentreIsJustAboveZero) {
    const std::vector<MidiEvent> events = parseMIDIEventList(std::vector<std::uint32_t>{midi1Word(0, 0xE0, 0, 64)}, "s");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_GT(events[0].value, 0.0f);
    EXPECT_NEAR(events[0].value, 0.00006f, 0.000005f);
}

// A system word between two channel words is skipped without dropping or reordering the words
// around it.
TEST(MidiEventParsingTest, EveryWordIsExaminedOnItsOwn) {
    const std::vector<std::uint32_t> words{midi1Word(0, 0xB0, 1, 10), 0x10F80000u, midi1Word(0, 0x92, 40, 1)};
    EXPECT_EQ(parseMIDIEventList(words, "Desk"),
              (std::vector<MidiEvent>{event(0, MidiControlKind::cc(1), 10), event(2, MidiControlKind::note(40), 1)}));
}

TEST(MidiEventParsingTest, KindDescriptions) {
    EXPECT_EQ(MidiControlKind::cc(7).description(), "CC 7");
    EXPECT_EQ(MidiControlKind::note(36).description(), "Note 36");
    EXPECT_EQ(MidiControlKind::pitchBend().description(), "Pitch Bend");
    // Kinds compare by type as well as number, so CC 7 and Note 7 differ.
    EXPECT_NE(MidiControlKind::cc(7), MidiControlKind::note(7));
}

}  // namespace
