/*
 * Table-driven checks of how AudioSystem enumerates devices and reads their properties from a
 * simulated HAL. Each row builds a fresh SimulatedHardware. An arrange callback or a setFault call
 * then injects a PropertyFault or changes the device list, and the test compares AudioSystem's
 * result with the expected ids, record, count or mute change. Faults in the device list still
 * yield whatever ids could be read, with the snapshot marked incomplete. Unreadable strings become
 * "?", and channel counts return -1 for a size failure and -2 for a read failure. Log capture
 * checks the single warning for an Unknown transport.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Platform/Foundation/SystemLog.h"
#include "Platform/HAL/Simulated.h"
#include "Support/SimulatedHardware.h"
#include "ZevroCore/Devices/AudioSystem.h"
#include "ZevroCore/Devices/AudioSystemError.h"

using namespace zevro;
namespace hal = zevro::platform::hal;
using hal::PropertyFault;
using testing_support::globalAddress;
using testing_support::plainDevice;
using testing_support::SimulatedHardware;

namespace {

// Rows apply list faults to object 1 at this address, so they affect the list read and not the
// per-device reads.
const hal::PropertyAddress kDeviceList = globalAddress(hal::selector::kDevices);
// Output-scope stream configuration at element 0: the "outputs unreadable" row (0 channels) and
// the channelCount rows show that output channel counts come from it.
const hal::PropertyAddress kOutputStreams{hal::selector::kStreamConfiguration, hal::scope::kOutput, 0};

// Reduces records to their ids so a row compares only which devices came back and in what order,
// e.g. {5, 6}.
std::vector<std::uint32_t> idsOf(const std::vector<AudioDeviceInfo>& devices) {
    std::vector<std::uint32_t> ids;
    for (const auto& device : devices) ids.push_back(device.id);
    return ids;
}

// A false complete flag means enumeration hit a fault but still returns what it could read. The
// {5, 0, 6} list keeps {5, 6} and drops the zero id. A read that returns 4 bytes after sizing
// yields {5} and is still complete. One that returns 12 keeps {5, 6} but is incomplete. A size of
// 6, not a multiple of 4, yields nothing.
TEST(AudioSystem, DeviceListAnomalies) {
    struct Row {
        const char* label;
        std::function<void(hal::Simulated&)> arrange;
        std::vector<std::uint32_t> ids;
        bool complete;
    };
    const std::vector<Row> rows{
        {"normal", [](hal::Simulated&) {}, {5, 6}, true},
        {"no devices", [](hal::Simulated& hw) { hw.setListedDeviceIDs(std::vector<hal::ObjectID>{}); }, {}, true},
        {"size fails", [](hal::Simulated& hw) { hw.setFault(1, kDeviceList, PropertyFault::sizeFails(-50)); }, {},
         false},
        {"size not a multiple of 4",
         [](hal::Simulated& hw) { hw.setFault(1, kDeviceList, PropertyFault::sizeReported(6)); }, {}, false},
        {"0 inside", [](hal::Simulated& hw) { hw.setListedDeviceIDs(std::vector<hal::ObjectID>{5, 0, 6}); }, {5, 6},
         false},
        {"shrank between calls", [](hal::Simulated& hw) { hw.setFault(1, kDeviceList, PropertyFault::returnsSize(4)); },
         {5}, true},
        {"returned more than asked",
         [](hal::Simulated& hw) { hw.setFault(1, kDeviceList, PropertyFault::returnsSize(12)); }, {5, 6}, false},
        {"read fails", [](hal::Simulated& hw) { hw.setFault(1, kDeviceList, PropertyFault::readFails(-50)); }, {},
         false},
    };
    // Every row gets new hardware, so a fault set by one row never reaches the next.
    for (const auto& row : rows) {
        SimulatedHardware hardware({plainDevice(5, "A", 2, 2), plainDevice(6, "B", 0, 8)});
        row.arrange(*hardware);
        const auto snapshot = AudioSystem::enumerationSnapshot();
        EXPECT_EQ(idsOf(snapshot.devices), row.ids) << row.label;
        EXPECT_EQ(snapshot.complete, row.complete) << row.label;
        // allDeviceIDs must match the snapshot's ids in every row, including the incomplete ones.
        EXPECT_EQ(AudioSystem::allDeviceIDs(), row.ids) << row.label;
    }
}

// An unreadable or null UID or name becomes "?" without touching the other fields. Unreadable
// output streams give 0 output channels. A device removed after the list read keeps its id but
// gets "?" strings and zero counts. The readable row shows plainDevice's UID as the name plus
// "-UID".
TEST(AudioSystem, RecordsWithPlaceholders) {
    const auto uid = globalAddress(hal::selector::kDeviceUID);
    const auto name = globalAddress(hal::selector::kName);
    struct Row {
        const char* label;
        std::function<void(hal::Simulated&)> arrange;
        AudioDeviceInfo expected;
    };
    const std::vector<Row> rows{
        {"readable", [](hal::Simulated&) {}, {5, "A-UID", "A", 2, 4}},
        {"uid size fails", [&](hal::Simulated& hw) { hw.setFault(5, uid, PropertyFault::sizeFails(-50)); },
         {5, "?", "A", 2, 4}},
        {"uid size 0", [&](hal::Simulated& hw) { hw.setFault(5, uid, PropertyFault::sizeReported(0)); },
         {5, "?", "A", 2, 4}},
        {"name read fails", [&](hal::Simulated& hw) { hw.setFault(5, name, PropertyFault::readFails(-50)); },
         {5, "A-UID", "?", 2, 4}},
        {"name null", [&](hal::Simulated& hw) { hw.setFault(5, name, PropertyFault::nullStringValue()); },
         {5, "A-UID", "?", 2, 4}},
        {"outputs unreadable",
         [&](hal::Simulated& hw) { hw.setFault(5, kOutputStreams, PropertyFault::readFails(-50)); },
         {5, "A-UID", "A", 2, 0}},
        {"vanishes mid-walk", [](hal::Simulated& hw) { hw.removeAfterNextDeviceListRead(5); }, {5, "?", "?", 0, 0}},
    };
    for (const auto& row : rows) {
        SimulatedHardware hardware({plainDevice(5, "A", 2, 4)});
        row.arrange(*hardware);
        const auto devices = AudioSystem::enumerate();
        // ASSERT stops the row before devices[0] is indexed on an empty result.
        ASSERT_EQ(devices.size(), 1u) << row.label;
        EXPECT_EQ(devices[0], row.expected) << row.label;
    }
    SimulatedHardware hardware({plainDevice(5, "A", 2, 4)});
    // An unknown id still yields a record, holding that id with placeholder strings and zero
    // counts, rather than an empty optional.
    EXPECT_EQ(AudioSystem::deviceInfo(77), (AudioDeviceInfo{77, "?", "?", 0, 0}));
    // first returns the first record the predicate accepts, and std::nullopt when none does, as
    // the next line checks.
    EXPECT_EQ(AudioSystem::first([](const AudioDeviceInfo& d) { return d.outputChannels == 4; })->id, 5u);
    EXPECT_EQ(AudioSystem::first([](const AudioDeviceInfo& d) { return d.outputChannels == 9; }), std::nullopt);
}

// Channel counts are summed over the scope's stream buffers: {8, 4} gives 12. -1 marks a size
// query that fails or reports 0 bytes, and -2 a read that fails after sizing.
TEST(AudioSystem, ChannelCountTellsSizeFailureFromReadFailure) {
    struct Row {
        const char* label;
        std::optional<PropertyFault> fault;
        int expected;
    };
    const std::vector<Row> rows{
        {"two buffers", std::nullopt, 12},
        {"size fails", PropertyFault::sizeFails(-50), -1},
        {"size 0", PropertyFault::sizeReported(0), -1},
        {"read fails", PropertyFault::readFails(-50), -2},
    };
    for (const auto& row : rows) {
        auto device = plainDevice(5, "A", 0, 0);
        // Two output buffers of 8 and 4 channels, which override the plain device's counts.
        device.outputStreams = {8, 4};
        SimulatedHardware hardware({device});
        if (row.fault) hardware->setFault(5, kOutputStreams, *row.fault);
        EXPECT_EQ(AudioSystem::channelCount(5, hal::scope::kOutput), row.expected) << row.label;
    }
    SimulatedHardware hardware({plainDevice(5, "A", 0, 2)});
    EXPECT_EQ(AudioSystem::channelCount(5, hal::scope::kInput), 0);  // no streams in that scope
}

// Virtual and aggregate transports count as virtual. USB and built-in do not. Unknown also counts
// as physical but logs one line. An unreadable transport is physical with no log line at all.
TEST(AudioSystem, TransportClassification) {
    const std::string unknownLine = "[AudioSystem] device 5 reports Unknown transport — treated as physical";
    struct Row {
        std::uint32_t transport;
        bool unreadable;
        bool expected;
        std::vector<std::string> lines;
    };
    const std::vector<Row> rows{
        {hal::transport::kVirtual, false, true, {}},
        {hal::transport::kAggregate, false, true, {}},
        {hal::transport::kUSB, false, false, {}},
        {hal::transport::kBuiltIn, false, false, {}},
        {hal::transport::kUnknown, false, false, {unknownLine}},
        {hal::transport::kUnknown, true, false, {}},
    };
    for (const auto& row : rows) {
        auto device = plainDevice(5, "A", 0, 2);
        device.transportType = row.transport;
        SimulatedHardware hardware({device});
        if (row.unreadable) {
            hardware->setFault(5, globalAddress(hal::selector::kTransportType), PropertyFault::readFails(-50));
        }
        // The capture starts after setup, so only lines written by isVirtualOrAggregate are
        // compared.
        platform::ScopedSystemLogCapture log;
        EXPECT_EQ(AudioSystem::isVirtualOrAggregate(5), row.expected) << row.transport;
        EXPECT_EQ(log.lines(), row.lines) << row.transport;
    }
}

// Typed reads return std::nullopt instead of a placeholder. This happens when the property is
// absent in the asked scope, when the reported size is smaller than the type, when the read fails,
// and when a string value is null. 512 is the plain device's buffer frame size.
TEST(AudioSystem, ScalarAndStringReads) {
    SimulatedHardware hardware({plainDevice(5, "A", 0, 2, 44100)});
    const auto rate = globalAddress(hal::selector::kNominalSampleRate);
    EXPECT_EQ(AudioSystem::getFloat64(hal::selector::kNominalSampleRate, hal::scope::kGlobal, 5), 44100.0);
    EXPECT_EQ(AudioSystem::getUInt32(hal::selector::kBufferFrameSize, hal::scope::kGlobal, 5), 512u);
    EXPECT_EQ(AudioSystem::getString(hal::selector::kName, 5), "A");
    EXPECT_EQ(AudioSystem::getFloat64(hal::selector::kLatency, hal::scope::kOutput, 5), std::nullopt);
    hardware->setFault(5, rate, PropertyFault::sizeReported(4));  // too small for a 64-bit float
    EXPECT_EQ(AudioSystem::getFloat64(hal::selector::kNominalSampleRate, hal::scope::kGlobal, 5), std::nullopt);
    hardware->setFault(5, rate, PropertyFault::readFails(-50));
    EXPECT_EQ(AudioSystem::getFloat64(hal::selector::kNominalSampleRate, hal::scope::kGlobal, 5), std::nullopt);
    hardware->setFault(5, globalAddress(hal::selector::kName), PropertyFault::nullStringValue());
    EXPECT_EQ(AudioSystem::getString(hal::selector::kName, 5), std::nullopt);
}

// A main control is written at element 0, a per-channel one at elements 1 and 2 of this
// two-channel device. Already muted or non-settable controls get no writes, and a missing control
// reads as std::nullopt before and after. The write count equals the changed list, so only
// elements that changed are written.
TEST(AudioSystem, HardwareMuteOverMainOrChannelElements) {
    using hal::MuteControl;
    struct Row {
        const char* label;
        MuteControl control;
        bool settable;
        bool initiallyMuted;
        std::optional<bool> before;
        AudioSystem::HardwareMuteChange change;
        std::optional<bool> after;
    };
    const std::vector<Row> rows{
        {"main element", MuteControl::main, true, false, false, {{0}, 0}, true},
        {"per channel", MuteControl::perChannel, true, false, false, {{1, 2}, 0}, true},
        {"already muted", MuteControl::perChannel, true, true, true, {{}, 0}, true},
        {"not settable", MuteControl::main, false, false, false, {{}, 0}, false},
        {"no control", MuteControl::none, true, false, std::nullopt, {{}, 0}, std::nullopt},
    };
    for (const auto& row : rows) {
        auto device = plainDevice(5, "A", 0, 2);
        device.outputMute = row.control;
        device.muteSettable = row.settable;
        device.outputMuted = row.initiallyMuted;
        SimulatedHardware hardware({device});
        EXPECT_EQ(AudioSystem::outputHardwareMute(5), row.before) << row.label;
        EXPECT_EQ(AudioSystem::setOutputHardwareMute(5, true), row.change) << row.label;
        EXPECT_EQ(AudioSystem::outputHardwareMute(5), row.after) << row.label;
        EXPECT_EQ(hardware.writeCount(), row.change.changed.size()) << row.label;
    }
}

// Three output channels, so per-channel mute spans elements 1 to 3.
TEST(AudioSystem, HardwareMutePartialFailures) {
    auto device = plainDevice(5, "A", 0, 3);
    device.outputMute = hal::MuteControl::perChannel;
    SimulatedHardware hardware({device});
    const hal::PropertyAddress element1{hal::selector::kMute, hal::scope::kOutput, 1};
    const hal::PropertyAddress element2{hal::selector::kMute, hal::scope::kOutput, 2};
    hardware->setFault(5, element1, PropertyFault::writing({hal::WriteBehaviour::failing(-50)}));
    hardware->setFault(5, element2, PropertyFault::readFails(-10));
    // Element 1 refuses, element 2 cannot be read (skipped, counts as not muted), element 3 changes.
    EXPECT_EQ(AudioSystem::setOutputHardwareMute(5, true), (AudioSystem::HardwareMuteChange{{3}, -50}));
    // The read reports muted even though element 1 refused the write and element 2 could not be
    // read.
    EXPECT_EQ(AudioSystem::outputHardwareMute(5), true);
    // Unmuting again touches only element 3, and this time the status is 0.
    EXPECT_EQ(AudioSystem::setOutputHardwareMute(5, false), (AudioSystem::HardwareMuteChange{{3}, 0}));
    EXPECT_EQ(AudioSystem::outputHardwareMute(5), false);

    // An unreadable channel count tests element 1 only.
    hardware->setFault(5, kOutputStreams, PropertyFault::readFails(-50));
    // Clearing the journal keeps only the probes made by the next mute read.
    hardware->clearJournal();
    AudioSystem::outputHardwareMute(5);
    std::vector<std::uint32_t> probed;
    for (const auto& entry : hardware->journal()) {
        // Collects the element of each hasProperty probe, in the order it was made.
        if (entry.operation == hal::JournalEntry::Operation::hasProperty) probed.push_back(entry.address.element);
    }
    // With the channel count unreadable, the read probes the main element and then element 1 only.
    EXPECT_EQ(probed, (std::vector<std::uint32_t>{0, 1}));
}

// notFound puts "AudioSystem not found: " in front of the detail text and keeps the notFound case
// for callers that switch on it.
TEST(AudioSystemError, DescribesWithPrefix) {
    const auto error = AudioSystemError::notFound("Input or output disappeared before applying audio settings");
    EXPECT_STREQ(error.what(), "AudioSystem not found: Input or output disappeared before applying audio settings");
    EXPECT_EQ(error.errorCase(), AudioSystemError::Case::notFound);
}

}  // namespace
