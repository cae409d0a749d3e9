/*
 * Runs one monitoring session: a capture engine writes the source into a shared ring that a render
 * engine pulls into the sink, with optional satellite lanes and a separate talkback capture
 * feeding the render engine through its own ring. Construction builds the processors and racks;
 * wire hands them to both engines and installs providers that read gains and the routing buses
 * through the controller as context. start brings render up before capture and begins pulling only
 * after the prefill wait; stop tears down capture first. state_ is written only under lock_.
 */
#include "ZevroCore/Controller/MonitorController.h"

#include <algorithm>
#include <cmath>

#include "Platform/Dispatch/Clock.h"
#include "Platform/Foundation/SystemLog.h"
#include "ZevroCore/DSP/BassManagementProcessor.h"
#include "ZevroCore/DSP/HeadphoneEQProcessor.h"
#include "ZevroCore/DSP/MixingPrecision.h"
#include "ZevroCore/DSP/OutputBassManagementTargets.h"
#include "ZevroCore/DSP/OutputCalibrationProcessor.h"
#include "ZevroCore/DSP/OutputHeadphoneEQTargets.h"
#include "ZevroCore/DSP/OutputLatencyCompensation.h"
#include "ZevroCore/DSP/RoomRenderer.h"
#include "ZevroCore/DSP/SpatialRenderer.h"
#include "ZevroCore/DSP/SpeakerCheckGenerator.h"
#include "ZevroCore/Hosting/AudioUnitRack.h"
#include "ZevroCore/Hosting/OutputAudioUnitRacks.h"
#include "ZevroCore/Hosting/PluginLatencyChanges.h"
#include "ZevroCore/Hosting/SourceAudioUnitRacks.h"
#include "ZevroCore/Transport/TalkbackCaptureProcessor.h"

namespace zevro {

namespace {

// Scratch capacity given to both the main and the talkback capture engine.
constexpr std::int64_t kCaptureScratch = CaptureEngine::mainScratchCapacity;

// Turns the context pointer the engines pass to every provider back into the controller; it is
// valid only while the controller lives, which is why the destructor clears the providers.
MonitorController& self(void* context) { return *static_cast<MonitorController*>(context); }

}  // namespace

// wire runs only after make_shared returns, because weak_from_this yields an empty pointer inside
// the constructor and the change callbacks could then never reach the controller.
std::shared_ptr<MonitorController> MonitorController::create() {
    auto controller = std::make_shared<MonitorController>(ConstructionKey{});
    controller->wire();
    return controller;
}

MonitorController::MonitorController(ConstructionKey)
    : ring_(RingBridge::create(ringSampleCapacity)),
      gain_(std::make_shared<GainStage>()),
      accumulator_(std::make_shared<CaptureAccumulator>()),
      bassManagement_(std::make_shared<BassManagementProcessor>(64, 38400)),
      outputCalibration_(std::make_shared<OutputCalibrationProcessor>()),
      speakerCheck_(std::make_shared<SpeakerCheckGenerator>()),
      headphoneEQ_(std::make_shared<HeadphoneEQProcessor>()),
      outputHeadphoneEQ_(std::make_shared<OutputHeadphoneEQTargets>()),
      outputLatencyCompensation_(std::make_shared<OutputLatencyCompensation>()),
      pluginLatencyChanges_(std::make_shared<PluginLatencyChanges>()),
      spatialRenderer_(std::make_shared<SpatialRenderer>(4096)),
      roomRenderer_(std::make_shared<RoomRenderer>()),
      mixingPrecision_(std::make_shared<MixingPrecision>()),
      sourceAudioUnitRacks_(std::make_shared<SourceAudioUnitRacks>(64, pluginLatencyChanges_)),
      legacyAudioUnitRack_(std::make_shared<AudioUnitRack>(pluginLatencyChanges_)),
      mainAudioUnitRacks_(std::make_shared<OutputAudioUnitRacks>(64, pluginLatencyChanges_)),
      cueAudioUnitRacks_(std::make_shared<OutputAudioUnitRacks>(16, pluginLatencyChanges_)),
      cueBassManagement_(std::make_shared<OutputBassManagementTargets>(16)),
      mainBassManagement_(std::make_shared<OutputBassManagementTargets>(64)),
      captureEngine_(CaptureEngine::create(ring_, kCaptureScratch)),
      renderEngine_(RenderEngine::create(ring_)) {
    // Starting state matches the buses' own defaults: identity route, 32 empty mix slots (−1) and
    // 2,048 zero coefficients.
    state_.route = identityRoute();
    state_.mixSlotOut.assign(32, -1);
    state_.mixCoeff.assign(2048, 0.0f);
}

MonitorController::~MonitorController() {
    stop();
    // The engines may outlive this object through other owners; nothing of
    // theirs may call back into it.
    captureEngine_->setOnConfigurationChange(nullptr);
    captureEngine_->setProviders({});
    renderEngine_->setOnConfigurationChange(nullptr);
    renderEngine_->setProviders({});
}

void MonitorController::wire() {
    CaptureEngine::Processing processing;
    processing.mixingPrecision = mixingPrecision_;
    processing.sourceAudioUnitRacks = sourceAudioUnitRacks_;
    processing.spatialRenderer = spatialRenderer_;
    processing.roomRenderer = roomRenderer_;
    captureEngine_->setProcessing(processing);
    captureEngine_->setAccumulator(accumulator_);

    RenderEngine::Stages stages;
    // Aliasing shared_ptr: it shares ownership of the source racks but points at their
    // outputFaults member, so the faults stay valid as long as the render engine holds this
    // pointer.
    stages.sourceOutputFaults = std::shared_ptr<SourceOutputFaults>(sourceAudioUnitRacks_, &sourceAudioUnitRacks_->outputFaults());
    stages.pluginLatencyChanges = pluginLatencyChanges_;
    stages.mixingPrecision = mixingPrecision_;
    stages.audioUnitRack = legacyAudioUnitRack_;
    stages.mainAudioUnitRacks = mainAudioUnitRacks_;
    stages.cueAudioUnitRacks = cueAudioUnitRacks_;
    stages.cueBassManagement = cueBassManagement_;
    stages.mainBassManagement = mainBassManagement_;
    stages.bassManagement = bassManagement_;
    stages.outputCalibration = outputCalibration_;
    stages.speakerCheck = speakerCheck_;
    stages.headphoneEQ = headphoneEQ_;
    stages.outputHeadphoneEQ = outputHeadphoneEQ_;
    stages.outputLatencyCompensation = outputLatencyCompensation_;
    renderEngine_->setStages(std::move(stages));

    RenderEngine::Providers render;
    render.context = this;
    // Providers capture nothing and reach the controller only through the context set above. A
    // count of 80 copies 64 gains, a negative one copies none.
    render.gainSnapshot = [](void* c, float* gains, std::int64_t count) {
        self(c).gain_->copyGains(gains, std::clamp<std::int64_t>(count, 0, 64));
    };
    render.monoEnabled = [](void* c) { return self(c).gain_->monoEnabledSnapshot(); };
    render.stereoFold = [](void* c) {
        const auto pair = self(c).gain_->stereoFoldSnapshot();
        return RenderEngine::StereoFold{pair.mode, pair.left, pair.right};
    };
    render.stereoFoldPairs = [](void* c, std::uint8_t* modes, std::int64_t* lefts, std::int64_t* rights) {
        self(c).gain_->copyStereoFoldPairs(modes, lefts, rights, GainStage::maxFoldPairs);
    };
    render.talkbackMix = [](void* c) {
        auto& gain = *self(c).gain_;
        return RenderEngine::TalkbackMix{gain.talkbackEnabledSnapshot(), gain.talkbackLinearGainSnapshot()};
    };
    render.talkbackMask = [](void* c, bool* mask, std::int64_t count) { self(c).talkbackMaskBus_.copyInto(mask, count); };
    renderEngine_->setProviders(render);

    CaptureProviders capture;
    capture.context = this;
    // The capture engine reads route, mix, spatial, room and mute tables only through these buses,
    // each copied out under its own short lock.
    capture.route = [](void* c, std::int64_t* route, std::int64_t count) { self(c).routeBus_.copyInto(route, count); };
    capture.mix = [](void* c, std::int64_t* slots, float* coefficients) { self(c).mixBus_.copyInto(slots, coefficients); };
    capture.spatialSlots = [](void* c, std::int64_t* pair) { self(c).spatialBus_.copyInto(pair); };
    capture.roomSlots = [](void* c, std::int64_t* pair) { self(c).roomBus_.copyInto(pair); };
    capture.inputMutes = [](void* c, std::uint8_t* mutes) { self(c).inputMuteBus_.copyInto(mutes); };
    captureEngine_->setProviders(capture);

    // The change callbacks hold only a weak pointer, so an engine keeps no controller alive and a
    // notice arriving after destruction is dropped.
    std::weak_ptr<MonitorController> weak = weak_from_this();
    captureEngine_->setOnConfigurationChange([weak] {
        if (auto alive = weak.lock()) alive->forwardConfigurationChange("capture");
    });
    renderEngine_->setOnConfigurationChange([weak] {
        if (auto alive = weak.lock()) alive->forwardConfigurationChange("render");
    });
}

std::vector<std::int64_t> MonitorController::identityRoute() {
    std::vector<std::int64_t> route(64);
    for (std::size_t i = 0; i < route.size(); ++i) route[i] = static_cast<std::int64_t>(i);
    return route;
}

// tryLock keeps a notice from waiting on lock_: when the lock is free, a notice while stopped is
// dropped; when it is busy, the running check is skipped and the notice is forwarded.
void MonitorController::forwardConfigurationChange(const char* reason) {
    if (lock_.tryLock()) {
        const bool running = state_.running;
        lock_.unlock();
        if (!running) return;
    }
    if (onEngineConfigurationChange) onEngineConfigurationChange(reason);
}

DeviceClockReport MonitorController::lastDeviceClockReport() const {
    std::lock_guard guard(lock_);
    return deviceClockReport_;
}

OutputAudioUnitRacks::RackHandle MonitorController::audioUnitRack() const {
    // The main output racks' primary rack wins; with none, the legacy single rack is wrapped in a
    // handle.
    if (auto primary = mainAudioUnitRacks_->primaryRack()) return primary;
    return OutputAudioUnitRacks::RackHandle(legacyAudioUnitRack_);
}

std::shared_ptr<RingBridge> MonitorController::talkbackRing() const {
    std::lock_guard guard(lock_);
    return talkbackRing_;
}

std::shared_ptr<CaptureEngine> MonitorController::talkbackEngine() const {
    std::lock_guard guard(lock_);
    return talkbackEngine_;
}

bool MonitorController::isRunning() const {
    std::lock_guard guard(lock_);
    return state_.running;
}

std::optional<std::uint32_t> MonitorController::activeSourceID() const {
    std::lock_guard guard(lock_);
    // IDs are reported only while running, so a stopped controller yields nullopt even though
    // state_ still holds the last IDs.
    return state_.running ? std::optional<std::uint32_t>(state_.sourceID) : std::nullopt;
}

std::optional<std::uint32_t> MonitorController::activeSinkID() const {
    std::lock_guard guard(lock_);
    return state_.running ? std::optional<std::uint32_t>(state_.sinkID) : std::nullopt;
}

// Aims for 0.1 s of audio counted in samples, capped at half the ring and never below one sample
// per channel. Example: 2 channels at 48 kHz give 2·4,800 = 9,600; with a 12,000-sample ring the
// cap of 6,000 wins. A non-positive rate uses 4,800 frames; fewer than 2 channels count as 1.
std::int64_t MonitorController::prefillWatermark(std::int64_t channels, double sampleRate, std::int64_t ringCapacity) {
    const auto frames = sampleRate > 0 ? static_cast<std::int64_t>(sampleRate * 0.1) : 4800;
    const std::int64_t ch = channels >= 2 ? channels : 1;
    const std::int64_t w = std::min(ch * frames, ringCapacity / 2);
    return std::max(w, ch);
}

// Clearing running lets a later start proceed instead of throwing alreadyRunning.
void MonitorController::failStart() {
    std::lock_guard guard(lock_);
    state_.running = false;
}

void MonitorController::start(const StartOptions& o) {
    {
        // running is set here, before any engine starts, so a second start throws alreadyRunning;
        // every failure path below must clear it again.
        std::lock_guard guard(lock_);
        if (state_.running) throw MonitorControllerError::alreadyRunning();
        state_.sourceID = o.sourceID;
        state_.sinkID = o.sinkID;
        state_.sourceName = o.sourceName;
        state_.sinkName = o.sinkName;
        state_.formatStrategy = o.formatStrategy;
        state_.route = identityRoute();
        state_.outChannels = 64;
        state_.talkbackSourceID = o.talkbackInput ? o.talkbackInput->id : 0;
        state_.talkbackSourceName = o.talkbackInput ? o.talkbackInput->name : "";
        state_.talkbackAvailable = false;
        state_.running = true;
    }
    // When allowNonWhitelistedSink is set, the gain stage is muted and recorded as muted before
    // either engine starts.
    if (o.allowNonWhitelistedSink) {
        gain_->setMuted(true);
        std::lock_guard guard(lock_);
        state_.muted = true;
    }
    // A rebuild requested while stopped takes effect here, before clock preferences are applied
    // and the engines start.
    consumeEngineRebuildRequest();
    try {
        applyDeviceClockPreferences(clockPreferences, o.sourceID, o.sinkID, [this](const DeviceClockReport& report) {
            std::lock_guard guard(lock_);
            deviceClockReport_ = report;
        });
    } catch (const std::exception& error) {
        failStart();
        throw MonitorControllerError::startFailed(error.what());
    }
    // Drops samples left from an earlier session so they neither reach the sink nor count toward
    // the prefill below.
    ring_->discardUnread();
    try {
        renderEngine_->start(o.sinkID, o.sinkName, o.allowNonWhitelistedSink, false);
    } catch (const std::exception& error) {
        ring_->discardUnread();
        failStart();
        throw MonitorControllerError::startFailed(error.what());
    }
    // Render comes up first so its negotiated width and rate can shape the lanes, the drift
    // watermark and the capture engine's programme rate.
    const std::int64_t renderChannels = renderEngine_->negotiatedChannels();
    const double renderRate = renderEngine_->sampleRate();
    {
        std::lock_guard guard(lock_);
        state_.satelliteSkips.clear();
    }
    std::vector<std::shared_ptr<SatelliteLane>> lanes;
    // Lanes that fail to start are stopped and listed in satelliteSkips; the rest go to capture
    // now but keep their place only if pulling begins.
    startLanes(o, renderRate, lanes);
    captureEngine_->setSatelliteLanes(lanes);
    {
        std::lock_guard guard(lock_);
        state_.satelliteLanes = lanes;
    }
    // The programme is as wide as the pull reads it.
    const std::int64_t programme = renderEngine_->programmeChannels();
    // prefillWatermark counts samples, so dividing by the channel count gives frames; 2 channels
    // at 48 kHz with a large ring give 9,600 / 2 = 4,800 frames.
    ring_->setDriftWatermark(prefillWatermark(programme, renderRate, ring_->capacity()) / std::max<std::int64_t>(programme, 1),
                             programme);
    captureEngine_->setProgrammeRate(renderRate);
    try {
        // A capture failure undoes the render engine and lanes by hand rather than through stop,
        // and resets running itself.
        captureEngine_->start(o.sourceID, o.sourceName, programme, o.formatStrategy, o.sourceRequirement, std::nullopt);
    } catch (const std::exception& error) {
        renderEngine_->stop();
        for (const auto& lane : lanes) lane->render().stop();
        captureEngine_->setSatelliteLanes({});
        {
            std::lock_guard guard(lock_);
            state_.running = false;
            state_.satelliteLanes.clear();
        }
        throw MonitorControllerError::startFailed(error.what());
    }
    // Waits at most prefillDeadlineSeconds; a ring still short of the watermark after that does
    // not fail the start.
    waitForPrefill(programme, renderRate);
    reprepareProcessors(renderRate);
    try {
        // running is still set and capture is live, so a failure here goes through stop to tear
        // everything down.
        renderEngine_->beginPull();
    } catch (const std::exception& error) {
        stop();
        throw MonitorControllerError::startFailed(error.what());
    }
    std::vector<std::shared_ptr<SatelliteLane>> pulling;
    // A lane whose pull cannot begin is stopped and listed in satelliteSkips with the error; only
    // lanes that began pulling stay with the capture engine and in state_.
    for (const auto& lane : lanes) {
        try {
            lane->render().beginPull();
            pulling.push_back(lane);
        } catch (const std::exception& error) {
            lane->render().stop();
            std::lock_guard guard(lock_);
            state_.satelliteSkips.push_back(lane->spec().deviceName + ": " + error.what());
        }
    }
    captureEngine_->setSatelliteLanes(pulling);
    {
        std::lock_guard guard(lock_);
        state_.satelliteLanes = pulling;
        state_.outChannels = renderChannels;
    }
    // start already stored identity in state_; the route bus receives it only once pulling has
    // begun.
    publishDefaultRoute();
    if (o.talkbackInput) startTalkback(o, renderRate);
}

void MonitorController::startLanes(const StartOptions& o, double renderRate,
                                   std::vector<std::shared_ptr<SatelliteLane>>& lanes) {
    for (const auto& spec : o.satellites) {
        if (spec.deviceID == o.sinkID) continue;
        auto lane = std::make_shared<SatelliteLane>(spec, ringSampleCapacity);
        if (lane->startRender(renderRate, gain_)) {
            lanes.push_back(std::move(lane));
            continue;
        }
        {
            std::lock_guard guard(lock_);
            state_.satelliteSkips.push_back(spec.deviceName + ": " + lane->skippedReason().value_or("unknown"));
        }
        lane->render().stop();
    }
}

void MonitorController::waitForPrefill(std::int64_t channels, double rate) {
    const std::int64_t watermark = prefillWatermark(channels, rate, ring_->capacity());
    const double deadline = platform::Clock::now() + prefillDeadlineSeconds;
    auto fill = [&] { return static_cast<std::int64_t>(ring_->snapshot().availableNow); };
    // Polls the ring's available count every prefillPollSeconds until it reaches the watermark or
    // the deadline passes; a watermark of 9,600 samples with 4,000 available keeps waiting.
    while (watermark > 0 && fill() < watermark) {
        if (platform::Clock::now() >= deadline) break;
        platform::Clock::sleepFor(prefillPollSeconds);
    }
}

void MonitorController::publishDefaultRoute() {
    const auto route = identityRoute();
    // The identity table is built outside the lock; state_.route and the route bus are then set
    // together under lock_.
    std::lock_guard guard(lock_);
    state_.route = route;
    routeBus_.publish(route);
}

void MonitorController::startTalkback(const StartOptions& o, double renderRate) {
    auto ring = RingBridge::create(TalkbackCaptureProcessor::ringCapacity);
    auto engine = CaptureEngine::create(ring, kCaptureScratch);
    std::weak_ptr<MonitorController> weak = weak_from_this();
    engine->setOnConfigurationChange([weak] {
        if (auto alive = weak.lock()) alive->forwardConfigurationChange("talkback");
    });
    try {
        // Captures one channel, passing the talkback channel and the render rate in the talkback
        // configuration.
        engine->start(o.talkbackInput->id, o.talkbackInput->name, 1, o.formatStrategy, std::nullopt,
                      TalkbackCaptureConfiguration{o.talkbackChannel, renderRate});
    } catch (const std::exception& error) {
        platform::systemLog("[MonitorController] talkback engine start failed for '" + o.talkbackInput->name +
                            "' (id=" + std::to_string(o.talkbackInput->id) + "): " + error.what() +
                            " \u2014 main engine unaffected");
        // On failure the main session keeps running; the talkback members are cleared and
        // talkbackAvailable stays false.
        std::lock_guard guard(lock_);
        talkbackRing_.reset();
        talkbackEngine_.reset();
        state_.talkbackAvailable = false;
        return;
    }
    renderEngine_->setTalkbackRing(ring);
    std::lock_guard guard(lock_);
    talkbackRing_ = std::move(ring);
    talkbackEngine_ = std::move(engine);
    state_.talkbackAvailable = true;
}

void MonitorController::stop() {
    std::shared_ptr<CaptureEngine> talkback;
    {
        std::lock_guard guard(lock_);
        // Clearing running first makes a repeated stop return here; the talkback engine is copied
        // so it can be stopped outside the lock.
        if (!state_.running) return;
        state_.talkbackAvailable = false;
        state_.running = false;
        talkback = talkbackEngine_;
    }
    // Capture stops before render, and the talkback ring is detached before the render engine
    // stops.
    captureEngine_->stop();
    sourceAudioUnitRacks_->clear(sourceAudioUnitRacks_->isAuthoritative());
    sourceAudioUnitRacks_->outputFaults().clearWhileStopped();
    renderEngine_->setTalkbackRing(nullptr);
    renderEngine_->stop();
    std::vector<std::shared_ptr<SatelliteLane>> lanes;
    {
        std::lock_guard guard(lock_);
        // The lane list is swapped out under the lock and stopped outside it, leaving state_ with
        // no lanes.
        lanes.swap(state_.satelliteLanes);
    }
    for (const auto& lane : lanes) lane->render().stop();
    captureEngine_->setSatelliteLanes({});
    if (talkback) talkback->stop();
}

void MonitorController::requestEngineRebuild(const std::string& reason) {
    std::lock_guard guard(lock_);
    // Only the first reason is kept; later requests are ignored until consumeEngineRebuildRequest
    // takes it.
    if (!pendingEngineRebuildReason_) pendingEngineRebuildReason_ = reason;
}

bool MonitorController::engineRebuildPending() const {
    std::lock_guard guard(lock_);
    return pendingEngineRebuildReason_.has_value();
}

std::uint64_t MonitorController::engineRebuilds() const {
    std::lock_guard guard(lock_);
    return engineRebuilds_;
}

std::string MonitorController::lastEngineRebuildReason() const {
    std::lock_guard guard(lock_);
    return lastEngineRebuildReason_;
}

void MonitorController::consumeEngineRebuildRequest() {
    std::optional<std::string> reason;
    {
        std::lock_guard guard(lock_);
        // Swapping the reason out under the lock makes each request rebuild at most once.
        reason.swap(pendingEngineRebuildReason_);
    }
    if (!reason) return;
    // Each engine is rebuilt whatever the other returns; the results are only logged, and the
    // counter rises either way.
    const bool render = renderEngine_->rebuildAudioEngine();
    const bool capture = captureEngine_->rebuildAudioEngine();
    {
        std::lock_guard guard(lock_);
        ++engineRebuilds_;
        lastEngineRebuildReason_ = *reason;
    }
    platform::systemLog("[MonitorController] 0226 fresh AVAudioEngines before start (" + *reason + ") render=" +
                        (render ? "true" : "false") + " capture=" + (capture ? "true" : "false"));
}

std::uint64_t MonitorController::engineConfigurationChanges() const {
    // The talkback engine is added when one is held, read through talkbackEngine so lock_ is
    // taken.
    std::uint64_t total = captureEngine_->configurationChanges() + renderEngine_->configurationChanges();
    if (const auto talkback = talkbackEngine()) total += talkback->configurationChanges();
    return total;
}

std::vector<SatelliteStatus> MonitorController::satelliteStatus() const {
    std::vector<std::shared_ptr<SatelliteLane>> lanes;
    {
        std::lock_guard guard(lock_);
        lanes = state_.satelliteLanes;
    }
    std::vector<SatelliteStatus> statuses;
    for (const auto& lane : lanes) {
        const auto render = lane->render().renderStats();
        statuses.push_back({lane->spec().deviceID, lane->spec().deviceName, lane->channels(), lane->currentRoute(),
                            render.framesWrittenToSink, render.nonZeroFrames, render.underruns,
                            lane->ring()->snapshot().overruns});
    }
    return statuses;
}

std::vector<std::string> MonitorController::satelliteSkips() const {
    std::lock_guard guard(lock_);
    return state_.satelliteSkips;
}

void MonitorController::setSatelliteRoutes(const std::map<std::uint32_t, std::vector<std::int64_t>>& routes) {
    std::vector<std::shared_ptr<SatelliteLane>> lanes;
    {
        std::lock_guard guard(lock_);
        lanes = state_.satelliteLanes;
    }
    for (const auto& lane : lanes) {
        // Lanes with no entry keep their current route; entries for devices with no running lane
        // are ignored.
        if (const auto found = routes.find(lane->spec().deviceID); found != routes.end()) lane->setRoute(found->second);
    }
}

}  // namespace zevro
