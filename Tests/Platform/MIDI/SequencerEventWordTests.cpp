/*
 * Checks the conversion of ALSA sequencer events into MIDI 1.0 universal packet words with
 * midi1WordForSequencerEvent, and the recognition of system client and port announcements. The
 * conversion tests are table-driven: each EventCase pairs an event with the word it should give,
 * or with nullopt when the event is refused or has no word.
 */
#include <gtest/gtest.h>

#include <alsa/asoundlib.h>

#include <optional>

#include "Platform/MIDI/SequencerEventWord.h"
#include "Platform/MIDI/UniversalMidiPacket.h"

using namespace zevro::platform;

namespace {

// The event is value-initialised, so every field the helper does not set is zero.
snd_seq_event_t note(unsigned char type, unsigned char channel, unsigned char key, unsigned char velocity) {
    snd_seq_event_t event{};
    event.type = type;
    event.data.note.channel = channel;
    event.data.note.note = key;
    event.data.note.velocity = velocity;
    return event;
}

snd_seq_event_t control(unsigned char type, unsigned char channel, unsigned param, int value) {
    snd_seq_event_t event{};
    event.type = type;
    event.data.control.channel = channel;
    event.data.control.param = param;
    event.data.control.value = value;
    return event;
}

// `name` is streamed into the failure message to identify the case.
struct EventCase {
    const char* name;
    snd_seq_event_t event;
    std::optional<std::uint32_t> word;
};

// Pitch bend is shifted from -8192..8191 up to 0..16383 and split into a low and a high 7-bit
// byte. Centre 0 becomes 8192, which gives LSB 0 and MSB 64; 8191 becomes 16383, which gives 127
// and 127. Program change, channel pressure and clock give no word.
TEST(SequencerEventWordTest, ChannelVoiceEventsBecomeMidi1Words) {
    const EventCase cases[] = {
        {"note on", note(SND_SEQ_EVENT_NOTEON, 0, 36, 100), midi1Word(0, 0x90, 36, 100)},
        {"note on velocity 0", note(SND_SEQ_EVENT_NOTEON, 3, 36, 0), midi1Word(0, 0x93, 36, 0)},
        {"note off", note(SND_SEQ_EVENT_NOTEOFF, 15, 127, 64), midi1Word(0, 0x8F, 127, 64)},
        {"controller", control(SND_SEQ_EVENT_CONTROLLER, 2, 7, 64), midi1Word(0, 0xB2, 7, 64)},
        {"bend lowest", control(SND_SEQ_EVENT_PITCHBEND, 0, 0, -8192), midi1Word(0, 0xE0, 0, 0)},
        {"bend centre", control(SND_SEQ_EVENT_PITCHBEND, 0, 0, 0), midi1Word(0, 0xE0, 0, 64)},
        {"bend highest", control(SND_SEQ_EVENT_PITCHBEND, 1, 0, 8191), midi1Word(0, 0xE1, 127, 127)},
        {"program change", control(SND_SEQ_EVENT_PGMCHANGE, 0, 0, 5), std::nullopt},
        {"channel pressure", control(SND_SEQ_EVENT_CHANPRESS, 0, 0, 5), std::nullopt},
        {"clock", control(SND_SEQ_EVENT_CLOCK, 0, 0, 0), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(midi1WordForSequencerEvent(c.event), c.word) << c.name;
}

// Out-of-range values are clamped rather than masked, so velocity 128 gives 127 instead of 0,
// which would turn a press into a release. Note and controller numbers above 127, and channels
// above 15, are refused, because masking 135 would silently address CC 7.
TEST(SequencerEventWordTest, ValuesBeyondSevenBitsAreLimitedAndBadNumbersRefusedNeverWrapped) {
    const EventCase cases[] = {
        {"velocity 128 stays a press", note(SND_SEQ_EVENT_NOTEON, 0, 36, 128), midi1Word(0, 0x90, 36, 127)},
        {"velocity 255", note(SND_SEQ_EVENT_NOTEON, 0, 36, 255), midi1Word(0, 0x90, 36, 127)},
        {"note off velocity 200", note(SND_SEQ_EVENT_NOTEOFF, 0, 36, 200), midi1Word(0, 0x80, 36, 127)},
        {"note 128", note(SND_SEQ_EVENT_NOTEON, 0, 128, 100), std::nullopt},
        {"note channel 16", note(SND_SEQ_EVENT_NOTEON, 16, 36, 100), std::nullopt},
        {"controller 135 is not CC 7", control(SND_SEQ_EVENT_CONTROLLER, 0, 135, 64), std::nullopt},
        {"controller value 128", control(SND_SEQ_EVENT_CONTROLLER, 0, 7, 128), midi1Word(0, 0xB0, 7, 127)},
        {"controller value 1000", control(SND_SEQ_EVENT_CONTROLLER, 0, 7, 1000), midi1Word(0, 0xB0, 7, 127)},
        {"controller value -1", control(SND_SEQ_EVENT_CONTROLLER, 0, 7, -1), midi1Word(0, 0xB0, 7, 0)},
        {"controller channel 17", control(SND_SEQ_EVENT_CONTROLLER, 17, 7, 64), std::nullopt},
        {"bend beyond the top", control(SND_SEQ_EVENT_PITCHBEND, 0, 0, 100000), midi1Word(0, 0xE0, 127, 127)},
        {"bend beyond the bottom", control(SND_SEQ_EVENT_PITCHBEND, 0, 0, -2147483647 - 1), midi1Word(0, 0xE0, 0, 0)},
    };
    for (const auto& c : cases) EXPECT_EQ(midi1WordForSequencerEvent(c.event), c.word) << c.name;
}

// Exactly five event types count as announcements, and only when they come from the system client.
// A subscription event from the system client does not count, and neither does a port start from
// client 130.
TEST(SequencerEventWordTest, OnlySystemClientAndPortChangesAnnounceTheSourceList) {
    snd_seq_event_t event{};
    event.source.client = SND_SEQ_CLIENT_SYSTEM;
    for (unsigned char type : {SND_SEQ_EVENT_CLIENT_START, SND_SEQ_EVENT_CLIENT_EXIT, SND_SEQ_EVENT_PORT_START,
                               SND_SEQ_EVENT_PORT_EXIT, SND_SEQ_EVENT_PORT_CHANGE}) {
        event.type = type;
        EXPECT_TRUE(isSourceListAnnouncement(event)) << int(type);
    }
    event.type = SND_SEQ_EVENT_PORT_SUBSCRIBED;
    EXPECT_FALSE(isSourceListAnnouncement(event));
    event.type = SND_SEQ_EVENT_PORT_START;
    event.source.client = 130;
    EXPECT_FALSE(isSourceListAnnouncement(event));
}

}  // namespace
