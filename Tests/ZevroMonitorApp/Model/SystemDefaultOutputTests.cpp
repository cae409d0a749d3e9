/*
 * Checks how RoutingModel reads the system default output from simulated hardware and prefers that
 * device when building a default configuration. It also checks that every name on AggregateKit's
 * safe sink whitelist counts as a virtual sink.
 */
#include <gtest/gtest.h>

#include "Support/SimulatedHardware.h"
#include "ZevroCore/Devices/AggregateKit.h"
#include "ZevroCore/Devices/AudioSystem.h"
#include "ZevroMonitorApp/Model/RoutingModel.h"

using namespace zevro;
using testing_support::plainDevice;
using testing_support::SimulatedHardware;

namespace {

TEST(SystemDefaultOutput, ReadFromHardwareAndZeroMeansNone) {
    SimulatedHardware hardware({plainDevice(40, "Interface A", 2, 8), plainDevice(41, "Interface B", 2, 8)});
    // Before any default is set, the simulation reports none, which reads as nullopt.
    EXPECT_EQ(RoutingModel::systemDefaultOutputID(), std::nullopt);
    hardware->setDefaultOutputDevice(41);
    EXPECT_EQ(RoutingModel::systemDefaultOutputID(), 41u);
}

TEST(SystemDefaultOutput, DefaultConfigurationPrefersTheSystemDefault) {
    SimulatedHardware hardware({plainDevice(40, "Interface A", 2, 8), plainDevice(41, "Interface B", 2, 8)});
    hardware->setDefaultOutputDevice(41);
    const auto devices = AudioSystem::enumerate();
    const RoutingConfig config = RoutingModel::makeDefaultConfig(devices);
    ASSERT_TRUE(config.outputBus.device.has_value());
    // The fixture's UID is the device name followed by "-UID", so this is device 41.
    EXPECT_EQ(config.outputBus.device->uid, "Interface B-UID");
}

TEST(SystemDefaultOutput, SafeSinksCountAsVirtual) {
    for (const auto& name : AggregateKit::safeSinkWhitelist()) {
        EXPECT_TRUE(RoutingModel::isVirtualSink(name)) << name;
    }
    EXPECT_FALSE(RoutingModel::isVirtualSink("Studio Speaker Interface"));
}

}  // namespace
