/*
 * Covers virtual-device management: the error messages the user sees, building a create command
 * from user input, the dictionaries sent to the driver, validating the driver's answer into a
 * snapshot, and the service that checks capacity, writes one command and reads the result back.
 * VirtualDeviceService is built from a read function and a write function. FakeDriver supplies
 * both in memory, while the live tests use VirtualDeviceAccess::live() against simulated hardware
 * with a fixture driver. failureOf turns a thrown VirtualDeviceError into its case, so every test
 * compares outcomes as optional cases.
 */
#include "ZevroMonitorApp/Settings/VirtualDeviceService.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Support/FixtureLoopbackDriver.h"
#include "Support/SimulatedHardware.h"
#include "ZevroMonitorApp/Settings/VirtualDeviceError.h"

namespace zevro {
namespace {

using Case = VirtualDeviceError::Case;
using platform::PropertyDictionary;
using platform::PropertyListValue;
using testing_support::FixtureLoopbackDriver;
using testing_support::SimulatedHardware;

// Returns the case of a VirtualDeviceError thrown by body, and copies its text into message when
// one is given. Returns nothing if body returns normally; any other exception passes out
// unchanged.
std::optional<Case> failureOf(const std::function<void()>& body, std::string* message = nullptr) {
    try {
        body();
    } catch (const VirtualDeviceError& error) {
        if (message) *message = error.what();
        return error.which();
    }
    return std::nullopt;
}

TEST(VirtualDeviceError, MessagesAreTheOnesTheUserSees) {
    // The status is inserted in decimal, sign included.
    EXPECT_STREQ(VirtualDeviceError::failed(-50).what(),
                 "Driver rejected the request (OSStatus -50). Stop audio in apps using the device before deleting it.");
    EXPECT_EQ(VirtualDeviceError::failed(1852797029).status(), 1852797029);
    const std::vector<std::pair<Case, std::string>> messages{
        {Case::driverRequired, "FENTO Audio driver 1.1 or later is required for device management."},
        {Case::invalidName, "Enter a name of 1\u2013120 UTF-8 bytes without control characters."},
        {Case::invalidChannels, "Choose 1\u201364 channels."},
        {Case::capacity, "The virtual-device limit has been reached."},
        {Case::invalidResponse, "The driver returned an invalid device-management response."},
    };
    for (const auto& [which, text] : messages) EXPECT_EQ(VirtualDeviceError(which).what(), text);
}

TEST(VirtualDeviceCreateCommand, NamesArePrefixedTrimmedAndBounded) {
    struct Row {
        std::string name;
        std::int64_t channels;
        std::optional<std::string> deviceName;  // none: refused
        std::optional<Case> refusal;
    };
    const std::string bytes114(114, 'a');
    // Input is trimmed, and the prefix with its space is added unless the input already starts
    // with it exactly. The 1–120 byte bound applies to the trimmed input, not the prefixed name.
    // So 120 x's pass and become 126 bytes, and 60 two-byte characters make exactly 120. An input
    // that already carries the prefix counts it: prefix plus 114 x's is 120 bytes and passes,
    // while prefix plus 115 is 121 and is refused.
    const std::vector<Row> rows{
        {" Dialogue \n", 64, "FENTO Dialogue", {}},
        {"FENTO Dialogue", 2, "FENTO Dialogue", {}},
        {"FENTODialogue", 2, "FENTO FENTODialogue", {}},
        {"fento Dialogue", 2, "FENTO fento Dialogue", {}},
        {std::string(120, 'x'), 1, "FENTO " + std::string(120, 'x'), {}},
        {[] { std::string s; for (int i = 0; i < 60; ++i) s += "\u00E9"; return s; }(), 8, {}, {}},
        {std::string(121, 'x'), 1, {}, Case::invalidName},
        {"FENTO " + std::string(115, 'x'), 1, {}, Case::invalidName},
        {"FENTO " + bytes114, 1, "FENTO " + bytes114, {}},
        {"", 2, {}, Case::invalidName},
        {" \t\n ", 2, {}, Case::invalidName},
        {"Dia\tlogue", 2, {}, Case::invalidName},
        {"Dia\u200Blogue", 2, {}, Case::invalidName},
        {"Dialogue", 0, {}, Case::invalidChannels},
        {"Dialogue", 65, {}, Case::invalidChannels},
        {"", 0, {}, Case::invalidName},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name + " / " + std::to_string(row.channels));
        std::optional<VirtualDeviceCommand> command;
        const auto failure = failureOf(
            [&] { command = VirtualDeviceService::createCommand(row.name, row.channels, "FENTO.Dynamic.X"); });
        // The last row, an empty name with 0 channels, reports invalidName, so the name is checked
        // before the channels.
        EXPECT_EQ(failure, row.refusal);
        if (row.refusal) continue;
        ASSERT_TRUE(command);
        const auto& create = std::get<VirtualDeviceCommand::Create>(command->value);
        // Rows without an expected name check only the prefix.
        if (row.deviceName) {
            EXPECT_EQ(create.name, *row.deviceName);
        }
        EXPECT_TRUE(create.name.starts_with("FENTO "));
        EXPECT_EQ(create.channels, row.channels);
        EXPECT_EQ(create.uid, "FENTO.Dynamic.X");
    }
}

TEST(VirtualDeviceCommand, DictionariesCarryTheDriverKeys) {
    // Each command becomes a flat dictionary keyed by operation. Delete carries only the uid, and
    // deleteAll carries nothing else.
    EXPECT_EQ(VirtualDeviceCommand::create("FENTO A", 2, "FENTO.X").dictionary(),
              PropertyListValue(PropertyDictionary{
                  {"operation", "create"}, {"name", "FENTO A"}, {"channels", 2}, {"uid", "FENTO.X"}}));
    EXPECT_EQ(VirtualDeviceCommand::deleteDevice("FENTO.X").dictionary(),
              PropertyListValue(PropertyDictionary{{"operation", "delete"}, {"uid", "FENTO.X"}}));
    EXPECT_EQ(VirtualDeviceCommand::deleteAll().dictionary(),
              PropertyListValue(PropertyDictionary{{"operation", "deleteAll"}}));
}

// Builds a driver answer whose version defaults to 1, the version the well-formed cases use.
PropertyListValue answer(std::int64_t maximum, PropertyListValue::Array devices, std::int64_t version = 1) {
    return PropertyDictionary{{"version", version}, {"maximumDevices", maximum}, {"devices", std::move(devices)}};
}

TEST(VirtualDeviceResponse, OnlyAWellFormedAnswerReads) {
    const auto good = FixtureLoopbackDriver::device("FENTO.A", "FENTO A", 2);
    // Copies the good entry with one key replaced or added, so each refused row breaks a single
    // rule.
    const auto withKey = [&](const std::string& key, PropertyListValue value) {
        auto entry = good;
        entry[key] = std::move(value);
        return entry;
    };
    struct Row {
        const char* what;
        PropertyListValue response;
    };
    // One bad field anywhere rejects the whole answer. That covers a version other than 1, a
    // maximum outside 1–64 or below the listed count, a name lacking the prefix with its space, a
    // foreign uid, channels outside 1–64 or not an integer, a version given as a flag, missing
    // devices, and non-dictionaries.
    const std::vector<Row> refused{
        {"version 2", answer(16, {good}, 2)},
        {"maximum 0", answer(0, {})},
        {"maximum 65", answer(65, {good})},
        {"fewer allowed than listed", answer(1, {good, FixtureLoopbackDriver::device("FENTO.B", "FENTO B", 2)})},
        {"name without prefix", answer(16, {withKey("name", "Dialogue")})},
        {"name with the word only", answer(16, {withKey("name", "FENTODialogue")})},
        {"uid not FENTO", answer(16, {withKey("uid", "OTHER.A")})},
        {"0 channels", answer(16, {withKey("channels", 0)})},
        {"65 channels", answer(16, {withKey("channels", 65)})},
        {"channels as text", answer(16, {withKey("channels", "2")})},
        {"version as flag", PropertyDictionary{{"version", true}, {"maximumDevices", 4}, {"devices", PropertyListValue::Array{}}}},
        {"devices missing", PropertyDictionary{{"version", 1}, {"maximumDevices", 4}}},
        {"device not a dictionary", answer(16, {PropertyListValue("FENTO.A")})},
        {"not a dictionary", PropertyListValue::Array{}},
    };
    for (const auto& row : refused) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(failureOf([&] { VirtualDeviceAccess::snapshotFromResponse(row.response); }), Case::invalidResponse);
    }

    // Unknown keys are ignored, and only the boolean true marks a device in use; the integer 1
    // reads as not in use.
    auto extra = withKey("colour", "red");
    const auto snapshot = VirtualDeviceAccess::snapshotFromResponse(answer(
        64, {good, withKey("inUse", true), withKey("inUse", 1), extra}));
    // 64 is accepted as the maximum, the top of the allowed range.
    EXPECT_EQ(snapshot.maximum, 64);
    ASSERT_EQ(snapshot.records.size(), 4u);
    EXPECT_EQ(snapshot.records[0], (VirtualDeviceRecord{"FENTO.A", "FENTO A", 2, false}));
    EXPECT_TRUE(snapshot.records[1].inUse);
    EXPECT_FALSE(snapshot.records[2].inUse);
    EXPECT_EQ(snapshot.records[3], snapshot.records[0]);
}

/// A driver in memory behind plain access functions.
struct FakeDriver {
    // Starts with no devices and room for four.
    VirtualDeviceSnapshot state{{}, 4};
    std::vector<VirtualDeviceCommand> written;
    std::function<void(VirtualDeviceSnapshot&, const VirtualDeviceCommand&)> apply;

    // The lambdas capture this, so the driver must outlive the service. read returns a copy of
    // state, and write logs the command before apply changes the state.
    VirtualDeviceService service() {
        return VirtualDeviceService({[this] { return state; },
                                     [this](const VirtualDeviceCommand& command) {
                                         written.push_back(command);
                                         if (apply) apply(state, command);
                                     }});
    }
};

TEST(VirtualDeviceService, AtTheLimitCreateWritesNothingButDeletesRun) {
    FakeDriver driver;
    for (int i = 0; i < 4; ++i) {
        driver.state.records.push_back({"FENTO.D" + std::to_string(i), "FENTO D" + std::to_string(i), 2, false});
    }
    // Only deletes change the state here, so the read-back after each delete finds the device
    // gone.
    driver.apply = [](VirtualDeviceSnapshot& state, const VirtualDeviceCommand& command) {
        if (const auto* remove = std::get_if<VirtualDeviceCommand::Delete>(&command.value)) {
            std::erase_if(state.records, [&](const VirtualDeviceRecord& r) { return r.uid == remove->uid; });
        } else if (std::holds_alternative<VirtualDeviceCommand::DeleteAll>(command.value)) {
            state.records.clear();
        }
    };
    const auto service = driver.service();

    // With four of four devices, the create is refused before anything is written.
    EXPECT_EQ(failureOf([&] { service.perform(VirtualDeviceCommand::create("FENTO E", 2, "FENTO.E")); }),
              Case::capacity);
    EXPECT_TRUE(driver.written.empty());
    EXPECT_EQ(service.perform(VirtualDeviceCommand::deleteDevice("FENTO.D1")).records.size(), 3u);
    EXPECT_TRUE(service.perform(VirtualDeviceCommand::deleteAll()).records.empty());
    // Only the two deletes reached the driver.
    EXPECT_EQ(driver.written.size(), 2u);
}

TEST(VirtualDeviceService, ReadBackDecidesSuccess) {
    struct Row {
        const char* what;
        VirtualDeviceCommand command;
        std::function<void(VirtualDeviceSnapshot&)> driverDoes;
        bool succeeds;
    };
    // Success is judged by reading the driver back after the write. A create needs its uid present
    // with the requested channels, though the name may differ. A delete needs the uid gone, and
    // deleteAll needs no records left.
    const std::vector<Row> rows{
        {"create with its channels, renamed", VirtualDeviceCommand::create("FENTO A", 8, "FENTO.A"),
         [](auto& s) { s.records.push_back({"FENTO.A", "FENTO Renamed", 8, false}); }, true},
        {"create with other channels", VirtualDeviceCommand::create("FENTO A", 8, "FENTO.A"),
         [](auto& s) { s.records.push_back({"FENTO.A", "FENTO A", 2, false}); }, false},
        {"create ignored", VirtualDeviceCommand::create("FENTO A", 8, "FENTO.A"), [](auto&) {}, false},
        {"delete leaves the uid", VirtualDeviceCommand::deleteDevice("FENTO.K"), [](auto&) {}, false},
        {"delete all leaves one", VirtualDeviceCommand::deleteAll(),
         [](auto& s) { s.records.resize(1); }, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        FakeDriver driver;
        driver.state.records = {{"FENTO.K", "FENTO K", 2, false}, {"FENTO.L", "FENTO L", 2, true}};
        driver.apply = [&](VirtualDeviceSnapshot& state, const VirtualDeviceCommand&) { row.driverDoes(state); };
        const auto failure = failureOf([&] { driver.service().perform(row.command); });
        EXPECT_EQ(failure.has_value(), !row.succeeds);
        // value_or maps success to Case::failed, so one comparison checks both outcomes: successes
        // expect that placeholder, and failures must be invalidResponse.
        EXPECT_EQ(failure.value_or(Case::failed), row.succeeds ? Case::failed : Case::invalidResponse);
        // Every row wrote exactly once, whatever the outcome.
        EXPECT_EQ(driver.written.size(), 1u);
    }
}

TEST(VirtualDeviceService, AccessErrorsPassThroughUnchanged) {
    // A write that throws surfaces its own case and text unchanged.
    const VirtualDeviceService refusing({[]() -> VirtualDeviceSnapshot { return {{}, 4}; },
                                         [](const VirtualDeviceCommand&) { throw VirtualDeviceError::failed(-50); }});
    std::string message;
    EXPECT_EQ(failureOf([&] { refusing.perform(VirtualDeviceCommand::deleteAll()); }, &message), Case::failed);
    EXPECT_NE(message.find("OSStatus -50"), std::string::npos);

    int writes = 0;
    // A read failing with driverRequired stops perform before any write, which shows that perform
    // reads first.
    const VirtualDeviceService absent(
        {[]() -> VirtualDeviceSnapshot { throw VirtualDeviceError(Case::driverRequired); },
         [&](const VirtualDeviceCommand&) { ++writes; }});
    EXPECT_EQ(failureOf([&] { absent.perform(VirtualDeviceCommand::deleteAll()); }), Case::driverRequired);
    EXPECT_EQ(writes, 0);
}

TEST(VirtualDeviceLive, CreatesAndDeletesThroughTheDriverProperty) {
    SimulatedHardware hardware;
    FixtureLoopbackDriver driver(*hardware);
    // The fixture starts with one in-use device and, as the listing shows, a maximum of 16.
    driver.state().devices = {FixtureLoopbackDriver::device("FENTO2", "FENTO 2", 2, true)};
    const VirtualDeviceService service(VirtualDeviceAccess::live());

    const auto listed = service.access().read();
    EXPECT_EQ(listed.maximum, 16);
    ASSERT_EQ(listed.records.size(), 1u);
    EXPECT_EQ(listed.records[0], (VirtualDeviceRecord{"FENTO2", "FENTO 2", 2, true}));

    const auto command = VirtualDeviceService::createCommand(" Dialogue ", 6, "FENTO.Dynamic.1");
    // The new device is appended after the existing one, trimmed and prefixed.
    const auto after = service.perform(command);
    ASSERT_EQ(after.records.size(), 2u);
    EXPECT_EQ(after.records[1], (VirtualDeviceRecord{"FENTO.Dynamic.1", "FENTO Dialogue", 6, false}));
    // The write carried the command's dictionary.
    ASSERT_EQ(driver.state().commands.size(), 1u);
    EXPECT_EQ(driver.state().commands[0], command.dictionary());
    // Exactly one hardware property write, addressed to the driver's object.
    ASSERT_EQ(hardware->writes().size(), 1u);
    EXPECT_EQ(hardware->writes()[0].object, driver.id());

    // deleteAll leaves nothing, including the device the fixture marked in use.
    EXPECT_TRUE(service.perform(VirtualDeviceCommand::deleteAll()).records.empty());
}

TEST(VirtualDeviceLive, LimitIsCheckedBeforeAnythingIsWritten) {
    SimulatedHardware hardware;
    FixtureLoopbackDriver driver(*hardware);
    // A maximum of 1, with one device already present, puts any create over capacity.
    driver.state().maximum = 1;
    driver.state().devices = {FixtureLoopbackDriver::device("FENTO.A", "FENTO A", 2)};
    const VirtualDeviceService service(VirtualDeviceAccess::live());
    EXPECT_EQ(failureOf([&] { service.perform(VirtualDeviceCommand::create("FENTO B", 2, "FENTO.B")); }),
              Case::capacity);
    EXPECT_TRUE(hardware->writes().empty());
}

TEST(VirtualDeviceLive, WithoutTheDriverEveryReadAndWriteNeedsIt) {
    struct Row {
        const char* what;
        std::function<void(platform::hal::Simulated&)> install;
    };
    // No plug-in, a plug-in from another bundle, and a plug-in without the property all read as no
    // driver.
    const std::vector<Row> rows{
        {"no plug-in", [](auto&) {}},
        {"another bundle", [](auto& hw) { FixtureLoopbackDriver(hw, "com.example.other"); }},
        {"plug-in without the property", [](auto& hw) { FixtureLoopbackDriver(hw, FixtureLoopbackDriver::kBundleID, false); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        SimulatedHardware hardware;
        row.install(*hardware);
        const auto access = VirtualDeviceAccess::live();
        // Reading and writing both fail with driverRequired, and nothing reaches the hardware.
        EXPECT_EQ(failureOf([&] { access.read(); }), Case::driverRequired);
        EXPECT_EQ(failureOf([&] { access.write(VirtualDeviceCommand::deleteAll()); }), Case::driverRequired);
        EXPECT_TRUE(hardware->writes().empty());
    }
}

TEST(VirtualDeviceLive, RefusedWritesAndBadAnswers) {
    SimulatedHardware hardware;
    FixtureLoopbackDriver driver(*hardware);
    const auto access = VirtualDeviceAccess::live();

    // A nonzero status built from a four-character code fails the write, and the message shows it
    // as a decimal OSStatus.
    driver.state().writeStatus = static_cast<platform::hal::Status>(platform::fourCC("nope"));
    std::string message;
    EXPECT_EQ(failureOf([&] { access.write(VirtualDeviceCommand::deleteDevice("FENTO.A")); }, &message),
              Case::failed);
    EXPECT_EQ(message, "Driver rejected the request (OSStatus 1852797029). Stop audio in apps using the device "
                       "before deleting it.");

    // Undecodable bytes, no bytes at all, and a well-formed answer of version 2 are each rejected
    // as invalid.
    for (const platform::Bytes& raw : {platform::Bytes{'g', 'a', 'r', 'b', 'a', 'g', 'e'}, platform::Bytes{},
                                       platform::PropertyList::writeBinary(answer(16, {}, 2))}) {
        driver.state().rawAnswer = raw;
        EXPECT_EQ(failureOf([&] { access.read(); }), Case::invalidResponse);
    }
    // With the raw override cleared, a version 2 set in the fixture's state is refused as well.
    driver.state().rawAnswer.reset();
    driver.state().version = 2;
    EXPECT_EQ(failureOf([&] { access.read(); }), Case::invalidResponse);
}

}  // namespace
}  // namespace zevro
