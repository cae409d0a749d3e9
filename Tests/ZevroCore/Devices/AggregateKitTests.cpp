/*
 * Tests AggregateKit, which validates a set of output devices, builds the description of a
 * combined multi-output device, creates it on simulated hardware, and later finds or destroys such
 * devices. Validation and creation report failures by throwing AggregateKitError, whose message
 * errorText captures. Creation logs the description once and reads back the new device's channel
 * count, rate, name and UID. If the channel count differs from the members' sum, it removes the
 * device and throws. Stale devices are recognised by a multi-output prefix at the start of their
 * UID or name.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/SystemLog.h"
#include "Platform/HAL/Simulated.h"
#include "Support/SimulatedHardware.h"
#include "ZevroCore/Devices/AggregateKit.h"
#include "ZevroCore/Devices/AudioSystem.h"

using namespace zevro;
namespace hal = zevro::platform::hal;
using testing_support::globalAddress;
using testing_support::plainDevice;
using testing_support::SimulatedHardware;

namespace {

// Builds output-only device info, with the input count fixed at 0.
AudioDeviceInfo info(std::uint32_t id, const std::string& uid, const std::string& name, int outputs) {
    return AudioDeviceInfo{id, uid, name, 0, outputs};
}

// Returns the message of an AggregateKitError thrown by work, or "no error"; any other exception
// propagates and fails the test.
std::string errorText(const std::function<void()>& work) {
    try {
        work();
    } catch (const AggregateKitError& error) {
        return error.what();
    }
    return "no error";
}

TEST(AggregateKit, ValidationRefusals) {
    const auto a = info(1, "A", "Alpha", 8);
    const auto b = info(2, "B", "Beta", 2);
    const auto sink = info(3, "S", "FENTO 16", 16);
    const auto almostSink = info(4, "T", "FENTO 16 Pro", 16);
    const auto silent = info(5, "Z", "Zero", 0);
    struct Row {
        std::vector<AudioDeviceInfo> members;
        bool allowSilentSinks;
        std::string expected;
    };
    // Members are counted by UID, so two entries sharing "A" count as one. A listed sink is
    // refused unless allowSilentSinks is set, and only an exact name match makes a device a sink.
    // A device with no outputs is refused even when sinks are allowed, and when it is listed first
    // its error wins over the sink's.
    const std::vector<Row> rows{
        {{a}, false, "AggregateKit multi-output needs ≥2 devices (got 1)"},
        {{}, false, "AggregateKit multi-output needs ≥2 devices (got 0)"},
        {{a, info(9, "A", "Other", 2)}, false, "AggregateKit multi-output needs ≥2 devices (got 1)"},
        {{a, sink}, false, "AggregateKit multi-output refuses sink 'FENTO 16' (silent sink, not an output)"},
        {{a, sink}, true, "no error"},
        {{a, almostSink}, false, "no error"},
        {{a, silent}, true, "AggregateKit multi-output device 'Zero' has no output channels"},
        {{silent, sink}, false, "AggregateKit multi-output device 'Zero' has no output channels"},  // first failing member decides
        {{a, b}, false, "no error"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(errorText([&] { AggregateKit::validateMultiOutputDevices(row.members, row.allowSilentSinks); }),
                  row.expected);
    }
}

TEST(AggregateKit, SafeSinkListMatchesWholeNamesOnly) {
    // Matching is whole-name and case-sensitive with no trimming, so a prefix, a different case or
    // a trailing space does not match.
    EXPECT_EQ(AggregateKit::safeSinkWhitelist(),
              (std::vector<std::string>{"BlackHole 2ch", "BlackHole 16ch", "BlackHole 64ch", "FENTO 2", "FENTO 16",
                                        "FENTO 32"}));
    EXPECT_TRUE(AggregateKit::isWhitelistedSink("FENTO 32"));
    EXPECT_FALSE(AggregateKit::isWhitelistedSink("FENTO 3"));
    EXPECT_FALSE(AggregateKit::isWhitelistedSink("fento 2"));
    EXPECT_FALSE(AggregateKit::isWhitelistedSink("FENTO 2 "));
}

TEST(AggregateKit, DescriptionOfTwoMembers) {
    const auto description =
        AggregateKit::outputAggregateDescription({info(1, "A", "Alpha", 8), info(2, "B", "Beta", 2)}, "Pair");
    // The UID is the multi-output prefix plus the member UIDs joined by '+'. The first member is
    // master and clock with drift 0, and the other member has drift 1.
    EXPECT_EQ(description, nlohmann::json::parse(R"({
        "name": "Pair", "uid": "FENTO-MultiOut-A+B", "master": "A", "clock": "A", "private": true, "stacked": false,
        "subdevices": [
          {"uid": "A", "name": "Alpha", "channels-out": 8, "channels-in": 0, "drift": 0, "drift quality": 64},
          {"uid": "B", "name": "Beta", "channels-out": 2, "channels-in": 0, "drift": 1, "drift quality": 64}]})"));
    // With no members there is no first UID, so master and clock are empty strings.
    const auto empty = AggregateKit::outputAggregateDescription({}, "None");
    EXPECT_EQ(empty["master"], "");
    EXPECT_EQ(empty["clock"], "");
    // A negative output count adds nothing: 8 and -1 give 8.
    EXPECT_EQ(AggregateKit::multiOutputChannelCount({info(1, "A", "a", 8), info(2, "B", "b", -1)}), 8);
}

TEST(AggregateKit, CreatesMultiOutputDevice) {
    SimulatedHardware hardware({plainDevice(5, "Alpha", 0, 8, 44100), plainDevice(6, "Beta", 0, 2)});
    platform::ScopedSystemLogCapture log;
    const auto members = AudioSystem::enumerate();
    // With no name given, the name is the prefix plus the member names joined by " + ".
    const auto device = AggregateKit::createOutputAggregate(members, std::nullopt, false);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->name, "FENTO-MultiOut Alpha + Beta");
    EXPECT_EQ(device->uid, "FENTO-MultiOut-Alpha-UID+Beta-UID");
    EXPECT_EQ(device->sinkUID, "Alpha-UID+Beta-UID");
    EXPECT_EQ(device->sourceUID, "");
    // The rate is read back from the created device; 44,100 is Alpha's rate.
    EXPECT_EQ(device->sampleRate, 44100.0);
    // Ten output channels: 8 from Alpha plus 2 from Beta.
    EXPECT_EQ(AudioSystem::channelCount(device->id, hal::scope::kOutput), 10);
    EXPECT_TRUE(AudioSystem::isVirtualOrAggregate(device->id));
    const auto description = hardware->aggregateDescription(device->id);
    ASSERT_TRUE(description);
    // Exactly one log line, carrying the same JSON the hardware received.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"[aggregate] multi-output desc=" + description->dump()}));

    // The freshly created device is itself found as stale, and destroying it leaves none.
    EXPECT_EQ(AggregateKit::findStaleMultiOutputAggregates(), (std::vector<std::uint32_t>{device->id}));
    AggregateKit::destroy(*device);
    EXPECT_TRUE(AggregateKit::findStaleMultiOutputAggregates().empty());
}

TEST(AggregateKit, CreationFailures) {
    struct Row {
        const char* label;
        hal::AggregateFaults faults;
        std::string error;
        std::vector<std::string> log;
        std::size_t devicesAfter;
    };
    const std::string desc = "[aggregate] multi-output desc=";
    // Every failure throws after the description is logged and leaves no aggregate behind. A zero
    // ID is reported as a create failure with status 0. A readback of 8 channels against the
    // expected 10 removes the device before throwing.
    const std::vector<Row> rows{
        {"refused", hal::AggregateFaults::creationFails(-50), "AggregateKit create failed OSStatus=-50", {}, 2},
        {"zero id", hal::AggregateFaults::zeroID(), "AggregateKit create failed OSStatus=0", {}, 2},
        {"narrower", hal::AggregateFaults::channelDelta(-2),
         "AggregateKit multi-output aggregate exposes 8 output channels, expected 10", {}, 2},
    };
    for (const auto& row : rows) {
        SimulatedHardware hardware({plainDevice(5, "Alpha", 0, 8), plainDevice(6, "Beta", 0, 2)});
        hardware->setAggregateFaults(row.faults);
        platform::ScopedSystemLogCapture log;
        const auto members = AudioSystem::enumerate();
        EXPECT_EQ(errorText([&] { AggregateKit::createOutputAggregate(members, "Named", false); }), row.error)
            << row.label;
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 1u) << row.label;
        // rfind from position 0 checks that the line starts with the description prefix.
        EXPECT_EQ(lines[0].rfind(desc, 0), 0u) << row.label;
        EXPECT_EQ(AudioSystem::enumerate().size(), row.devicesAfter) << row.label;  // a mismatched device is removed
    }
}

TEST(AggregateKit, MismatchWithFailedRemovalLeavesAnOrphan) {
    SimulatedHardware hardware({plainDevice(5, "Alpha", 0, 8), plainDevice(6, "Beta", 0, 2)});
    // A readback of 11 channels triggers removal, and the destroy status of -50 makes that removal
    // fail.
    auto faults = hal::AggregateFaults::channelDelta(1);
    faults.destroyStatus = -50;
    hardware->setAggregateFaults(faults);
    platform::ScopedSystemLogCapture log;
    EXPECT_EQ(errorText([] { AggregateKit::createOutputAggregate(AudioSystem::enumerate(), "X", false); }),
              "AggregateKit multi-output aggregate exposes 11 output channels, expected 10");
    const auto stale = AggregateKit::findStaleMultiOutputAggregates();
    ASSERT_EQ(stale.size(), 1u);
    // Two lines: the description, then the orphan report naming the device left behind.
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_EQ(log.lines()[1], "[aggregate] multi-output readback mismatch AND destroy failed st=-50 id=" +
                                  std::to_string(stale[0]) + " (orphan)");
    // Destroying the orphan by ID later fails with the same status.
    EXPECT_EQ(errorText([&] { AggregateKit::destroy(stale[0]); }), "AggregateKit destroy failed OSStatus=-50");
}

TEST(AggregateKit, RateAndIdentityFallbacks) {
    struct Row {
        const char* label;
        bool aggregateRateUnreadable;
        bool firstMemberRateUnreadable;
        bool nameUnreadable;
        double rate;
        std::string name;
    };
    // The rate falls back from the aggregate to the first member, then to 48,000. An unreadable
    // name falls back to the requested name, and a null UID string becomes "?".
    const std::vector<Row> rows{
        {"aggregate rate", false, false, false, 96000, "FENTO-MultiOut Desk"},
        {"first member's rate", true, false, false, 96000, "FENTO-MultiOut Desk"},
        {"default rate, requested name", true, true, true, 48000, "FENTO-MultiOut Desk"},
    };
    for (const auto& row : rows) {
        SimulatedHardware hardware({plainDevice(5, "Alpha", 0, 8, 96000), plainDevice(6, "Beta", 0, 2)});
        platform::ScopedSystemLogCapture log;
        const auto members = AudioSystem::enumerate();
        // Faults are installed after enumeration, so they hit only the reads made during creation.
        if (row.aggregateRateUnreadable) hardware->setAggregateFaults(hal::AggregateFaults::unreadableRate());
        if (row.firstMemberRateUnreadable) {
            hardware->setFault(5, globalAddress(hal::selector::kNominalSampleRate),
                               hal::PropertyFault::readFails(-50));
        }
        const auto nextID = 7;  // the simulated hardware hands out the next free id
        if (row.nameUnreadable) {
            hardware->setFault(nextID, globalAddress(hal::selector::kName), hal::PropertyFault::readFails(-50));
            hardware->setFault(nextID, globalAddress(hal::selector::kDeviceUID), hal::PropertyFault::nullStringValue());
        }
        const auto device = AggregateKit::createOutputAggregate(members, "FENTO-MultiOut Desk", false);
        EXPECT_EQ(device->id, 7u) << row.label;
        EXPECT_EQ(device->sampleRate, row.rate) << row.label;
        EXPECT_EQ(device->name, row.name) << row.label;
        EXPECT_EQ(device->uid, row.nameUnreadable ? "?" : "FENTO-MultiOut-Alpha-UID+Beta-UID") << row.label;
    }
}

TEST(AggregateKit, NameThatIsNotUtf8StillLogsAndBuilds) {
    // The first member's name contains a byte that is not valid UTF-8.
    SimulatedHardware hardware({plainDevice(5, "Caf\xE9", 0, 2), plainDevice(6, "Beta", 0, 2)});
    platform::ScopedSystemLogCapture log;
    const auto device = AggregateKit::createOutputAggregate(AudioSystem::enumerate(), std::nullopt, false);
    // The device name keeps the raw byte unchanged.
    EXPECT_EQ(device->name, "FENTO-MultiOut Caf\xE9 + Beta");
    ASSERT_EQ(log.lines().size(), 1u);
    // The logged JSON carries the name with the invalid byte replaced, so logging the description
    // still succeeds.
    EXPECT_NE(log.lines()[0].find("\"name\":\"Caf\xEF\xBF\xBD\""), std::string::npos);
}

TEST(AggregateKit, StaleDevicesByNameOrUidPrefix) {
    auto byUID = plainDevice(10, "Old", 0, 2);
    byUID.uid = "FENTO-MultiOut-X+Y";
    auto byName = plainDevice(11, "FENTO-MultiOut Desk", 0, 2);
    auto neither = plainDevice(12, "Desk FENTO-MultiOut", 0, 2);
    SimulatedHardware hardware({byUID, neither, byName});
    // A UID or name matches only when it starts with the prefix; a name containing the prefix
    // later does not. IDs 10 and 11 come back in that order.
    EXPECT_EQ(AggregateKit::findStaleMultiOutputAggregates(), (std::vector<std::uint32_t>{10, 11}));
}

}  // namespace
