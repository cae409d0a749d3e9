/*
 * Tests how PluginSettings builds text identities. ownerIdentity joins its components, each
 * written as its byte length, a colon, then its text. mainProcessingIdentity returns such a string
 * for a main output bound to listed devices, or nothing when the output, its binding or the device
 * list cannot be matched. The Bound fixture holds one consistent setup, and each case takes a
 * fresh copy and edits a single part of it, so every result differs from a known-good identity in
 * one way only.
 */
#include <gtest/gtest.h>

#include <functional>

#include "ZevroMonitorApp/Model/OutputBinding.h"
#include "ZevroMonitorApp/Model/PluginSettings.h"
#include "ZevroMonitorApp/Support/RoutingFixtures.h"

using namespace zevro;
using namespace zevro::testing_support;

namespace {

// Inputs of mainProcessingIdentity: a 5.1 output on channels 0 to 5, bound to device D at offset
// 0, with D and E listed as present and epoch 3.
struct Bound {
    Rovoruv monitor = output("out-1", "5.1", channels(0, 6));
    OutputBinding binding;
    std::vector<AudioDeviceInfo> available{device("D", 8, 0, 41), device("E", 2, 0, 42)};
    std::uint64_t epoch = 3;

    Bound() {
        binding.devices = {device("D", 8, 0, 41)};
        binding.offsets = {{"D", 0}};
    }
    std::optional<std::string> identity() const {
        return PluginSettings::mainProcessingIdentity(monitor, binding, available, epoch);
    }
};

}  // namespace

TEST(MainProcessingIdentity, ComponentsAreLengthPrefixed) {
    EXPECT_EQ(PluginSettings::ownerIdentity({"Main", "3", "out-1"}), "4:Main1:35:out-1");
    // The middle dot is two bytes in UTF-8, so the lengths count bytes, not characters.
    EXPECT_EQ(PluginSettings::ownerIdentity({"", "·"}), "0:2:·");
    // Traced: the components are Main, 3 and out-1, then D with 41 and 8 from the bound device,
    // then 5.1, then the six map entries 0 to 5, each prefixed by its length; the output's name is
    // not among them.
    EXPECT_EQ(Bound().identity(), "4:Main1:35:out-11:D2:411:83:5.11:01:11:21:31:41:5");
}

TEST(MainProcessingIdentity, AbsentWhenTheOutputCannotBeTrusted) {
    struct Case {
        const char* name;
        std::function<void(Bound&)> change;
    };
    const Case cases[] = {
        {"cue role", [](Bound& s) { s.monitor.role = MonitorRole::cueA; }},
        {"empty id", [](Bound& s) { s.monitor.id.clear(); }},
        {"no bound channels", [](Bound& s) { s.binding = OutputBinding{}; }},
        {"more than 64 bound channels",
         [](Bound& s) {
             // D's 8 channels plus W's 64 make 72, past the limit of 64.
             s.binding.devices.push_back(device("W", 64));
             s.binding.offsets["W"] = 8;
         }},
        {"unreadable pinned UID",
         [](Bound& s) {
             s.monitor.deviceUID = "?";
             s.binding.offsets["?"] = 0;
         }},
        {"device listed twice", [](Bound& s) { s.available.push_back(device("D", 8, 0, 41)); }},
        {"device not present", [](Bound& s) { s.available = {device("E", 2)}; }},
        {"pinned device not bound", [](Bound& s) { s.monitor.deviceUID = "E"; }},
        {"device without outputs",
         [](Bound& s) {
             s.binding.devices = {device("D", 0, 0, 41), device("F", 8)};
             s.binding.offsets = {{"D", 0}, {"F", 0}};
         }},
        {"empty map", [](Bound& s) { s.monitor.channelMap.clear(); }},
        {"duplicate entries", [](Bound& s) { s.monitor.channelMap[5] = 4; }},
        {"unassigned entry", [](Bound& s) { s.monitor.channelMap[5] = -1; }},
        {"entry beyond the device", [](Bound& s) { s.monitor.channelMap[5] = 8; }},
    };
    ASSERT_TRUE(Bound().identity());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bound s;
        c.change(s);
        EXPECT_EQ(s.identity(), std::nullopt);
    }
}

TEST(MainProcessingIdentity, ChangesWithWhatTheStateDependsOn) {
    const std::string base = *Bound().identity();
    const std::function<void(Bound&)> changes[] = {
        [](Bound& s) { s.epoch = 4; },
        [](Bound& s) { s.monitor.id = "out-2"; },
        [](Bound& s) { s.binding.devices[0].id = 99; },
        [](Bound& s) {
            s.binding.devices[0].outputChannels = 10;
            s.available[0].outputChannels = 10;
        },
        [](Bound& s) { s.monitor.layoutName = "6.0"; },
        [](Bound& s) { s.monitor.channelMap[0] = 7; },
    };
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        SCOPED_TRACE(i);
        Bound s;
        changes[i](s);
        ASSERT_TRUE(s.identity());
        EXPECT_NE(*s.identity(), base);
    }
    Bound renamed;
    renamed.monitor.name = "Another name";
    // Renaming keeps the identity, since the name is not one of its components.
    EXPECT_EQ(renamed.identity(), base);
}
