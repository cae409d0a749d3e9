/*
 * Checks how the app model reconciles its stored routing configuration with a newly reported
 * device list. Each test builds a RoutingConfig with the fixture helpers, creates a model with
 * modelWith, then calls reloadDevices, refreshDescriptors or setSourceDevice and inspects the
 * routing config, the tiles and the save count. reloadDevices rematches stored descriptors by UID
 * or by name and may replace or default the output side. refreshDescriptors only swaps matching
 * descriptors in place. setSourceDevice is the call in these tests that hands the config to the
 * configuration service. Channel widths and talkback candidates are read from the device list the
 * model last received.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZevroMonitorApp/Support/AppModelFixture.h"

using namespace zevro;
using namespace zevro::testing_support;

namespace {

using AppModelDevices = AppModelTest;

// Builds an AudioDeviceInfo in field order id, UID, name, input count, output count, so each case
// fits on one line.
AudioDeviceInfo named(std::uint32_t id, std::string uid, std::string name, int inputs, int outputs) {
    return AudioDeviceInfo{id, std::move(uid), std::move(name), inputs, outputs};
}

// The stored UID is missing from the new list, so the match falls back to the device name; the
// unrelated device is listed first to show that the name decides, not the position.
TEST_F(AppModelDevices, OutputDeviceBackUnderANewUIDWithItsNameIsAdoptedAgain) {
    RoutingConfig config = configWith(stereoSources(1), stereoOutputs(2));
    config.outputBus.device = named(3, "Old-UID", "Desk Speakers", 0, 8);
    const auto model = modelWith(config);
    const AudioDeviceInfo returned = named(30, "New-UID", "Desk Speakers", 0, 8);
    const AudioDeviceInfo other = named(31, "Other-UID", "Other", 0, 8);

    // The layout passed with the list becomes the current layout, which the check of its name
    // below confirms.
    model->reloadDevices({other, returned}, SpeakerLayout::layout5_1());
    EXPECT_EQ(model->routingConfig().outputBus.device, returned);
    EXPECT_EQ(model->routingConfig().outputBus.monitors, config.outputBus.monitors);
    EXPECT_EQ(model->routingConfig().selectedMonitorID, "m0");
    EXPECT_EQ(model->allDevices(), (std::vector<AudioDeviceInfo>{other, returned}));
    EXPECT_EQ(model->currentLayoutName(), "5.1");
    // Adopting the device under its new UID changes the config in memory only; a reload hands
    // nothing to the configuration service.
    EXPECT_EQ(saveCount(), 0u);
}

// A stored two-output Desk device is either missing or now reports a single output. The first
// present device replaces it when listed; otherwise the bus ends up with no device. The outputs
// are kept unless there are none, in which case 16 defaults are made.
TEST_F(AppModelDevices, StoredOutputDeviceGoneOrTooNarrowTakesThePreferredOutput) {
    const AudioDeviceInfo interface = presentDevices()[0];
    struct Case {
        const char* name;
        std::vector<AudioDeviceInfo> devices;
        std::vector<Rovoruv> monitors;
        std::optional<AudioDeviceInfo> expectedDevice;
        std::vector<Rovoruv> expectedMonitors;
    };
    const Case cases[] = {
        {"single output channel", {named(3, "Desk-UID", "Desk", 0, 1), interface}, stereoOutputs(2), interface,
         stereoOutputs(2)},
        {"absent", {interface}, stereoOutputs(2), interface, stereoOutputs(2)},
        {"no device of two outputs", {named(3, "Desk-UID", "Desk", 0, 1)}, stereoOutputs(2), std::nullopt,
         stereoOutputs(2)},
        {"no device and no outputs", {named(3, "Desk-UID", "Desk", 0, 1)}, {}, std::nullopt,
         RoutingModel::defaultMonitors(16)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoutingConfig config = configWith(stereoSources(1), c.monitors);
        // Every case starts from the same stored Desk with two outputs; the listed Desk has the
        // same UID but only one output, which is too narrow.
        config.outputBus.device = named(3, "Desk-UID", "Desk", 0, 2);
        const auto model = modelWith(config);
        model->reloadDevices(c.devices, model->currentLayout());
        EXPECT_EQ(model->routingConfig().outputBus.device, c.expectedDevice);
        EXPECT_EQ(model->routingConfig().outputBus.monitors, c.expectedMonitors);
        // The selection and the first output tile must both land on the first expected output, or
        // on none if that list were empty.
        const auto firstMain = c.expectedMonitors.empty() ? std::nullopt : std::optional(c.expectedMonitors[0].id);
        EXPECT_EQ(model->routingConfig().selectedMonitorID, firstMain);
        EXPECT_EQ(model->monitors()[0].monitorID, firstMain);
    }
}

// A stored device that is found but whose bus has no outputs gets defaults sized to that device:
// 12 outputs give defaultMonitors(12), and the first of them becomes the selection.
TEST_F(AppModelDevices, FoundOutputDeviceWithoutOutputsGetsTheDefaultOutputs) {
    RoutingConfig config = configWith(stereoSources(1), {});
    config.outputBus.device = named(3, "Desk-UID", "Desk", 0, 12);
    const auto model = modelWith(config);
    model->reloadDevices({named(4, "Desk-UID", "Desk", 0, 12)}, model->currentLayout());
    EXPECT_EQ(model->routingConfig().outputBus.monitors, RoutingModel::defaultMonitors(12));
    EXPECT_EQ(model->routingConfig().selectedMonitorID, RoutingModel::defaultMonitors(12).front().id);
}

TEST_F(AppModelDevices, ReloadRefreshesSourcesAndFollowsTheSelectedSource) {
    Source own = source("own", "2.0", {0, 1});
    own.device = named(5, "Mic-UID", "Mic", 2, 0);
    Source absent = source("absent", "2.0", {0, 1});
    absent.device = named(6, "Away-UID", "Away", 4, 0);
    RoutingConfig config = configWith({own, absent, source("bus", "2.0", {2, 3})}, stereoOutputs(1));
    config.inputBus.device = named(7, "Bus-UID", "Bus", 8, 0);
    config.outputBus.device = presentDevices()[0];
    const auto model = modelWith(config);

    const AudioDeviceInfo mic = named(50, "Mic-UID", "Mic (renamed)", 2, 0);
    const AudioDeviceInfo bus = named(70, "Bus-UID", "Bus", 8, 0);
    // Mic-UID comes back with a new id and name and should replace the stored descriptor wherever
    // that UID appears; Away-UID is not listed at all.
    model->reloadDevices({mic, bus, presentDevices()[0]}, model->currentLayout());
    const auto& input = model->routingConfig().inputBus;
    EXPECT_EQ(input.sources[0].device, mic);
    // A source whose device is absent keeps its stored descriptor, and a source with no device of
    // its own stays without one.
    EXPECT_EQ(input.sources[1].device, absent.device);
    EXPECT_FALSE(input.sources[2].device.has_value());
    EXPECT_EQ(input.device, mic);  // the selected source's refreshed device

    // The bus device is refreshed when the selection has no device of its own, and kept when absent.
    model->setSelectedSourceID("bus");
    // Same UID and name as the first descriptor but a new id, so the check below can tell the
    // refreshed descriptor from the earlier one.
    const AudioDeviceInfo micAgain = named(51, "Mic-UID", "Mic", 2, 0);
    model->reloadDevices({micAgain}, model->currentLayout());
    EXPECT_EQ(model->routingConfig().inputBus.device, micAgain);
    model->setSelectedSourceID("absent");
    // An empty list matches nothing: the selected source's stored device becomes the bus device,
    // and every stored descriptor is kept as it was.
    model->reloadDevices({}, model->currentLayout());
    EXPECT_EQ(model->routingConfig().inputBus.device, absent.device);
    EXPECT_EQ(model->routingConfig().inputBus.sources[0].device, micAgain);
    // None of the reloads saved.
    EXPECT_EQ(saveCount(), 0u);
}

// A config with no sources receives the input side that makeDefaultConfig builds for the present
// devices, including its selected source. The outputs that were already there are kept.
TEST_F(AppModelDevices, EmptyConfigurationTakesTheDefaultInputSide) {
    const auto model = modelWith(configWith({}, stereoOutputs(1)));
    ASSERT_TRUE(model->routingConfig().inputBus.sources.empty());
    model->reloadDevices(presentDevices(), model->currentLayout());
    const RoutingConfig fallback = RoutingModel::makeDefaultConfig(presentDevices(), kInterfaceID);
    EXPECT_EQ(model->routingConfig().inputBus, fallback.inputBus);
    EXPECT_EQ(model->selectedSourceID(), fallback.selectedSourceID);
    EXPECT_FALSE(model->routingConfig().inputBus.sources.empty());
    EXPECT_EQ(model->routingConfig().outputBus.monitors, stereoOutputs(1));
}

// refreshDescriptors replaces a descriptor only where the UID matches and the device has channels
// in the needed direction. It stores the whole list and leaves the source tiles as they were.
TEST_F(AppModelDevices, RefreshDescriptorsUpdatesMatchingDevicesOnly) {
    Source own = source("own", "2.0", {0, 1});
    own.device = named(5, "Mic-UID", "Mic", 2, 0);
    Source away = source("away", "2.0", {0, 1});
    away.device = named(6, "Away-UID", "Away", 2, 0);
    RoutingConfig config = configWith({own, away}, stereoOutputs(1));
    config.inputBus.device = named(5, "Mic-UID", "Mic", 2, 0);
    config.outputBus.device = named(8, "Out-UID", "Out", 0, 2);
    const auto model = modelWith(config);
    const auto tilesBefore = model->sources();

    const AudioDeviceInfo mic = named(55, "Mic-UID", "Mic Pro", 2, 0);
    const AudioDeviceInfo out = named(88, "Out-UID", "Out Pro", 0, 2);
    // Same UID without channels of the needed direction does not count.
    const AudioDeviceInfo outAsInput = named(89, "Away-UID", "Away as output", 0, 2);
    // Away-UID appears here only with outputs, so the away source keeps its stored input
    // descriptor.
    model->refreshDescriptors({outAsInput, mic, out});
    const auto& result = model->routingConfig();
    EXPECT_EQ(result.inputBus.device, mic);
    EXPECT_EQ(result.inputBus.sources[0].device, mic);
    EXPECT_EQ(result.inputBus.sources[1].device, away.device);
    EXPECT_EQ(result.outputBus.device, out);
    EXPECT_EQ(model->allDevices().size(), 3u);
    EXPECT_EQ(model->sources(), tilesBefore);  // not rebuilt
    EXPECT_EQ(saveCount(), 0u);
}

// With the third argument true, a locked source refuses a new device. An unknown id and a device
// with no inputs are refused as well. Every refusal leaves the config and the save count
// untouched.
TEST_F(AppModelDevices, BindingASourceRespectsItsLockAndPinsTheOthers) {
    Source locked = source("locked", "2.0", {0, 1});
    locked.locked = true;
    Source own = source("own", "2.0", {2, 3});
    own.device = named(5, "Mic-UID", "Mic", 2, 0);
    RoutingConfig config = configWith({locked, source("follower", "2.0", {4, 5}), own}, stereoOutputs(1));
    const AudioDeviceInfo previousBus = named(7, "Bus-UID", "Bus", 8, 0);
    config.inputBus.device = previousBus;
    config.selectedSourceID = "locked";
    const auto model = modelWith(config);
    const AudioDeviceInfo interface = presentDevices()[0];
    const RoutingConfig loaded = model->routingConfig();

    EXPECT_FALSE(model->setSourceDevice("locked", interface, true));
    EXPECT_FALSE(model->setSourceDevice("nothing", interface, false));
    EXPECT_FALSE(model->setSourceDevice("locked", named(9, "Out-UID", "Out", 0, 2), false));
    EXPECT_EQ(model->routingConfig(), loaded);
    EXPECT_EQ(saveCount(), 0u);

    // With the third argument false the locked source accepts the interface, and that edit saves
    // once.
    EXPECT_TRUE(model->setSourceDevice("locked", interface, false));
    const auto& input = model->routingConfig().inputBus;
    EXPECT_EQ(input.sources[0].device, interface);
    // The follower had no device and used the bus device; once the bus changes, it is pinned to
    // the previous bus descriptor instead of following the new one.
    EXPECT_EQ(input.sources[1].device, previousBus);
    EXPECT_EQ(input.sources[2].device, own.device);
    EXPECT_EQ(input.device, interface);  // the selected source's device
    // Tiles are rebuilt after the bind: the first tile's sub text now begins with Interface.
    EXPECT_EQ(model->sources()[0].sub.rfind("Interface", 0), 0u);
    EXPECT_EQ(saveCount(), 1u);

    // The follower is not locked, so a bind with true succeeds and saves. It leaves the bus device
    // alone because the follower is not the selected source.
    EXPECT_TRUE(model->setSourceDevice("follower", named(5, "Mic-UID", "Mic", 2, 0), true));
    EXPECT_EQ(model->routingConfig().inputBus.device, interface);  // not the selected source
    EXPECT_EQ(saveCount(), 2u);
}

// Widths come only from the present device list, looked up by UID. An absent device gives none
// even with 24 stored inputs. A present one gives the listed 8 inputs or 16 outputs, not the
// stored 99. An entry with no device of its own and no bus device gives none.
TEST_F(AppModelDevices, ChannelWidthsComeFromThePresentDeviceList) {
    Source absent = source("absent", "2.0", {0, 1});
    absent.device = named(6, "Away-UID", "Away", 24, 0);
    Source present = source("present", "2.0", {0, 1});
    present.device = presentDevices()[0];
    present.device->inputChannels = 99;  // the stored count is never used
    RoutingConfig config = configWith({absent, present, source("bus", "2.0", {0, 1})},
                                      {output("pinnedAway", "2.0", {0, 1}, "Away-UID"),
                                       output("pinned", "2.0", {0, 1}, "Interface-UID"), output("bus", "2.0", {0, 1})});
    const auto model = modelWith(config);
    const auto& sources = model->routingConfig().inputBus.sources;
    const auto& monitors = model->routingConfig().outputBus.monitors;
    EXPECT_EQ(model->inputChannelCount(sources[0]), std::nullopt);
    EXPECT_EQ(model->inputChannelCount(sources[1]), 8);
    EXPECT_EQ(model->inputChannelCount(sources[2]), std::nullopt);  // no bus device
    EXPECT_EQ(model->outputChannelCount(monitors[0]), std::nullopt);
    EXPECT_EQ(model->outputChannelCount(monitors[1]), 16);
    EXPECT_EQ(model->outputChannelCount(monitors[2]), std::nullopt);

    RoutingConfig onBuses = config;
    onBuses.inputBus.device = presentDevices()[0];
    onBuses.outputBus.device = presentDevices()[0];
    // setRoutingConfig swaps in the whole config, so the bus entries now resolve through the
    // interface on both buses.
    model->setRoutingConfig(onBuses);
    EXPECT_EQ(model->inputChannelCount(onBuses.inputBus.sources[2]), 8);
    EXPECT_EQ(model->outputChannelCount(onBuses.outputBus.monitors[2]), 16);
}

// Each case pairs a device name and an input count with whether that device should be offered as a
// talkback input.
TEST_F(AppModelDevices, TalkbackCandidatesAreRealInputs) {
    struct Case {
        const char* name;
        int inputs;
        bool candidate;
    };
    const Case cases[] = {
        {"Studio Mic", 1, true},         {"Caster Mic", 2, false},      {"My Podcast Mic", 1, true},
        {"Broadcast Desk", 1, true},     {"CastMic", 1, false},         {"Headset", 0, false},
        {"BlackHole 2ch", 2, false},     {"FENTO Loop", 2, false},      {"Loopback Audio", 2, false},
        {"podcast mic", 1, true},       {"Cast Podcast Mic", 1, true}, {"Cast Broadcast", 1, true},
    };
    std::vector<AudioDeviceInfo> devices;
    std::vector<AudioDeviceInfo> expected;
    // Ids start at 100 and UIDs are built from them, so the devices differ only in name and input
    // count as far as the cases are concerned.
    std::uint32_t id = 100;
    for (const Case& c : cases) {
        devices.push_back(named(id, "UID-" + std::to_string(id), c.name, c.inputs, 2));
        // Expected candidates are collected in list order, so the check covers both which devices
        // pass and that their order is kept.
        if (c.candidate) expected.push_back(devices.back());
        ++id;
    }
    const auto model = makeModel();
    // A fresh model learns the device list through refreshDescriptors; the candidates are then
    // drawn from that stored list.
    model->refreshDescriptors(devices);
    EXPECT_EQ(model->talkbackCandidateDevices(), expected);
}

}  // namespace
