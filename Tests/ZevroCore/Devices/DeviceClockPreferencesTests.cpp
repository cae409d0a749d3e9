/*
 * Tests applyDeviceClockPreferences, which applies stored preferences to a source and sink device
 * and passes a DeviceClockReport to a store callback. run calls it under a virtual clock and
 * records both the stored report and any AudioSystemError message, since a failed apply can
 * produce both. The rows check three things. Missing devices throw before any write or store.
 * Reported rates and buffers are read back from the devices rather than copied from the request. A
 * failed apply throws a message built from its report summary.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Platform/Dispatch/Clock.h"
#include "Platform/HAL/Simulated.h"
#include "Support/SimulatedHardware.h"
#include "ZevroCore/Devices/AudioSystemError.h"
#include "ZevroCore/Devices/DeviceClockPreferences.h"

using namespace zevro;
namespace hal = zevro::platform::hal;
using testing_support::globalAddress;
using testing_support::plainDevice;
using testing_support::SimulatedHardware;

namespace {

// Message that ends the summary once a failed apply has been undone.
const std::string kRestored = "Previous device values restored; output remains muted.";

// Both fields can be set: a failed apply stores its report first and then throws.
struct Outcome {
    std::optional<DeviceClockReport> stored;
    std::optional<std::string> error;
};

// The virtual clock makes confirmation waits advance simulated time rather than real time. Only
// AudioSystemError is caught, so any other exception fails the test.
Outcome run(const DeviceClockPreferences& preferences, std::uint32_t source, std::uint32_t sink) {
    platform::ScopedVirtualClock virtualClock;
    Outcome outcome;
    try {
        applyDeviceClockPreferences(preferences, source, sink,
                                    [&](const DeviceClockReport& report) { outcome.stored = report; });
    } catch (const AudioSystemError& error) {
        outcome.error = error.what();
    }
    return outcome;
}

// Devices 5, 6 and 7 run at 44100, 48000 and 96000, so the rate every device ends at shows which
// one acted as master. Device 7's UID is "Clock-UID".
std::vector<hal::SimulatedDevice> studio() {
    return {plainDevice(5, "In", 2, 0, 44100), plainDevice(6, "Out", 0, 2, 48000),
            plainDevice(7, "Clock", 2, 2, 96000)};
}

// A default report has no values and counts as success. The default master is the sink, and
// clockMasterFromString is case-sensitive, so "Sink" gives std::nullopt.
TEST(DeviceClockPreferences, DefaultsAndClockMasterNames) {
    const DeviceClockReport report;
    EXPECT_EQ(report.sourceBufferFrames, std::nullopt);
    EXPECT_EQ(report.sinkSampleRate, std::nullopt);
    EXPECT_EQ(report.details, DeviceClock::ApplyReport());
    EXPECT_TRUE(report.details.success);
    EXPECT_EQ(DeviceClockPreferences().clockMaster, ClockMaster::sink);
    EXPECT_EQ(toString(ClockMaster::source), "source");
    EXPECT_EQ(clockMasterFromString("sink"), ClockMaster::sink);
    EXPECT_EQ(clockMasterFromString("Sink"), std::nullopt);
}

// Id 9 does not exist, either as the source or as the sink. Both cases throw notFound, and none of
// them stores a report or writes to the hardware.
TEST(DeviceClockPreferences, MissingDeviceThrowsBeforeAnything) {
    for (const auto& [source, sink] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{{9, 6}, {5, 9}}) {
        SimulatedHardware hardware(studio());
        DeviceClockPreferences preferences;
        preferences.preferredSampleRate = 96000;
        const auto outcome = run(preferences, source, sink);
        EXPECT_EQ(outcome.error, "AudioSystem not found: Input or output disappeared before applying audio settings");
        EXPECT_FALSE(outcome.stored);
        EXPECT_EQ(hardware.writeCount(), 0u);
    }
}

// The source follows the 48000 Hz sink by default. An empty UID counts as no master UID. 4096
// frames are clamped to 2048. "Clock-UID" makes device 7 the master at 96000 even though it is
// neither source nor sink. A source master gives 44100. A request with buffer 0 fails, rolls back,
// and stores the original 44100 and 48000 rates.
TEST(DeviceClockPreferences, ReportsActualValues) {
    struct Row {
        const char* label;
        DeviceClockPreferences preferences;
        std::uint32_t source;
        std::uint32_t sink;
        std::optional<std::string> error;
        std::optional<double> sourceRate;
        std::optional<double> sinkRate;
        std::optional<std::int64_t> sinkBuffer;
        std::optional<double> masterRate;
    };
    const auto prefs = [](std::optional<std::int64_t> buffer, std::optional<double> rate, ClockMaster master,
                          std::optional<std::string> uid) {
        DeviceClockPreferences p;
        p.preferredBufferFrames = buffer;
        p.preferredSampleRate = rate;
        p.clockMaster = master;
        p.clockMasterUID = uid;
        return p;
    };
    const std::vector<Row> rows{
        {"defaults: source follows sink", prefs(std::nullopt, std::nullopt, ClockMaster::sink, std::nullopt), 5, 6,
         std::nullopt, 48000, 48000, 512, 48000},
        {"empty uid is none", prefs(std::nullopt, std::nullopt, ClockMaster::sink, ""), 5, 6, std::nullopt, 48000,
         48000, 512, 48000},
        {"clamped buffer", prefs(4096, std::nullopt, ClockMaster::sink, std::nullopt), 5, 6, std::nullopt, 48000,
         48000, 2048, 48000},
        {"master by uid, neither source nor sink", prefs(std::nullopt, std::nullopt, ClockMaster::sink, "Clock-UID"),
         5, 6, std::nullopt, 96000, 96000, 512, 96000},
        {"source is master", prefs(std::nullopt, std::nullopt, ClockMaster::source, std::nullopt), 5, 6, std::nullopt,
         44100, 44100, 512, 44100},
        {"same device", prefs(256, 88200, ClockMaster::sink, std::nullopt), 6, 6, std::nullopt, 88200, 88200, 256,
         88200},
        {"failed apply", prefs(0, 96000, ClockMaster::sink, std::nullopt), 5, 6,
         "AudioSystem not found: Buffer size must be positive. · " + kRestored, 44100, 48000, 512, 48000},
    };
    for (const auto& row : rows) {
        SimulatedHardware hardware(studio());
        const auto outcome = run(row.preferences, row.source, row.sink);
        EXPECT_EQ(outcome.error, row.error) << row.label;
        ASSERT_TRUE(outcome.stored) << row.label;
        const auto& report = *outcome.stored;
        EXPECT_EQ(report.sourceSampleRate, row.sourceRate) << row.label;
        EXPECT_EQ(report.sinkSampleRate, row.sinkRate) << row.label;
        EXPECT_EQ(report.sinkBufferFrames, row.sinkBuffer) << row.label;
        EXPECT_EQ(report.sourceBufferFrames, row.sinkBuffer) << row.label;  // both devices share a range here
        ASSERT_TRUE(report.details.master) << row.label;
        EXPECT_EQ(report.details.master->rate, row.masterRate) << row.label;
        EXPECT_EQ(report.details.success, !row.error) << row.label;
        if (row.error) {
            // The thrown text is the report's summary with the notFound prefix in front.
            EXPECT_EQ("AudioSystem not found: " + report.details.summary(), *row.error);
        }
    }
}

// The sink's buffer cannot be set, so it keeps 512 while the source takes 128. This counts as a
// note in messages, not as an error.
TEST(DeviceClockPreferences, ReportFollowsDevicesNotRequests) {
    auto sink = plainDevice(6, "Out", 0, 2, 48000);
    sink.bufferSettable = false;
    SimulatedHardware hardware({plainDevice(5, "In", 2, 0, 48000), sink});
    DeviceClockPreferences preferences;
    preferences.preferredBufferFrames = 128;
    const auto outcome = run(preferences, 5, 6);
    EXPECT_FALSE(outcome.error);
    ASSERT_TRUE(outcome.stored);
    EXPECT_EQ(outcome.stored->sourceBufferFrames, 128);
    EXPECT_EQ(outcome.stored->sinkBufferFrames, 512);
    EXPECT_EQ(outcome.stored->details.messages, (std::vector<std::string>{"Out: fixed buffer 512 samples."}));
}

}  // namespace
