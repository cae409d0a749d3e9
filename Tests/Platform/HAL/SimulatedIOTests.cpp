/*
 * Drives the simulated device I/O cycle through the AudioHardware I/O calls. A Probe is registered
 * as an I/O client on a device. On each cycle it writes a known value to every output channel and
 * records the first input frame, the timing and whether it ran inside a real-time section. The
 * tests then run cycles through SimulatedHardware's io() controls, either manually with runCycles
 * or advance, or with a real-time clock on its own thread. They check mixing of clients, clock
 * drift, input signals, injected faults, configuration changes and settle calls.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/HAL/AudioHardware.h"
#include "Platform/HAL/Simulated.h"
#include "Platform/RealTime/AllocationGuard.h"
#include "Support/SimulatedHardware.h"

using namespace zevro::platform;
using namespace zevro::platform::hal;
using zevro::testing_support::bytesOf;
using zevro::testing_support::globalAddress;
using zevro::testing_support::plainDevice;
using zevro::testing_support::SimulatedHardware;

namespace {

/// What one client saw of each cycle, with room reserved up front so the
/// real-time callback never allocates.
struct Probe {
    // What one cycle showed the client: the device, time and rate, the channel totals, and whether
    // the call ran inside a real-time section.
    struct Seen {
        ObjectID device = 0;
        double sampleTime = 0;
        double sampleRate = 0;
        std::uint32_t frames = 0;
        std::uint32_t outputChannels = 0;
        std::uint32_t inputChannels = 0;
        bool realtime = false;
        // The first frame of the first eight input channels, counted across all input buffers.
        float firstInput[8] = {};
    };
    // Guards seen, because a real-time clock calls proc from its own thread while the test reads
    // the results.
    std::mutex mutex;
    std::vector<Seen> seen;
    std::atomic<int> settles{0};
    std::atomic<bool> settleInRealtime{false};
    /// Written to every output channel k as k + 1 + this.
    float outputBias = 0.0f;

    Probe() { seen.reserve(200000); }

    // Output channels are numbered across all buffers, so with streams {2, 4} the first buffer
    // gets 1 and 2 and the second gets 3 to 6, plus outputBias. Each value is written to every
    // frame, interleaved by channel.
    static void proc(void* context, const IOCycle& cycle) {
        auto* probe = static_cast<Probe*>(context);
        Seen s;
        s.device = cycle.device;
        s.sampleTime = cycle.sampleTime;
        s.sampleRate = cycle.sampleRate;
        s.frames = cycle.frames;
        // Read before any work is done, so it shows the state that the hardware call itself set
        // up.
        s.realtime = allocation_guard::inRealtimeSection();
        std::uint32_t channel = 0;
        for (std::uint32_t b = 0; b < cycle.output->count; ++b) {
            const IOBuffer& buffer = cycle.output->buffers[b];
            for (std::uint32_t f = 0; f < cycle.frames; ++f) {
                for (std::uint32_t k = 0; k < buffer.channels; ++k) {
                    buffer.data[f * buffer.channels + k] = static_cast<float>(channel + k + 1) + probe->outputBias;
                }
            }
            channel += buffer.channels;
        }
        s.outputChannels = channel;
        std::uint32_t input = 0;
        for (std::uint32_t b = 0; b < cycle.input->count; ++b) {
            const IOBuffer& buffer = cycle.input->buffers[b];
            for (std::uint32_t k = 0; k < buffer.channels; ++k) {
                // data[k] is channel k of frame 0 in the interleaved buffer, and any input past
                // the eighth channel is dropped.
                if (input + k < 8) s.firstInput[input + k] = buffer.data[k];
            }
            input += buffer.channels;
        }
        s.inputChannels = input;
        // The lock is taken only after all the buffer work is done, around the push_back into the
        // space reserved earlier.
        std::lock_guard guard(probe->mutex);
        probe->seen.push_back(s);
    }
    static void settle(void* context) {
        auto* probe = static_cast<Probe*>(context);
        // Records whether settle was ever called inside a real-time section.
        if (allocation_guard::inRealtimeSection()) probe->settleInRealtime = true;
        ++probe->settles;
    }

    // Returns a copy made under the lock, so callers can look at it while cycles continue.
    std::vector<Seen> cycles() {
        std::lock_guard guard(mutex);
        return seen;
    }
};

/// A started client on `device`; the probe lives as long as the registration.
IOProcID startProbe(ObjectID device, const std::shared_ptr<Probe>& probe, bool withSettle = false) {
    IOProcID id = 0;
    // The shared_ptr passed to the client keeps the probe alive for as long as it is registered;
    // settle is passed only when asked for.
    IOClient client{&Probe::proc, withSettle ? &Probe::settle : nullptr, probe};
    EXPECT_EQ(AudioHardware::createIOProc(device, client, id), 0);
    EXPECT_EQ(AudioHardware::startIOProc(id), 0);
    return id;
}

// 99 marks a failed read, which keeps it apart from the states 0 and 1.
std::uint32_t deviceIsRunning(ObjectID device) {
    std::uint32_t value = 99;
    std::uint32_t size = sizeof value;
    if (AudioHardware::getPropertyData(device, globalAddress(selector::kDeviceIsRunning), size, &value) != 0) return 99;
    return value;
}

// Output streams of 2 and 4 channels, 6 in all, with 3 inputs and 256-frame cycles.
SimulatedDevice twoStreamDevice(ObjectID id) {
    auto device = plainDevice(id, "Streams", 3, 0);
    device.outputStreams = {2, 4};
    device.bufferFrameSize = 256;
    return device;
}

}  // namespace

TEST(SimulatedIO, ManualCyclesHandEveryBufferAndRecordWhatWasPlayed) {
    SimulatedHardware hw({twoStreamDevice(7)});
    hw->io().recordOutput(7, 600);
    auto probe = std::make_shared<Probe>();
    startProbe(7, probe);

    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // A manual clock produces cycles only when runCycles or advance is called.
    EXPECT_TRUE(probe->cycles().empty()) << "a manual clock runs nothing on its own";

    hw->io().runCycles(7, 3);
    const auto cycles = probe->cycles();
    ASSERT_EQ(cycles.size(), 3u);
    for (std::size_t i = 0; i < cycles.size(); ++i) {
        // Sample time moves on by one buffer per cycle: 0, 256, 512.
        EXPECT_EQ(cycles[i].sampleTime, 256.0 * static_cast<double>(i));
        EXPECT_EQ(cycles[i].frames, 256u);
        EXPECT_EQ(cycles[i].sampleRate, 48000.0);
        EXPECT_EQ(cycles[i].outputChannels, 6u);
        EXPECT_EQ(cycles[i].inputChannels, 3u);
        EXPECT_TRUE(cycles[i].realtime) << "clients run inside a real-time section";
    }
    const auto recorded = hw->io().recordedOutput(7);
    ASSERT_EQ(recorded.size(), 6u);
    for (std::size_t channel = 0; channel < 6; ++channel) {
        // Three cycles make 768 frames, but recording stops at the 600 that were asked for.
        ASSERT_EQ(recorded[channel].size(), 600u) << "recording stops at its capacity";
        EXPECT_EQ(recorded[channel][0], static_cast<float>(channel + 1));
        EXPECT_EQ(recorded[channel][599], static_cast<float>(channel + 1));
    }
}

TEST(SimulatedIO, TwoClientsOfOneDeviceAreMixed) {
    SimulatedHardware hw({plainDevice(7, "Duplex", 2, 2)});
    hw->io().recordOutput(7, 512);
    auto first = std::make_shared<Probe>();
    auto second = std::make_shared<Probe>();
    second->outputBias = 10.0f;
    startProbe(7, first);
    startProbe(7, second);
    hw->io().runCycles(7, 1);
    const auto recorded = hw->io().recordedOutput(7);
    ASSERT_EQ(recorded.size(), 2u);
    // Both clients' outputs are added together: 1 from the first plus 1 + 10 from the second gives
    // 12.
    EXPECT_EQ(recorded[0][100], 1.0f + 11.0f);
    EXPECT_EQ(recorded[1][100], 2.0f + 12.0f);
}

TEST(SimulatedIO, AdvanceMergesDevicesInTimeOrderAndClocksDrift) {
    auto slow = plainDevice(7, "Slow", 0, 2);
    auto fast = plainDevice(8, "Fast", 0, 2);
    slow.bufferFrameSize = fast.bufferFrameSize = 480;  // 10 ms cycles
    SimulatedHardware hw({slow, fast});
    hw->io().setClockOffsetPPM(8, 100.0);
    auto probe = std::make_shared<Probe>();
    startProbe(7, probe);
    startProbe(8, probe);

    hw->io().advance(100.0);
    EXPECT_EQ(hw->io().cycles(7), 10000);
    // 100 s at 48000 Hz is 4,800,000 frames, which is 10000 cycles of 480 frames. 100 ppm faster
    // gives 4,800,480 frames, which is 10001 cycles.
    EXPECT_EQ(hw->io().cycles(8), 10001) << "100 ppm fast gains one 480-frame cycle in 100 s";

    // Cycles come in the order they end on the shared timeline.
    const auto cycles = probe->cycles();
    double last = 0;
    for (const auto& cycle : cycles) {
        const double ppm = cycle.device == 8 ? 100.0 : 0.0;
        // The time in seconds at which the cycle ends on that device's clock; for example, device
        // 7's first cycle ends at 480 / 48000 = 0.01 s.
        const double end = (cycle.sampleTime + 480.0) / (48000.0 * (1.0 + ppm * 1e-6));
        // The end times must never go backwards; the small tolerance allows for rounding.
        EXPECT_GE(end, last - 1e-9);
        last = end;
    }
}

TEST(SimulatedIO, InputSignalsReachTheClient) {
    SimulatedHardware hw({plainDevice(7, "In", 4, 2)});
    hw->io().setInputSignal(7, 0, InputSignal::counter());
    hw->io().setInputSignal(7, 1, InputSignal::dc(0.25f));
    hw->io().setInputSignal(7, 2, InputSignal::impulse(512, 0.5f));
    hw->io().setInputSignal(7, 3, InputSignal::dc(0.1f).replacing(1024, std::numeric_limits<float>::quiet_NaN()));
    auto probe = std::make_shared<Probe>();
    startProbe(7, probe);
    hw->io().runCycles(7, 3);
    const auto cycles = probe->cycles();
    ASSERT_EQ(cycles.size(), 3u);
    // First frame of each cycle.
    EXPECT_EQ(InputSignal::decodeCounter(cycles[1].firstInput[0]), (std::pair<std::uint32_t, std::int64_t>{0, 512}));
    EXPECT_EQ(cycles[0].firstInput[1], 0.25f);
    EXPECT_EQ(cycles[0].firstInput[2], 0.0f);
    // The impulse at frame 512 lands on the first frame of cycle 1, so cycle 0 shows 0 on that
    // channel.
    EXPECT_EQ(cycles[1].firstInput[2], 0.5f);
    EXPECT_EQ(cycles[1].firstInput[3], 0.1f);
    // The NaN takes the place of the DC value at frame 1024, which is the first frame of cycle 2.
    EXPECT_TRUE(std::isnan(cycles[2].firstInput[3]));
}

TEST(SimulatedIO, CounterValuesEncodeChannelAndFrameExactly) {
    for (const std::uint32_t channel : {0u, 1u, 17u, 63u}) {
        for (const std::int64_t frame : {std::int64_t{0}, std::int64_t{1}, std::int64_t{65535}, std::int64_t{65536 + 9}}) {
            // Frames wrap at 65536, so frame 65545 decodes as 9, and every encoded value stays
            // below 1.0.
            const auto [c, f] = InputSignal::decodeCounter(InputSignal::counterValue(channel, frame));
            EXPECT_EQ(c, channel);
            EXPECT_EQ(f, frame % 65536);
            EXPECT_LT(InputSignal::counterValue(channel, frame), 1.0f);
        }
    }
}

TEST(SimulatedIO, FaultsOfTheCycle) {
    SimulatedHardware hw({plainDevice(7, "Out", 0, 2)});
    auto probe = std::make_shared<Probe>();
    IOClient client{&Probe::proc, nullptr, probe};
    IOProcID id = 0;

    hw->io().setFaults(7, IOFaults::registrationFails(-50));
    // A refused registration leaves the ID at 0.
    EXPECT_EQ(AudioHardware::createIOProc(7, client, id), -50);
    EXPECT_EQ(id, 0u);

    hw->io().setFaults(7, IOFaults::startFails(status::kIllegalOperation));
    ASSERT_EQ(AudioHardware::createIOProc(7, client, id), 0);
    EXPECT_EQ(AudioHardware::startIOProc(id), status::kIllegalOperation);
    // A refused start leaves the device reported as not running.
    EXPECT_EQ(deviceIsRunning(7), 0u);

    // Two starts that report success but never bring the device up.
    hw->io().setFaults(7, IOFaults::silentFor(2));
    for (int attempt = 1; attempt <= 3; ++attempt) {
        ASSERT_EQ(AudioHardware::startIOProc(id), 0);
        hw->io().runCycles(7, 1);
        // The first two starts report success but bring no running state and no cycles; the third
        // start works. The stop between attempts lets the next start run again.
        EXPECT_EQ(deviceIsRunning(7), attempt <= 2 ? 0u : 1u) << "attempt " << attempt;
        EXPECT_EQ(hw->io().cycles(7), attempt <= 2 ? 0 : 1) << "attempt " << attempt;
        if (attempt < 3) {
            ASSERT_EQ(AudioHardware::stopIOProc(id), 0);
        }
    }

    // A dead device says it runs but stops calling.
    hw->io().setFaults(7, IOFaults::deadDevice());
    hw->io().runCycles(7, 5);
    hw->io().advance(1.0);
    // A dead device still reports that it is running, but neither runCycles nor advance adds to
    // its count of 1.
    EXPECT_EQ(deviceIsRunning(7), 1u);
    EXPECT_EQ(hw->io().cycles(7), 1);

    // It comes back; then it vanishes mid-run.
    hw->io().setFaults(7, IOFaults{});
    hw->io().runCycles(7, 1);
    EXPECT_EQ(hw->io().cycles(7), 2);
    hw->removeDevice(7);
    hw->io().runCycles(7, 3);
    hw->io().advance(1.0);
    // Once the device is removed, nothing adds cycles, and starting or creating clients on it
    // gives kBadObject. Destroying the existing client still succeeds.
    EXPECT_EQ(hw->io().cycles(7), 2);
    EXPECT_EQ(AudioHardware::startIOProc(id), status::kBadObject);
    IOProcID another = 0;
    EXPECT_EQ(AudioHardware::createIOProc(7, client, another), status::kBadObject);
    EXPECT_EQ(AudioHardware::destroyIOProc(id), 0);
}

TEST(SimulatedIO, ConfigurationChangesReachTheRunningCycle) {
    SimulatedHardware hw({plainDevice(7, "Out", 0, 2)});
    auto probe = std::make_shared<Probe>();
    startProbe(7, probe);
    hw->io().runCycles(7, 1);
    // Each change is set directly on the simulated property, and the next cycle picks it up.
    hw->setPropertyValue(7, globalAddress(selector::kBufferFrameSize), bytesOf(std::uint32_t{128}));
    hw->io().runCycles(7, 1);
    hw->setPropertyValue(7, globalAddress(selector::kNominalSampleRate), bytesOf(96000.0));
    hw->io().runCycles(7, 1);
    hw->setPropertyValue(7, {selector::kStreamConfiguration, scope::kOutput, 0}, buffer_list::encode({8}));
    hw->io().runCycles(7, 1);
    const auto cycles = probe->cycles();
    ASSERT_EQ(cycles.size(), 4u);
    // The plain device starts at 512 frames per cycle.
    EXPECT_EQ(cycles[0].frames, 512u);
    EXPECT_EQ(cycles[1].frames, 128u);
    // The second cycle starts where the first 512-frame cycle ended, even though it is only 128
    // frames long.
    EXPECT_EQ(cycles[1].sampleTime, 512.0);
    EXPECT_EQ(cycles[2].sampleRate, 96000.0);
    EXPECT_EQ(cycles[2].outputChannels, 2u);
    EXPECT_EQ(cycles[3].outputChannels, 8u);
}

TEST(SimulatedIO, SettleFollowsEveryManualCycleOutsideTheRealtimeSection) {
    SimulatedHardware hw({plainDevice(7, "Out", 0, 2)});
    auto probe = std::make_shared<Probe>();
    startProbe(7, probe, true);
    // Advancing by four 512-frame cycles at 48000 Hz gives four cycles, and each is followed by a
    // settle outside the real-time section.
    hw->io().advance(512.0 * 4 / 48000.0);
    EXPECT_EQ(probe->cycles().size(), 4u);
    EXPECT_EQ(probe->settles.load(), 4);
    EXPECT_FALSE(probe->settleInRealtime.load());
}

TEST(SimulatedIO, RealTimeClockCallsFromItsOwnThreadUntilStopped) {
    SimulatedHardware hw({plainDevice(7, "Out", 0, 2)});
    hw->io().setClockMode(ClockMode::realTime);
    auto probe = std::make_shared<Probe>();
    const IOProcID id = startProbe(7, probe, true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits up to ten seconds for the clock thread to produce five cycles.
    while (probe->cycles().size() < 5 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GE(probe->cycles().size(), 5u);
    ASSERT_EQ(AudioHardware::stopIOProc(id), 0);
    const auto afterStop = probe->cycles().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Once stopIOProc returns, no more cycles arrive, even 50 ms later.
    EXPECT_EQ(probe->cycles().size(), afterStop) << "no call after stop returned";
    EXPECT_EQ(probe->settles.load(), 0) << "a real-time clock never settles";
    EXPECT_EQ(AudioHardware::destroyIOProc(id), 0);
}
