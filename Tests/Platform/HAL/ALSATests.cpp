/*
 * Exercises the ALSA backend against software PCMs that a fixture defines in a private
 * configuration, selected through ALSA_CONFIG_PATH, plus an optional kernel loopback card. The
 * tests list devices and read their properties, run a tone through an AudioEngine from a FIFO into
 * a file, force xruns and change rate and buffer size while running. They also have a device fail
 * or its card vanish and check that it is dropped. Property listeners post their notices on the
 * shared MainQueue, so tests drain it before counting, and the fixture empties it before and after
 * each test.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/AudioEngine/AudioEngine.h"
#include "Platform/AudioEngine/PCMBuffer.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/HAL/ALSA.h"
#include "Platform/HAL/AudioHardware.h"
#include "Platform/RealTime/AllocationGuard.h"
#include "Support/TemporaryFolder.h"

using namespace zevro::platform;
namespace hal = zevro::platform::hal;
namespace fs = std::filesystem;

namespace {

// UIDs are "alsa:pcm:" followed by a PCM name from the fixture's configuration.
constexpr const char* kLoopUID = "alsa:pcm:zevroLoop";
constexpr const char* kQuietUID = "alsa:pcm:zevroQuiet";
constexpr const char* kBrokenUID = "alsa:pcm:zevroBroken";

// Address of a property in global scope on the main element.
hal::PropertyAddress global(std::uint32_t selector) { return {selector, hal::scope::kGlobal, hal::kElementMain}; }

// Reads a fixed-size property into a value-initialized T. On an error status it records a failed
// expectation and still returns the zero value, so the test goes on.
template <typename T>
T read(hal::Backend& backend, hal::ObjectID device, const hal::PropertyAddress& address) {
    T value{};
    std::uint32_t size = sizeof value;
    EXPECT_EQ(backend.getPropertyData(device, address, size, &value), hal::status::kNoError);
    return value;
}

// Polls about once a millisecond until the predicate holds. It returns false once the deadline (5
// s by default) passes, so callers wrap it in ASSERT_TRUE.
template <typename Predicate>
bool waitUntil(Predicate done, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

/// ALSA's own software PCMs, described in a private configuration that
/// replaces the system's for this test program: a loop whose capture reads
/// what the test writes into a FIFO and whose playback is written to a
/// file, and a quiet PCM that discards everything. Both run over `null`,
/// which keeps no time, so the FIFO paces the loop.
class ALSASoftwareDevices : public ::testing::Test {
protected:
    zevro::testing_support::TemporaryFolder folder{"zevro-alsa"};
    // Capture source of the loop: the test writes interleaved float frames here.
    fs::path tone = folder.path() / "tone.fifo";
    // Playback of the loop lands here as raw interleaved floats.
    fs::path played = folder.path() / "played.raw";
    // Writing end of the FIFO, or -1 once closed.
    int writer = -1;

    void SetUp() override {
        // Fails the test if a FIFO is left over, because each test gets a fresh temporary folder.
        ASSERT_EQ(::mkfifo(tone.c_str(), 0600), 0);
        // Holding a writer lets ALSA open the FIFO without waiting.
        writer = ::open(tone.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        // Only the three PCMs with a hint description are expected in the device list; null and
        // the two file plugs are not.
        const fs::path configuration = folder.path() / "asound.conf";
        std::ofstream(configuration) << "pcm.null { type null }\n"
                                        "pcm.zevroTone { type file slave.pcm \"null\" file \"/dev/null\" infile \""
                                     << tone.string()
                                     << "\" format \"raw\" }\n"
                                        "pcm.zevroRecorder { type file slave.pcm \"null\" file \""
                                     << played.string()
                                     << "\" format \"raw\" }\n"
                                        "pcm.zevroLoop { type asym capture.pcm \"zevroTone\" playback.pcm "
                                        "\"zevroRecorder\" hint { show on description \"Zevro loop\" } }\n"
                                        "pcm.zevroQuiet { type null hint { show on description \"Zevro quiet\" } }\n"
                                        // Its writes fail for good after a few periods, as an
                                        // unplugged card's do.
                                        "pcm.zevroBroken { type file slave.pcm \"null\" file \"/dev/full\" format "
                                        "\"raw\" hint { show on description \"Zevro broken\" } }\n";
        // Read by ALSA whenever it looks at its configuration: a new file
        // list makes it load this one.
        ::setenv("ALSA_CONFIG_PATH", configuration.c_str(), 1);
        // Drops tasks left by earlier tests, so notice counts start at zero.
        MainQueue::shared().removeAll();
    }

    void TearDown() override {
        closeWriter();
        // Later tests of this program see the system's configuration again.
        ::unsetenv("ALSA_CONFIG_PATH");
        MainQueue::shared().removeAll();
    }

    // Safe to call twice; TearDown calls it after a test that already closed the writer.
    void closeWriter() {
        if (writer >= 0) ::close(writer);
        writer = -1;
    }

    // Records a failed lookup and returns whatever id deviceForUID left, which the refusal test
    // shows is kObjectUnknown for an unknown UID.
    static hal::ObjectID deviceWithUID(const hal::ALSA& backend, const std::string& uid) {
        hal::ObjectID device = hal::kObjectUnknown;
        EXPECT_EQ(backend.deviceForUID(uid, device), hal::status::kNoError) << uid;
        return device;
    }
};

}  // namespace

TEST_F(ALSASoftwareDevices, ListsTheConfiguredPCMsWithTheirChannelsRatesAndBuffers) {
    hal::ALSA backend;
    const hal::ObjectID loop = deviceWithUID(backend, kLoopUID);
    const hal::ObjectID quiet = deviceWithUID(backend, kQuietUID);
    const hal::ObjectID broken = deviceWithUID(backend, kBrokenUID);
    ASSERT_NE(loop, hal::kObjectUnknown);
    ASSERT_NE(quiet, hal::kObjectUnknown);
    EXPECT_NE(loop, quiet);

    std::uint32_t size = 0;
    ASSERT_EQ(backend.getPropertyDataSize(hal::kSystemObject, global(hal::selector::kDevices), size), 0);
    // The size comes back in bytes, four per id.
    std::vector<hal::ObjectID> ids(size / 4);
    ASSERT_EQ(backend.getPropertyData(hal::kSystemObject, global(hal::selector::kDevices), size, ids.data()), 0);
    // The listing order matches the configuration's order: loop, quiet, broken.
    EXPECT_EQ(ids, (std::vector<hal::ObjectID>{loop, quiet, broken}))
        << "the aliases and null itself are not listed";

    std::optional<std::string> text;
    ASSERT_EQ(backend.getPropertyString(loop, global(hal::selector::kName), std::nullopt, text), 0);
    EXPECT_EQ(text, "Zevro loop");
    ASSERT_EQ(backend.getPropertyString(loop, global(hal::selector::kDeviceUID), std::nullopt, text), 0);
    EXPECT_EQ(text, kLoopUID);
    EXPECT_EQ(read<std::uint32_t>(backend, loop, global(hal::selector::kTransportType)), hal::transport::kVirtual);

    for (const auto scope : {hal::scope::kInput, hal::scope::kOutput}) {
        std::uint32_t layout[2] = {};
        size = sizeof layout;
        // Two words per scope: the stream count, then the channels of that stream.
        ASSERT_EQ(backend.getPropertyData(loop, {hal::selector::kStreamConfiguration, scope, 0}, size, layout), 0);
        EXPECT_EQ(layout[0], 1u) << "one stream";
        EXPECT_EQ(layout[1], 2u) << "a plug-in PCM that takes any count is stereo";
    }
    EXPECT_EQ(read<double>(backend, loop, global(hal::selector::kNominalSampleRate)), 48000.0);
    ASSERT_EQ(backend.getPropertyDataSize(loop, global(hal::selector::kAvailableNominalSampleRates), size), 0);
    std::vector<hal::ValueRange> rates(size / sizeof(hal::ValueRange));
    ASSERT_EQ(backend.getPropertyData(loop, global(hal::selector::kAvailableNominalSampleRates), size, rates.data()),
              0);
    for (const double wanted : {44100.0, 48000.0, 96000.0, 192000.0}) {
        // Each supported rate appears as a range whose minimum equals its maximum.
        EXPECT_NE(std::find(rates.begin(), rates.end(), hal::ValueRange{wanted, wanted}), rates.end()) << wanted;
    }
    const auto range = read<hal::ValueRange>(backend, loop, global(hal::selector::kBufferFrameSizeRange));
    const auto frames = read<std::uint32_t>(backend, loop, global(hal::selector::kBufferFrameSize));
    EXPECT_EQ(frames, hal::kALSADefaultBufferFrames);
    EXPECT_LE(range.minimum, frames);
    EXPECT_GE(range.maximum, frames);
    // The range is capped by the backend's maximum, the same bound the refused buffer write at
    // kALSAMaximumBufferFrames + 1 relies on.
    EXPECT_LE(range.maximum, hal::kALSAMaximumBufferFrames);
    EXPECT_EQ(read<hal::ObjectID>(backend, hal::kSystemObject, global(hal::selector::kDefaultOutputDevice)), loop)
        << "no PCM named default: the first device with outputs";
    // Reads 0 until an IOProc starts; the xrun test sees 1 while one runs.
    EXPECT_EQ(read<std::uint32_t>(backend, loop, global(hal::selector::kDeviceIsRunning)), 0u);

    // What ALSA has no equivalent for answers as a simulated device without it.
    for (const auto& address : {global(hal::selector::kClockSource), global(hal::selector::kClockSources),
                                hal::PropertyAddress{hal::selector::kMute, hal::scope::kOutput, 0}}) {
        EXPECT_FALSE(backend.hasProperty(loop, address));
        EXPECT_EQ(backend.getPropertyDataSize(loop, address, size), hal::status::kUnknownProperty);
    }
}

TEST_F(ALSASoftwareDevices, RefusesUnknownDevicesAndAggregates) {
    hal::ALSA backend;
    hal::ObjectID device = 77;
    EXPECT_EQ(backend.deviceForUID("alsa:pcm:zevroNowhere", device), hal::status::kBadObject);
    // On failure the output is reset, not left at 77, so callers cannot mistake stale input for a
    // found device.
    EXPECT_EQ(device, hal::kObjectUnknown);
    EXPECT_EQ(backend.deviceForUID("", device), hal::status::kBadObject);

    hal::IOProcID proc = 5;
    EXPECT_EQ(backend.createIOProc(4242, hal::IOClient{[](void*, const hal::IOCycle&) {}, nullptr, nullptr}, proc),
              hal::status::kBadObject);
    // Like the device lookup, a refused IOProc resets the id to 0.
    EXPECT_EQ(proc, 0u);
    EXPECT_EQ(backend.startIOProc(4242), hal::status::kBadObject);

    const auto description = nlohmann::json{{"name", "Both"},
                                             {"uid", "aggld://both"},
                                             {"subdevices", {{{"uid", kLoopUID}}, {{"uid", kQuietUID}}}}};
    hal::ObjectID aggregate = 9;
    EXPECT_EQ(backend.createAggregateDevice(description, aggregate), hal::status::kUnsupportedOperation);
    // Aggregates are refused outright on this backend, and the output is cleared from 9.
    EXPECT_EQ(aggregate, hal::kObjectUnknown);
}

namespace {

/// Passes each captured block to a player, so what the loop captures comes
/// back out of it through the engine. Buffers are made beforehand, one per
/// block, so the I/O thread never waits for a completion.
struct CaptureToPlayer {
    std::vector<std::shared_ptr<PCMBuffer>> buffers;
    std::shared_ptr<AudioPlayerNode> player;
    // Count of blocks handed on, which is also the index of the next preallocated buffer. It is
    // written only on the I/O thread, so a plain load followed by a store is enough.
    std::atomic<std::size_t> passed{0};
    // Set if the tap is ever called outside a realtime section.
    std::atomic<bool> outsideRealtime{false};

    static void block(void* context, PCMBuffer& buffer, const AudioTime&) {
        auto* self = static_cast<CaptureToPlayer*>(context);
        if (!allocation_guard::inRealtimeSection()) self->outsideRealtime = true;
        const std::size_t index = self->passed.load();
        // After the last buffer, further captures (the loop running free) are dropped.
        if (index >= self->buffers.size()) return;
        PCMBuffer& copy = *self->buffers[index];
        // Each buffer holds one period, which is also the tap's block size, so the length always
        // fits.
        copy.setFrameLength(buffer.frameLength());
        for (std::uint32_t c = 0; c < buffer.format().channelCount(); ++c) {
            std::memcpy(copy.floatChannelData()[c], buffer.floatChannelData()[c], buffer.frameLength() * sizeof(float));
        }
        // The buffer comes from the preallocated list, so nothing is created on the I/O thread.
        self->player->scheduleBuffer(self->buffers[index], BufferCompletion{});
        self->passed = index + 1;
    }
};

// A 997 Hz tone at 48 kHz with amplitude 0.5. Channel 1 is -0.25 times channel 0, so a swapped
// channel would show. At frame 0 both channels are 0.
float toneSample(std::size_t frame, std::uint32_t channel) {
    const float tone = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 997.0 * static_cast<double>(frame) / 48000.0));
    return channel == 0 ? tone : -0.25f * tone;
}

}  // namespace

TEST_F(ALSASoftwareDevices, ToneCapturedFromOneFileComesOutOfTheOtherAfterTheReportedLatency) {
    auto backend = std::make_shared<hal::ALSA>();
    hal::ScopedBackend scope(backend);
    const hal::ObjectID loop = deviceWithUID(*backend, kLoopUID);
    ASSERT_NE(loop, hal::kObjectUnknown);

    auto engine = AudioEngine::create();
    // Input and output both use the loop, so capture and playback share one device and its period.
    for (auto* node : {&engine->inputNode(), &engine->outputNode()}) {
        std::uint32_t device = loop;
        ASSERT_EQ(node->audioUnit()->setProperty(AudioIOUnit::kPropertyCurrentDevice, AudioIOUnit::kScopeGlobal, 0,
                                                 &device, sizeof device),
                  0);
    }
    const AudioFormat format = engine->outputNode().outputFormat(0);
    // Asserting the standard 48 kHz stereo format rules out any conversion between FIFO, engine
    // and file.
    ASSERT_EQ(format, *AudioFormat::standard(48000, 2));

    constexpr std::size_t kBlocks = 40;
    auto pass = std::make_shared<CaptureToPlayer>();
    pass->player = AudioPlayerNode::create();
    const auto period = read<std::uint32_t>(*backend, loop, global(hal::selector::kBufferFrameSize));
    // Buffers for all 40 blocks are made up front so the tap never allocates.
    for (std::size_t i = 0; i < kBlocks; ++i) pass->buffers.push_back(PCMBuffer::create(format, period));
    engine->attach(pass->player);
    engine->connect(*pass->player, engine->mainMixerNode(), format);
    engine->connect(engine->mainMixerNode(), engine->outputNode(), format);
    ASSERT_TRUE(engine->inputNode().installTap(0, period, std::nullopt,
                                               TapBlock{&CaptureToPlayer::block, pass.get(), pass}, nullptr));
    ASSERT_FALSE(engine->start().has_value());
    ASSERT_TRUE(engine->isRunning());
    ASSERT_TRUE(pass->player->play());

    // What the device reports once it runs: the frames between a captured
    // frame and the moment it is played, beside the engine's own cycle
    // (a block captured in one cycle is played by the next).
    const auto latency = [&](std::uint32_t scope) {
        return read<std::uint32_t>(*backend, loop, {hal::selector::kLatency, scope, 0}) +
               read<std::uint32_t>(*backend, loop, {hal::selector::kSafetyOffset, scope, 0});
    };
    // Summed over input and output, each side's latency plus its safety offset.
    const std::uint32_t reported = latency(hal::scope::kInput) + latency(hal::scope::kOutput);
    EXPECT_EQ(read<std::uint32_t>(*backend, loop, global(hal::selector::kBufferFrameSize)), period);
    EXPECT_GT(reported, 0u) << "an output keeps a period queued";

    // One period per write: a FIFO hands whole writes of this size to the
    // reader, so every capture reads exactly one block of the tone.
    std::vector<float> chunk(static_cast<std::size_t>(period) * 2);
    for (std::size_t block = 0; block < kBlocks; ++block) {
        for (std::uint32_t f = 0; f < period; ++f) {
            // Frame numbers continue across blocks, so the written tone is one unbroken sine.
            for (std::uint32_t c = 0; c < 2; ++c) chunk[f * 2 + c] = toneSample(block * period + f, c);
        }
        const auto bytes = static_cast<ssize_t>(chunk.size() * sizeof(float));
        ASSERT_EQ(::write(writer, chunk.data(), static_cast<std::size_t>(bytes)), bytes);
    }
    ASSERT_TRUE(waitUntil([&] { return pass->passed.load() == kBlocks; }));
    // Past the tone the capture reads an empty FIFO and the loop runs free;
    // it stops once the last block has been played.
    closeWriter();
    // The engine adds one period, since a block captured in one cycle plays in the next. Say the
    // period is 256 and 512 is reported: the tone starts 768 frames in, and `needed` is (768 + 40
    // * 256) * 2 * 4 bytes.
    const std::size_t shift = reported + period;
    const std::size_t needed = (shift + kBlocks * period) * 2 * sizeof(float);
    ASSERT_TRUE(waitUntil([&] { return fs::file_size(played) >= needed; }));
    engine->stop();
    // Checked only after stop, when the tap can no longer run.
    EXPECT_FALSE(pass->outsideRealtime);
    EXPECT_EQ(allocation_guard::takeViolations(), 0u) << "the I/O thread touched the heap";

    std::ifstream file(played, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), needed);
    std::vector<float> out(bytes.size() / sizeof(float));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
    // Everything before the shifted start must be silence.
    for (std::size_t i = 0; i < shift * 2; ++i) ASSERT_EQ(out[i], 0.0f) << "sample " << i << " before the tone";
    std::size_t mismatches = 0;
    for (std::size_t frame = 0; frame < kBlocks * period; ++frame) {
        for (std::uint32_t c = 0; c < 2; ++c) {
            // Exact: no conversion, gain or resampling on the way (the
            // mixer's sum turns -0 into +0, which compares equal).
            const float expected = toneSample(frame, c);
            const float got = out[(shift + frame) * 2 + c];
            // The counter rises only on a mismatch, through short-circuit evaluation, and only the
            // first five are reported.
            if (got != expected && mismatches++ < 5) {
                ADD_FAILURE() << "frame " << frame << " channel " << c << ": " << got << " instead of " << expected;
            }
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

namespace {

/// An I/O client that counts its cycles and keeps the last one's shape.
struct CycleCounter {
    std::atomic<std::int64_t> cycles{0};
    std::atomic<double> rate{0};
    std::atomic<std::uint32_t> frames{0};
    std::atomic<bool> outsideRealtime{false};

    static void proc(void* context, const hal::IOCycle& cycle) {
        auto* self = static_cast<CycleCounter*>(context);
        if (!allocation_guard::inRealtimeSection()) self->outsideRealtime = true;
        self->rate = cycle.sampleRate;
        self->frames = cycle.frames;
        ++self->cycles;
    }
    // Waits for `more` cycles beyond the count at the time of the call, not since the start.
    bool runsOn(std::int64_t more) {
        const auto from = cycles.load();
        return waitUntil([&] { return cycles.load() >= from + more; });
    }
};

struct Started {
    // Held by the IOClient as well, so the counter outlives any cycle still running.
    std::shared_ptr<CycleCounter> counter = std::make_shared<CycleCounter>();
    hal::IOProcID proc = 0;
};

// Creates and starts an IOProc. Failures are recorded without ending the test.
Started startCounting(hal::ALSA& backend, hal::ObjectID device) {
    Started started;
    EXPECT_EQ(backend.createIOProc(device, hal::IOClient{&CycleCounter::proc, nullptr, started.counter}, started.proc),
              hal::status::kNoError);
    EXPECT_EQ(backend.startIOProc(started.proc), hal::status::kNoError);
    return started;
}

}  // namespace

TEST_F(ALSASoftwareDevices, AForcedXrunIsRecoveredCountedAndAnnounced) {
    hal::ALSA backend;
    const hal::ObjectID quiet = deviceWithUID(backend, kQuietUID);
    const auto overload = global(hal::selector::kProcessorOverload);
    // Each entry is one notice's address list; it is filled only when the main queue is drained on
    // this thread.
    std::vector<std::vector<hal::PropertyAddress>> heard;
    hal::ListenerID listener = 0;
    ASSERT_EQ(backend.addPropertyListener(
                  quiet, overload,
                  [&](hal::ObjectID, const std::vector<hal::PropertyAddress>& addresses) { heard.push_back(addresses); },
                  listener),
              0);
    EXPECT_EQ(read<std::uint32_t>(backend, quiet, overload), 0u);

    auto started = startCounting(backend, quiet);
    EXPECT_EQ(read<std::uint32_t>(backend, quiet, global(hal::selector::kDeviceIsRunning)), 1u);
    // Ten cycles first, so the xrun hits a device that is already running.
    ASSERT_TRUE(started.counter->runsOn(10));
    for (std::uint32_t xruns = 1; xruns <= 2; ++xruns) {
        backend.forceXrun(quiet);
        // The overload property counts xruns: 1 after the first, 2 after the second.
        ASSERT_TRUE(waitUntil([&] { return read<std::uint32_t>(backend, quiet, overload) == xruns; })) << xruns;
        EXPECT_TRUE(started.counter->runsOn(10)) << "the device runs on after the restart";
    }
    // Announcements wait on the main queue until drained here, so `heard` is touched only on the
    // test thread.
    MainQueue::shared().drain();
    EXPECT_EQ(heard.size(), 2u) << "one announcement per xrun, on the main queue";
    EXPECT_FALSE(started.counter->outsideRealtime);

    EXPECT_EQ(backend.stopIOProc(started.proc), 0);
    const auto stoppedAt = started.counter->cycles.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Five milliseconds without a new cycle after stop returned.
    EXPECT_EQ(started.counter->cycles.load(), stoppedAt) << "no call after stop returned";
    EXPECT_EQ(read<std::uint32_t>(backend, quiet, global(hal::selector::kDeviceIsRunning)), 0u);
    EXPECT_EQ(backend.destroyIOProc(started.proc), 0);
    // The count is kept after the IOProc is destroyed.
    EXPECT_EQ(read<std::uint32_t>(backend, quiet, overload), 2u) << "the count stays with the device";
}

TEST_F(ALSASoftwareDevices, RateAndBufferWritesReopenTheDeviceAndReadBackWhatItRuns) {
    hal::ALSA backend;
    const hal::ObjectID quiet = deviceWithUID(backend, kQuietUID);
    const auto rate = global(hal::selector::kNominalSampleRate);
    const auto buffer = global(hal::selector::kBufferFrameSize);
    const hal::PropertyAddress outputLatency{hal::selector::kLatency, hal::scope::kOutput, 0};
    bool settable = false;
    ASSERT_EQ(backend.isPropertySettable(quiet, rate, settable), 0);
    EXPECT_TRUE(settable);
    int rateNotices = 0;
    hal::ListenerID listener = 0;
    ASSERT_EQ(backend.addPropertyListener(
                  quiet, rate, [&](hal::ObjectID, const std::vector<hal::PropertyAddress>&) { ++rateNotices; }, listener),
              0);

    // Not running: opened and closed again to learn what the device grants.
    double wanted = 96000;
    // The device is not running here, so the write briefly opens the PCM to learn what it grants
    // and reads back that value.
    ASSERT_EQ(backend.setPropertyData(quiet, rate, sizeof wanted, &wanted), 0);
    EXPECT_EQ(read<double>(backend, quiet, rate), 96000.0);
    std::uint32_t frames = 512;
    ASSERT_EQ(backend.setPropertyData(quiet, buffer, sizeof frames, &frames), 0);
    EXPECT_EQ(read<std::uint32_t>(backend, quiet, buffer), 512u);
    // With one period of 512 queued, the output latency equals the buffer size.
    EXPECT_EQ(read<std::uint32_t>(backend, quiet, outputLatency), 512u) << "one period queued ahead of the cycle";

    // Running: the device reopens and its cycles take the new shape.
    auto started = startCounting(backend, quiet);
    ASSERT_TRUE(started.counter->runsOn(5));
    EXPECT_EQ(started.counter->rate.load(), 96000.0);
    EXPECT_EQ(started.counter->frames.load(), 512u);
    wanted = 44100;
    frames = 128;
    ASSERT_EQ(backend.setPropertyData(quiet, rate, sizeof wanted, &wanted), 0);
    // Each write reopens the running device; the counter's next cycles carry the new rate and
    // size.
    ASSERT_EQ(backend.setPropertyData(quiet, buffer, sizeof frames, &frames), 0);
    ASSERT_TRUE(started.counter->runsOn(5));
    EXPECT_EQ(started.counter->rate.load(), 44100.0);
    EXPECT_EQ(started.counter->frames.load(), 128u);
    EXPECT_EQ(read<double>(backend, quiet, rate), 44100.0);
    EXPECT_EQ(read<std::uint32_t>(backend, quiet, global(hal::selector::kDeviceIsRunning)), 1u);

    // Refused writes change nothing.
    struct Refused {
        hal::PropertyAddress address;
        std::vector<std::uint8_t> bytes;
        hal::Status status;
    };
    // Raw bytes of any value, so a write can carry the wrong size on purpose.
    const auto bytes = [](auto value) {
        std::vector<std::uint8_t> result(sizeof value);
        std::memcpy(result.data(), &value, sizeof value);
        return result;
    };
    const std::vector<Refused> refused{
        {rate, bytes(0.0), hal::status::kParameterError},
        {rate, bytes(std::nan("")), hal::status::kParameterError},
        {rate, bytes(std::uint32_t{48000}), hal::status::kBadPropertySize},
        {buffer, bytes(std::uint32_t{0}), hal::status::kParameterError},
        {buffer, bytes(hal::kALSAMaximumBufferFrames + 1), hal::status::kParameterError},
        {buffer, bytes(512.0), hal::status::kBadPropertySize},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(backend.setPropertyData(quiet, c.address, static_cast<std::uint32_t>(c.bytes.size()), c.bytes.data()),
                  c.status);
    }
    EXPECT_EQ(read<double>(backend, quiet, rate), 44100.0);
    EXPECT_EQ(read<std::uint32_t>(backend, quiet, buffer), 128u);
    MainQueue::shared().drain();
    // Two notices: 96000 and 44100. The refused writes change nothing and add none.
    EXPECT_EQ(rateNotices, 2) << "one notice per change of rate";
    EXPECT_EQ(backend.destroyIOProc(started.proc), 0);
}

TEST_F(ALSASoftwareDevices, ADeviceThatStopsAnsweringIsReportedGone) {
    auto backend = std::make_shared<hal::ALSA>();
    // The engine below looks devices up by id, and these ids come from this backend.
    hal::ScopedBackend scope(backend);
    const hal::ObjectID broken = deviceWithUID(*backend, kBrokenUID);
    const hal::ObjectID quiet = deviceWithUID(*backend, kQuietUID);
    int listChanges = 0;
    hal::ListenerID listener = 0;
    ASSERT_EQ(backend->addPropertyListener(
                  hal::kSystemObject, global(hal::selector::kDevices),
                  [&](hal::ObjectID, const std::vector<hal::PropertyAddress>&) { ++listChanges; }, listener),
              0);

    // An engine playing on it hears of the loss and stops.
    auto engine = AudioEngine::create();
    std::uint32_t device = broken;
    // Writes to /dev/full fail, so after a few periods the output stops answering.
    ASSERT_EQ(engine->outputNode().audioUnit()->setProperty(AudioIOUnit::kPropertyCurrentDevice,
                                                            AudioIOUnit::kScopeGlobal, 0, &device, sizeof device),
              0);
    std::atomic<int> changes{0};
    engine->addConfigurationObserver([&] { ++changes; });
    auto player = AudioPlayerNode::create();
    engine->attach(player);
    const AudioFormat format = engine->outputNode().outputFormat(0);
    engine->connect(*player, engine->mainMixerNode(), format);
    engine->connect(engine->mainMixerNode(), engine->outputNode(), format);
    ASSERT_FALSE(engine->start().has_value());

    ASSERT_TRUE(waitUntil([&] {
        // Draining inside the wait runs the loss notice and the engine's observer on this thread.
        MainQueue::shared().drain();
        return changes.load() > 0;
    }));
    EXPECT_FALSE(engine->isRunning());
    // One device-list change, for the loss of the broken PCM.
    EXPECT_EQ(listChanges, 1);
    hal::ObjectID found = 0;
    EXPECT_EQ(backend->deviceForUID(kBrokenUID, found), hal::status::kBadObject);
    std::uint32_t size = 0;
    // Every lookup on the lost id now fails with kBadObject, not just the UID search.
    EXPECT_EQ(backend->getPropertyDataSize(broken, global(hal::selector::kNominalSampleRate), size),
              hal::status::kBadObject);
    hal::IOProcID proc = 0;
    EXPECT_EQ(backend->createIOProc(broken, hal::IOClient{&CycleCounter::proc, nullptr, nullptr}, proc),
              hal::status::kBadObject);
    EXPECT_EQ(deviceWithUID(*backend, kQuietUID), quiet) << "the others stay as they were";
    // Released before the rescan, so the engine no longer holds the device.
    engine.reset();

    // Found again by a new scan (plugged in again): same id, usable again.
    backend->refreshDevices();
    // A rescan finds the same UID and gives it its old id back.
    EXPECT_EQ(deviceWithUID(*backend, kBrokenUID), broken);
    EXPECT_EQ(backend->createIOProc(broken, hal::IOClient{&CycleCounter::proc, nullptr, nullptr}, proc),
              hal::status::kNoError);
    EXPECT_EQ(backend->destroyIOProc(proc), hal::status::kNoError);
    MainQueue::shared().drain();
    // The second list change is for the device coming back.
    EXPECT_EQ(listChanges, 2);
}

namespace {

bool hasLoopbackCard() {
    std::ifstream cards("/proc/asound/cards");
    const std::string text((std::istreambuf_iterator<char>(cards)), std::istreambuf_iterator<char>());
    // Looks for the card id that the snd-aloop module registers. A missing file reads as empty,
    // which skips the test.
    return text.find("[Loopback") != std::string::npos;
}

/// Keeps the first channel of what the input node captures.
struct CaptureRecorder {
    std::vector<float> frames;
    std::atomic<std::size_t> recorded{0};
    // Capacity in frames, zero-filled, so unrecorded frames stay silent.
    explicit CaptureRecorder(std::size_t capacity) : frames(capacity, 0.0f) {}
    static void block(void* context, PCMBuffer& buffer, const AudioTime&) {
        auto* self = static_cast<CaptureRecorder*>(context);
        const std::size_t at = self->recorded.load();
        // Clamped to the space left; once full, further blocks copy nothing.
        const std::size_t count = std::min<std::size_t>(buffer.frameLength(), self->frames.size() - at);
        std::memcpy(self->frames.data() + at, buffer.floatChannelData()[0], count * sizeof(float));
        self->recorded = at + count;
    }
};

}  // namespace

// The kernel's loopback card plays what one device receives into the other,
// on its own clock: the same path as the software PCMs, with real timing.
TEST(ALSALoopbackCard, ToneSentIntoOneSideComesBackFromTheOther) {
    if (!hasLoopbackCard()) {
        GTEST_SKIP() << "no snd-aloop card on this machine (modprobe snd-aloop to run it); the software PCM "
                        "loop covers the same path";
    }
    auto backend = std::make_shared<hal::ALSA>();
    hal::ScopedBackend scope(backend);
    hal::ObjectID sender = 0;
    hal::ObjectID receiver = 0;
    // Device 0 of the card plays, and device 1 hears what was played.
    ASSERT_EQ(backend->deviceForUID("alsa:Loopback:0", sender), 0);
    ASSERT_EQ(backend->deviceForUID("alsa:Loopback:1", receiver), 0);

    auto engine = AudioEngine::create();
    std::uint32_t device = sender;
    ASSERT_EQ(engine->outputNode().audioUnit()->setProperty(AudioIOUnit::kPropertyCurrentDevice,
                                                            AudioIOUnit::kScopeGlobal, 0, &device, sizeof device),
              0);
    device = receiver;
    ASSERT_EQ(engine->inputNode().audioUnit()->setProperty(AudioIOUnit::kPropertyCurrentDevice,
                                                           AudioIOUnit::kScopeGlobal, 0, &device, sizeof device),
              0);
    const AudioFormat format = engine->outputNode().outputFormat(0);
    ASSERT_GT(format.channelCount(), 0u);
    constexpr std::uint32_t kToneFrames = 4800;
    auto tone = PCMBuffer::create(format, kToneFrames);
    tone->setFrameLength(kToneFrames);
    // Only channel 0 carries the tone; the recorder also keeps channel 0 alone.
    for (std::uint32_t f = 0; f < kToneFrames; ++f) tone->floatChannelData()[0][f] = toneSample(f, 0);
    auto player = AudioPlayerNode::create();
    engine->attach(player);
    engine->connect(*player, engine->mainMixerNode(), format);
    engine->connect(engine->mainMixerNode(), engine->outputNode(), format);
    auto recorder = std::make_shared<CaptureRecorder>(48000);
    ASSERT_TRUE(engine->inputNode().installTap(0, 1024, std::nullopt,
                                               TapBlock{&CaptureRecorder::block, recorder.get(), recorder}, nullptr));
    ASSERT_FALSE(engine->start().has_value());
    ASSERT_TRUE(player->play());
    player->scheduleBuffer(tone, BufferCompletion{});
    // Waits for 48000 recorded frames, whatever the card's rate.
    ASSERT_TRUE(waitUntil([&] { return recorder->recorded.load() == recorder->frames.size(); }));
    engine->stop();

    const auto& got = recorder->frames;
    // The tone's frame 0 is 0, so it sits one frame before the first non-zero sample.
    const auto start = std::find_if(got.begin(), got.end(), [](float v) { return v != 0.0f; });
    ASSERT_NE(start, got.end()) << "the tone never arrived";
    const auto offset = static_cast<std::size_t>(start - got.begin());
    // An offset of 0 would leave no room for that zero frame.
    ASSERT_GE(offset, 1u) << "the output plays silence ahead of the tone";
    ASSERT_LE(offset + kToneFrames, got.size());
    // The tone's first sample is 0: it arrived one frame before the first
    // non-zero one. Within one 16-bit step, whatever format the card takes.
    for (std::uint32_t f = 1; f < kToneFrames; ++f) {
        // The tolerance is one 16-bit step, covering any integer format the card uses.
        ASSERT_NEAR(got[offset - 1 + f], toneSample(f, 0), 1.0f / 32768.0f) << "frame " << f;
    }
}

TEST_F(ALSASoftwareDevices, ARunningDeviceStaysWhileItsCardIsThereAndStopsWhenTheCardIsUnplugged) {
    // The quiet PCM stands in for a card's device; the card list and the
    // device folder are the test's own.
    hal::ALSADeviceDescription desk;
    desk.uid = "alsa:Desk:0";
    desk.name = "Desk";
    desk.pcm = "zevroQuiet";
    desk.card = "Desk";
    desk.outputChannels = 2;
    desk.rates = {48000};
    desk.nominalRate = 48000;
    desk.bufferFrameSizeRange = {64, 1024};
    desk.bufferFrameSize = 256;
    std::mutex mutex;
    std::vector<hal::ALSADeviceDescription> scanned{desk};
    std::vector<std::string> cards{"Desk"};
    const fs::path nodes = folder.path() / "snd";
    fs::create_directories(nodes);
    hal::ALSAOptions options;
    // The test edits these lists while the backend runs, and the mutex keeps reads and edits
    // apart.
    options.scan = [&] {
        std::lock_guard guard(mutex);
        return scanned;
    };
    options.cards = [&] {
        std::lock_guard guard(mutex);
        return cards;
    };
    // No mixer port, so the device has no volume or mute controls.
    options.openMixer = [](const std::string&) { return std::unique_ptr<hal::ALSAMixerPort>(); };
    options.deviceFolder = nodes.string();
    // A short settle time lets the card change in the watched folder take effect quickly.
    options.settleSeconds = 0.02;
    hal::ALSA backend(options);
    const hal::ObjectID device = deviceWithUID(backend, desk.uid);
    int listChanges = 0;
    hal::ListenerID listener = 0;
    ASSERT_EQ(backend.addPropertyListener(
                  hal::kSystemObject, global(hal::selector::kDevices),
                  [&](hal::ObjectID, const std::vector<hal::PropertyAddress>&) { ++listChanges; }, listener),
              0);

    auto shared = std::make_shared<CycleCounter>();
    CycleCounter& counter = *shared;
    hal::IOProcID proc = 0;
    // The counter is shared with the IOClient, as in startCounting.
    ASSERT_EQ(backend.createIOProc(device, hal::IOClient{&CycleCounter::proc, nullptr, shared}, proc), 0);
    ASSERT_EQ(backend.startIOProc(proc), 0);
    ASSERT_TRUE(counter.runsOn(3));

    // Our own I/O keeps the PCM busy, so a scan misses it: it stays.
    {
        std::lock_guard guard(mutex);
        scanned.clear();
    }
    // The scan misses the device, yet it stays because its own I/O is running.
    backend.refreshDevices();
    EXPECT_EQ(deviceWithUID(backend, desk.uid), device);
    EXPECT_TRUE(counter.runsOn(3));

    // The card goes: the device's I/O stops and it leaves the list.
    {
        std::lock_guard guard(mutex);
        cards.clear();
    }
    // With the card list already empty, creating and removing a control node in the watched folder
    // is what leads to the device's removal below.
    std::ofstream(nodes / "controlC0") << "";
    fs::remove(nodes / "controlC0");
    ASSERT_TRUE(waitUntil([&] {
        MainQueue::shared().drain();
        return listChanges == 1;
    }));
    hal::ObjectID found = 0;
    EXPECT_EQ(backend.deviceForUID(desk.uid, found), hal::status::kBadObject);
    const auto stoppedAt = counter.cycles.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Fifty milliseconds without a cycle shows the I/O stopped with the card.
    EXPECT_EQ(counter.cycles.load(), stoppedAt) << "no cycle after the card left";
    // The IOProc's device is gone, so it cannot start; destroying it still succeeds.
    EXPECT_EQ(backend.startIOProc(proc), hal::status::kBadObject);
    EXPECT_EQ(backend.destroyIOProc(proc), hal::status::kNoError);
}
