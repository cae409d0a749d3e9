/*
 * Exercises MidiInput, which parses incoming packets into events, filters them by the source and
 * channel preferences, and passes them to learn, observers and the MidiMapStore bindings that
 * drive a RecordingMidiTarget. Most tests feed words through handlePacketForTest or the batch
 * queue, which need no sequencer. The rest start a real ALSA client and skip when the sequencer
 * device cannot be opened. The fixture gives each test a store file in a temporary folder, points
 * the store at the recording target and empties the shared main queue first.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/SystemLog.h"
#include "Support/TemporaryFolder.h"
#include "ZevroMonitorApp/Actions/MidiInput.h"
#include "ZevroMonitorApp/Actions/MidiMapStore.h"
#include "ZevroMonitorApp/Support/IsolatedAppDefaults.h"
#include "ZevroMonitorApp/Support/RecordingMidiTarget.h"

using namespace zevro;
using testing_support::RecordingMidiTarget;
using Call = RecordingMidiTarget::Call;
using Mode = MidiBinding::BindingMode;
namespace fs = std::filesystem;

namespace {

constexpr const char* kSequencerDevice = "/dev/snd/seq";

/// errno of opening the sequencer device, 0 when it opens.
int sequencerOpenError() {
    // The descriptor is closed at once, because only whether it opens matters; the errno is what
    // start() is expected to report.
    const int fd = ::open(kSequencerDevice, O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return 0;
    }
    return errno;
}

// Returns what the command wrote to standard output, read in 512-byte chunks, or an empty string
// when popen fails. Callers add 2>&1 to capture errors too.
std::string commandOutput(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
        pclose(pipe);
    }
    return output;
}

// Members are built in declaration order, so the folder exists before midiMap names a file in it,
// and midiMap exists before input keeps its address.
class MidiInputTest : public testing_support::IsolatedAppDefaults {
protected:
    testing_support::TemporaryFolder folder{"zevro-midi-input"};
    MidiMapStore midiMap{folder.path() / "midimap.json"};
    RecordingMidiTarget target;
    MidiInput input{&midiMap};

    void SetUp() override {
        IsolatedAppDefaults::SetUp();
        // Drops work an earlier test left on the shared main queue, so it cannot reach this test's
        // target.
        platform::MainQueue::shared().removeAll();
        midiMap.setTarget(&target);
    }

    // The channel is zero-based as in events, and the store saves it one higher. The assertion
    // fails the test if a binding with the same identity is already stored.
    void bind(const std::string& source, std::uint8_t channel, MidiControlKind kind, Mode mode,
              std::optional<HotKeyAction> action, std::optional<MidiSpecialTarget> special = std::nullopt,
              std::optional<MidiBinding::RelativeEncoding> encoding = std::nullopt) {
        ASSERT_EQ(midiMap.recordBinding(source, channel, kind, action, special, mode, encoding), std::nullopt);
    }
};

// Runs only where the device fails to open. The expected error carries that errno with a minus
// sign, as start() reports it.
TEST_F(MidiInputTest, WithoutASequencerStartFailsWithTheClientError) {
    const int error = sequencerOpenError();
    if (error == 0) GTEST_SKIP() << kSequencerDevice << " opens here; the failure path needs a machine without it";
    platform::ScopedSystemLogCapture log;
    input.start();
    EXPECT_FALSE(input.isRunning());
    EXPECT_EQ(input.lastError(), "MIDI client error -" + std::to_string(error));
    EXPECT_EQ(input.client(), 0u);
    EXPECT_EQ(input.port(), 0u);
    ASSERT_FALSE(log.lines().empty());
    EXPECT_EQ(log.lines().back(), "[MidiInput] MIDIClientCreate failed status=-" + std::to_string(error));
    // After a failed start, stop() keeps lastError, and the source list holds only the all-inputs
    // entry.
    input.stop();
    EXPECT_EQ(input.lastError(), "MIDI client error -" + std::to_string(error)) << "stop keeps the error";
    EXPECT_EQ(input.currentSources(), std::vector<std::string>{"All MIDI Inputs"});
    // A failed start leaves the input stopped, so the next start tries again.
    input.start();
    EXPECT_FALSE(input.isRunning());
    // Each failed start writes its own log line, so two starts leave two.
    EXPECT_EQ(log.lines().size(), 2u);
}

// Both words are CC 1 at 127, on channels 15 and 0, and the two bindings turn them into mono and
// mid.
TEST_F(MidiInputTest, FilterFromThePreferencesDecidesWhichEventsActAndAreReported) {
    bind("All MIDI Inputs", 15, MidiControlKind::cc(1), Mode::toggle, HotKeyAction::mono);
    bind("All MIDI Inputs", 0, MidiControlKind::cc(1), Mode::toggle, HotKeyAction::mid);
    const std::vector<std::uint32_t> words{midi1Word(0, 0xBF, 1, 127), midi1Word(0, 0xB0, 1, 127)};
    // remote.midiChannel is one-based: 16 keeps only channel 15 and 1 keeps only channel 0, while
    // 0, 17 and -1 mean any channel. remote.midiSource must equal the packet's source exactly,
    // case included.
    const struct {
        const char* name;
        std::optional<platform::DefaultsValue> source;
        std::optional<platform::DefaultsValue> channel;
        std::vector<Call> calls;
    } cases[] = {
        {"no filter", std::nullopt, std::nullopt, {{"dispatch", "mono", 0}, {"dispatch", "mid", 0}}},
        {"channel 16 is channel 15", std::nullopt, platform::DefaultsValue(16), {{"dispatch", "mono", 0}}},
        {"channel 1", std::nullopt, platform::DefaultsValue(1), {{"dispatch", "mid", 0}}},
        {"channel 0 is any", std::nullopt, platform::DefaultsValue(0), {{"dispatch", "mono", 0}, {"dispatch", "mid", 0}}},
        {"channel 17 is any", std::nullopt, platform::DefaultsValue(17), {{"dispatch", "mono", 0}, {"dispatch", "mid", 0}}},
        {"channel -1 is any", std::nullopt, platform::DefaultsValue(-1), {{"dispatch", "mono", 0}, {"dispatch", "mid", 0}}},
        {"this source", platform::DefaultsValue("Desk"), std::nullopt, {{"dispatch", "mono", 0}, {"dispatch", "mid", 0}}},
        {"another source", platform::DefaultsValue("Pad"), std::nullopt, {}},
        {"source name is exact", platform::DefaultsValue("desk"), std::nullopt, {}},
    };
    // Each case resets both preferences (nullopt clears the key), the calls and the observer. The
    // reported count matching the call count shows that observers get only events that passed the
    // filter.
    for (const auto& c : cases) {
        store->set("remote.midiSource", c.source);
        store->set("remote.midiChannel", c.channel);
        target.calls.clear();
        std::vector<MidiEvent> reported;
        input.onEvents = [&](const std::vector<MidiEvent>& events) { reported = events; };
        input.handlePacketForTest(words, "Desk");
        EXPECT_EQ(target.calls, c.calls) << c.name;
        EXPECT_EQ(reported.size(), c.calls.size()) << c.name;
    }
}

TEST_F(MidiInputTest, WordsActOnTheirBindingsAsTabled) {
    bind("Desk", 0, MidiControlKind::cc(64), Mode::toggle, HotKeyAction::mono);
    bind("Desk", 0, MidiControlKind::cc(7), Mode::absolute, std::nullopt, MidiSpecialTarget::volumeDB);
    bind("Desk", 0, MidiControlKind::cc(8), Mode::relative, std::nullopt, MidiSpecialTarget::volumeDB,
         MidiBinding::RelativeEncoding::twosComplement);
    // The all-inputs binding on zero-based channel 2 matches the 0xE2 bend from Desk, and its -1…1
    // value maps onto -30…0 dB of dim.
    bind("All MIDI Inputs", 2, MidiControlKind::pitchBend(), Mode::absolute, std::nullopt, MidiSpecialTarget::dimDB);
    // Zero-based channel 1 is stored as ch:2, which is why the talkback id below reads ch:2.
    bind("Desk", 1, MidiControlKind::note(36), Mode::momentary, HotKeyAction::talkbackMomentary);
    const struct {
        const char* name;
        std::uint32_t word;
        std::vector<Call> calls;
    } cases[] = {
        {"toggle CC 63", midi1Word(0, 0xB0, 64, 63), {}},
        {"toggle CC 64", midi1Word(0, 0xB0, 64, 64), {{"dispatch", "mono", 0}}},
        {"absolute CC 0", midi1Word(0, 0xB0, 7, 0), {{"volumeDB", "", -60}}},
        {"relative twos 127", midi1Word(0, 0xB0, 8, 127), {{"volumeDB", "", -20.5}}},
        {"bend 0", midi1Word(0, 0xE2, 0, 0), {{"dimDB", "", -30}}},
        {"bend 16383", midi1Word(0, 0xE2, 127, 127), {{"dimDB", "", 0}}},
        {"note on velocity 0 releases", midi1Word(0, 0x91, 36, 0), {{"talkback", "native-midi-Desk|ch:2|Note 36", 0}}},
        {"other channel", midi1Word(0, 0xB3, 64, 127), {}},
    };
    for (const auto& c : cases) {
        target.calls.clear();
        // Reset each case because the relative row computes from the target's current volume: -20
        // minus one 0.5 dB step gives -20.5.
        target.volume = -20;
        input.handlePacketForTest({c.word}, "Desk");
        EXPECT_EQ(target.calls, c.calls) << c.name;
    }
}

// learnHandler runs before onEvents and before dispatch, so the cut binding it records already
// acts on the note on in the same batch and yields muted 1.
TEST_F(MidiInputTest, LearnSeesEventsBeforeDispatchSoALearnedBindingActsOnTheSameBatch) {
    std::vector<std::string> order;
    input.packetHandler = [&](const std::vector<std::uint32_t>&, const std::string&) { order.push_back("tap"); };
    input.learnHandler = [&](const std::vector<MidiEvent>& events) {
        order.push_back("learn");
        midiMap.recordBinding(events[0].sourceName, events[0].channel, events[0].kind, HotKeyAction::cut, std::nullopt,
                            Mode::momentary, std::nullopt);
    };
    input.onEvents = [&](const std::vector<MidiEvent>&) { order.push_back("events"); };
    input.handlePacketForTest({midi1Word(0, 0x90, 36, 100), 0x10F80000u}, "Desk");
    EXPECT_EQ(order, (std::vector<std::string>{"learn", "events"})) << "the test entry skips the raw tap";
    EXPECT_EQ(target.calls, (std::vector<Call>{{"muted", "", 1}}));

    order.clear();
    // A system word and poly pressure yield no events, so the handlers never run.
    input.handlePacketForTest({0x10F80000u, midi1Word(0, 0xA0, 1, 1)}, "Desk");
    EXPECT_TRUE(order.empty()) << "no event passed: neither learn nor observers run";
}

// The input is never started, so this batch arrives while stopped.
TEST_F(MidiInputTest, AReaderBatchArrivingWhileStoppedIsDropped) {
    bind("All MIDI Inputs", 0, MidiControlKind::cc(1), Mode::toggle, HotKeyAction::mono);
    bool tapped = false;
    input.packetHandler = [&](const std::vector<std::uint32_t>&, const std::string&) { tapped = true; };
    const std::uint32_t source = platform::MidiSequencer::reference(130, 0);
    input.batchesForTest().add(source, midi1Word(0, 0xB0, 1, 127));
    ASSERT_EQ(input.batchesForTest().endWakeUp(), std::vector<std::uint32_t>{source});
    input.handleBatch(source);
    EXPECT_TRUE(target.calls.empty());
    EXPECT_FALSE(tapped);
    // An empty take shows that handleBatch cleared this source's queue even though it acted on
    // none of it.
    EXPECT_TRUE(input.batchesForTest().take(source).empty()) << "the dropped batch does not linger";
}

// Needs a running input, because handleBatch drops batches while stopped.
TEST_F(MidiInputTest, TheRawTapSeesEachPacketOnItsOwn) {
    if (sequencerOpenError() != 0) GTEST_SKIP() << "no ALSA sequencer here (" << kSequencerDevice << " cannot be opened)";
    input.start();
    ASSERT_TRUE(input.isRunning()) << input.lastError().value_or("");
    std::vector<std::vector<std::uint32_t>> packets;
    input.packetHandler = [&](const std::vector<std::uint32_t>& words, const std::string& source) {
        packets.push_back(words);
        // The reference built below reaches the tap as kUnknownSource rather than a device name.
        EXPECT_EQ(source, MidiInput::kUnknownSource);
    };
    const std::uint32_t source = platform::MidiSequencer::reference(250, 0);
    const std::vector<std::uint32_t> words = {midi1Word(0, 0x90, 36, 100), 0x10F80000u, midi1Word(0, 0x80, 36, 0)};
    // Three words are queued one at a time for one source. The tap must get three one-word
    // packets, not one merged packet.
    for (const std::uint32_t word : words) input.batchesForTest().add(source, word);
    ASSERT_EQ(input.batchesForTest().endWakeUp(), std::vector<std::uint32_t>{source});
    input.handleBatch(source);
    input.stop();
    ASSERT_EQ(packets.size(), 3u);
    for (std::size_t i = 0; i < words.size(); ++i) EXPECT_EQ(packets[i], std::vector<std::uint32_t>{words[i]});
}

// Uses the ALSA tools: aconnect to confirm that our client and port are listed, and aplaymidi to
// play a test file into the port.
TEST_F(MidiInputTest, SequencerPeersSeeOurPortAndDriveTheBindings) {
    if (sequencerOpenError() != 0) GTEST_SKIP() << "no ALSA sequencer here (" << kSequencerDevice << " cannot be opened)";
    input.start();
    ASSERT_TRUE(input.isRunning()) << input.lastError().value_or("");

    const std::string listing = commandOutput("aconnect -l 2>&1");
    EXPECT_NE(listing.find("client " + std::to_string(input.client()) + ": 'FENTO Rovoruv'"), std::string::npos) << listing;
    // aconnect pads port names to 16 characters.
    EXPECT_NE(listing.find(std::to_string(input.port() & 0xFF) + " 'MIDI In "), std::string::npos) << listing;

    // The assertions fix the file's order: note 36 on, CC 7 at 64, a bend at centre, note 36 off,
    // then CC 20 on zero-based channel 1 one binary-offset step up.
    bind("All MIDI Inputs", 0, MidiControlKind::note(36), Mode::momentary, HotKeyAction::cut);
    bind("All MIDI Inputs", 0, MidiControlKind::cc(7), Mode::absolute, std::nullopt, MidiSpecialTarget::volumeDB);
    bind("All MIDI Inputs", 0, MidiControlKind::pitchBend(), Mode::absolute, std::nullopt, MidiSpecialTarget::dimDB);
    bind("All MIDI Inputs", 1, MidiControlKind::cc(20), Mode::relative, std::nullopt, MidiSpecialTarget::volumeDB,
         MidiBinding::RelativeEncoding::binaryOffset);
    std::vector<std::uint32_t> tapped;
    std::size_t tapCalls = 0;
    input.packetHandler = [&](const std::vector<std::uint32_t>& words, const std::string&) {
        tapped.insert(tapped.end(), words.begin(), words.end());
        ++tapCalls;
    };

    const fs::path file = fs::path(ZEVRO_TEST_DATA_DIR) / "Actions/Data/midi-bindings.mid";
    // aplaymidi takes client:port, and port() is masked to its low byte, the same number the
    // listing check used.
    const std::string port = std::to_string(input.client()) + ":" + std::to_string(input.port() & 0xFF);
    ASSERT_EQ(std::system(("aplaymidi -p " + port + " '" + file.string() + "'").c_str()), 0);
    // The bindings act when the main queue is drained, so the loop drains it every 10 ms until
    // five calls land or 5 seconds pass.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (target.calls.size() < 5 && std::chrono::steady_clock::now() < deadline) {
        platform::MainQueue::shared().drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Stopped before the asserts so no late event lands while the calls are checked.
    input.stop();

    ASSERT_EQ(target.calls.size(), 5u);
    EXPECT_EQ(target.calls[0], (Call{"muted", "", 1}));
    EXPECT_EQ(target.calls[1].what, "volumeDB");
    // Absolute CC 7 maps 0–127 onto -60–0 dB, so 64 gives 60 × 64 / 127 - 60 ≈ -29.76.
    EXPECT_NEAR(target.calls[1].value, 60.0 * 64 / 127 - 60, 0.001);
    EXPECT_EQ(target.calls[2].what, "dimDB");
    // A centred bend maps to the middle of the -30–0 dB dim range.
    EXPECT_NEAR(target.calls[2].value, -15.0, 0.01);
    EXPECT_EQ(target.calls[3], (Call{"muted", "", 0}));
    EXPECT_EQ(target.calls[4].what, "volumeDB");
    // The relative step starts from the volume the absolute CC just set, so it lands 0.5 dB above
    // it.
    EXPECT_NEAR(target.calls[4].value, target.calls[1].value + 0.5, 0.001);
    EXPECT_EQ(tapped.size(), 5u);
    EXPECT_EQ(tapCalls, 5u) << "one call per packet";
}

}  // namespace
