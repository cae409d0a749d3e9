/*
 * Tests AudioEngine, its player and I/O nodes, and PCMBufferPool on simulated hardware with
 * speakers, headphones and a microphone. PlayerRig builds an engine on the default devices, with
 * one player feeding the main mixer and the mixer feeding the output. The tests step the simulated
 * devices cycle by cycle to check rendered samples, completion order and thread, device binding,
 * fault reporting, configuration changes and render times. Completions and TapProbe record their
 * calls under a mutex into storage reserved beforehand. Faults are injected through
 * AudioEngineFaults and the hardware's IOFaults.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/AudioEngine/AudioEngine.h"
#include "Platform/AudioEngine/PCMBuffer.h"
#include "Platform/AudioEngine/PCMBufferPool.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/PlatformException.h"
#include "Platform/RealTime/AllocationGuard.h"
#include "Support/RealtimeAssertions.h"
#include "Support/SimulatedHardware.h"

using namespace zevro::platform;
using zevro::testing_support::bytesOf;
using zevro::testing_support::globalAddress;
using zevro::testing_support::plainDevice;
using zevro::testing_support::SimulatedHardware;
namespace hal = zevro::platform::hal;

namespace {

constexpr hal::ObjectID kSpeakers = 7;
constexpr hal::ObjectID kPhones = 8;
constexpr hal::ObjectID kMicrophone = 9;

// The speakers render 256-frame cycles and the microphone 128-frame cycles; the phones keep
// plainDevice's default. The speakers and phones have two outputs and no inputs; the microphone
// has two inputs and no outputs.
std::vector<hal::SimulatedDevice> studio() {
    auto speakers = plainDevice(kSpeakers, "Speakers", 0, 2);
    speakers.bufferFrameSize = 256;
    auto phones = plainDevice(kPhones, "Phones", 0, 2);
    auto microphone = plainDevice(kMicrophone, "Microphone", 2, 0);
    microphone.bufferFrameSize = 128;
    return {speakers, phones, microphone};
}

/// Records the completions it gets: order, thread, section.
struct Completions {
    std::mutex mutex;
    std::vector<std::uint64_t> tags;
    std::vector<std::thread::id> threads;
    std::atomic<bool> outsideRealtime{false};
    std::atomic<bool> playerMissing{false};

    Completions() {
        tags.reserve(256);
        threads.reserve(256);
    }
    // Called for each finished buffer. It flags any call made outside a realtime section or with a
    // null player, then records the tag and the calling thread under the mutex.
    static void fired(void* owner, AudioPlayerNode* player, PCMBuffer&, std::uint64_t tag) {
        auto* self = static_cast<Completions*>(owner);
        if (!allocation_guard::inRealtimeSection()) self->outsideRealtime = true;
        if (!player) self->playerMissing = true;
        std::lock_guard guard(self->mutex);
        self->tags.push_back(tag);
        self->threads.push_back(std::this_thread::get_id());
    }
    // Copies the tags under the mutex, so the test reads a consistent snapshot while completions
    // may still arrive.
    std::vector<std::uint64_t> seen() {
        std::lock_guard guard(mutex);
        return tags;
    }
};

/// A buffer whose channel c holds value(c, frame).
template <typename Value>
std::shared_ptr<PCMBuffer> bufferOf(std::uint32_t channels, std::uint32_t frames, Value value) {
    // Uses the 48 kHz standard format and sets frameLength to the full capacity, so every frame is
    // played.
    auto buffer = PCMBuffer::create(*AudioFormat::standard(48000, channels), frames);
    buffer->setFrameLength(frames);
    for (std::uint32_t c = 0; c < channels; ++c) {
        for (std::uint32_t f = 0; f < frames; ++f) buffer->floatChannelData()[c][f] = value(c, f);
    }
    return buffer;
}

/// An engine playing one player on the speakers.
struct PlayerRig {
    SimulatedHardware hw{studio()};
    std::shared_ptr<AudioEngine> engine;
    std::shared_ptr<AudioPlayerNode> player = AudioPlayerNode::create();
    std::shared_ptr<Completions> completions = std::make_shared<Completions>();

    PlayerRig() {
        hw->setDefaultOutputDevice(kSpeakers);
        hw->setDefaultInputDevice(kMicrophone);
        engine = AudioEngine::create();
        engine->attach(player);
        const AudioFormat format = engine->outputNode().outputFormat(0);
        engine->connect(*player, engine->mainMixerNode(), format);
        engine->connect(engine->mainMixerNode(), engine->outputNode(), format);
    }
    // Ties a completion to the shared Completions with the given tag.
    BufferCompletion completion(std::uint64_t tag) {
        return BufferCompletion{&Completions::fired, completions, tag};
    }
    // Start must report no error and play must succeed, or the test stops here.
    void startPlaying() {
        ASSERT_FALSE(engine->start().has_value());
        ASSERT_TRUE(player->play());
    }
};

}  // namespace

TEST(AudioEngine, NodesStartOnTheDefaultDevicesAndRebindThroughTheirUnits) {
    PlayerRig rig;
    // Both nodes start in 48 kHz stereo: the speakers as output and the two-channel microphone as
    // input.
    EXPECT_EQ(rig.engine->outputNode().outputFormat(0), *AudioFormat::standard(48000, 2));
    EXPECT_EQ(rig.engine->inputNode().outputFormat(0), *AudioFormat::standard(48000, 2));

    auto* unit = rig.engine->outputNode().audioUnit();
    ASSERT_NE(unit, nullptr);
    std::uint32_t device = kPhones;
    // The device ID goes in as a 4-byte value, and a status of 0 means the unit is now bound to
    // the phones, as the read-back confirms.
    ASSERT_EQ(unit->setProperty(AudioIOUnit::kPropertyCurrentDevice, AudioIOUnit::kScopeGlobal, 0, &device, 4), 0);
    std::uint32_t bound = 0;
    std::uint32_t size = 4;
    ASSERT_EQ(unit->getProperty(AudioIOUnit::kPropertyCurrentDevice, AudioIOUnit::kScopeGlobal, 0, &bound, size), 0);
    EXPECT_EQ(bound, kPhones);

    // A device that does not exist, an injected status, a missing unit.
    device = 4242;
    // An ID that no simulated device has gives a nonzero status.
    EXPECT_NE(unit->setProperty(AudioIOUnit::kPropertyCurrentDevice, AudioIOUnit::kScopeGlobal, 0, &device, 4), 0);
    AudioEngineFaults faults;
    // outputBindStatus makes the bind return that status, -50 here, even for a device that exists.
    faults.outputBindStatus = -50;
    rig.engine->setFaults(faults);
    device = kSpeakers;
    EXPECT_EQ(unit->setProperty(AudioIOUnit::kPropertyCurrentDevice, AudioIOUnit::kScopeGlobal, 0, &device, 4), -50);
    faults = {};
    // With these two faults, the node reports no unit, and the unit already held can no longer
    // read its current device.
    faults.outputNodeWithoutUnit = true;
    faults.currentDeviceUnreadable = true;
    rig.engine->setFaults(faults);
    EXPECT_EQ(rig.engine->outputNode().audioUnit(), nullptr);
    EXPECT_NE(unit->getProperty(AudioIOUnit::kPropertyCurrentDevice, AudioIOUnit::kScopeGlobal, 0, &bound, size), 0);
}

TEST(AudioEngine, PlayerPlaysScheduledBuffersInOrderAndCompletesThemOnItsOwnThread) {
    PlayerRig rig;
    rig.hw->io().recordOutput(kSpeakers, 1024);
    // 300 frames of a ramp, then 100 frames of its negative: buffers meet mid-cycle.
    rig.player->scheduleBuffer(bufferOf(2, 300, [](auto c, auto f) { return float(f) + 1000.0f * float(c); }),
                               rig.completion(1));
    rig.player->scheduleBuffer(bufferOf(2, 100, [](auto c, auto f) { return -float(f) - 1000.0f * float(c); }),
                               rig.completion(2));
    rig.startPlaying();
    // Two 256-frame cycles give 512 frames. Frames 0 to 299 come from the first buffer, 300 to 399
    // from the second counting from zero, and 400 to 511 are silence once the queue is empty.
    rig.hw->io().runCycles(kSpeakers, 2);

    const auto out = rig.hw->io().recordedOutput(kSpeakers);
    ASSERT_EQ(out.size(), 2u);
    ASSERT_EQ(out[0].size(), 512u);
    for (std::uint32_t c = 0; c < 2; ++c) {
        for (std::uint32_t f = 0; f < 512; ++f) {
            const float expected = f < 300 ? float(f) + 1000.0f * float(c)
                                 : f < 400 ? -float(f - 300) - 1000.0f * float(c)
                                           : 0.0f;
            ASSERT_EQ(out[c][f], expected) << "channel " << c << " frame " << f;
        }
    }
    EXPECT_EQ(rig.completions->seen(), (std::vector<std::uint64_t>{1, 2}));
    EXPECT_NE(rig.completions->threads[0], std::this_thread::get_id()) << "never on the stepping thread";
    EXPECT_FALSE(rig.completions->outsideRealtime.load());
}

TEST(AudioEngine, VolumeScalesAndStopFadesOutWhatWasAboutToPlay) {
    PlayerRig rig;
    rig.hw->io().recordOutput(kSpeakers, 512);
    // Four 256-frame buffers of 1.0 are scheduled at volume 0.5, so the first cycle plays buffer 0
    // at 0.5.
    for (std::uint64_t tag = 0; tag < 4; ++tag) {
        rig.player->scheduleBuffer(bufferOf(2, 256, [](auto, auto) { return 1.0f; }), rig.completion(tag));
    }
    rig.player->setVolume(0.5f);
    rig.startPlaying();
    rig.hw->io().runCycles(kSpeakers, 1);
    // Stop comes after one cycle, so buffers 1 to 3 never finish playing; waitForCompletions
    // blocks until their completions have also run.
    rig.player->stop();
    rig.engine->waitForCompletions();
    EXPECT_EQ(rig.completions->seen(), (std::vector<std::uint64_t>{0, 1, 2, 3})) << "dropped buffers complete too";
    EXPECT_FALSE(rig.player->isPlaying());
    // The cycle after stop carries the fade. out[1][256 + i] is frame i of that cycle; for
    // example, frame 120 is 0.5 × (1 − 120/240) = 0.25.
    rig.hw->io().runCycles(kSpeakers, 1);

    const auto out = rig.hw->io().recordedOutput(kSpeakers);
    EXPECT_EQ(out[0][255], 0.5f);
    // 5 ms at 48 kHz: 240 frames falling linearly from the level reached, then silence.
    for (std::uint32_t i = 0; i < 256; ++i) {
        const float expected = i < 240 ? 0.5f * (1.0f - float(i) / 240.0f) : 0.0f;
        ASSERT_FLOAT_EQ(out[1][256 + i], expected) << "frame " << i;
    }
}

// Before start, play raises a PlatformException with that reason. After start, an injected
// playFails makes play return false, fill in the error and leave the player stopped.
TEST(AudioEngine, PlayRaisesUntilTheEngineRunsAndReportsInjectedFailures) {
    PlayerRig rig;
    try {
        rig.player->play();
        FAIL() << "play before start must raise";
    } catch (const PlatformException& raised) {
        EXPECT_EQ(raised.reason(), std::optional<std::string>("player started when engine not running"));
    }
    ASSERT_FALSE(rig.engine->start().has_value());
    AudioEngineFaults faults;
    faults.playFails = CallFailure{PlatformError{"Test", 7, "refused"}};
    rig.engine->setFaults(faults);
    std::optional<PlatformError> error;
    EXPECT_FALSE(rig.player->play(&error));
    EXPECT_EQ(error, (PlatformError{"Test", 7, "refused"}));
    EXPECT_FALSE(rig.player->isPlaying());
}

TEST(AudioEngine, StartReportsDeviceFaultsAndRunningFollowsTheDevice) {
    PlayerRig rig;
    // When registration fails, start returns the status as a PlatformError and the engine stays
    // stopped.
    rig.hw->io().setFaults(kSpeakers, hal::IOFaults::registrationFails(-50));
    const auto refused = rig.engine->start();
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(*refused, PlatformError::fromStatus(-50));
    EXPECT_FALSE(rig.engine->isRunning());

    // With the device silent for 1, start reports no error but the engine does not count as
    // running. After stop, the next start runs.
    rig.hw->io().setFaults(kSpeakers, hal::IOFaults::silentFor(1));
    ASSERT_FALSE(rig.engine->start().has_value());
    EXPECT_FALSE(rig.engine->isRunning()) << "started, but the device never came up";
    rig.engine->stop();
    ASSERT_FALSE(rig.engine->start().has_value());
    EXPECT_TRUE(rig.engine->isRunning());

    AudioEngineFaults faults;
    faults.startError = PlatformError{"Test", 3, "no"};
    rig.engine->stop();
    rig.engine->setFaults(faults);
    // An injected startError is what start returns.
    EXPECT_EQ(rig.engine->start(), faults.startError);
}

TEST(AudioEngine, ConfigurationChangesStopTheEngineWhereTheFormatChanged) {
    PlayerRig rig;
    int changes = 0;
    rig.engine->addConfigurationObserver([&] { ++changes; });
    rig.startPlaying();

    // A new buffer size fires the observer once the main queue drains, and the engine keeps
    // running.
    rig.hw->setPropertyValue(kSpeakers, globalAddress(hal::selector::kBufferFrameSize), bytesOf(std::uint32_t{128}));
    MainQueue::shared().drain();
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(rig.engine->isRunning()) << "a new buffer size keeps the format";

    // A new sample rate changes the output format, so the engine stops and the output node now
    // reports 44.1 kHz stereo.
    rig.hw->setPropertyValue(kSpeakers, globalAddress(hal::selector::kNominalSampleRate), bytesOf(44100.0));
    MainQueue::shared().drain();
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(rig.engine->isRunning());
    EXPECT_EQ(rig.engine->outputNode().outputFormat(0), *AudioFormat::standard(44100, 2));
}

TEST(AudioEngine, ALostOutputFallsBackToTheDefaultDeviceOrToNone) {
    // Runs once with rebinding allowed and once with rebindFails set.
    for (const bool rebindFails : {false, true}) {
        PlayerRig rig;
        int changes = 0;
        rig.engine->addConfigurationObserver([&] { ++changes; });
        std::uint32_t device = kPhones;
        auto* unit = rig.engine->outputNode().audioUnit();
        ASSERT_EQ(unit->setProperty(AudioIOUnit::kPropertyCurrentDevice, AudioIOUnit::kScopeGlobal, 0, &device, 4), 0);
        AudioEngineFaults faults;
        faults.rebindFails = rebindFails;
        rig.engine->setFaults(faults);
        rig.startPlaying();

        // The output is bound to the phones when they are removed. The engine stops and the
        // observer fires once. Without rebindFails, the unit moves to the default speakers; with
        // it, the unit can no longer read a current device.
        rig.hw->removeDevice(kPhones);
        MainQueue::shared().drain();
        EXPECT_EQ(changes, 1);
        EXPECT_FALSE(rig.engine->isRunning());
        std::uint32_t bound = 0;
        std::uint32_t size = 4;
        const auto status =
            unit->getProperty(AudioIOUnit::kPropertyCurrentDevice, AudioIOUnit::kScopeGlobal, 0, &bound, size);
        if (rebindFails) {
            EXPECT_NE(status, 0);
        } else {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(bound, kSpeakers);
        }
    }
}

TEST(AudioEngine, TimesFollowTheRenderedCycles) {
    PlayerRig rig;
    // Before any cycle has rendered, the player has no render time.
    EXPECT_FALSE(rig.player->lastRenderTime().has_value());
    ASSERT_FALSE(rig.engine->start().has_value());
    // Two cycles run before play and three after. The last cycle starts at node sample 4 × 256 =
    // 1024, and the player has counted from 512, giving 2 × 256.
    rig.hw->io().runCycles(kSpeakers, 2);
    ASSERT_TRUE(rig.player->play());
    EXPECT_FALSE(rig.player->playerTime(AudioTime{}).has_value()) << "an invalid node time has no player time";
    rig.hw->io().runCycles(kSpeakers, 3);
    const auto node = rig.player->lastRenderTime();
    ASSERT_TRUE(node.has_value());
    EXPECT_EQ(node->sampleTime, 4 * 256.0);
    const auto player = rig.player->playerTime(*node);
    ASSERT_TRUE(player.has_value());
    EXPECT_EQ(player->sampleTime, 2 * 256.0) << "frames since play at the start of the last cycle";
    rig.player->stop();
    // After stop, a node time maps to no player time.
    EXPECT_FALSE(rig.player->playerTime(*node).has_value());
}

TEST(AudioEngine, CompletionsOfAGoneOwnerAreNotCalled) {
    PlayerRig rig;
    auto owner = std::make_shared<Completions>();
    // The owner is held only through the BufferCompletion and this local shared_ptr.
    rig.player->scheduleBuffer(bufferOf(2, 10, [](auto, auto) { return 0.0f; }),
                               BufferCompletion{&Completions::fired, owner, 5});
    Completions* raw = owner.get();
    std::weak_ptr<Completions> watch = owner;
    // The owner is released while its buffer is still queued. Stop then drops the buffer, and its
    // completion must not reach the gone owner.
    owner.reset();
    EXPECT_TRUE(watch.expired());
    rig.player->stop();
    rig.engine->waitForCompletions();
    (void)raw;  // never touched once gone: the test passes by not crashing under sanitizers
}

namespace {

// Records up to 64 tap calls: the frame length and sample time of each, and frame 1 of every
// channel from the first call only. realtime turns false if any call comes outside a realtime
// section.
struct TapProbe {
    std::mutex mutex;
    std::vector<float> firstFrame;
    std::vector<std::uint32_t> lengths;
    std::vector<double> times;
    bool realtime = true;
    TapProbe() {
        firstFrame.reserve(64);
        lengths.reserve(64);
        times.reserve(64);
    }
    static void block(void* context, PCMBuffer& buffer, const AudioTime& when) {
        auto* probe = static_cast<TapProbe*>(context);
        std::lock_guard guard(probe->mutex);
        if (!allocation_guard::inRealtimeSection()) probe->realtime = false;
        if (probe->lengths.size() < 64) {
            probe->lengths.push_back(buffer.frameLength());
            probe->times.push_back(when.sampleTime);
            if (probe->firstFrame.empty()) {
                for (std::uint32_t c = 0; c < buffer.format().channelCount(); ++c) {
                    probe->firstFrame.push_back(buffer.sample(c, 1));
                }
            }
        }
    }
};

}  // namespace

TEST(AudioEngine, InputTapGetsEveryCycleOnTheIOThreadInItsFormat) {
    struct Case {
        std::optional<AudioFormat> format;
        std::size_t channels;
    };
    // Three tap formats: none, meaning the node's own stereo format; interleaved float32 stereo;
    // and three-channel standard, whose third channel has no device input.
    const std::vector<Case> cases{{std::nullopt, 2},
                                  {AudioFormat::interleaved(48000, 2, AudioFormat::CommonFormat::float32), 2},
                                  {AudioFormat::standard(48000, 3), 3}};
    for (const auto& c : cases) {
        PlayerRig rig;
        // Channel 0 carries a counter signal and channel 1 a constant 0.75, so frame 1 of each
        // channel is known in advance.
        rig.hw->io().setInputSignal(kMicrophone, 0, hal::InputSignal::counter());
        rig.hw->io().setInputSignal(kMicrophone, 1, hal::InputSignal::dc(0.75f));
        auto probe = std::make_shared<TapProbe>();
        ASSERT_TRUE(rig.engine->inputNode().installTap(0, 1024, c.format, TapBlock{&TapProbe::block, probe.get(), probe},
                                                       nullptr));
        // A second install on the same bus raises, even with an empty TapBlock.
        EXPECT_THROW(rig.engine->inputNode().installTap(0, 1024, c.format, TapBlock{}, nullptr), PlatformException)
            << "one tap per bus";
        ASSERT_FALSE(rig.engine->start().has_value());
        // Two 128-frame microphone cycles give two calls of 128 frames, at sample times 0 and 128.
        rig.hw->io().runCycles(kMicrophone, 2);
        std::lock_guard guard(probe->mutex);
        EXPECT_EQ(probe->lengths, (std::vector<std::uint32_t>{128, 128}));
        EXPECT_EQ(probe->times, (std::vector<double>{0, 128}));
        ASSERT_EQ(probe->firstFrame.size(), c.channels);
        EXPECT_EQ(probe->firstFrame[0], hal::InputSignal::counterValue(0, 1));
        EXPECT_EQ(probe->firstFrame[1], 0.75f);
        if (c.channels > 2) {
            EXPECT_EQ(probe->firstFrame[2], 0.0f) << "a channel the device lacks is silent";
        }
        EXPECT_TRUE(probe->realtime);
    }
}

TEST(PCMBufferPool, LendsPreparedBuffersWithoutAllocating) {
    // A pool of three 512-frame, four-channel buffers. Four acquisitions in a realtime section
    // perform no heap operations, and the fourth gets null.
    PCMBufferPool pool(*AudioFormat::standard(48000, 4), 512, 3);
    std::vector<std::shared_ptr<PCMBuffer>> taken;
    taken.reserve(4);
    EXPECT_EQ(zevro::testing_support::heapOperationsInRealtime([&] {
                  for (int i = 0; i < 4; ++i) taken.push_back(pool.acquire());
              }),
              0u);
    EXPECT_NE(taken[0], nullptr);
    EXPECT_NE(taken[2], nullptr);
    EXPECT_EQ(taken[3], nullptr) << "an empty pool answers no buffer";
    EXPECT_EQ(taken[0]->frameLength(), 512u);
    EXPECT_FALSE(pool.unreferenced());
    // release returns one buffer to the pool, so one becomes available again.
    PCMBufferPool::release(*taken[1]);
    EXPECT_EQ(pool.available(), 1u);
    // A limit of 0 makes acquire answer null even though one buffer is available.
    pool.limitAcquisitions(0);
    EXPECT_EQ(pool.acquire(), nullptr) << "an injected limit empties the pool";
    // Clearing the last outside shared_ptrs leaves the pool's buffers unreferenced.
    taken.clear();
    EXPECT_TRUE(pool.unreferenced());
}
