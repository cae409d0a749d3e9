/*
 * Tests DeviceClock in three areas: reading a device into a Snapshot, checking values before the
 * HAL accessor writes them, and applying a Configuration to an input, an output and an optional
 * master device with confirmation and rollback. writeLog turns every write the simulated hardware
 * received into an "id selector value" line, so cases can assert the exact write order, including
 * the writes that roll back. Apply cases start from a three-device Studio, whose queued faults are
 * installed once SimulatedHardware exists. They run under a virtual clock, so confirmation polling
 * is measured in sleeps. The last test swaps in a custom Access to show that apply reaches devices
 * only through it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Dispatch/Clock.h"
#include "Platform/HAL/Simulated.h"
#include "Support/SimulatedHardware.h"
#include "ZevroCore/Devices/AudioSystem.h"
#include "ZevroCore/Devices/DeviceClock.h"

using namespace zevro;
namespace hal = zevro::platform::hal;
using hal::PropertyFault;
using hal::WriteBehaviour;
using testing_support::globalAddress;
using testing_support::plainDevice;
using testing_support::SimulatedHardware;

namespace {

// Addresses that the apply tests fault to make a write fail, get refused or never confirm.
const hal::PropertyAddress kRate = globalAddress(hal::selector::kNominalSampleRate);
const hal::PropertyAddress kBuffer = globalAddress(hal::selector::kBufferFrameSize);
const hal::PropertyAddress kClockSource = globalAddress(hal::selector::kClockSource);
const std::string kRestored = "Previous device values restored; output remains muted.";
// Message used when a rollback write cannot be confirmed, as opposed to kRestored.
const std::string kNotRestored =
    "Some values could not be restored — check the interface control panel. Output remains muted.";

// deviceInfo returns a record even for unknown ids, so the dereference always has a value.
AudioDeviceInfo deviceWithID(std::uint32_t id) { return *AudioSystem::deviceInfo(id); }

/// "id selector value" for every write the hardware received.
std::vector<std::string> writeLog(hal::Simulated& hardware) {
    std::vector<std::string> lines;
    for (const auto& entry : hardware.writes()) {
        std::ostringstream line;
        // fourCCString renders the selector as its four-character code, which is the middle word
        // of each expected line.
        line << entry.object << ' ' << platform::fourCCString(entry.address.selector) << ' ';
        // 8-byte payloads are decoded as a double and all others as a 32-bit unsigned value. The
        // stream prints 48000.0 as "48000" and -0.0 as "-0".
        if (entry.data.size() == 8) {
            double value = 0;
            std::memcpy(&value, entry.data.data(), 8);
            line << value;
        } else {
            std::uint32_t value = 0;
            std::memcpy(&value, entry.data.data(), 4);
            line << value;
        }
        lines.push_back(line.str());
    }
    return lines;
}

// Reading ---------------------------------------------------------------------------------------

TEST(DeviceClockSnapshot, RatesOfferedFromRanges) {
    // Only members of sampleRateChoices are offered, in ascending order. A range of 8000–384000
    // yields exactly the six choices, while 32000 and 384000 alone yield none. A point range at
    // 47999.6 offers 48000, but one at 48000.6 offers nothing.
    struct Row {
        std::vector<hal::ValueRange> ranges;
        std::vector<double> expected;
    };
    const std::vector<Row> rows{
        {{{44100, 48000}, {96000, 96000}}, {44100, 48000, 96000}},
        {{{47999.6, 47999.6}}, {48000}},
        {{{48000.6, 48000.6}}, {}},
        {{{8000, 384000}}, {44100, 48000, 88200, 96000, 176400, 192000}},
        {{{192000, 192000}, {44100, 44100}}, {44100, 192000}},
        {{{32000, 32000}, {384000, 384000}}, {}},
        {{}, {}},
    };
    for (const auto& row : rows) {
        auto device = plainDevice(5, "A", 2, 2);
        device.availableSampleRates = row.ranges;
        SimulatedHardware hardware({device});
        EXPECT_EQ(DeviceClock::snapshot(deviceWithID(5)).rates, row.expected) << row.ranges.size();
    }
}

// The buffer range 31.9–4096.7 becomes 31–4096. A source with no name is labelled "Clock 3", while
// an empty name stays empty. Input latency is 64 + 32 = 96.
TEST(DeviceClockSnapshot, ReadsEveryFieldAndDegradesFieldByField) {
    auto device = plainDevice(5, "A", 2, 2, 44100);
    device.bufferFrameSize = 256;
    device.bufferFrameSizeRange = hal::ValueRange{31.9, 4096.7};
    device.clockSources = {{1, "Internal"}, {2, ""}, {3, std::nullopt}};
    device.clockSource = {2, 1};  // 8 bytes: the first counts
    device.clockSourceSettable = false;
    device.inputLatency = 64;
    device.inputSafetyOffset = 32;
    device.outputLatency = 64;
    device.availableSampleRates = {};
    SimulatedHardware hardware({device});
    hardware->setFault(5, {hal::selector::kSafetyOffset, hal::scope::kOutput, 0}, PropertyFault::readFails(-50));

    const auto snapshot = DeviceClock::snapshot(deviceWithID(5));
    EXPECT_EQ(snapshot.device.name, "A");
    EXPECT_EQ(snapshot.rate, 44100.0);
    EXPECT_EQ(snapshot.buffer, 256);
    EXPECT_EQ(snapshot.bufferMin, 31);
    EXPECT_EQ(snapshot.bufferMax, 4096);
    EXPECT_TRUE(snapshot.rates.empty());
    EXPECT_TRUE(snapshot.rateWritable);
    EXPECT_TRUE(snapshot.bufferWritable);
    EXPECT_FALSE(snapshot.clockWritable);
    EXPECT_EQ(snapshot.clockSource, 2u);
    EXPECT_EQ(snapshot.clockSources,
              (std::vector<DeviceClock::ClockSource>{{1, "Internal"}, {2, ""}, {3, "Clock 3"}}));
    EXPECT_EQ(snapshot.clockName(), "");
    EXPECT_EQ(snapshot.inputLatencyFrames, 96);
    EXPECT_EQ(snapshot.outputLatencyFrames, 64);  // unreadable safety offset counts as 0

    // Everything unreadable: none, empty or false, never an error.
    for (const auto selector : {hal::selector::kNominalSampleRate, hal::selector::kBufferFrameSize,
                                hal::selector::kBufferFrameSizeRange, hal::selector::kClockSource,
                                hal::selector::kClockSources}) {
        auto unreadable = PropertyFault::readFails(-50);
        // The settable query fails too, which is what turns every writable flag false.
        unreadable.settableStatus = -50;
        hardware->setFault(5, globalAddress(selector), unreadable);
    }
    hardware->setFault(5, {hal::selector::kLatency, hal::scope::kInput, 0}, PropertyFault::sizeFails(-50));
    const auto blank = DeviceClock::snapshot(deviceWithID(5));
    EXPECT_EQ(blank.rate, std::nullopt);
    EXPECT_EQ(blank.buffer, std::nullopt);
    EXPECT_EQ(blank.bufferMin, std::nullopt);
    EXPECT_EQ(blank.clockSource, std::nullopt);
    EXPECT_TRUE(blank.clockSources.empty());
    EXPECT_FALSE(blank.rateWritable || blank.bufferWritable || blank.clockWritable);
    EXPECT_EQ(blank.inputLatencyFrames, std::nullopt);
    // The trailing 64 is output latency, whose reads were not faulted, so it survives the
    // blanking.
    EXPECT_EQ(blank, (DeviceClock::Snapshot{deviceWithID(5), std::nullopt, std::nullopt, {}, std::nullopt,
                                            std::nullopt, false, false, std::nullopt, {}, false, std::nullopt, 64}));
}

// Latency and safety offset are added in 64 bits, so two 0xFFFFFFFF values give 8589934590 without
// wrapping. A missing safety offset counts as 0, but missing latency gives std::nullopt.
TEST(DeviceClockSnapshot, LatencySums) {
    struct Row {
        std::optional<std::uint32_t> latency;
        std::optional<std::uint32_t> safety;
        std::optional<std::int64_t> expected;
    };
    const std::vector<Row> rows{{64, 32, 96}, {64, std::nullopt, 64}, {std::nullopt, 32, std::nullopt},
                                {0xFFFFFFFFu, 0xFFFFFFFFu, 8589934590}};
    for (const auto& row : rows) {
        auto device = plainDevice(5, "A", 2, 2);
        device.outputLatency = row.latency;
        device.outputSafetyOffset = row.safety;
        SimulatedHardware hardware({device});
        EXPECT_EQ(DeviceClock::snapshot(deviceWithID(5)).outputLatencyFrames, row.expected);
    }
}

// bufferMilliseconds is frames / rate × 1000, so 256 frames at 48000 Hz give about 5.333. It is
// std::nullopt for missing or negative frames and for a rate that is missing, zero, negative or
// NaN. Zero frames give 0.
TEST(DeviceClockSnapshot, DerivedValues) {
    struct MsRow {
        std::optional<std::int64_t> frames;
        std::optional<double> rate;
        std::optional<double> expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<MsRow> ms{{256, 48000, 256.0 / 48000 * 1000}, {0, 48000, 0.0},    {256, 0, std::nullopt},
                                {256, std::nullopt, std::nullopt},  {-1, 48000, std::nullopt},
                                {std::nullopt, 48000, std::nullopt}, {256, nan, std::nullopt},
                                {256, -48000, std::nullopt}};
    for (const auto& row : ms) {
        DeviceClock::Snapshot snapshot;
        snapshot.buffer = row.frames;
        snapshot.rate = row.rate;
        EXPECT_EQ(snapshot.bufferMilliseconds(), row.expected);
    }
    struct NameRow {
        std::optional<std::uint32_t> current;
        std::optional<std::string> expected;
    };
    // clockName takes the first source with a matching id, so 2 gives "First two". It is
    // std::nullopt with no current source or with no match.
    const std::vector<NameRow> names{{2, "First two"}, {std::nullopt, std::nullopt}, {9, std::nullopt}};
    for (const auto& row : names) {
        DeviceClock::Snapshot snapshot;
        snapshot.clockSource = row.current;
        snapshot.clockSources = {{1, "One"}, {2, "First two"}, {2, "Second two"}};
        EXPECT_EQ(snapshot.clockName(), row.expected);
    }
}

// Rate writes refuse negative, NaN and infinite values with kIllegalOperation and write nothing,
// but 0 and -0.0 pass. Integer properties refuse negatives and values above 0xFFFFFFFF, and
// truncate fractions: 255.9 becomes 255.
TEST(DeviceClock, WriteRefusesValuesThePropertyCannotHold) {
    struct Row {
        DeviceClock::Property property;
        double value;
        std::int32_t status;
        std::vector<std::string> writes;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::int32_t nope = hal::status::kIllegalOperation;
    const std::vector<Row> rows{
        {DeviceClock::Property::rate, -1, nope, {}},
        {DeviceClock::Property::rate, nan, nope, {}},
        {DeviceClock::Property::rate, inf, nope, {}},
        {DeviceClock::Property::rate, 0, 0, {"5 nsrt 0"}},
        {DeviceClock::Property::rate, -0.0, 0, {"5 nsrt -0"}},
        {DeviceClock::Property::buffer, 4294967296.0, nope, {}},
        {DeviceClock::Property::buffer, 255.9, 0, {"5 fsiz 255"}},
        {DeviceClock::Property::clockSource, 4294967295.0, 0, {"5 csrc 4294967295"}},
        {DeviceClock::Property::clockSource, -0.5, nope, {}},
    };
    for (const auto& row : rows) {
        SimulatedHardware hardware({plainDevice(5, "A", 2, 2)});
        // Access::hal() is the accessor that really writes to the simulated HAL.
        EXPECT_EQ(DeviceClock::Access::hal().write(5, row.property, row.value), row.status) << row.value;
        EXPECT_EQ(writeLog(*hardware), row.writes) << row.value;
    }
}

// An empty master UID becomes std::nullopt. summary joins messages with " · " and is empty when
// there are none. Every Property round-trips through toString and propertyFromString.
TEST(DeviceClock, RecordsAndConstants) {
    EXPECT_EQ(DeviceClock::Configuration("", false, std::nullopt, std::nullopt, std::nullopt).masterUID, std::nullopt);
    EXPECT_EQ(DeviceClock::Configuration("X", false, std::nullopt, std::nullopt, std::nullopt).masterUID, "X");
    DeviceClock::ApplyReport report;
    EXPECT_EQ(report.summary(), "");
    report.messages = {"a", "b", "c"};
    EXPECT_EQ(report.summary(), "a · b · c");
    EXPECT_EQ(DeviceClock::bufferChoices(), (std::vector<std::int64_t>{32, 64, 128, 256, 512, 1024, 2048}));
    EXPECT_EQ(DeviceClock::sampleRateChoices(), (std::vector<double>{44100, 48000, 88200, 96000, 176400, 192000}));
    for (const auto property :
         {DeviceClock::Property::rate, DeviceClock::Property::buffer, DeviceClock::Property::clockSource}) {
        EXPECT_EQ(DeviceClock::propertyFromString(DeviceClock::toString(property)), property);
    }
    EXPECT_EQ(DeviceClock::toString(DeviceClock::Property::clockSource), "clockSource");
}

// Applying ---------------------------------------------------------------------------------------

struct Studio {
    // The input (5) at 44100 differs from the output (6) at 48000, so the default "input follows
    // output" case produces a write. Device 7 only takes part when selected by "Clock-UID".
    hal::SimulatedDevice input = plainDevice(5, "In", 2, 0, 44100);
    hal::SimulatedDevice output = plainDevice(6, "Out", 0, 2, 48000);
    hal::SimulatedDevice clock = plainDevice(7, "Clock", 2, 2, 48000);
    // Faults are queued here because arrange runs before SimulatedHardware is built from these
    // devices.
    std::vector<std::pair<hal::ObjectID, std::pair<hal::PropertyAddress, PropertyFault>>> faults;
};

struct ApplyCase {
    const char* label;
    std::function<void(Studio&)> arrange;
    DeviceClock::Configuration configuration;
    std::uint32_t inputID;
    std::uint32_t outputID;
    std::vector<std::string> writes;
    std::vector<std::string> messages;
    bool success;
    // std::nullopt when no rollback was attempted. Otherwise it tells whether every restoring
    // write was confirmed.
    std::optional<bool> rollbackSucceeded;
};

// Argument order is master UID, master-is-source, rate, buffer frames, clock source id.
DeviceClock::Configuration config(std::optional<std::string> uid, bool masterIsSource, std::optional<double> rate,
                                  std::optional<std::int64_t> buffer, std::optional<std::uint32_t> source) {
    return DeviceClock::Configuration(std::move(uid), masterIsSource, rate, buffer, source);
}

void fault(Studio& studio, hal::ObjectID id, hal::PropertyAddress address, PropertyFault fault) {
    studio.faults.push_back({id, {address, std::move(fault)}});
}

TEST(DeviceClockApply, Cases) {
    const auto none = std::nullopt;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<ApplyCase> cases{
        {"master uid offline", [](Studio&) {}, config("Gone", false, 96000, 256, none), 5, 6, {},
         {"Clock device offline — reconnect the selected device or choose another master."}, false, none},
        {"default start: input follows output", [](Studio&) {}, config(none, false, none, none, none), 5, 6,
         {"5 nsrt 48000"}, {}, true, none},
        {"default start, same rates", [](Studio& s) { s.input.nominalSampleRate = 48000; },
         config(none, false, none, none, none), 5, 6, {}, {}, true, none},
        {"input cannot follow", [](Studio& s) { s.input.rateSettable = false; }, config(none, false, none, none, none),
         5, 6, {},
         {"In: rate is controlled by its driver.", "In runs at 44100 Hz, Out at 48000 Hz — set both to the same rate."},
         true, none},
        {"rates of the follow line drop their fraction",
         [](Studio& s) {
             // Fractional rates show truncated in the mismatch message (44100.9 → 44100, 48000.6 →
             // 48000), and nothing is written.
             s.input.rateSettable = false;
             s.input.nominalSampleRate = 44100.9;
             s.output.nominalSampleRate = 48000.6;
         },
         config(none, false, none, none, none), 5, 6, {},
         {"In: rate is controlled by its driver.", "In runs at 44100 Hz, Out at 48000 Hz — set both to the same rate."},
         true, none},
        {"input refuses to follow: its write is forgotten",
         [](Studio& s) { fault(s, 5, kRate, PropertyFault::writing({WriteBehaviour::failing(-50)})); },
         config(none, false, none, 0, none), 5, 6, {"5 nsrt 48000"},
         {"In: rate change failed (OSStatus -50).",
          "In runs at 44100 Hz, Out at 48000 Hz — set both to the same rate.", "Buffer size must be positive.",
          kRestored},
         false, true},
        {"master by uid with clock source and rate", [](Studio& s) { s.clock.clockSources = {{1, "Int"}, {2, "Word"}}; },
         config("Clock-UID", false, 96000, none, 2), 5, 6,
         {"7 csrc 2", "7 nsrt 96000", "5 nsrt 96000", "6 nsrt 96000"}, {}, true, none},
        {"source is master: output aligns", [](Studio&) {}, config(none, true, none, none, none), 5, 6,
         {"6 nsrt 44100"}, {}, true, none},
        {"input write refused: rolled back, input included",
         [](Studio& s) {
             // The input refuses the first rate write but accepts the next. The log shows output
             // first, then input, and the rollback restoring input before output.
             fault(s, 5, kRate, PropertyFault::writing({WriteBehaviour::failing(-50), WriteBehaviour::accepting()}));
         },
         config(none, false, 96000, none, none), 5, 6, {"6 nsrt 96000", "5 nsrt 96000", "5 nsrt 44100", "6 nsrt 48000"},
         {"In: rate change failed (OSStatus -50).", kRestored}, false, true},
        {"follower driver-controlled", [](Studio& s) { s.input.rateSettable = false; },
         config(none, false, 96000, none, none), 5, 6, {"6 nsrt 96000", "6 nsrt 48000"},
         {"In: rate is controlled by its driver.", kRestored}, false, true},
        {"rollback write confirmed but refused",
         [](Studio& s) {
             // The output accepts 96000 but refuses the restoring 48000 with -10. The report says
             // kNotRestored and rollbackSucceeded is false.
             fault(s, 6, kRate, PropertyFault::writing({WriteBehaviour::accepting(), WriteBehaviour::failing(-10)}));
             s.input.rateSettable = false;
         },
         config(none, false, 96000, none, none), 5, 6, {"6 nsrt 96000", "6 nsrt 48000"},
         {"In: rate is controlled by its driver.", kNotRestored}, false, false},
        {"current value unreadable",
         [](Studio& s) { s.output.nominalSampleRate = std::nullopt; }, config(none, false, 96000, none, none), 5, 6, {},
         {"Out: current rate unavailable; no change applied.", kRestored}, false, true},
        {"master rate unusable", [](Studio& s) { s.input.nominalSampleRate = 0; }, config(none, true, none, none, none),
         5, 6, {}, {"Master sample rate is unavailable.", kRestored}, false, true},
        {"buffer clamped", [](Studio&) {}, config(none, false, none, 4096, none), 5, 6,
         {"5 nsrt 48000", "5 fsiz 2048", "6 fsiz 2048"},
         {"In: 4096 requested, 2048 samples supported.", "Out: 4096 requested, 2048 samples supported."}, true, none},
        {"buffer raised to minimum", [](Studio&) {}, config(none, false, none, 16, none), 5, 6,
         {"5 nsrt 48000", "5 fsiz 32", "6 fsiz 32"},
         {"In: 16 requested, 32 samples supported.", "Out: 16 requested, 32 samples supported."}, true, none},
        {"buffer fixed or unknown",
         [](Studio& s) {
             // A fixed buffer reports its current 512, and an unreadable one is reported as
             // "unknown". Neither makes the apply fail.
             s.input.bufferSettable = false;
             s.output.bufferFrameSize = std::nullopt;
         },
         config(none, false, none, 256, none), 5, 6, {"5 nsrt 48000"},
         {"In: fixed buffer 512 samples.", "Out: fixed buffer unknown samples."}, true, none},
        {"buffer 0 undoes earlier changes", [](Studio&) {}, config(none, false, 96000, 0, none), 5, 6,
         {"6 nsrt 96000", "5 nsrt 96000", "5 nsrt 44100", "6 nsrt 48000"}, {"Buffer size must be positive.", kRestored},
         false, true},
        {"same device in and out", [](Studio&) {}, config(none, false, none, 256, none), 6, 6, {"6 fsiz 256"}, {},
         true, none},
        {"same device in and out and master", [](Studio&) {}, config(none, true, 96000, none, none), 6, 6,
         {"6 nsrt 96000"}, {}, true, none},
        {"rate NaN undoes clock source", [](Studio& s) { s.output.clockSources = {{1, "Int"}, {2, "Word"}}; },
         config(none, false, nan, none, 2), 5, 6, {"6 csrc 2", "6 csrc 1"}, {kRestored}, false, true},
        {"rate 0", [](Studio&) {}, config(none, false, 0, none, none), 5, 6, {}, {kRestored}, false, true},
        {"rate negative", [](Studio&) {}, config(none, false, -48000, none, none), 5, 6, {}, {kRestored}, false, true},
        {"clock source not offered", [](Studio&) {}, config(none, false, 96000, 256, 9), 5, 6, {},
         {"Selected hardware clock source is unavailable on Out.", kRestored}, false, true},
        {"clock source driver-controlled", [](Studio& s) {
             // The clock source is offered but cannot be set, so the apply fails and rolls back
             // with nothing to undo.
             s.output.clockSources = {{1, "Int"}, {2, "Word"}};
             s.output.clockSourceSettable = false;
         },
         config(none, false, none, none, 2), 5, 6, {}, {"Out: clockSource is controlled by its driver.", kRestored},
         false, true},
        {"rollback with a device that never confirms",
         [](Studio& s) {
             // The input takes 96000, but after rollback still reports 96000, so buffer 0's
             // rollback cannot be confirmed.
             fault(s, 5, kRate, PropertyFault::writing({WriteBehaviour::accepting(), WriteBehaviour::keepingOldValue()}));
         },
         config(none, false, 96000, 0, none), 5, 6, {"6 nsrt 96000", "5 nsrt 96000", "5 nsrt 44100", "6 nsrt 48000"},
         {"Buffer size must be positive.", kNotRestored}, false, false},
    };
    for (const auto& c : cases) {
        Studio studio;
        c.arrange(studio);
        // Faults are installed only now, after arrange has shaped the devices.
        SimulatedHardware hardware({studio.input, studio.output, studio.clock});
        for (const auto& [id, addressAndFault] : studio.faults) {
            hardware->setFault(id, addressAndFault.first, addressAndFault.second);
        }
        platform::ScopedVirtualClock virtualClock;
        const auto report = DeviceClock::apply(c.configuration, deviceWithID(c.inputID), deviceWithID(c.outputID),
                                               AudioSystem::enumerate(), DeviceClock::Access::hal());
        EXPECT_EQ(writeLog(*hardware), c.writes) << c.label;
        EXPECT_EQ(report.messages, c.messages) << c.label;
        EXPECT_EQ(report.success, c.success) << c.label;
        EXPECT_EQ(report.rollbackSucceeded, c.rollbackSucceeded) << c.label;
        // The report shows the devices as they are at the end.
        ASSERT_TRUE(report.input && report.output) << c.label;
        // The report re-reads devices after any rollback, so the input rate must match a fresh
        // hardware read.
        EXPECT_EQ(report.input->rate, AudioSystem::getFloat64(hal::selector::kNominalSampleRate, hal::scope::kGlobal,
                                                              c.inputID))
            << c.label;
        // The output buffer is missing only when device 6 is the output and its buffer size was
        // unset.
        EXPECT_EQ(report.output->buffer.has_value(), studio.output.bufferFrameSize.has_value() || c.outputID != 6)
            << c.label;
        // Only the offline-UID case ends without a master in the report.
        EXPECT_EQ(report.master.has_value(), std::string(c.label) != "master uid offline") << c.label;
    }
}

// Each read-back that is not yet confirmed costs one settle of 0.025 s on the virtual clock.
// confirmingAfter(3) takes 2 settles and confirmingAfter(40) takes 39. A value that never confirms
// also stops after 39 settles and fails, then the second, accepting write restores 48000.
TEST(DeviceClockApply, ConfirmationWaitsOnTheVirtualClock) {
    struct Row {
        const char* label;
        WriteBehaviour behaviour;
        int settles;
        bool success;
        std::vector<std::string> messages;
    };
    const std::vector<Row> rows{
        {"immediate", WriteBehaviour::accepting(), 0, true, {}},
        {"third read", WriteBehaviour::confirmingAfter(3), 2, true, {}},
        {"fortieth read", WriteBehaviour::confirmingAfter(40), 39, true, {}},
        {"never", WriteBehaviour::keepingOldValue(), 39, false,
         {"Out: driver did not confirm requested rate 96000.0.", kRestored}},
    };
    for (const auto& row : rows) {
        SimulatedHardware hardware({plainDevice(6, "Out", 0, 2, 48000)});
        hardware->setFault(6, kRate, PropertyFault::writing({row.behaviour, WriteBehaviour::accepting()}));
        platform::ScopedVirtualClock virtualClock;
        const double start = platform::Clock::now();
        const auto out = deviceWithID(6);
        const auto report = DeviceClock::apply(config(std::nullopt, false, 96000, std::nullopt, std::nullopt), out,
                                               out, AudioSystem::enumerate(), DeviceClock::Access::hal());
        EXPECT_EQ(virtualClock.clock().sleepCount(), row.settles) << row.label;
        // Elapsed virtual time is settles × 0.025, e.g. 39 × 0.025 = 0.975 s.
        EXPECT_NEAR(platform::Clock::now() - start, row.settles * 0.025, 1e-9) << row.label;
        EXPECT_EQ(report.success, row.success) << row.label;
        EXPECT_EQ(report.messages, row.messages) << row.label;
    }
}

// Unconfirmed targets are printed with one decimal place even for buffer and clock source, e.g.
// 256.0 and 2.0.
TEST(DeviceClockApply, NotConfirmedMessageFormatsTargetsAsDecimals) {
    struct Row {
        DeviceClock::Configuration configuration;
        hal::PropertyAddress address;
        std::string message;
    };
    const std::vector<Row> rows{
        {config(std::nullopt, false, 44100.5, std::nullopt, std::nullopt), kRate,
         "Out: driver did not confirm requested rate 44100.5."},
        {config(std::nullopt, false, std::nullopt, 256, std::nullopt), kBuffer,
         "Out: driver did not confirm requested buffer 256.0."},
        {config(std::nullopt, false, std::nullopt, std::nullopt, 2), kClockSource,
         "Out: driver did not confirm requested clockSource 2.0."},
    };
    for (const auto& row : rows) {
        auto output = plainDevice(6, "Out", 0, 2, 48000);
        output.clockSources = {{1, "Int"}, {2, "Word"}};
        SimulatedHardware hardware({output});
        hardware->setFault(6, row.address, PropertyFault::writing({WriteBehaviour::keepingOldValue()}));
        platform::ScopedVirtualClock virtualClock;
        const auto out = deviceWithID(6);
        const auto report =
            DeviceClock::apply(row.configuration, out, out, AudioSystem::enumerate(), DeviceClock::Access::hal());
        ASSERT_FALSE(report.messages.empty());
        EXPECT_EQ(report.messages.front(), row.message);
    }
}

// Reads, writes and settles all go through the supplied Access, and the empty journal shows the
// HAL was never called. With the source as master, only input 5 is written.
TEST(DeviceClockApply, OnlyTheAccessorTouchesDevices) {
    int reads = 0;
    int settles = 0;
    int readsUntilTaken = -1;
    std::vector<std::string> writes;
    DeviceClock::Snapshot current;
    current.rate = 44100;
    current.rateWritable = true;
    const DeviceClock::Access access(
        [&](const AudioDeviceInfo& device) {
            ++reads;
            // Each write resets the countdown to 3, so the new rate appears on the third read
            // after it and the apply settles twice, as in confirmingAfter(3).
            if (readsUntilTaken > 0 && --readsUntilTaken == 0) current.rate = 48000;  // the device follows late
            auto snapshot = current;
            snapshot.device = device;
            return snapshot;
        },
        [&](std::uint32_t id, DeviceClock::Property property, double value) {
            writes.push_back(std::to_string(id) + " " + std::string(DeviceClock::toString(property)) + " " +
                             std::to_string(static_cast<int>(value)));
            // Gives the reader three reads before it reports the new rate.
            readsUntilTaken = 3;
            return 0;
        },
        [&] { ++settles; });
    SimulatedHardware hardware;  // any hardware call would show in its journal
    const AudioDeviceInfo input{5, "I", "In", 2, 0};
    const AudioDeviceInfo output{6, "O", "Out", 0, 2};
    const auto report = DeviceClock::apply(config(std::nullopt, true, 48000, std::nullopt, std::nullopt), input,
                                           output, {}, access);
    EXPECT_TRUE(hardware->journal().empty());
    EXPECT_TRUE(report.success);
    EXPECT_EQ(writes, (std::vector<std::string>{"5 rate 48000"}));
    EXPECT_EQ(settles, 2);
    EXPECT_GT(reads, 3);
    // An Access built without a settle callback must still allow settle() to be called.
    const DeviceClock::Access silent([](const AudioDeviceInfo&) { return DeviceClock::Snapshot{}; },
                                     [](std::uint32_t, DeviceClock::Property, double) { return 0; });
    EXPECT_NO_THROW(silent.settle());
}

}  // namespace
