#pragma once

#include <memory>
#include <string>

#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/HAL/AudioHardware.h"
#include "Platform/HAL/DefaultStudio.h"
#include "Platform/HAL/Simulated.h"
#include "ZevroCore/Controller/MonitorController.h"

namespace zevro::testing_support {

namespace hal = platform::hal;

/// The default simulated studio's devices.
inline constexpr hal::ObjectID kStereoLoopback = 40;   // "FENTO 2"
inline constexpr hal::ObjectID kLoopback16In = 41;     // "FENTO 16"
inline constexpr hal::ObjectID kSpeakers = 50;         // 12 outputs, not a safe sink
inline constexpr hal::ObjectID kHeadphones = 51;       // 2 outputs, 44.1/48/96 kHz
inline constexpr hal::ObjectID kMicrophone = 52;       // 1 input

/// A controller on the default simulated studio, with a manual device clock
/// and virtual time (the start's settles and prefill wait cost nothing).
struct ControllerRig {
    platform::ScopedVirtualClock time;
    std::shared_ptr<hal::Simulated> hardware = std::make_shared<hal::Simulated>(hal::defaultStudio());
    hal::ScopedBackend scope{hardware};
    std::shared_ptr<MonitorController> controller;

    ControllerRig() {
        platform::MainQueue::shared().removeAll();
        controller = MonitorController::create();
    }
    ~ControllerRig() {
        controller->stop();
        controller.reset();
        platform::MainQueue::shared().removeAll();
    }

    static MonitorController::StartOptions stereo() {
        MonitorController::StartOptions o;
        o.sourceID = kLoopback16In;
        o.sourceName = "FENTO 16";
        o.sinkID = kStereoLoopback;
        o.sinkName = "FENTO 2";
        return o;
    }
    static MonitorController::StartOptions speakers() {
        MonitorController::StartOptions o = stereo();
        o.sinkID = kSpeakers;
        o.sinkName = "Studio Speaker Interface";
        o.allowNonWhitelistedSink = true;
        return o;
    }
    hal::SimulatedIO& io() { return hardware->io(); }
};

}  // namespace zevro::testing_support
