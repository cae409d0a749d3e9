/*
 * Runs three live probes against real audio hardware and prints tagged lines describing what it
 * measured. The capture probe starts a capture engine on a named input and reports the tap width
 * it negotiated. The aggregate probe builds a multi-output aggregate from named outputs and checks
 * its channel count and member order. The configuration-change probe nudges a silent sink's buffer
 * size and checks how two render engines and a monitor controller hear it, stop and restart. Each
 * answers 2 when a device cannot be resolved or used and 3 when a start or creation throws;
 * otherwise the aggregate and configuration probes answer 0 on pass and 1 on a failed check.
 */
#include "ZevroMonitorApp/SelfCheck/SelfCheckLiveProbes.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstring>
#include <future>
#include <sstream>
#include <thread>

#include "Platform/AudioEngine/AudioEngine.h"
#include "Platform/AudioEngine/AudioIONode.h"
#include "Platform/HAL/AudioHardware.h"
#include "Platform/HAL/HALTypes.h"
#include "Platform/Text/NumberText.h"
#include "ZevroCore/Controller/MonitorController.h"
#include "ZevroCore/Devices/AggregateKit.h"
#include "ZevroCore/Devices/AudioSystem.h"
#include "ZevroCore/Transport/CaptureEngine.h"
#include "ZevroCore/Transport/RenderEngine.h"
#include "ZevroCore/Transport/RingBridge.h"
#include "ZevroMonitorApp/SelfCheck/SelfCheckWait.h"

namespace zevro::SelfCheckLiveProbes {
namespace {

namespace hal = platform::hal;
using namespace std::chrono_literals;

// The ring size is used by both the capture and the configuration-change probes; the scratch size
// only by the capture engine.
constexpr std::int64_t ringCapacity = 1048576;
constexpr std::int64_t captureScratchCapacity = 262144;

const char* boolText(bool value) { return value ? "true" : "false"; }

/// A floating value as the shortest text that reads back, with a fraction.
std::string number(double value) {
    // Without a precision, to_chars writes the shortest text that reads back. 48000.0 prints
    // "48000" and then gains ".0", while 0.5 stays "0.5". "inf" and "nan" contain an 'n', so they
    // get no suffix.
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    std::string result(text, end);
    if (result.find_first_of(".eEn") == std::string::npos) result += ".0";
    return result;
}

std::string quotedList(const std::vector<std::string>& items) {
    std::string text = "[";
    // {"a", "b"} becomes ["a", "b"], and an empty list becomes [].
    for (std::size_t i = 0; i < items.size(); ++i) text += (i ? ", \"" : "\"") + items[i] + "\"";
    return text + "]";
}

std::string deviceList(const std::vector<AudioDeviceInfo>& devices, bool inputs) {
    std::string text;
    for (const AudioDeviceInfo& device : devices) {
        const int channels = inputs ? device.inputChannels : device.outputChannels;
        // Devices with no channels on the chosen side are left out; a typical result is "Mic
        // (2ch), Interface (8ch)".
        if (channels <= 0) continue;
        if (!text.empty()) text += ", ";
        text += device.name + " (" + std::to_string(channels) + "ch)";
    }
    return text;
}

/// A counter other threads add to.
struct Counter {
    std::atomic<std::int64_t> value{0};
};

/// The hardware layer delivers its notifications on the main queue: waits
/// keep it running.
void pause(double seconds) {
    // The predicate is always false, so the wait always lasts the full time.
    SelfCheckWait::until([] { return false; }, seconds);
}

void streamShape(std::uint32_t id, const std::string& label, std::ostream& out) {
    const hal::PropertyAddress address{hal::selector::kStreamConfiguration, hal::scope::kOutput, hal::kElementMain};
    std::uint32_t size = 0;
    if (hal::AudioHardware::getPropertyDataSize(id, address, size) != hal::status::kNoError || size == 0) {
        out << "AGGTEST streams(" << label << "): unreadable\n";
        return;
    }
    // The byte size is rounded up to 32-bit words, so 20 bytes give 5 words. The first word is
    // read as the number of buffers and each word after it as one buffer's channel count.
    std::vector<std::uint32_t> words((size + 3) / 4);
    if (hal::AudioHardware::getPropertyData(id, address, size, words.data()) != hal::status::kNoError ||
        words.empty()) {
        out << "AGGTEST streams(" << label << "): unreadable\n";
        return;
    }
    // The count is clamped to the words actually present: a reply claiming 8 buffers in 5 words
    // prints 4.
    const std::uint32_t buffers = std::min<std::uint32_t>(words[0], static_cast<std::uint32_t>(words.size() - 1));
    std::string channels = "[";
    for (std::uint32_t i = 0; i < buffers; ++i) channels += (i ? ", " : "") + std::to_string(words[1 + i]);
    out << "AGGTEST streams(" << label << "): " << buffers << " stream(s) of " << channels << "] channels\n";
}

}  // namespace

int captureTest(const std::string& sourceName, std::int64_t renderChannels, std::ostream& out) {
    const auto devices = AudioSystem::enumerationSnapshot().devices;
    // The first device whose name matches exactly and that has input channels is used.
    const auto found = std::find_if(devices.begin(), devices.end(), [&](const AudioDeviceInfo& d) {
        return d.name == sourceName && d.inputChannels > 0;
    });
    if (found == devices.end()) {
        out << "CAPTURETEST FAIL: no input device named '" << sourceName << "'\n";
        out << "  input devices: " << deviceList(devices, true) << "\n";
        return 2;
    }
    // Capture needs no permission on this platform.
    const AudioDeviceInfo source = *found;
    // The requirement asks for source index declared - 1, the last declared channel; for an
    // 8-channel device that is index 7.
    const std::int64_t declared = source.inputChannels;
    auto capture = CaptureEngine::create(RingBridge::create(ringCapacity), captureScratchCapacity);
    try {
        capture->start(source.id, source.name, renderChannels, CaptureEngine::FormatStrategy::acceptPostBind,
                       CaptureChannelMapping::SourceRequirement{
                           declared - 1, "--capturetest asked for every channel the device declares"},
                       std::nullopt);
    } catch (const std::exception& error) {
        out << "CAPTURETEST device='" << source.name << "' declared=" << declared << "ch START THREW: " << error.what()
            << "\n";
        return 3;
    }
    // Capture runs for a second before the negotiation, meter and tap width are read, and it is
    // stopped only after those reads.
    pause(1.0);
    const CaptureEngine::Negotiation negotiation = capture->lastNegotiation();
    const MeterSnapshot meter = capture->meter().snapshot();
    const std::int64_t installed = capture->installedTapChannels();
    capture->stop();
    out << "CAPTURETEST device='" << source.name << "' id=" << source.id << " declared=" << declared << "ch "
        << "negotiatedTap=" << negotiation.tapChannels << "ch rate=" << number(negotiation.sampleRate) << " "
        << "installedTapChannels=" << installed << " frames=" << meter.frames << " peak=" << number(meter.peak)
        << "\n";
    out << "CAPTURETEST requirement=" << negotiation.requiredSourceIndex << " (" << negotiation.requirementOrigin
        << ")\n";
    // A narrow result is only printed as a verdict; the probe still answers 0.
    if (negotiation.narrowWarning) {
        out << "CAPTURETEST NARROW: " << *negotiation.narrowWarning << "\n";
        out << "CAPTURETEST verdict=NARROW — this device reproduces the tester's shape\n";
    } else {
        out << "CAPTURETEST verdict=FULL WIDTH — the callback carries every declared channel\n";
    }
    return 0;
}

int aggregateTest(const std::vector<std::string>& names, std::ostream& out) {
    // "force" anywhere in the list is a flag, not a device name, and is passed on to aggregate
    // creation.
    const bool force = std::find(names.begin(), names.end(), "force") != names.end();
    std::vector<std::string> wanted;
    for (const std::string& name : names) {
        if (name != "force") wanted.push_back(name);
    }
    const auto devices = AudioSystem::enumerationSnapshot().devices;
    std::vector<AudioDeviceInfo> resolved;
    for (const std::string& name : wanted) {
        const auto found = std::find_if(devices.begin(), devices.end(), [&](const AudioDeviceInfo& d) {
            return d.name == name && d.outputChannels > 0;
        });
        if (found != devices.end()) resolved.push_back(*found);
    }
    // At least two names are needed, and every name must resolve; a name resolved twice adds the
    // same device twice.
    if (resolved.size() < 2 || resolved.size() != wanted.size()) {
        out << "AGGTEST FAIL: could not resolve all of " << quotedList(wanted) << " to output devices\n";
        out << "  output devices: " << deviceList(devices, false) << "\n";
        return 2;
    }
    for (const AudioDeviceInfo& device : resolved) streamShape(device.id, device.name, out);
    const int total = AggregateKit::multiOutputChannelCount(resolved);
    std::string plan;
    int next = 1;
    for (const AudioDeviceInfo& device : resolved) {
        if (!plan.empty()) plan += " | ";
        // Channels are numbered from 1 in order: devices with 2 and 8 outputs give ch 1—2 and ch
        // 3—10. A negative count is taken as 0.
        const int last = next + std::max(device.outputChannels, 0) - 1;
        plan += device.name + ": ch " + std::to_string(next) + "—" + std::to_string(last);
        next = last + 1;
    }
    // total is AggregateKit's own count, printed beside the per-device plan so that the two can be
    // compared.
    out << "AGGTEST plan (what 0133 computes): " << plan << "  total=" << total << "ch\n";
    std::shared_ptr<const AggregateDevice> aggregate;
    try {
        aggregate = AggregateKit::createOutputAggregate(
            resolved, std::string(AggregateKit::multiOutputNamePrefix) + " aggtest", force);
    } catch (const std::exception& error) {
        out << "AGGTEST FAIL: " << error.what() << "\n";
        return 3;
    }
    // A negative channel count from the query is clamped to 0.
    const int exposed = std::max(AudioSystem::channelCount(aggregate->id, hal::scope::kOutput), 0);
    // The members in order, as the hardware reports them.
    std::optional<std::string> memberText;
    const hal::Status memberStatus = hal::AudioHardware::getPropertyString(
        aggregate->id, {hal::selector::kFullSubDeviceList, hal::scope::kGlobal, hal::kElementMain}, std::nullopt,
        memberText);
    std::vector<std::string> members;
    std::stringstream uids(memberText.value_or(""));
    // The member reply is split on newlines into one UID per line; an absent reply gives an empty
    // list, and the read status is printed below.
    for (std::string uid; std::getline(uids, uid);) members.push_back(uid);
    out << "AGGTEST created id=" << aggregate->id << " uid='" << aggregate->uid << "' outputChannels=" << exposed
        << " (expected " << total << ")\n";
    streamShape(aggregate->id, "aggregate", out);

    // A fresh engine's output node is bound to the aggregate; a failed bind is recorded as text
    // instead of ending the probe.
    auto engine = platform::AudioEngine::create();
    auto& output = engine->outputNode();
    const platform::AudioFormat preBind = output.outputFormat(0);
    std::string bindText = "ok";
    std::string postBind = "—";
    try {
        RenderEngine::bind(output, aggregate->id);
        const platform::AudioFormat bound = output.outputFormat(0);
        postBind = std::to_string(bound.channelCount()) + "ch @ " + number(bound.sampleRate());
    } catch (const std::exception& error) {
        bindText = std::string("FAILED ") + error.what();
    }
    out << "AGGTEST render AU: preBind=" << preBind.channelCount() << "ch@" << number(preBind.sampleRate())
        << " bind=" << bindText << " postBind=" << postBind << "\n";
    out << "AGGTEST the render side can only reach " << postBind << " of the " << exposed
        << " channels the aggregate exposes\n";
    std::vector<std::string> asked;
    for (const AudioDeviceInfo& device : resolved) asked.push_back(device.uid);
    out << "AGGTEST sub-device order from HAL (st=" << memberStatus << "): " << quotedList(members) << "\n";
    // The hardware's UIDs must equal the requested ones exactly, in the same order and number.
    const bool orderMatches = members == asked;
    out << "AGGTEST order matches what we asked for: " << boolText(orderMatches) << "\n";
    try {
        // A failure to destroy the aggregate is swallowed so that the verdict is still printed.
        AggregateKit::destroy(*aggregate);
    } catch (const std::exception&) {
    }
    out << "AGGTEST destroyed\n";
    // Only the exposed channel count and the member order decide the answer; the bind result is
    // only printed.
    return exposed == total && orderMatches ? 0 : 1;
}

int configChangeTest(const std::string& sinkName, std::ostream& out) {
    const auto sink = AudioSystem::first([&](const AudioDeviceInfo& d) { return d.name == sinkName; });
    if (!sink) {
        out << "CFGTEST FAIL: no device named " << sinkName << "\n";
        return 2;
    }
    // The probe changes this device's buffer size, so it refuses any device that is not a
    // whitelisted silent sink.
    if (!AggregateKit::isWhitelistedSink(sink->name)) {
        out << "CFGTEST FAIL: " << sinkName << " is not a whitelisted silent sink\n";
        return 2;
    }
    // A configuration change the engines hear: the sink's buffer size moves.
    const auto nudgeSink = [&] {
        const hal::PropertyAddress address{hal::selector::kBufferFrameSize, hal::scope::kGlobal, hal::kElementMain};
        std::uint32_t frames = 0;
        std::uint32_t size = sizeof frames;
        hal::AudioHardware::getPropertyData(sink->id, address, size, &frames);
        // 512 becomes 256 and any other value becomes 512, including 0 after a failed read; the
        // statuses of both calls are ignored.
        std::uint32_t changed = frames == 512 ? 256 : 512;
        hal::AudioHardware::setPropertyData(sink->id, address, sizeof changed, &changed);
    };

    // The counters outlive the engines that add to them.
    Counter countA;
    Counter countB;
    Counter countC;
    auto ring = RingBridge::create(ringCapacity);
    auto a = RenderEngine::create(ring);
    // Both engines share one ring, but b is never started, so any count b receives would be a
    // notification reaching the wrong engine.
    auto b = RenderEngine::create(ring);
    a->setOnConfigurationChange([&] { ++countA.value; });
    b->setOnConfigurationChange([&] { ++countB.value; });
    try {
        a->start(sink->id, sink->name, false, true);
    } catch (const std::exception& error) {
        out << "CFGTEST FAIL: start 1 threw " << error.what() << "\n";
        return 3;
    }
    const std::uint32_t negotiated = a->negotiatedChannels();
    pause(0.8);
    // Notifications heard while starting are counted as self-inflicted and form the baseline that
    // the nudge must exceed within two seconds.
    const std::int64_t selfInflicted = countA.value.load();
    const std::uint64_t changesBefore = a->configurationChanges();
    nudgeSink();
    const bool received = SelfCheckWait::until([&] { return countA.value.load() > selfInflicted; }, 2.0, 0.02);
    // The engine's own change counter must also rise by at least one.
    const bool counterIncremented = a->configurationChanges() >= changesBefore + 1;
    const bool otherIsolated = countB.value.load() == 0;
    a->stop();
    pause(0.3);
    bool restartOk = false;
    try {
        a->start(sink->id, sink->name, false, true);
        pause(0.5);
        const auto engine = a->avEngine();
        // The restart passes only when the engine runs again and negotiates the same channel count
        // as the first start.
        restartOk = engine && engine->isRunning() && a->negotiatedChannels() == negotiated;
        a->stop();
    } catch (const std::exception& error) {
        out << "CFGTEST: restart threw " << error.what() << "\n";
    }
    out << "CFGTEST sink=" << sink->name << " id=" << sink->id << " negotiated=" << negotiated
        << " selfInflictedNotificationsOnStart=" << selfInflicted << " postedNotificationReceived=" << boolText(received)
        << " counterIncremented=" << boolText(counterIncremented) << " otherEngineIsolated=" << boolText(otherIsolated)
        << " restartOk=" << boolText(restartOk) << "\n";

    // The second phase runs the same nudge through a controller that uses the sink as both its
    // source and its sink.
    auto controller = MonitorController::create();
    controller->onEngineConfigurationChange = [&](const std::string&) { ++countC.value; };
    MonitorController::StartOptions options;
    options.sourceID = sink->id;
    options.sourceName = sink->name;
    options.sinkID = sink->id;
    options.sinkName = sink->name;
    options.formatStrategy = CaptureEngine::FormatStrategy::acceptPostBind;
    bool startOk = false;
    try {
        controller->start(options);
        startOk = controller->isRunning();
    } catch (const std::exception& error) {
        out << "CFGTEST controller: start threw " << error.what() << "\n";
    }
    pause(0.8);
    const std::int64_t before = countC.value.load();
    // Five nudges, 20 ms apart, are posted while the stop below is in progress.
    std::thread poster([&] {
        for (int i = 0; i < 5; ++i) {
            nudgeSink();
            std::this_thread::sleep_for(20ms);
        }
    });
    // The stop runs on its own thread; the wait for it is bounded.
    auto stopped = std::make_shared<std::promise<void>>();
    auto stopDone = stopped->get_future();
    // The thread captures the controller and the promise by value, so both stay alive if the
    // thread is detached after a timeout.
    std::thread stopper([controller, stopped] {
        controller->stop();
        stopped->set_value();
    });
    // The stop must finish within 3 seconds.
    const bool stopWithin = SelfCheckWait::until(
        [&] { return stopDone.wait_for(0s) == std::future_status::ready; }, 3.0);
    // The poster always ends by itself and is joined; the stopper is joined only when its stop has
    // finished, and otherwise it is detached so the probe can still report.
    poster.join();
    const std::int64_t forwarded = countC.value.load() - before;
    // After the stop, the render engine's stopped flag must be set and its pull flag cleared; the
    // flags are read even when the stop has not yet returned.
    const bool flagsAfterStop =
        controller->renderEngine().isStoppedFlag() && !controller->renderEngine().isPullArmedFlag();
    bool controllerRestartOk = false;
    // The controller is restarted only after a stop that returned within time.
    if (stopWithin) {
        stopper.join();
        try {
            controller->start(options);
            pause(0.5);
            const auto engine = controller->renderEngine().avEngine();
            controllerRestartOk = controller->isRunning() && engine && engine->isRunning() &&
                                  !controller->renderEngine().isStoppedFlag();
            controller->stop();
        } catch (const std::exception& error) {
            out << "CFGTEST controller: restart threw " << error.what() << "\n";
        }
    } else {
        stopper.detach();
    }
    out << "CFGTEST controller: startOk=" << boolText(startOk) << " stopReturnedWithin3s=" << boolText(stopWithin)
        << " forwardedDuringStop=" << forwarded << " flagsAfterStop=" << boolText(flagsAfterStop)
        << " restartOk=" << boolText(controllerRestartOk) << "\n";
    // The forwarded count is only reported; it plays no part in the verdict.
    const bool pass = received && counterIncremented && otherIsolated && restartOk && startOk && stopWithin &&
                      flagsAfterStop && controllerRestartOk;
    out << (pass ? "CFGTEST PASS" : "CFGTEST FAIL") << "\n";
    // The output is flushed so the verdict is written out before the probe returns.
    out.flush();
    return pass ? 0 : 1;
}

}  // namespace zevro::SelfCheckLiveProbes
