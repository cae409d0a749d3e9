/*
 * Drives the simulated audio hardware entirely through the public AudioHardware calls. While a
 * SimulatedHardware test helper is alive it installs a Simulated backend, and its methods inject
 * faults, write behaviours, device-list anomalies and aggregate faults, and read back the journal
 * and the recorded writes. With no backend installed, a built-in default studio answers the calls
 * instead. Studios can also be loaded from JSON through SimulatedStudio, and shapes that do not
 * match are rejected with JsonShapeError. Listener callbacks are queued and only run when
 * MainQueue is drained.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/JsonAccess.h"
#include "Platform/HAL/AudioHardware.h"
#include "Platform/HAL/DefaultStudio.h"
#include "Platform/HAL/Simulated.h"
#include "Support/SimulatedHardware.h"

using namespace zevro::platform;
using namespace zevro::platform::hal;
using zevro::testing_support::bytesOf;
using zevro::testing_support::globalAddress;
using zevro::testing_support::plainDevice;
using zevro::testing_support::SimulatedHardware;

namespace {

// Whole-device addresses that many of the tests below use, built once.
const PropertyAddress kRate = globalAddress(selector::kNominalSampleRate);
const PropertyAddress kDeviceList = globalAddress(selector::kDevices);

// Reads the device's nominal rate as a double and gives nullopt for any nonzero status, so a
// device that is missing or has been removed shows up as nullopt.
std::optional<double> readRate(ObjectID id) {
    double rate = 0;
    std::uint32_t size = sizeof rate;
    if (AudioHardware::getPropertyData(id, kRate, size, &rate) != 0) return std::nullopt;
    return rate;
}

// Reads the output stream configuration into a 64-byte buffer and adds up the channels across
// every buffer in it. Any failed read gives -1, which no real channel count can equal.
std::int64_t outputChannels(ObjectID id) {
    std::uint8_t bytes[64] = {};
    std::uint32_t size = sizeof bytes;
    if (AudioHardware::getPropertyData(id, {selector::kStreamConfiguration, scope::kOutput, 0}, size, bytes) != 0) {
        return -1;
    }
    return buffer_list::totalChannels(bytes, size);
}

// Gives nullopt both when the call fails and when the property answers with a null string, so
// callers cannot tell those two cases apart.
std::optional<std::string> readString(ObjectID id, std::uint32_t selector) {
    std::optional<std::string> value;
    if (AudioHardware::getPropertyString(id, globalAddress(selector), std::nullopt, value) != 0) return std::nullopt;
    return value;
}

// The six rows are in the same order as the IDs in the device list, so the i-th ID is checked
// against the i-th row.
TEST(DefaultStudio, OffersLoopbacksInterfacesAndMicrophone) {
    ScopedBackend scope(nullptr);  // nothing installed: the default studio answers
    struct Row {
        std::string name;
        std::uint32_t transport;
        std::int64_t outputs;
    };
    const std::vector<Row> rows{{"FENTO 2", transport::kVirtual, 2},
                                {"FENTO 16", transport::kVirtual, 16},
                                {"FENTO 32", transport::kVirtual, 32},
                                {"Studio Speaker Interface", transport::kUSB, 12},
                                {"Headphone Interface", transport::kUSB, 2},
                                {"Microphone", transport::kUSB, 0}};
    std::uint32_t size = 0;
    ASSERT_EQ(AudioHardware::getPropertyDataSize(kSystemObject, kDeviceList, size), 0);
    // The size in bytes is divided by 4 because each ObjectID in the list takes four bytes.
    std::vector<ObjectID> ids(size / 4);
    ASSERT_EQ(AudioHardware::getPropertyData(kSystemObject, kDeviceList, size, ids.data()), 0);
    ASSERT_EQ(ids.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(readString(ids[i], selector::kName), rows[i].name);
        EXPECT_EQ(outputChannels(ids[i]), rows[i].outputs) << rows[i].name;
        // The read status is not checked here, so a failed read is caught only because the preset
        // value of 1 then fails to match the row's transport.
        std::uint32_t transportType = 1;
        std::uint32_t transportSize = 4;
        AudioHardware::getPropertyData(ids[i], globalAddress(selector::kTransportType), transportSize, &transportType);
        EXPECT_EQ(transportType, rows[i].transport) << rows[i].name;
        EXPECT_EQ(readRate(ids[i]), 48000.0) << rows[i].name;
    }
    // Only the name of the default output device is checked, not its ID, so the test does not
    // depend on how IDs are numbered.
    ObjectID defaultOutput = 0;
    std::uint32_t outputSize = 4;
    AudioHardware::getPropertyData(kSystemObject, globalAddress(selector::kDefaultOutputDevice), outputSize,
                                   &defaultOutput);
    EXPECT_EQ(readString(defaultOutput, selector::kName), "Studio Speaker Interface");
}

// Reads the fixture from the test data folder and checks each field that the JSON can set,
// including optional ones that are left out, such as inputSafetyOffset and the second device's
// uid.
TEST(SimulatedStudioJson, LoadsEveryDescribedValue) {
    std::ifstream file(std::string(ZEVRO_TEST_DATA_DIR) + "/simulated-studio.json");
    const auto studio = nlohmann::json::parse(file).get<SimulatedStudio>();
    ASSERT_EQ(studio.devices.size(), 2u);
    const auto& rack = studio.devices[0];
    EXPECT_EQ(rack.transportType, transport::kUSB);
    EXPECT_EQ(rack.inputStreams, (std::vector<std::uint32_t>{2, 2}));
    EXPECT_FALSE(rack.rateSettable);
    EXPECT_EQ(rack.availableSampleRates, (std::vector<ValueRange>{{44100, 48000}, {96000, 96000}}));
    EXPECT_EQ(rack.bufferFrameSizeRange, (ValueRange{32, 1024}));
    // Three kinds of clock source name are kept apart: a real name, an empty string and no name at
    // all.
    EXPECT_EQ(rack.clockSources, (std::vector<SimulatedClockSource>{{1, "Internal"}, {2, ""}, {3, std::nullopt}}));
    EXPECT_EQ(rack.clockSource, (std::vector<std::uint32_t>{2, 7}));
    EXPECT_EQ(rack.outputLatency, 48u);
    EXPECT_EQ(rack.inputSafetyOffset, std::nullopt);
    EXPECT_EQ(rack.outputMute, MuteControl::perChannel);
    EXPECT_TRUE(rack.outputMuted);
    ASSERT_TRUE(rack.nativeInputFormat);
    EXPECT_EQ(rack.nativeInputFormat->formatID, fourCC("lpcm"));
    EXPECT_EQ(rack.nativeInputFormat->channelsPerFrame, 4u);
    EXPECT_EQ(studio.devices[1].uid, std::nullopt);
    EXPECT_EQ(studio.devices[1].transportType, transport::kUnknown);
    EXPECT_EQ(studio.defaultInputDevice, 71u);

    // The loaded studio answers through the hardware calls.
    SimulatedHardware hardware(studio.devices);
    // Device 70 has per-channel output mute and is muted, so output element 3 reads 1, while
    // element 9 has no mute property at all.
    std::uint32_t element3 = 0;
    std::uint32_t size = 4;
    EXPECT_EQ(AudioHardware::getPropertyData(70, {selector::kMute, scope::kOutput, 3}, size, &element3), 0);
    EXPECT_EQ(element3, 1u);
    EXPECT_FALSE(AudioHardware::hasProperty(70, {selector::kMute, scope::kOutput, 9}));
    // Device 71 has no uid in the JSON, so the UID property is missing entirely rather than empty.
    EXPECT_FALSE(AudioHardware::hasProperty(71, globalAddress(selector::kDeviceUID)));
}

// Each text breaks the expected shape in one field, or at the top level, and every one of them
// must throw JsonShapeError instead of producing a studio with default values.
TEST(SimulatedStudioJson, RefusesBadShapes) {
    const char* bad[] = {
        R"({"devices":[{"uid":"x"}]})",
        R"({"devices":[{"id":1,"transport":"usb"}]})",
        R"({"devices":[{"id":1,"outputMute":"sometimes"}]})",
        R"({"devices":[{"id":1,"availableSampleRates":[[44100]]}]})",
        R"({"devices":[{"id":1,"bufferFrameSize":-4}]})",
        R"({"devices":{}})",
    };
    for (const char* text : bad) {
        EXPECT_THROW(nlohmann::json::parse(text).get<SimulatedStudio>(), JsonShapeError) << text;
    }
}

// Each row sets one fault on the rate property and records what the size query and an 8-byte read
// then return. A fault on one call does not change the other call; for example, a failed size
// query still lets the read succeed.
TEST(SimulatedReads, FaultsChangeWhatTheCallsAnswer) {
    struct Row {
        const char* label;
        PropertyFault fault;
        Status sizeStatus;
        std::uint32_t size;
        Status readStatus;
        std::uint32_t returned;
        std::uint32_t firstWord;
    };
    const std::vector<Row> rows{
        {"none", {}, 0, 8, 0, 8, 48000},
        {"size fails", PropertyFault::sizeFails(-50), -50, 0, 0, 8, 48000},
        {"size reported", PropertyFault::sizeReported(3), 0, 3, 0, 8, 48000},
        {"read fails", PropertyFault::readFails(status::kIllegalOperation), 0, 8, status::kIllegalOperation, 8, 0},
        {"returns less", PropertyFault::returnsSize(4), 0, 8, 0, 4, 48000},
        {"returns more", PropertyFault::returnsSize(12), 0, 8, 0, 12, 48000},
    };
    for (const auto& row : rows) {
        // A new device is made for each row so that faults and journal entries from earlier rows
        // are gone.
        SimulatedHardware hardware({plainDevice(5, "A", 0, 2)});
        hardware->setFault(5, kRate, row.fault);
        std::uint32_t size = 0;
        EXPECT_EQ(AudioHardware::getPropertyDataSize(5, kRate, size), row.sizeStatus) << row.label;
        EXPECT_EQ(size, row.size) << row.label;
        // An 8-byte buffer, enough for one double, made of two 32-bit words that start at zero.
        std::uint32_t words[2] = {0, 0};
        std::uint32_t ioSize = 8;
        EXPECT_EQ(AudioHardware::getPropertyData(5, kRate, ioSize, words), row.readStatus) << row.label;
        if (row.readStatus == 0) {
            EXPECT_EQ(ioSize, row.returned) << row.label;
            double rate = 0;
            // Copies no more bytes than the read reported, so for "returns less" only 4 bytes
            // reach the double.
            std::memcpy(&rate, words, std::min<std::uint32_t>(8, ioSize));
            // The rate is compared only when a whole double came back; with a 4-byte return both
            // sides are 0, and with 8 or 12 bytes the rate 48000 is checked.
            EXPECT_EQ(static_cast<std::uint32_t>(ioSize >= 8 ? rate : 0), ioSize >= 8 ? row.firstWord : 0)
                << row.label;
        }
        // Each call adds one journal entry whether or not it failed, and a failing read records
        // its status.
        const auto journal = hardware->journal();
        ASSERT_EQ(journal.size(), 2u) << row.label;
        EXPECT_EQ(journal[0].operation, JournalEntry::Operation::getSize);
        EXPECT_EQ(journal[1].operation, JournalEntry::Operation::getData);
        EXPECT_EQ(journal[1].status, row.readStatus);
    }
}

TEST(SimulatedReads, StringsClockNamesAndMissingThings) {
    auto device = plainDevice(5, "A", 0, 2);
    device.clockSources = {{1, "Internal"}, {2, ""}, {3, std::nullopt}};
    SimulatedHardware hardware({device});
    // Makes the UID read succeed but hand back a null string, which reaches the caller as nullopt
    // and replaces the preset "untouched" value.
    hardware->setFault(5, globalAddress(selector::kDeviceUID), PropertyFault::nullStringValue());

    std::optional<std::string> value = "untouched";
    EXPECT_EQ(AudioHardware::getPropertyString(5, globalAddress(selector::kDeviceUID), std::nullopt, value), 0);
    EXPECT_EQ(value, std::nullopt);
    std::uint32_t size = 0;
    EXPECT_EQ(AudioHardware::getPropertyDataSize(5, globalAddress(selector::kName), size), 0);
    // Size 8 is what the name property reports for a one-letter name such as "A".
    EXPECT_EQ(size, 8u);

    // Reads the clock source name for one source ID, passing that ID as the qualifier of the
    // string call.
    const auto name = [&](std::uint32_t id) {
        std::optional<std::string> text;
        const auto status = AudioHardware::getPropertyString(5, globalAddress(selector::kClockSourceName), id, text);
        return std::make_pair(status, text);
    };
    EXPECT_EQ(name(1), std::make_pair(Status{0}, std::optional<std::string>("Internal")));
    EXPECT_EQ(name(2), std::make_pair(Status{0}, std::optional<std::string>("")));
    // A source with no name, or an ID that is not in the list, makes the call fail instead of
    // returning an empty string.
    EXPECT_NE(name(3).first, 0);
    EXPECT_NE(name(9).first, 0);

    // An unknown device answers kBadObject, while a known device without the property answers
    // kUnknownProperty.
    EXPECT_EQ(AudioHardware::getPropertyDataSize(99, kRate, size), status::kBadObject);
    EXPECT_EQ(AudioHardware::getPropertyDataSize(5, globalAddress(selector::kStreamFormat), size),
              status::kUnknownProperty);
}

// Each row gives the behaviour of the rate write, the status expected from it and what the reads
// that follow return, in order. For example, confirmingAfter(3) still shows the old rate on the
// first two reads and shows the new one from the third read on.
TEST(SimulatedWrites, BehavioursDecideWhatReadsShow) {
    struct Row {
        const char* label;
        std::vector<WriteBehaviour> behaviours;
        double written;
        Status status;
        std::vector<double> readsAfterWrite;
    };
    const std::vector<Row> rows{
        {"accept", {}, 96000, 0, {96000}},
        {"refused", {WriteBehaviour::failing(-50)}, 96000, -50, {48000, 48000}},
        {"confirms on third read", {WriteBehaviour::confirmingAfter(3)}, 96000, 0, {48000, 48000, 96000, 96000}},
        {"keeps old value", {WriteBehaviour::keepingOldValue()}, 96000, 0, {48000, 48000, 48000}},
        {"clamps", {WriteBehaviour::clamping(44100, 88200)}, 96000, 0, {88200}},
    };
    for (const auto& row : rows) {
        SimulatedHardware hardware({plainDevice(5, "A", 0, 2)});
        // The behaviours apply only to writes to the rate property of device 5.
        hardware->setFault(5, kRate, PropertyFault::writing(row.behaviours));
        EXPECT_EQ(AudioHardware::setPropertyData(5, kRate, sizeof row.written, &row.written), row.status)
            << row.label;
        for (std::size_t i = 0; i < row.readsAfterWrite.size(); ++i) {
            EXPECT_EQ(readRate(5), row.readsAfterWrite[i]) << row.label << " read " << i + 1;
        }
        // The write is logged with the bytes that were sent and the status it returned, even when
        // it was refused or clamped.
        const auto writes = hardware->writes();
        ASSERT_EQ(writes.size(), 1u) << row.label;
        EXPECT_EQ(writes[0].data, bytesOf(row.written));
        EXPECT_EQ(writes[0].status, row.status);
    }
}

// The list of behaviours is used one per write, and once the list is used up its last behaviour
// repeats. Only the first write, 96000, takes effect.
TEST(SimulatedWrites, BehavioursApplyPerWriteAndUnsettableIsRefused) {
    auto device = plainDevice(5, "A", 0, 2);
    device.bufferSettable = false;
    SimulatedHardware hardware({device});
    hardware->setFault(5, kRate, PropertyFault::writing({WriteBehaviour::accepting(), WriteBehaviour::failing(-50)}));
    const double rates[] = {96000, 44100, 88200};
    EXPECT_EQ(AudioHardware::setPropertyData(5, kRate, 8, &rates[0]), 0);
    EXPECT_EQ(AudioHardware::setPropertyData(5, kRate, 8, &rates[1]), -50);
    EXPECT_EQ(AudioHardware::setPropertyData(5, kRate, 8, &rates[2]), -50);  // the last behaviour repeats
    EXPECT_EQ(readRate(5), 96000.0);

    // Because bufferSettable is false, writing the buffer size is refused and the device says the
    // property is not settable.
    const std::uint32_t frames = 256;
    EXPECT_NE(AudioHardware::setPropertyData(5, globalAddress(selector::kBufferFrameSize), 4, &frames), 0);
    bool settable = true;
    EXPECT_EQ(AudioHardware::isPropertySettable(5, globalAddress(selector::kBufferFrameSize), settable), 0);
    EXPECT_FALSE(settable);
    // With the settable query itself faulted, the query returns -50.
    hardware->setFault(5, globalAddress(selector::kBufferFrameSize), PropertyFault::settableFails(-50));
    EXPECT_EQ(AudioHardware::isPropertySettable(5, globalAddress(selector::kBufferFrameSize), settable), -50);
}

// Devices given IDs 0 or 1 are left out of the list, so only device 5 is listed, and the system
// object still has no name.
TEST(SimulatedDeviceList, ReservedIdsNeverNameDevices) {
    SimulatedHardware hardware({plainDevice(0, "Zero", 0, 2), plainDevice(1, "System", 0, 2), plainDevice(5, "A", 0, 2)});
    std::uint32_t size = 0;
    ASSERT_EQ(AudioHardware::getPropertyDataSize(kSystemObject, kDeviceList, size), 0);
    std::vector<ObjectID> ids(size / 4);
    ASSERT_EQ(AudioHardware::getPropertyData(kSystemObject, kDeviceList, size, ids.data()), 0);
    EXPECT_EQ(ids, (std::vector<ObjectID>{5}));
    EXPECT_EQ(readString(kSystemObject, selector::kName), std::nullopt);
}

TEST(SimulatedDeviceList, AnomaliesAreInjectable) {
    SimulatedHardware hardware({plainDevice(5, "A", 0, 2), plainDevice(6, "B", 2, 0)});
    // Sets the list to be reported as it stands, including the 0 entry, in place of the real set
    // of devices.
    hardware->setListedDeviceIDs(std::vector<ObjectID>{5, 0, 6});
    // Device 6 disappears as soon as the next read of the list returns, so the list still shows it
    // but it no longer answers afterwards.
    hardware->removeAfterNextDeviceListRead(6);
    std::uint32_t size = 0;
    ASSERT_EQ(AudioHardware::getPropertyDataSize(kSystemObject, kDeviceList, size), 0);
    // 12 bytes means three IDs of four bytes each, which matches the list set above.
    EXPECT_EQ(size, 12u);
    std::vector<ObjectID> ids(3);
    ASSERT_EQ(AudioHardware::getPropertyData(kSystemObject, kDeviceList, size, ids.data()), 0);
    EXPECT_EQ(ids, (std::vector<ObjectID>{5, 0, 6}));
    EXPECT_EQ(readRate(6), std::nullopt);  // vanished after the list was read
    EXPECT_EQ(readRate(5), 48000.0);
}

// The subdevices are referenced by the UIDs "A-UID" and "B-UID", which belong to the plain devices
// named "A" and "B".
TEST(SimulatedAggregates, CreatedFromTheDescription) {
    SimulatedHardware hardware({plainDevice(5, "A", 0, 8, 44100), plainDevice(6, "B", 0, 2, 48000)});
    const nlohmann::json description{
        {"name", "Both"},
        {"uid", "AGG-1"},
        {"subdevices", {{{"uid", "A-UID"}, {"channels-out", 8}}, {{"uid", "B-UID"}, {"channels-out", 2}}}},
        {"clock", "A-UID"},
        {"private", true}};
    ObjectID id = 0;
    ASSERT_EQ(AudioHardware::createAggregateDevice(description, id), 0);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(readString(id, selector::kDeviceUID), "AGG-1");
    EXPECT_EQ(readString(id, selector::kName), "Both");
    // 8 outputs from A plus 2 from B gives 10.
    EXPECT_EQ(outputChannels(id), 10);
    // A runs at 44100 and B at 48000; the aggregate takes A's rate because A is the clock member.
    EXPECT_EQ(readRate(id), 44100.0);  // the clock member's rate
    // The description is kept exactly as it was given, so tests can check what the code under test
    // asked for.
    EXPECT_EQ(hardware->aggregateDescription(id), description);
    ObjectID again = 0;
    EXPECT_EQ(AudioHardware::createAggregateDevice(description, again), status::kIllegalOperation);  // UID taken

    // Destroying a device that is not an aggregate fails, and destroying an aggregate twice gives
    // kBadObject the second time.
    EXPECT_NE(AudioHardware::destroyAggregateDevice(5), 0);  // not an aggregate
    ASSERT_EQ(AudioHardware::destroyAggregateDevice(id), 0);
    EXPECT_EQ(readRate(id), std::nullopt);
    EXPECT_EQ(AudioHardware::destroyAggregateDevice(id), status::kBadObject);
}

TEST(SimulatedAggregates, FaultsOfCreationAndRemoval) {
    const nlohmann::json description{{"name", "Both"}, {"uid", "AGG-1"},
                                     {"subdevices", {{{"uid", "A-UID"}}, {{"uid", "B-UID"}}}}, {"clock", "A-UID"}};
    struct Row {
        const char* label;
        AggregateFaults faults;
        Status status;
        bool created;
        std::int64_t outputs;
        std::optional<double> rate;
    };
    // Each row sets one creation fault and gives the expected status, whether an ID came back, and
    // the aggregate's outputs and rate. For example, channelDelta(-2) turns the 8 + 2 = 10 outputs
    // into 8.
    const std::vector<Row> rows{
        {"normal", {}, 0, true, 10, 44100},
        {"refused", AggregateFaults::creationFails(-50), -50, false, 0, std::nullopt},
        {"zero id", AggregateFaults::zeroID(), 0, false, 0, std::nullopt},
        {"narrower", AggregateFaults::channelDelta(-2), 0, true, 8, 44100},
        {"rate unreadable", AggregateFaults::unreadableRate(), 0, true, 10, std::nullopt},
    };
    for (const auto& row : rows) {
        SimulatedHardware hardware({plainDevice(5, "A", 0, 8, 44100), plainDevice(6, "B", 0, 2)});
        hardware->setAggregateFaults(row.faults);
        // The ID starts at a nonzero value, so the test can see whether a refused or zero-ID
        // creation reset it to 0.
        ObjectID id = 99;
        EXPECT_EQ(AudioHardware::createAggregateDevice(description, id), row.status) << row.label;
        EXPECT_EQ(id != 0, row.created) << row.label;
        // No aggregate was made, so there is nothing to read.
        if (!row.created) continue;
        EXPECT_EQ(outputChannels(id), row.outputs) << row.label;
        EXPECT_EQ(readRate(id), row.rate) << row.label;
    }
    // Only A exists here, but creation still succeeds, and the aggregate has just A's 8 outputs.
    SimulatedHardware hardware({plainDevice(5, "A", 0, 8)});
    ObjectID id = 0;
    ASSERT_EQ(AudioHardware::createAggregateDevice(description, id), 0);
    hardware->setAggregateFaults(AggregateFaults::destroyFails(status::kIllegalOperation));
    EXPECT_EQ(AudioHardware::destroyAggregateDevice(id), status::kIllegalOperation);
    // When destroy fails, the aggregate stays and still answers.
    EXPECT_EQ(outputChannels(id), 8);  // still there
}

TEST(SimulatedListeners, DeliveredOnTheMainQueue) {
    SimulatedHardware hardware({plainDevice(5, "A", 0, 2)});
    std::vector<std::string> heard;
    // Registers a callback that records the changed object and the first selector as text, and
    // returns the listener ID.
    auto listen = [&](ObjectID object, PropertyAddress address) {
        ListenerID id = 0;
        const auto status = AudioHardware::addPropertyListener(
            object, address,
            [&heard](ObjectID changed, const std::vector<PropertyAddress>& addresses) {
                heard.push_back(std::to_string(changed) + " " + fourCCString(addresses.at(0).selector));
            },
            id);
        EXPECT_EQ(status, 0);
        return id;
    };
    listen(kSystemObject, kDeviceList);
    listen(kSystemObject, globalAddress(selector::kDefaultOutputDevice));
    listen(kSystemObject, globalAddress(selector::kDefaultInputDevice));
    const ListenerID rateListener = listen(5, kRate);

    hardware->addDevice(plainDevice(6, "B", 2, 0));
    hardware->setDefaultOutputDevice(5);
    hardware->setDefaultInputDevice(6);
    const double rate = 96000;
    AudioHardware::setPropertyData(5, kRate, 8, &rate);
    // Writing a rate equal to the current one sends no notification.
    AudioHardware::setPropertyData(5, kRate, 8, &rate);  // unchanged: no notification
    hardware->removeDevice(6);
    // Changes are queued and reach listeners only when the main queue is drained.
    EXPECT_TRUE(heard.empty());  // nothing before the main queue runs
    MainQueue::shared().drain();
    // Five notifications arrive in the order the changes were made: device added, default output,
    // default input, one rate change, and device removed.
    EXPECT_EQ(heard, (std::vector<std::string>{"1 dev#", "1 dOut", "1 dIn ", "5 nsrt", "1 dev#"}));

    heard.clear();
    const double back = 48000;
    AudioHardware::setPropertyData(5, kRate, 8, &back);
    // The rate change is already queued, but its listener is removed before the drain, so nothing
    // is delivered.
    EXPECT_EQ(AudioHardware::removePropertyListener(rateListener), 0);  // removed before delivery
    MainQueue::shared().drain();
    EXPECT_TRUE(heard.empty());
    // Four listeners were added and one was removed, which leaves 3.
    EXPECT_EQ(hardware->listenerCount(), 3u);
}

// Only registrations for the failed selector are refused, and a refused registration sets the ID
// to 0.
TEST(SimulatedListeners, RegistrationFailsPerSelector) {
    SimulatedHardware hardware({plainDevice(5, "A", 0, 2)});
    hardware->failListenerRegistration(selector::kDefaultOutputDevice, status::kIllegalOperation);
    const PropertyListener ignore = [](ObjectID, const std::vector<PropertyAddress>&) {};
    ListenerID id = 7;
    EXPECT_EQ(AudioHardware::addPropertyListener(kSystemObject, globalAddress(selector::kDefaultOutputDevice), ignore,
                                                 id),
              status::kIllegalOperation);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(AudioHardware::addPropertyListener(kSystemObject, kDeviceList, ignore, id), 0);
    EXPECT_NE(id, 0u);
    // Registering on an object that does not exist gives kBadObject.
    EXPECT_EQ(AudioHardware::addPropertyListener(42, kRate, ignore, id), status::kBadObject);
}

TEST(SimulatedJournal, KeepsTheLatestCalls) {
    SimulatedHardware hardware({plainDevice(5, "A", 0, 2)});
    // Fills the journal to its limit, so the write below must push out the oldest entry.
    for (std::size_t i = 0; i < Simulated::kJournalLimit; ++i) AudioHardware::hasProperty(5, kRate);
    const double rate = 96000;
    AudioHardware::setPropertyData(5, kRate, 8, &rate);
    const auto journal = hardware->journal();
    ASSERT_EQ(journal.size(), Simulated::kJournalLimit);
    EXPECT_EQ(journal.back().operation, JournalEntry::Operation::setData);
    // The list of writes is kept apart from the journal, so dropping journal entries does not
    // affect it.
    EXPECT_EQ(hardware->writes().size(), 1u);
}

// A SimulatedHardware installs its own backend while it is alive, and the previous backend comes
// back when it goes out of scope.
TEST(AudioHardware, ScopedBackendRestoresThePrevious) {
    const auto before = AudioHardware::backend();
    {
        SimulatedHardware hardware;
        EXPECT_NE(AudioHardware::backend(), before);
        std::uint32_t size = 1;
        EXPECT_EQ(AudioHardware::getPropertyDataSize(kSystemObject, kDeviceList, size), 0);
        // A simulation with no devices reports an empty list, and the preset 1 is overwritten with
        // 0.
        EXPECT_EQ(size, 0u);
    }
    EXPECT_EQ(AudioHardware::backend(), before);
}

}  // namespace
