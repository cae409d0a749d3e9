// The metering tick: levels, loudness, the plug-in fault banner and the
// remote meters, every 0.05 s on the main thread.

#include <algorithm>
#include <cmath>

#include "Platform/Crypto/UUID.h"
#include "ZevroMonitorApp/Bridge/EngineBridge.h"
#include "ZevroMonitorApp/Loudness/LoudnessPlatform.h"
#include "ZevroMonitorApp/Model/AppModel.h"

namespace zevro {

namespace {

// Reused when clearing, so only a banner this code set is removed.
constexpr std::string_view pluginBannerPrefix = "PLUG-IN \u00b7 ";

// Keeps the per-channel maximum, e.g. {0.2, 0.5} with {0.4, 0.1} → {0.4, 0.5}. A size mismatch
// (empty after a reset, or a channel count change) replaces the window with raw.
void keepMaxima(std::vector<float>& window, const std::vector<float>& raw) {
    if (window.size() != raw.size()) {
        window.assign(raw.begin(), raw.end());
        return;
    }
    for (std::size_t i = 0; i < raw.size(); ++i) window[i] = std::max(window[i], raw[i]);
}

// Turns NaN or -inf figures, such as integrated loudness before any block, into the remote floor.
float finiteOrFloor(float value) { return std::isfinite(value) ? value : EngineBridge::remoteMeterFloorDB; }

}  // namespace

/// What a running tick hands to its delivery on a later turn of the main queue.
struct EngineBridge::RunningDelivery {
    // Compared again at delivery; a changed capture source discards the frame.
    std::optional<std::uint32_t> activeSource;
    std::vector<float> preDisplay;
    OutputLevels display;
    MonitorControllerStats stats;
    std::optional<LoudnessPair> loudness;
    // The raw values feed the remote maximum window; display holds the ballistics output.
    std::vector<float> preRaw;
    std::vector<float> outputPeaksRaw;
    float masterPeakRaw = 0;
};

void EngineBridge::startMeterTimer() {
    // Stopping first leaves one timer; the weak capture means the timer neither keeps the bridge
    // alive nor ticks a freed one.
    stopMeterTimer();
    std::weak_ptr<EngineBridge> weak = weak_from_this();
    meterTimer_ = std::make_unique<platform::Timer>(meterTickSeconds, true, [weak] {
        if (auto bridge = weak.lock()) bridge->tick();
    });
}

void EngineBridge::stopMeterTimer() {
    if (meterTimer_) meterTimer_->invalidate();
    meterTimer_.reset();
}

void EngineBridge::tick() {
    // Ticks are skipped while switching; the work captured here is delivered on a later turn of
    // the main queue.
    if (isSwitching()) return;

    const auto monitor = model_.selectedMonitor();
    seams_->serviceAirPlay(model_.routingConfig().selectedMonitorID,
                           monitor ? monitor->deviceUID : std::nullopt, engine_->stats().muted);

    const bool running = engine_->isRunning();
    if (running) queueFaultService();
    updatePluginBanner();

    // Stopped path: the ballistics reset, and lastTickTime_ = 0 gives the next running tick dt 0.
    // Engine levels are still drained so stale values don't show when it restarts.
    if (!running) {
        preBallistics_.reset();
        postBallistics_.reset();
        lastTickTime_ = 0;
        const MonitorControllerStats stats = engine_->stats();
        const float masterRMS = engine_->outputLevelsAndReset().masterRMS;
        std::vector<float> pre = engine_->captureLevelsAndReset();
        // The same counter as the running path, so every fourth tick stays regular across start
        // and stop.
        const bool fourthTick = ++loudnessTickCount_ % 4 == 0;
        lastLoudnessSnapshot_ = {};
        std::weak_ptr<EngineBridge> weak = weak_from_this();
        mainQueue_.async([weak, pre = std::move(pre), stats, masterRMS, fourthTick] {
            if (auto bridge = weak.lock()) bridge->deliverStopped(pre, stats, masterRMS, fourthTick);
        });
        handleEngineStoppedForSpeakerCheck();
        return;
    }

    handleEngineStartedForSpeakerCheck();
    const double now = clocks()->monotonicNow();
    // Ticks at 10.00 and 10.05 give dt 0.05; the first running tick gives 0.
    const double dt = lastTickTime_ > 0 ? now - lastTickTime_ : 0;
    lastTickTime_ = now;

    auto delivery = std::make_shared<RunningDelivery>();
    delivery->preRaw = engine_->captureLevelsAndReset();
    OutputLevels out = engine_->outputLevelsAndReset();
    delivery->stats = engine_->stats();
    // Receives raw levels, before ballistics.
    oncePerSecondStep(delivery->stats, delivery->preRaw, out.perChannelPeak);

    preBallistics_.process(delivery->preRaw, dt, now);
    postBallistics_.process(out.perChannelPeak, dt, now);
    // Trims a display to the live channel count, e.g. 8 display values with 2 raw channels → the
    // first 2; a shorter display is kept whole.
    const auto firstOf = [](const std::vector<float>& display, std::size_t count) {
        return std::vector<float>(display.begin(), display.begin() + static_cast<std::ptrdiff_t>(
                                                                         std::min(count, display.size())));
    };
    delivery->preDisplay = firstOf(preBallistics_.display(), delivery->preRaw.size());
    delivery->display.perChannelPeak = firstOf(postBallistics_.display(), out.perChannelPeak.size());
    lastMeterChannelCount_ = static_cast<std::int64_t>(out.perChannelPeak.size());

    // Loudness every fourth tick, 0.2 s at 0.05 s ticks. Each side is read only when its selection
    // has lufsOn (the source also needs loudness enabled); an unread side stays default.
    if (++loudnessTickCount_ % 4 == 0) {
        const RoutingConfig& config = model_.routingConfig();
        const auto source = model_.selectedSource();
        LoudnessPair pair;
        if (source && source->lufsOn && isLoudnessEnabled()) pair.source = engine_->sourceLoudnessSnapshot();
        if (config.selectedMonitorID && monitor && monitor->lufsOn) pair.monitor = engine_->outputLoudnessSnapshot();
        lastLoudnessSnapshot_ = pair;
        recordSceneLoudness(sceneStore().currentName(), pair);
        delivery->loudness = pair;
    }

    delivery->activeSource = activeCaptureSource();
    delivery->display.perChannelRMS = std::move(out.perChannelRMS);
    delivery->display.masterPeak = out.masterPeak;
    delivery->display.masterRMS = out.masterRMS;
    delivery->masterPeakRaw = out.masterPeak;
    delivery->outputPeaksRaw = std::move(out.perChannelPeak);
    std::weak_ptr<EngineBridge> weak = weak_from_this();
    // The delivery is shared, so the lambda stays cheap to copy.
    mainQueue_.async([weak, delivery] {
        if (auto bridge = weak.lock()) bridge->deliverRunning(*delivery);
    });
}

void EngineBridge::queueFaultService() {
    {
        std::lock_guard guard(stateLock_);
        // At most one service job is queued on the engine queue; the flag clears under the same
        // lock once the job has run.
        if (sourceFaultResetQueued_) return;
        sourceFaultResetQueued_ = true;
    }
    std::weak_ptr<EngineBridge> weak = weak_from_this();
    engineQueue_->async([weak] {
        auto bridge = weak.lock();
        if (!bridge) return;
        bridge->engine_->servicePluginLatencyChanges();
        bridge->engine_->serviceSourceOutputFaults();
        std::lock_guard guard(bridge->stateLock_);
        bridge->sourceFaultResetQueued_ = false;
    });
}

// A new message mutes and shows the banner; a repeated one does nothing. When the message goes
// away, the banner is cleared only if it is still the shown error, so a later, different error is
// kept.
void EngineBridge::updatePluginBanner() {
    const std::optional<std::string> message = engine_->pluginErrorMessage();
    if (message) {
        if (message == lastPluginError_) return;
        lastPluginError_ = message;
        setMuted(true);
        setLastErrorMessage(std::string(pluginBannerPrefix) + *message);
        return;
    }
    if (!lastPluginError_) return;
    const std::string banner = std::string(pluginBannerPrefix) + *lastPluginError_;
    lastPluginError_.reset();
    if (lastErrorMessage_ == banner) setLastErrorMessage(std::nullopt);
}

std::optional<std::uint32_t> EngineBridge::activeCaptureSource() const {
    {
        std::lock_guard guard(stateLock_);
        // A test source id overrides the engine's.
        if (testActiveCaptureSourceID_) return testActiveCaptureSourceID_;
    }
    return engine_->activeSourceID();
}

void EngineBridge::deliverRunning(const RunningDelivery& d) {
    // Drops the frame if the capture source changed between tick and delivery.
    if (activeCaptureSource() != d.activeSource) return;
    const std::vector<float> levels = displayPreLevels(d.preDisplay);
    if (onLevelsUpdated) onLevelsUpdated(levels, d.display, d.stats);
    notifyLevelObservers(levels, d.stats.isRunning);
    if (d.loudness && onLoudnessUpdated) onLoudnessUpdated(*d.loudness);
    accumulateMeterWindow(d.preRaw, d.outputPeaksRaw, d.masterPeakRaw);
    if (!oscServer_ && !remoteMetersForTest) return;

    const RoutingConfig& config = model_.routingConfig();
    RemoteMeterFrame frame;
    frame.inputLetter = meterLetterForSelectedSource(config);
    frame.monitorLetter = meterLetterForSelectedMonitor(config);
    // The input peak is the loudest input channel in the window; an empty window reads 0 (the
    // floor).
    const float preMax = meterWindowPreMax_.empty()
                             ? 0.0f
                             : *std::max_element(meterWindowPreMax_.begin(), meterWindowPreMax_.end());
    frame.inputPeakDB = remoteMeterDB(preMax);
    frame.monitorPeakDB = remoteMeterDB(meterWindowMasterMax_);
    frame.channelPeaksDB.reserve(meterWindowChMax_.size());
    for (const float peak : meterWindowChMax_) frame.channelPeaksDB.push_back(remoteMeterDB(peak));
    if (d.loudness) {
        // The target is read at delivery time.
        const LoudnessSnapshot& s =
            LoudnessPlatform::meteringTarget() == MeteringTarget::monitor ? d.loudness->monitor : d.loudness->source;
        frame.loudness = OSCLoudnessFigures{finiteOrFloor(s.integrated), finiteOrFloor(s.shortTerm), s.range,
                                            finiteOrFloor(s.truePeakDBTP)};
    }
    // The window resets only when publishing succeeds, so maxima keep building across refused
    // frames.
    if (publishRemoteMeters(frame)) resetMeterWindow();
}

void EngineBridge::deliverStopped(const std::vector<float>& pre, const MonitorControllerStats& stats, float masterRMS,
                                  bool fourthTick) {
    // Stopped: the UI gets pre levels with empty output levels except masterRMS, empty loudness
    // every fourth tick and a reset window.
    inputSilent_ = false;
    const std::vector<float> levels = displayPreLevels(pre);
    if (onLevelsUpdated) {
        OutputLevels empty;
        empty.masterRMS = masterRMS;
        onLevelsUpdated(levels, empty, stats);
    }
    notifyLevelObservers(levels, stats.isRunning);
    if (fourthTick && onLoudnessUpdated) onLoudnessUpdated(LoudnessPair{});
    resetMeterWindow();
    if (!oscServer_ && !remoteMetersForTest) return;

    const RoutingConfig& config = model_.routingConfig();
    RemoteMeterFrame frame;
    frame.inputLetter = meterLetterForSelectedSource(config);
    frame.monitorLetter = meterLetterForSelectedMonitor(config);
    // Sizes the floor frame from the last running tick's channel count.
    frame.channelPeaksDB.assign(static_cast<std::size_t>(lastMeterChannelCount_), remoteMeterFloorDB);
    if (fourthTick) frame.loudness = OSCLoudnessFigures{remoteMeterFloorDB, remoteMeterFloorDB, 0, remoteMeterFloorDB};
    publishRemoteMeters(frame);
}

bool EngineBridge::publishRemoteMeters(const RemoteMeterFrame& frame) {
    // A test hook fully replaces the OSC server.
    if (remoteMetersForTest) return remoteMetersForTest(frame);
    return oscServer_->publishMeters(frame.inputLetter, frame.inputPeakDB, frame.monitorLetter, frame.monitorPeakDB,
                                     frame.channelPeaksDB, frame.loudness);
}

void EngineBridge::notifyLevelObservers(const std::vector<float>& levels, bool isRunning) {
    // Calls run on a copy made under the lock, so an observer can add or remove observers without
    // waiting on levelObserversLock_.
    std::vector<LevelObserver> observers;
    {
        std::lock_guard guard(levelObserversLock_);
        observers.reserve(levelObservers_.size());
        for (const auto& [token, observer] : levelObservers_) observers.push_back(observer);
    }
    for (const auto& observer : observers) observer(levels, isRunning);
}

std::string EngineBridge::addLevelObserver(LevelObserver observer) {
    // The random UUID string is the key used for removal.
    std::string token = platform::randomUUIDString();
    std::lock_guard guard(levelObserversLock_);
    levelObservers_.emplace(token, std::move(observer));
    return token;
}

void EngineBridge::removeLevelObserver(const std::string& token) {
    std::lock_guard guard(levelObserversLock_);
    levelObservers_.erase(token);
}

std::size_t EngineBridge::levelObserverCount() const {
    std::lock_guard guard(levelObserversLock_);
    return levelObservers_.size();
}

void EngineBridge::accumulateMeterWindow(const std::vector<float>& preRaw, const std::vector<float>& chRaw,
                                         float masterRaw) {
    keepMaxima(meterWindowPreMax_, preRaw);
    keepMaxima(meterWindowChMax_, chRaw);
    meterWindowMasterMax_ = std::max(meterWindowMasterMax_, masterRaw);
}

void EngineBridge::resetMeterWindow() {
    meterWindowPreMax_.clear();
    meterWindowChMax_.clear();
    meterWindowMasterMax_ = 0;
}

// 0.5 → 20·log10(0.5) ≈ -6.02 dB; zero, negatives, non-finite input and anything at or below the
// floor give the floor.
float EngineBridge::remoteMeterDB(float linear) {
    const float db = std::isfinite(linear) && linear > 0 ? 20.0f * std::log10(linear) : remoteMeterFloorDB;
    return std::isfinite(db) && db > remoteMeterFloorDB ? db : remoteMeterFloorDB;
}

std::optional<char> EngineBridge::meterLetterForSelectedSource(const RoutingConfig& config) {
    const auto& sources = config.inputBus.sources;
    const auto it = std::find_if(sources.begin(), sources.end(),
                                 [&](const Source& s) { return s.id == config.selectedSourceID; });
    const auto index = it - sources.begin();
    // Letters A–N, only for the first 14 sources.
    if (it == sources.end() || index > 13) return std::nullopt;
    return static_cast<char>('A' + index);
}

std::optional<char> EngineBridge::meterLetterForSelectedMonitor(const RoutingConfig& config) {
    if (!config.selectedMonitorID) return std::nullopt;
    const auto& monitors = config.outputBus.monitors;
    const auto it = std::find_if(monitors.begin(), monitors.end(),
                                 [&](const Rovoruv& m) { return m.id == *config.selectedMonitorID; });
    const auto index = it - monitors.begin();
    // Letters A–Q, only for the first 17 monitors.
    if (it == monitors.end() || index >= 17) return std::nullopt;
    return static_cast<char>('A' + index);
}

std::vector<float> EngineBridge::displayPreLevels(std::vector<float> levels) const {
    const auto source = model_.selectedSource();
    if (!source) return levels;
    const auto layout = SpeakerLayout::layout(source->layoutName);
    if (!layout) return levels;
    // Channels the device lacks (capped at 64) don't count as mapped.
    const std::int64_t inputChannels = std::min<std::int64_t>(model_.inputChannelCount(*source).value_or(0), 64);
    std::set<int> mapped;
    for (std::size_t j = 0; j < layout->speakers.size() && j < source->channelMap.size(); ++j) {
        const std::int64_t c = source->channelMap[j];
        if (c >= 0 && c < inputChannels) mapped.insert(static_cast<int>(j));
    }
    // Zeroes each input channel behind a speaker that the selection mutes, e.g. channelMap {0, 1}
    // with flags {false, true} sets levels[1] = 0.
    const std::vector<bool> flags = sourceSelection_.muteFlags(*layout, mapped);
    for (std::size_t j = 0; j < flags.size() && j < source->channelMap.size(); ++j) {
        if (!flags[j]) continue;
        const std::int64_t c = source->channelMap[j];
        if (c >= 0 && c < static_cast<std::int64_t>(levels.size())) levels[static_cast<std::size_t>(c)] = 0;
    }
    return levels;
}

void EngineBridge::recordSceneLoudness(const std::optional<std::string>& name,
                                       const std::optional<LoudnessPair>& snapshot) {
    // With no scene name nothing is recorded; otherwise the louder valid integrated value wins,
    // e.g. monitor -14 and source -18 → -14, and an existing entry is kept when neither side is
    // valid.
    if (!name || name->empty()) return;
    const LoudnessPair& pair = snapshot ? *snapshot : lastLoudnessSnapshot_;
    std::optional<float> best;
    for (const LoudnessSnapshot* s : {&pair.monitor, &pair.source}) {
        if (s->blocks > 0 && std::isfinite(s->integrated)) best = std::max(best.value_or(s->integrated), s->integrated);
    }
    if (best) sceneIntegratedLUFS_[*name] = *best;
}

void EngineBridge::oncePerSecondStep(const MonitorControllerStats& stats, const std::vector<float>& pre,
                                     const std::vector<float>& outputPeaks) {
    const double now = clocks()->wallNow();
    // Wall-clock throttle: the work runs at most once per second.
    if (now - diagLastWrite_ < 1) return;
    diagLastWrite_ = now;
    oncePerSecondWork(stats, pre, outputPeaks);
}

void EngineBridge::oncePerSecondWork(const MonitorControllerStats&, const std::vector<float>&,
                                     const std::vector<float>&) {}

std::shared_ptr<platform::Clocks> EngineBridge::clocks() const {
    // Injected clocks win; otherwise the system clocks are used.
    return deps_.clocks ? deps_.clocks : platform::Clocks::system();
}

}  // namespace zevro
